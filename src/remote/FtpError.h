#pragma once

#include <string>
#include <string_view>

namespace quillon {

// The one-line text of an FTP failure: the library's (or server's) message, cut to 1024
// characters, with control characters turned into blanks, trailing white space removed and "."
// appended. An empty message gives "Unknown error.".
std::string FtpError(std::string_view message);

// `text` with every occurrence of `password` that stands as a word of its own replaced by
// "****": one with no letter, digit, "_" or "-" right before or after it, as in a command
// ("PASS secret"), a reply that repeats it ("... password secret.") or a URL
// ("ftp://user:secret@host"). Inside another word it is left alone, so a short password never
// turns "Access denied" into a puzzle that hints at it. An empty password changes nothing.
std::string MaskPassword(std::string text, std::string_view password);

}  // namespace quillon
