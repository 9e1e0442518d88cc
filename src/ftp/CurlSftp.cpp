#include "ftp/CurlSftp.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/Paths.h"
#include "common/Text.h"
#include "crypto/Base64.h"
#include "ftp/CurlCore.h"
#include "ftp/SftpBulkSession.h"
#include "ftp/SftpListing.h"
#include "ftp/SshWire.h"
#include "remote/Fingerprint.h"
#include "remote/FtpError.h"
#include "remote/KnownHosts.h"
#include "remote/RemoteListing.h"

namespace quillon {

namespace {

// libssh2 reads SFTP data fastest with a 64 KiB receive buffer (larger ones are slower again)
// and sends fastest from a 256 KiB one.
constexpr long kReceiveBufferSize = 64 * 1024;
constexpr long kSendBufferSize = 256 * 1024;
constexpr int kDefaultPort = 22;

// libcurl's notes for QUILLON_FTP_TRACE. SSH carries no clear-text password in its notes.
int OnTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
  if (type != CURLINFO_TEXT) return 0;
  std::string text(data, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::fprintf(stderr, "[sftp] * %s\n", text.c_str());
  return 0;
}

// An absolute path for the URL: every byte but "/" percent-encoded (libcurl decodes it again).
std::string EncodeAbsolutePath(std::string_view path) { return PercentEncode(path, "/"); }

// An argument of a quote command: in double quotes, with `"` and `\` escaped.
std::string QuoteArgument(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ---- user keys ---------------------------------------------------------------------------------

struct UserKey {
  std::string type;  // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  bool encrypted = false;
};

// What a private key file holds, or an error text that says why it cannot be used. libssh2
// answers every problem with a key file as "Authentication failure", so it is checked here.
std::optional<UserKey> ReadUserKey(const std::string& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && text.empty()) {
    *error = "The key file " + file + " cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  auto between = [&](std::string_view begin, std::string_view end) -> std::optional<std::string> {
    size_t a = text.find(begin);
    if (a == std::string::npos) return std::nullopt;
    size_t b = text.find(end, a);
    if (b == std::string::npos) return std::nullopt;
    return text.substr(a + begin.size(), b - a - begin.size());
  };
  if (auto body =
          between("-----BEGIN OPENSSH PRIVATE KEY-----", "-----END OPENSSH PRIVATE KEY-----")) {
    auto bytes = Base64Decode(*body);
    std::string_view blob(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    constexpr std::string_view kMagic("openssh-key-v1\0", 15);
    if (blob.substr(0, kMagic.size()) == kMagic) {
      SshWireReader reader(blob.substr(kMagic.size()));
      std::string_view cipher = reader.String();
      reader.String();  // key derivation
      reader.String();  // its options
      reader.Uint32();  // number of keys
      std::string_view publicKey = reader.String();
      if (reader.ok()) {
        if (auto type = HostKeyType(publicKey)) return UserKey{*type, cipher != "none"};
      }
    }
  } else if (text.find("-----BEGIN EC PRIVATE KEY-----") != std::string::npos) {
    return UserKey{"ecdsa", text.find("ENCRYPTED") != std::string::npos};
  } else if (text.find("-----BEGIN RSA PRIVATE KEY-----") != std::string::npos) {
    return UserKey{"ssh-rsa", text.find("ENCRYPTED") != std::string::npos};
  } else if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos) {
    return UserKey{"", true};
  } else if (text.find("-----BEGIN PRIVATE KEY-----") != std::string::npos) {
    return UserKey{"", false};
  }
  *error = "The file " + file + " holds no private key in OpenSSH format";
  return std::nullopt;
}

// ---- the connection ----------------------------------------------------------------------------

class SftpConnection final : public FtpConnection, private CurlCore {
 public:
  SftpConnection(ActivityLog* log, const FtpTimeouts& timeouts) : log_(log), timeouts_(timeouts) {}
  ~SftpConnection() override;

  // Connects, judges the host key and logs in (or, with `probeOnly`, stops after the host key).
  bool Connect(const FtpConnectParameters& server, bool probeOnly, ConnectFailure* failure);
  const std::optional<ServerIdentity>& Presented() const { return presented_; }

  std::optional<std::string> CurrentFolder() override;
  bool SetCurrentFolder(const std::string& folder) override;
  std::optional<std::vector<RemoteEntry>> List() override;
  bool CreateFolder(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  bool DeleteFile(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  std::optional<uint64_t> Size(const std::string& path) override;
  std::unique_ptr<RemoteFile> OpenFile(const std::string& path, RemoteFileMode mode,
                                       bool binary) override;
  std::unique_ptr<RemoteFile> OpenFileOfSize(const std::string& path, RemoteFileMode mode,
                                             bool binary, uint64_t expectedSize) override;
  const std::string& LastError() const override { return lastError_; }
  bool IsBroken() const override { return lost_ || (connected_ && socket_ == CURL_SOCKET_BAD); }
  FtpFailure LastFailure() const override { return lastFailure_; }
  std::vector<std::string> TakeSkippedNames() override { return std::move(skipped_); }
  void SetStopFlag(const std::atomic<bool>* stop) override { stop_ = stop; }

 private:
  enum class Kind { Commands, Stat, List, NameList, Download, Upload };

  bool BeginOperation();
  std::string Absolute(const std::string& path) const {
    return path.front() == '/' ? path : JoinRemotePath(folder_, path);
  }
  std::string Url(const std::string& absolutePath) const {
    return baseUrl_ + EncodeAbsolutePath(absolutePath);
  }
  void Configure(Kind kind, const std::string& url, const std::vector<std::string>& commands);
  void OnOperationStart() override;
  // A transfer cut off (AbandonTransfer) closes the SSH session; the next operation connects
  // again (every path is absolute, so nothing depends on the old session), unless the caller
  // takes IsBroken as the sign to make a new connection.
  bool RunCommand(const std::string& command);
  std::optional<uint64_t> Stat(const std::string& absolutePath);
  std::optional<std::string> Fetch(Kind kind, const std::string& absolutePath);
  std::string ErrorText(CURLcode code) override;
  void SetError(std::string text) {
    lastError_ = MaskPassword(MaskPassword(std::move(text), password_), passphrase_);
  }
  // A transfer on the second session (SftpBulkSession), made when first needed. Null with
  // *fallBack true when the file should go through libcurl instead.
  std::unique_ptr<RemoteFile> OpenBulk(const std::string& absolutePath, RemoteFileMode mode,
                                       bool* fallBack);
  static int OnHostKey(void* self, int keyType, const char* key, size_t length);
  static size_t OnCollect(char* data, size_t size, size_t count, void* self);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int OnCloseSocket(void* self, curl_socket_t socket);

  ActivityLog* log_;
  FtpTimeouts timeouts_;
  std::string baseUrl_;
  std::string host_;
  int port_ = kDefaultPort;
  std::string password_;
  std::string passphrase_;
  std::string keyFile_;
  UserKey userKey_;
  std::vector<std::string> knownHostsFiles_;
  std::string acceptedFingerprint_;
  bool probeOnly_ = false;
  std::optional<ServerIdentity> presented_;  // the host key, when it was not trusted
  bool revoked_ = false;  // the presented key is marked "@revoked": never to be trusted

  SftpBulkChoice bulkChoice_ = SftpBulkChoiceFromEnvironment();
  SftpBulkLogin bulkLogin_;  // this session's login, and the host key it accepted
  std::shared_ptr<SftpBulkSession> bulk_;
  bool bulkUnavailable_ = false;  // the second session could not be had: not tried again

  curl_socket_t socket_ = CURL_SOCKET_BAD;
  bool connected_ = false;
  bool lost_ = false;
  std::string folder_ = "/";
  std::string lastError_;
  FtpFailure lastFailure_ = FtpFailure::Refused;
  std::vector<std::string> skipped_;

  Kind kind_ = Kind::Commands;
  std::string collected_;  // listings
  size_t collectLimit_ = 0;
  bool collectOverflow_ = false;
};

// ---- callbacks ---------------------------------------------------------------------------------

// The host key is judged before libssh2 authenticates: Quillon's and the user's known_hosts
// files, then the fingerprint the user accepted for this session.
int SftpConnection::OnHostKey(void* self, int, const char* key, size_t length) {
  auto* c = static_cast<SftpConnection*>(self);
  std::string blob(key, length);
  std::string fingerprint = Sha256Fingerprint(blob);
  HostKeyCheck check = CheckKnownHostsFiles(c->knownHostsFiles_, c->host_, c->port_, blob);
  if (c->probeOnly_ || check.match == HostKeyMatch::Revoked ||
      (check.match != HostKeyMatch::Known && fingerprint != c->acceptedFingerprint_)) {
    ServerIdentity identity;
    identity.kind = IdentityKind::HostKey;
    identity.host = c->host_;
    identity.port = c->port_;
    identity.fingerprint = fingerprint;
    identity.keyType = HostKeyType(blob).value_or("unknown");
    identity.keyBlob = blob;
    identity.changed = check.match == HostKeyMatch::Changed;
    identity.knownFingerprint = check.knownFingerprint;
    c->revoked_ = check.match == HostKeyMatch::Revoked;
    c->presented_ = std::move(identity);
    return CURLKHMATCH_MISMATCH;
  }
  c->bulkLogin_.hostKeyBlob = std::move(blob);
  return CURLKHMATCH_OK;
}

size_t SftpConnection::OnCollect(char* data, size_t size, size_t count, void* self) {
  auto* c = static_cast<SftpConnection*>(self);
  size_t n = size * count;
  if (c->collected_.size() + n > c->collectLimit_) {
    c->collectOverflow_ = true;
    return 0;
  }
  c->collected_.append(data, n);
  return n;
}

curl_socket_t SftpConnection::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto* c = static_cast<SftpConnection*>(self);
  curl_socket_t s = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (s != CURL_SOCKET_BAD) c->socket_ = s;
  return s;
}

int SftpConnection::OnCloseSocket(void* self, curl_socket_t socket) {
  auto* c = static_cast<SftpConnection*>(self);
  if (socket == c->socket_) c->socket_ = CURL_SOCKET_BAD;
  return close(socket);
}

// ---- set-up and driving ------------------------------------------------------------------------

bool SftpConnection::Connect(const FtpConnectParameters& server, bool probeOnly,
                             ConnectFailure* failure) {
  auto fail = [&](const std::string& text) {
    SetError(FtpError(text));
    failure->text = lastError_;
    lost_ = true;
    return false;
  };
  auto host = UrlHost(server.host);
  if (!host)
    return fail(server.host.empty() ? "No server address"
                                    : "Invalid server address \"" + server.host + "\"");
  port_ = server.port > 0 && server.port <= 65535 ? server.port : kDefaultPort;
  host_ = server.host;
  baseUrl_ = "sftp://" + *host + ":" + std::to_string(port_);
  password_ = server.password;
  passphrase_ = server.privateKeyPassphrase;
  keyFile_ = server.privateKeyFile;
  acceptedFingerprint_ = server.acceptedFingerprint;
  probeOnly_ = probeOnly;
  knownHostsFiles_ = {UserKnownHostsFile()};
  if (!server.trustFolder.empty())
    knownHostsFiles_.push_back(JoinPath(server.trustFolder, std::string(kOwnKnownHostsFileName)));
  if (server.user.empty() && !probeOnly) return fail("SFTP needs a user name");
  bulkLogin_ = SftpBulkLogin{.host = host_,
                             .port = port_,
                             .user = server.user,
                             .password = password_,
                             .keyFile = keyFile_,
                             .passphrase = passphrase_,
                             .hostKeyBlob = {},  // OnHostKey: the key accepted
                             .connectTimeout = timeouts_.connect,
                             .stallTimeout = timeouts_.stall};
  if (!keyFile_.empty() && !probeOnly) {
    std::string error;
    auto key = ReadUserKey(keyFile_, &error);
    if (!key) return fail(error);
    if (key->encrypted && passphrase_.empty())
      return fail("The key file " + keyFile_ + " is protected by a passphrase, and none is given");
    userKey_ = *key;
  }

  if (!MakeHandles()) return fail("Cannot initialise the FTP library");
  SetCommonOptions(timeouts_, kReceiveBufferSize, kSendBufferSize);
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "sftp");
  curl_easy_setopt(e, CURLOPT_USERNAME, server.user.empty() ? "quillon" : server.user.c_str());
  if (!keyFile_.empty()) {
    curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile_.c_str());
    curl_easy_setopt(e, CURLOPT_KEYPASSWD, passphrase_.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES,
                     static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    curl_easy_setopt(e, CURLOPT_PASSWORD, password_.c_str());
  }
  curl_easy_setopt(e, CURLOPT_SSH_HOSTKEYFUNCTION, &OnHostKey);
  curl_easy_setopt(e, CURLOPT_SSH_HOSTKEYDATA, this);
  // libcurl waits for some SFTP replies (a file's close) in a loop that sleeps on the socket for
  // as long as the transfer's time limit leaves, at most a second; with no limit it does not
  // sleep at all and spins, some 270 times per file. A limit no transfer reaches makes it wait.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10L * 365 * 24 * 3600 * 1000);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
  if (TraceWanted()) {
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnTrace);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  }

  // "pwd" answers the URL's folder in a header line (257 "/home/user/" is current directory);
  // libcurl reads "/~/" as the folder the login landed in.
  Configure(Kind::Stat, baseUrl_ + "/~/", {"pwd"});
  std::string header;
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnCollect);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  collected_.clear();
  collectLimit_ = 64 * 1024;
  CURLcode code = RunToEnd();
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, nullptr);
  if (code != CURLE_OK || probeOnly) {
    // A revoked key is refused outright: nobody is asked to trust it.
    if (!revoked_) failure->untrusted = presented_;
    return fail(ErrorText(code));
  }
  connected_ = true;
  size_t a = collected_.find("257 \"");
  if (a != std::string::npos) {
    size_t b = collected_.find("\" is current", a + 5);
    std::string home = b == std::string::npos ? "" : collected_.substr(a + 5, b - a - 5);
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (!home.empty() && home.front() == '/' && home.find("/~") == std::string::npos &&
        IsSafeRemotePath(home)) {
      folder_ = home;
    }
  }
  return true;
}

SftpConnection::~SftpConnection() {
  DropOpenFile();
  multi_.reset();
  easy_.reset();
}

bool SftpConnection::BeginOperation() {
  if (file_) {
    SetError(kBusyText);
    return false;
  }
  if (lost_) {
    SetError(kLostText);
    return false;
  }
  return true;
}

void SftpConnection::Configure(Kind kind, const std::string& url,
                               const std::vector<std::string>& commands) {
  CURL* e = easy_.get();
  kind_ = kind;
  stoppable_ = kind != Kind::Commands;
  quote_ = CurlCommandList(commands, "");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_QUOTE, quote_.get());
  curl_easy_setopt(e, CURLOPT_NOBODY, kind == Kind::Commands || kind == Kind::Stat ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_UPLOAD, kind == Kind::Upload ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_DIRLISTONLY, kind == Kind::NameList ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  if (kind == Kind::Download || kind == Kind::Upload) {
    UseFileCallbacks();
  } else {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnCollect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  }
}

void SftpConnection::OnOperationStart() {
  collectOverflow_ = false;
  presented_.reset();
  revoked_ = false;
}

// The one place where libcurl's outcome becomes Quillon's text.
std::string SftpConnection::ErrorText(CURLcode code) {
  lastFailure_ = FtpFailure::Other;
  std::string detail = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
  while (!detail.empty() && std::isspace(static_cast<unsigned char>(detail.back())))
    detail.pop_back();
  std::string message;
  if (presented_) {
    const auto& id = *presented_;
    if (probeOnly_)
      message = "The server presents the " + id.keyType + " host key " + id.fingerprint;
    else if (revoked_)
      message = "The server's host key " + id.fingerprint + " is revoked in a known_hosts file";
    else if (id.changed)
      message = "The server's identity changed: its " + id.keyType + " host key is now " +
                id.fingerprint + ", known was " + id.knownFingerprint;
    else
      message = "The server's " + id.keyType + " host key " + id.fingerprint + " is not trusted";
  } else if (collectOverflow_) {
    message = "The server's listing is longer than Quillon takes";
  } else if (uploadAbandoned_) {
    message = "The upload was given up";
  } else if (code == CURLE_ABORTED_BY_CALLBACK && StopRequested()) {
    message = "The transfer was stopped";
  } else if (code == CURLE_FAILED_INIT &&
             detail.find("Unable to exchange encryption keys") != std::string::npos) {
    message =
        "The server offers no host key or cipher that this SFTP library (libssh2 1.10) can use; "
        "a server with only an RSA host key needs an ed25519 or ECDSA host key as well";
  } else if (code == CURLE_LOGIN_DENIED && !keyFile_.empty() && userKey_.type == "ssh-rsa") {
    message = "The server refused the RSA key " + keyFile_ +
              ": this SFTP library (libssh2 1.10) signs with SHA-1 (ssh-rsa), which current "
              "servers no longer accept; use an ed25519 or ECDSA key";
  } else if (code == CURLE_LOGIN_DENIED && !keyFile_.empty()) {
    message = "The server refused the login with the key file " + keyFile_ +
              " (a wrong passphrase, or the key is not authorised for this user)";
  } else if (code == CURLE_LOGIN_DENIED) {
    message = "The server refused the login (wrong user name or password)";
  } else if (code == CURLE_QUOTE_ERROR || code == CURLE_REMOTE_FILE_NOT_FOUND ||
             code == CURLE_UPLOAD_FAILED || code == CURLE_REMOTE_ACCESS_DENIED) {
    lastFailure_ = FtpFailure::Refused;
    message = detail;
  } else {
    message = detail;
  }
  return MaskedFtpError(std::move(message), {password_, passphrase_});
}

// ---- operations --------------------------------------------------------------------------------

std::optional<uint64_t> SftpConnection::Stat(const std::string& absolutePath) {
  Configure(Kind::Stat, Url(absolutePath), {});
  CURLcode code = RunToEnd();
  if (code != CURLE_OK) {
    SetError(ErrorText(code));
    return std::nullopt;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length < 0 ? 0 : static_cast<uint64_t>(length);
}

bool SftpConnection::RunCommand(const std::string& command) {
  if (!BeginOperation()) return false;
  Configure(Kind::Commands, baseUrl_ + "/", {command});
  CURLcode code = RunToEnd();
  if (code != CURLE_OK) {
    SetError(ErrorText(code));
    return false;
  }
  return true;
}

// SFTP has no current folder on the server: the connection keeps it, and the server confirms
// that it is still there (which also proves the connection alive).
std::optional<std::string> SftpConnection::CurrentFolder() {
  if (!BeginOperation()) return std::nullopt;
  if (!Stat(folder_ == "/" ? "/" : folder_ + "/.")) return std::nullopt;
  return folder_;
}

bool SftpConnection::SetCurrentFolder(const std::string& folder) {
  if (!IsSafeRemotePath(folder)) {
    SetError(kUnsafePathText);
    return false;
  }
  if (!BeginOperation()) return false;
  std::string target = Absolute(folder);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // "folder/." exists only for a folder.
  if (!Stat(target == "/" ? "/" : target + "/.")) return false;
  folder_ = target;
  return true;
}

std::optional<std::string> SftpConnection::Fetch(Kind kind, const std::string& absolutePath) {
  collected_.clear();
  collectLimit_ = kMaxListingLine * 64 + kMaxListingEntries * 128;
  Configure(kind, Url(absolutePath == "/" ? "/" : absolutePath + "/"), {});
  CURLcode code = RunToEnd();
  if (code != CURLE_OK) {
    SetError(ErrorText(code));
    return std::nullopt;
  }
  return std::move(collected_);
}

// Read twice (long and plain names, ReadSftpListing); a folder that changed between the two
// reads is read again.
std::optional<std::vector<RemoteEntry>> SftpConnection::List() {
  if (!BeginOperation()) return std::nullopt;
  std::optional<SftpListing> listing;
  for (int attempt = 0; attempt < 3 && !listing; ++attempt) {
    auto longNames = Fetch(Kind::List, folder_);
    if (!longNames) return std::nullopt;
    auto plainNames = Fetch(Kind::NameList, folder_);
    if (!plainNames) return std::nullopt;
    listing = ReadSftpListing(*longNames, *plainNames, folder_, std::chrono::system_clock::now());
  }
  if (!listing) {
    lastFailure_ = FtpFailure::Other;
    SetError(FtpError("The listing of " + folder_ +
                      " kept changing while it was read, or has more than " +
                      std::to_string(kMaxListingEntries) + " entries"));
    return std::nullopt;
  }
  skipped_ = std::move(listing->skipped);
  if (log_) {
    for (const auto& name : skipped_)
      log_->AddLine(folder_ + ": Unsafe name \"" + PrintableName(name) +
                        "\" skipped in the server's listing.",
                    colour::kRed);
  }
  return std::move(listing->entries);
}

bool SftpConnection::CreateFolder(const std::string& path) {
  if (!IsSafeRemotePath(path)) {
    SetError(kUnsafePathText);
    return false;
  }
  return RunCommand("mkdir " + QuoteArgument(Absolute(path)));
}

bool SftpConnection::RemoveFolder(const std::string& path) {
  if (!IsSafeRemotePath(path)) {
    SetError(kUnsafePathText);
    return false;
  }
  return RunCommand("rmdir " + QuoteArgument(Absolute(path)));
}

bool SftpConnection::DeleteFile(const std::string& path) {
  if (!IsSafeRemotePath(path)) {
    SetError(kUnsafePathText);
    return false;
  }
  return RunCommand("rm " + QuoteArgument(Absolute(path)));
}

// SFTP's rename never replaces a file, while FTP's does (and crash-safe uploads rely on it): an
// existing file of the new name is first renamed aside, then deleted once the rename is done, or
// put back when it failed.
bool SftpConnection::Rename(const std::string& from, const std::string& to) {
  if (!IsSafeRemotePath(from) || !IsSafeRemotePath(to)) {
    SetError(kUnsafePathText);
    return false;
  }
  if (!BeginOperation()) return false;
  std::string source = Absolute(from), target = Absolute(to);
  std::string move = "rename " + QuoteArgument(source) + " " + QuoteArgument(target);
  if (RunCommand(move)) return true;
  std::string firstError = lastError_;
  FtpFailure firstFailure = lastFailure_;
  // Only an existing file in the way is moved aside (a folder is never replaced).
  auto restore = [&] {
    lastError_ = firstError;
    lastFailure_ = firstFailure;
    return false;
  };
  if (firstFailure != FtpFailure::Refused || !Stat(target) || !Stat(source)) return restore();
  if (Stat(target + "/.")) return restore();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".quillon-old-%08lx",
                static_cast<unsigned long>(
                    std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffff));
  std::string aside = target + suffix;
  if (!RunCommand("rename " + QuoteArgument(target) + " " + QuoteArgument(aside))) return restore();
  if (!RunCommand(move)) {
    std::string error = lastError_;
    RunCommand("rename " + QuoteArgument(aside) + " " + QuoteArgument(target));
    SetError(error);
    lastFailure_ = FtpFailure::Refused;
    return false;
  }
  if (!RunCommand("rm " + QuoteArgument(aside)) && log_)
    log_->AddLine(
        "The replaced file " + PrintableName(aside) + " could not be deleted: " + lastError_,
        colour::kRed);
  return true;
}

std::optional<uint64_t> SftpConnection::Size(const std::string& path) {
  if (!IsSafeRemotePath(path) || path.back() == '/') {
    SetError(kUnsafePathText);
    return std::nullopt;
  }
  if (!BeginOperation()) return std::nullopt;
  return Stat(Absolute(path));
}

std::unique_ptr<RemoteFile> SftpConnection::OpenFile(const std::string& path, RemoteFileMode mode,
                                                     bool) {
  if (!IsSafeRemotePath(path) || path.back() == '/') {
    SetError(kUnsafePathText);
    return nullptr;
  }
  if (!BeginOperation()) return nullptr;
  auto file = std::make_unique<CurlRemoteFile>(static_cast<CurlCore*>(this), mode);
  Configure(mode == RemoteFileMode::Read ? Kind::Download : Kind::Upload, Url(Absolute(path)), {});
  Start();
  // Open once the server has opened the file: a download's first bytes came (or it ended), an
  // upload asks for its first bytes.
  Pump([this] { return paused_ || end_ > begin_; });
  if (done_ && result_ != CURLE_OK) {
    SetError(ErrorText(result_));
    Finish();
    return nullptr;
  }
  file_ = file.get();
  return file;
}

std::unique_ptr<RemoteFile> SftpConnection::OpenFileOfSize(const std::string& path,
                                                           RemoteFileMode mode, bool binary,
                                                           uint64_t expectedSize) {
  bool bulk = bulkChoice_ == SftpBulkChoice::Always ||
              (bulkChoice_ == SftpBulkChoice::BySize && expectedSize >= kSftpBulkMinimum);
  if (bulk && IsSafeRemotePath(path) && path.back() != '/' && BeginOperation()) {
    bool fallBack = false;
    auto file = OpenBulk(Absolute(path), mode, &fallBack);
    if (file || !fallBack) return file;
  }
  return OpenFile(path, mode, binary);
}

std::unique_ptr<RemoteFile> SftpConnection::OpenBulk(const std::string& absolutePath,
                                                     RemoteFileMode mode, bool* fallBack) {
  // Forced (QUILLON_SFTP_TRANSFERS=libssh), a session that cannot be had is the file's failure.
  bool forced = bulkChoice_ == SftpBulkChoice::Always;
  *fallBack = false;
  if (bulk_ && bulk_->IsBroken()) bulk_.reset();
  if (!bulk_ && (!bulkUnavailable_ || forced)) {
    std::string why;
    bulk_ = SftpBulkSession::Open(bulkLogin_, &why);
    if (!bulk_) {
      bulkUnavailable_ = true;
      if (TraceWanted()) std::fprintf(stderr, "[sftp] * %s\n", why.c_str());
      if (forced) {
        lastFailure_ = FtpFailure::Other;
        SetError(why);
        return nullptr;
      }
    }
  }
  if (!bulk_) {
    *fallBack = true;
    return nullptr;
  }
  std::string error;
  bool refused = false;
  auto file = mode == RemoteFileMode::Read
                  ? bulk_->OpenRead(bulk_, absolutePath, stop_, &error, &refused)
                  : bulk_->OpenWrite(bulk_, absolutePath, stop_, &error, &refused);
  if (file) return file;
  lastFailure_ = refused ? FtpFailure::Refused : FtpFailure::Other;
  SetError(error);
  // A session that broke before the server heard of the file costs nothing but the way.
  *fallBack = !refused && !forced;
  return nullptr;
}

}  // namespace

std::unique_ptr<FtpConnection> OpenSftpConnection(const FtpConnectParameters& server,
                                                  ActivityLog* log, const FtpTimeouts& timeouts,
                                                  ConnectFailure* failure) {
  ConnectFailure ignored;
  auto connection = std::make_unique<SftpConnection>(log, timeouts);
  if (!connection->Connect(server, false, failure ? failure : &ignored)) return nullptr;
  return connection;
}

std::optional<ServerIdentity> ProbeSftpHostKey(const FtpConnectParameters& server,
                                               const FtpTimeouts& timeouts,
                                               ConnectFailure* failure) {
  ConnectFailure ignored;
  ConnectFailure& out = failure ? *failure : ignored;
  SftpConnection connection(nullptr, timeouts);
  connection.Connect(server, true, &out);
  if (!connection.Presented()) return std::nullopt;
  out.text.clear();
  out.untrusted.reset();
  return connection.Presented();
}

}  // namespace quillon
