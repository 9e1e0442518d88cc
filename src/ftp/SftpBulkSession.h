#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "remote/FtpConnection.h"

namespace quillon {

// Large SFTP transfers on a second SSH session made with libssh. libssh2 (under libcurl)
// encrypts and decrypts one 16-byte block per libcrypto call and so caps a transfer at about
// 60 % of what the wire carries; libssh hands whole packets to AES-GCM, and here many read or
// write requests are kept in flight. The session logs in with the same user and secret as the
// connection that asked for it, and is used only when it presents the very host key that
// connection accepted.

struct SftpBulkLogin {
  std::string host;
  int port = 22;
  std::string user;
  std::string password;
  std::string keyFile;
  std::string passphrase;
  std::string hostKeyBlob;  // the key the first session judged and accepted (wire form)
  std::chrono::milliseconds connectTimeout{30'000};
  std::chrono::milliseconds stallTimeout{60'000};
};

class SftpBulkSession {
 public:
  // Connects and logs in; null when the session cannot be had (another host key, a server
  // other than OpenSSH's, a refused login, no connection), with *why saying so. Callers then
  // read through their first session: nothing is lost but speed.
  static std::shared_ptr<SftpBulkSession> Open(const SftpBulkLogin& login, std::string* why);
  ~SftpBulkSession();
  SftpBulkSession(const SftpBulkSession&) = delete;
  SftpBulkSession& operator=(const SftpBulkSession&) = delete;

  // Opens `absolutePath` for reading. Null on failure, with *error saying why and *refused true
  // when the server answered no (a missing file) on a working session.
  std::unique_ptr<RemoteFile> OpenRead(std::shared_ptr<SftpBulkSession> self,
                                       const std::string& absolutePath,
                                       const std::atomic<bool>* stop, std::string* error,
                                       bool* refused);

  // Opens `absolutePath` for writing, made anew or emptied (permissions 0644 when made, as
  // libcurl makes them). Null on failure as OpenRead.
  std::unique_ptr<RemoteFile> OpenWrite(std::shared_ptr<SftpBulkSession> self,
                                        const std::string& absolutePath,
                                        const std::atomic<bool>* stop, std::string* error,
                                        bool* refused);

  // True once a transfer failed or was cut off: the session is then given up.
  bool IsBroken() const { return broken_; }

 private:
  friend class SftpBulkFile;
  friend class SftpBulkUpload;
  struct Handles;
  explicit SftpBulkSession(const SftpBulkLogin& login);

  std::string ErrorText(const std::string& what) const;
  // False, with *error saying why, when the session is given up or a file is open on it.
  bool ReadyForFile(std::string* error) const;
  // A transfer was cut off: the connection is shut down at once and the session given up.
  void GiveUp();

  SftpBulkLogin login_;
  std::unique_ptr<Handles> handles_;
  bool broken_ = false;
  bool fileOpen_ = false;
  bool noWriter_ = false;  // the server opens no second channel (its MaxSessions)
};

// How transfers choose their way: "libssh" (every transfer on the second session), "libcurl"
// (never), or by size (the default: files of at least kSftpBulkMinimum bytes).
// QUILLON_SFTP_TRANSFERS in the environment says which, for tests and comparisons.
enum class SftpBulkChoice { BySize, Always, Never };
SftpBulkChoice SftpBulkChoiceFromEnvironment();
inline constexpr uint64_t kSftpBulkMinimum = 8u * 1024 * 1024;

}  // namespace quillon
