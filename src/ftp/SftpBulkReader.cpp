#include "ftp/SftpBulkReader.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "crypto/Base64.h"
#include "remote/FtpError.h"
#include "remote/KnownHosts.h"

namespace quillon {

namespace {

// 32 requests of 32 KiB in flight kept a loopback download at the speed of OpenSSH's own
// client; more (or larger) gained nothing measurable.
constexpr uint32_t kRequestSize = 32 * 1024;
constexpr size_t kRequestsInFlight = 32;
// How long one wait for the server lasts before the stop flag and the stall clock are looked at.
constexpr int kWaitStepMs = 200;

// AES-GCM first: it is the cheapest of OpenSSH's ciphers on processors with AES instructions.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes128-ctr,aes192-ctr,aes256-ctr";

void InitLibssh() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

// The host key algorithms under which a server presents a key of this type.
std::string HostKeyAlgorithms(const std::string& keyType) {
  if (keyType == "ssh-rsa") return "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
  return keyType;
}

long WholeSecondsAtLeastOne(std::chrono::milliseconds ms) {
  return std::max<long>(1, static_cast<long>((ms.count() + 999) / 1000));
}

// Keyboard-interactive logins that ask for the password alone (one prompt, not echoed).
int KeyboardInteractive(ssh_session session, const std::string& password) {
  int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  for (int round = 0; rc == SSH_AUTH_INFO && round < 4; ++round) {
    int prompts = ssh_userauth_kbdint_getnprompts(session);
    if (prompts > 1) return SSH_AUTH_DENIED;
    if (prompts == 1) {
      char echo = 0;
      ssh_userauth_kbdint_getprompt(session, 0, &echo);
      if (echo) return SSH_AUTH_DENIED;  // it asks for something other than a secret
      if (ssh_userauth_kbdint_setanswer(session, 0, password.c_str()) < 0) return SSH_AUTH_ERROR;
    }
    rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  }
  return rc;
}

}  // namespace

struct SftpBulkSession::Handles {
  ssh_session session = nullptr;
  sftp_session sftp = nullptr;
  bool connected = false;

  // Shuts the connection down at once (the socket stays open until the session is freed, so
  // libssh's own structures stay whole): whatever is still sent on it then fails at once
  // instead of waiting for the server.
  void Cut() {
    if (session && connected) shutdown(ssh_get_fd(session), SHUT_RDWR);
  }
  ~Handles() {
    if (sftp) sftp_free(sftp);
    if (session && connected) ssh_disconnect(session);
    if (session) ssh_free(session);
  }
};

SftpReaderChoice SftpReaderFromEnvironment() {
  const char* value = std::getenv("QUILLON_SFTP_READER");
  if (!value) return SftpReaderChoice::BySize;
  if (std::strcmp(value, "libssh") == 0) return SftpReaderChoice::Always;
  if (std::strcmp(value, "libcurl") == 0) return SftpReaderChoice::Never;
  return SftpReaderChoice::BySize;
}

SftpBulkSession::SftpBulkSession(const SftpBulkLogin& login)
    : login_(login), handles_(std::make_unique<Handles>()) {}

SftpBulkSession::~SftpBulkSession() = default;

std::string SftpBulkSession::ErrorText(const std::string& what) const {
  return MaskedFtpError(what, {login_.password, login_.passphrase});
}

std::shared_ptr<SftpBulkSession> SftpBulkSession::Open(const SftpBulkLogin& login,
                                                       std::string* why) {
  InitLibssh();
  std::shared_ptr<SftpBulkSession> self(new SftpBulkSession(login));
  Handles& h = *self->handles_;
  auto fail = [&](const std::string& text) -> std::shared_ptr<SftpBulkSession> {
    *why = self->ErrorText("No second SFTP session to " + login.host + ":" +
                           std::to_string(login.port) + ": " + text);
    return nullptr;
  };
  auto keyType = HostKeyType(login.hostKeyBlob);
  if (!keyType) return fail("the first session accepted no host key");
  h.session = ssh_new();
  if (!h.session) return fail("libssh has no session to give");

  int verbosity = SSH_LOG_NOLOG;
  bool readConfig = false;  // ~/.ssh/config must not steer where or how this session goes
  unsigned int port = static_cast<unsigned int>(login.port);
  long timeout = WholeSecondsAtLeastOne(login.connectTimeout);
  ssh_options_set(h.session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(h.session, SSH_OPTIONS_PROCESS_CONFIG, &readConfig);
  if (ssh_options_set(h.session, SSH_OPTIONS_HOST, login.host.c_str()) != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_USER, login.user.c_str()) != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_CIPHERS_C_S, kCiphers) != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_CIPHERS_S_C, kCiphers) != SSH_OK ||
      ssh_options_set(h.session, SSH_OPTIONS_HOSTKEYS, HostKeyAlgorithms(*keyType).c_str()) !=
          SSH_OK) {
    return fail(ssh_get_error(h.session));
  }
  if (ssh_connect(h.session) != SSH_OK) return fail(ssh_get_error(h.session));
  h.connected = true;

  // The very key the first session judged, or nothing is sent.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(h.session, &key) != SSH_OK) return fail("no host key");
  char* base64 = nullptr;
  int exported = ssh_pki_export_pubkey_base64(key, &base64);
  ssh_key_free(key);
  if (exported != SSH_OK) return fail("the host key cannot be read");
  std::vector<uint8_t> presented = Base64Decode(base64);
  ssh_string_free_char(base64);
  if (std::string(presented.begin(), presented.end()) != login.hostKeyBlob)
    return fail("the server presents another host key than the one accepted");
  // Its read requests are pipelined, which relies on the server answering them in order, as
  // OpenSSH's sftp-server does.
  if (ssh_get_openssh_version(h.session) == 0) return fail("the server is not OpenSSH");

  int auth = SSH_AUTH_DENIED;
  if (!login.keyFile.empty()) {
    ssh_key privateKey = nullptr;
    if (ssh_pki_import_privkey_file(login.keyFile.c_str(),
                                    login.passphrase.empty() ? nullptr : login.passphrase.c_str(),
                                    nullptr, nullptr, &privateKey) != SSH_OK) {
      return fail("the key file " + login.keyFile + " cannot be used");
    }
    auth = ssh_userauth_publickey(h.session, nullptr, privateKey);
    ssh_key_free(privateKey);
  } else {
    auth = ssh_userauth_password(h.session, nullptr, login.password.c_str());
    if (auth == SSH_AUTH_DENIED) auth = KeyboardInteractive(h.session, login.password);
  }
  if (auth != SSH_AUTH_SUCCESS) return fail("the login was refused");

  h.sftp = sftp_new(h.session);
  if (!h.sftp) return fail(ssh_get_error(h.session));
  if (sftp_init(h.sftp) != SSH_OK) return fail(ssh_get_error(h.session));
  // From here on a blocking wait ends after the stall time.
  long stall = WholeSecondsAtLeastOne(login.stallTimeout);
  ssh_options_set(h.session, SSH_OPTIONS_TIMEOUT, &stall);
  return self;
}

// One open download on the second session. Read requests go out kRequestsInFlight at a time,
// each at an offset of its own, and their answers are taken in the order they were asked.
class SftpBulkFile final : public RemoteFile {
 public:
  SftpBulkFile(std::shared_ptr<SftpBulkSession> session, sftp_file file, uint64_t knownSize,
               const std::atomic<bool>* stop)
      : session_(std::move(session)),
        file_(file),
        knownSize_(knownSize),
        stop_(stop),
        piece_(kRequestSize) {}
  ~SftpBulkFile() override { Abandon(); }

  int64_t Read(char* buffer, size_t size) override;
  bool Write(const char*, size_t) override {
    error_ = "This transfer is a download.";
    return false;
  }
  bool Close() override;
  void Abort() override { Abandon(); }
  const std::string& ErrorText() const override { return error_; }

 private:
  struct Request {
    int id;
    uint64_t offset;
    uint32_t length;
  };

  bool IssueRequests();
  bool NextPiece();
  int Await(const Request& request, char* into);
  bool DrainInFlight();
  void Fail(const std::string& text);
  void Abandon();
  bool StopRequested() const { return stop_ && stop_->load(); }

  std::shared_ptr<SftpBulkSession> session_;
  sftp_file file_;
  uint64_t knownSize_;  // from the server when opened; grows if the file does
  const std::atomic<bool>* stop_;
  std::deque<Request> inFlight_;
  uint64_t nextOffset_ = 0;  // where the next request starts
  std::vector<char> piece_;  // the answer being handed out
  size_t pieceBegin_ = 0, pieceEnd_ = 0;
  std::vector<char> scratch_;  // answers that are thrown away
  bool atEnd_ = false;
  bool failed_ = false;
  bool closed_ = false;
  bool closeResult_ = false;
  std::string error_;
};

std::unique_ptr<RemoteFile> SftpBulkSession::OpenRead(std::shared_ptr<SftpBulkSession> self,
                                                      const std::string& absolutePath,
                                                      const std::atomic<bool>* stop,
                                                      std::string* error, bool* refused) {
  *refused = false;
  if (broken_) {
    *error = FtpError("The second SFTP session was given up");
    return nullptr;
  }
  if (fileOpen_) {
    *error = FtpError("A file transfer is still open on this connection");
    return nullptr;
  }
  sftp_file file = sftp_open(handles_->sftp, absolutePath.c_str(), O_RDONLY, 0);
  if (!file) {
    int status = sftp_get_error(handles_->sftp);
    if (status == SSH_FX_NO_SUCH_FILE || status == SSH_FX_NO_SUCH_PATH) {
      *refused = true;
      *error = ErrorText("No such file " + absolutePath);
    } else if (status == SSH_FX_PERMISSION_DENIED) {
      *refused = true;
      *error = ErrorText("Permission denied: " + absolutePath);
    } else if (status == SSH_FX_FAILURE) {
      *refused = true;
      *error = ErrorText("The server cannot open " + absolutePath);
    } else {
      broken_ = true;
      *error = ErrorText(std::string("The second SFTP session failed: ") +
                         ssh_get_error(handles_->session));
    }
    return nullptr;
  }
  uint64_t size = 0;
  bool folder = false;
  if (sftp_attributes attributes = sftp_fstat(file)) {
    size = attributes->size;
    folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(attributes);
  }
  if (folder) {
    sftp_close(file);
    *refused = true;
    *error = ErrorText(absolutePath + " is a folder");
    return nullptr;
  }
  sftp_file_set_nonblocking(file);
  fileOpen_ = true;
  return std::make_unique<SftpBulkFile>(std::move(self), file, size, stop);
}

int64_t SftpBulkFile::Read(char* buffer, size_t size) {
  if (failed_) return -1;
  if (closed_) {
    error_ = "The file is closed.";
    return -1;
  }
  size_t filled = 0;
  while (filled < size) {
    if (pieceBegin_ == pieceEnd_) {
      if (atEnd_) break;
      if (StopRequested()) {
        Fail("The transfer was stopped");
        return -1;
      }
      if (!NextPiece()) return -1;
      continue;
    }
    size_t n = std::min(size - filled, pieceEnd_ - pieceBegin_);
    std::memcpy(buffer + filled, piece_.data() + pieceBegin_, n);
    pieceBegin_ += n;
    filled += n;
  }
  return static_cast<int64_t>(filled);
}

// Requests go out up to the size the server gave; one more, alone, finds the end (or that the
// file grew).
bool SftpBulkFile::IssueRequests() {
  while (inFlight_.size() < kRequestsInFlight && (nextOffset_ < knownSize_ || inFlight_.empty())) {
    sftp_seek64(file_, nextOffset_);
    int id = sftp_async_read_begin(file_, kRequestSize);
    if (id < 0) {
      Fail(std::string("The download failed: ") + ssh_get_error(session_->handles_->session));
      return false;
    }
    inFlight_.push_back({id, nextOffset_, kRequestSize});
    nextOffset_ += kRequestSize;
  }
  return true;
}

bool SftpBulkFile::NextPiece() {
  if (!IssueRequests()) return false;
  Request request = inFlight_.front();
  inFlight_.pop_front();
  int n = Await(request, piece_.data());
  if (n < 0) return false;
  pieceBegin_ = 0;
  pieceEnd_ = static_cast<size_t>(n);
  if (n == 0) {
    atEnd_ = true;
    return DrainInFlight();
  }
  uint64_t end = request.offset + static_cast<uint64_t>(n);
  if (end > knownSize_) knownSize_ = end + uint64_t{kRequestSize} * kRequestsInFlight;
  if (static_cast<uint32_t>(n) < request.length) {
    // A short answer before the end: the requests behind it start at the wrong place, so they
    // are thrown away and asked again from here.
    if (!DrainInFlight()) return false;
    nextOffset_ = end;
  }
  return true;
}

// The answer to `request` into `into`: its length, 0 at the end of the file, -1 on failure.
int SftpBulkFile::Await(const Request& request, char* into) {
  ssh_session session = session_->handles_->session;
  ssh_channel channel = session_->handles_->sftp->channel;
  auto lastProgress = std::chrono::steady_clock::now();
  for (;;) {
    // The end-of-file mark from an earlier answer must not hide this one.
    sftp_seek64(file_, nextOffset_);
    int n = sftp_async_read(file_, into, request.length, request.id);
    if (n >= 0) return n;
    if (n != SSH_AGAIN) {
      Fail(std::string("The download failed: ") + ssh_get_error(session));
      return -1;
    }
    if (StopRequested()) {
      Fail("The transfer was stopped");
      return -1;
    }
    int available = ssh_channel_poll_timeout(channel, kWaitStepMs, 0);
    auto now = std::chrono::steady_clock::now();
    if (available == SSH_ERROR || available == SSH_EOF) {
      Fail("Connection to the server was lost");
      return -1;
    }
    if (available > 0) {
      lastProgress = now;
    } else if (now - lastProgress > session_->login_.stallTimeout) {
      Fail("The server sent nothing for " +
           std::to_string(WholeSecondsAtLeastOne(session_->login_.stallTimeout)) + " s");
      return -1;
    }
  }
}

bool SftpBulkFile::DrainInFlight() {
  if (scratch_.empty()) scratch_.resize(kRequestSize);
  while (!inFlight_.empty()) {
    Request request = inFlight_.front();
    inFlight_.pop_front();
    if (Await(request, scratch_.data()) < 0) return false;
  }
  return true;
}

bool SftpBulkFile::Close() {
  if (closed_) return closeResult_;
  if (!failed_ && !atEnd_) {
    Abandon();
    error_ = "The download was closed before its end.";
  }
  closed_ = true;
  if (failed_ || !file_) return false;
  int rc = sftp_close(file_);
  file_ = nullptr;
  session_->fileOpen_ = false;
  if (rc != SSH_NO_ERROR) {
    Fail("The server did not close the file");
    return false;
  }
  closeResult_ = true;
  return true;
}

void SftpBulkFile::Fail(const std::string& text) {
  error_ = session_->ErrorText(text);
  failed_ = true;
  Abandon();
}

// A transfer cut off leaves answers on their way: the session is closed rather than waited for,
// and the next download makes a new one.
void SftpBulkFile::Abandon() {
  if (!file_) return;
  session_->broken_ = true;
  session_->handles_->Cut();
  sftp_close(file_);  // frees the handle; the cut connection fails its request at once
  file_ = nullptr;
  session_->fileOpen_ = false;
  if (!failed_) {
    failed_ = true;
    if (error_.empty()) error_ = "The transfer was stopped.";
  }
}

}  // namespace quillon
