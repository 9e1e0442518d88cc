#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillon {

// The one-line text of an FTP failure: the library's (or server's) message, cut to 1024
// characters, with control characters turned into blanks, trailing white space removed and "."
// appended. An empty message gives "Unknown error.".
std::string FtpError(std::string_view message);

// How a connection attempt's error text begins when the server turned the connection away
// (421 at the greeting or the login, or 530 naming too many users): "The server refused the
// connection: 421 Too many connections from the same IP address.".
inline constexpr std::string_view kServerRefusedText = "The server refused the connection";
// How it begins when nothing listened at the address (the TCP connection was refused).
inline constexpr std::string_view kNotListeningText =
    "Couldn't connect to server: connection refused";

// Why a connection could not be made, as far as it matters for trying again later.
enum class ConnectRefusal {
  None,          // anything else (wrong password, unknown host, time-out)
  ServerBusy,    // the server turned us away, usually at its limit of connections
  NotListening,  // the TCP connection was refused
};
ConnectRefusal ClassifyConnectFailure(std::string_view errorText);

// True for a login refusal that names a limit of users or connections ("530 Too many users",
// "530 Sorry, the maximum number of clients...").
bool NamesConnectionLimit(std::string_view replyLine);

// `text` with every occurrence of `password` that stands as a word of its own replaced by
// "****": one with no letter, digit, "_" or "-" right before or after it, as in a command
// ("PASS secret"), a reply that repeats it ("... password secret.") or a URL
// ("ftp://user:secret@host"). Inside another word it is left alone, so a short password never
// turns "Access denied" into a puzzle that hints at it. An empty password changes nothing.
std::string MaskPassword(std::string text, std::string_view password);

// FtpError(message) with every secret (password, passphrase) masked by MaskPassword first, so
// that the length cut cannot leave part of a secret behind. Every text that carries a server's
// or a library's words to the user goes through here.
std::string MaskedFtpError(std::string message, std::initializer_list<std::string_view> secrets);

}  // namespace quillon
