#include "ftp/SftpBulkSession.h"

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
#include "ftp/CurlCore.h"
#include "ftp/SshWire.h"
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

// SFTP version 3 spoken straight over a channel of its own: libssh 0.10 writes one request at
// a time and waits for its answer, so uploads keep their writes in flight here.
class SftpChannel {
 public:
  // Packet types and flags of the protocol's version 3.
  static constexpr uint8_t kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kWrite = 6,
                           kStatus = 101, kHandle = 102;
  static constexpr uint32_t kWriteFlags = 0x02 | 0x08 | 0x10;  // WRITE | CREAT | TRUNC
  static constexpr uint32_t kPermissionsAttribute = 0x04;
  static constexpr uint32_t kMaxAnswer = 256 * 1024;

  SftpChannel(ssh_channel channel, std::chrono::milliseconds stall)
      : channel_(channel), stall_(stall) {}
  ~SftpChannel() { ssh_channel_free(channel_); }
  SftpChannel(const SftpChannel&) = delete;
  SftpChannel& operator=(const SftpChannel&) = delete;

  static std::unique_ptr<SftpChannel> Open(ssh_session session, std::chrono::milliseconds stall,
                                           std::string* error);

  ssh_channel channel() const { return channel_; }
  uint32_t NextId() { return nextId_++; }

  // A packet's body after its length: type, then what the caller appends.
  static std::string Begin(uint8_t type) {
    std::string packet(4, '\0');
    packet += static_cast<char>(type);
    return packet;
  }
  // Writes the packet's length into its first four bytes.
  static void Seal(std::string& packet) {
    PutUint32At(packet.data(), static_cast<uint32_t>(packet.size() - 4));
  }

  // Sends a sealed packet whole. Waits for room in the server's window in short steps, reading
  // nothing: callers keep few enough requests in flight that answers never fill ours.
  bool Send(const char* packet, size_t size, const std::atomic<bool>* stop, std::string* error);
  // The next answer's body (type onwards).
  bool Receive(std::string* answer, const std::atomic<bool>* stop, std::string* error);
  // True when an answer has (begun to) come.
  bool AnswerWaiting() { return ssh_channel_poll(channel_, 0) > 0; }

 private:
  bool ReadExactly(char* into, size_t size, const std::atomic<bool>* stop, std::string* error);

  ssh_channel channel_;
  std::chrono::milliseconds stall_;
  uint32_t nextId_ = 1;
};

std::unique_ptr<SftpChannel> SftpChannel::Open(ssh_session session, std::chrono::milliseconds stall,
                                               std::string* error) {
  ssh_channel raw = ssh_channel_new(session);
  if (!raw) {
    *error = ssh_get_error(session);
    return nullptr;
  }
  auto channel = std::make_unique<SftpChannel>(raw, stall);
  if (ssh_channel_open_session(raw) != SSH_OK ||
      ssh_channel_request_subsystem(raw, "sftp") != SSH_OK) {
    *error = ssh_get_error(session);
    return nullptr;
  }
  std::string init = Begin(kInit);
  AppendUint32(init, 3);
  Seal(init);
  std::string answer;
  if (!channel->Send(init.data(), init.size(), nullptr, error) ||
      !channel->Receive(&answer, nullptr, error)) {
    return nullptr;
  }
  if (answer.empty() || static_cast<uint8_t>(answer[0]) != kVersion) {
    *error = "the server's SFTP subsystem did not answer as SFTP";
    return nullptr;
  }
  return channel;
}

bool SftpChannel::Send(const char* packet, size_t size, const std::atomic<bool>* stop,
                       std::string* error) {
  auto lastProgress = std::chrono::steady_clock::now();
  size_t sent = 0;
  while (sent < size) {
    uint32_t window = ssh_channel_window_size(channel_);
    if (window == 0) {
      if (stop && stop->load()) {
        *error = "The transfer was stopped";
        return false;
      }
      if (std::chrono::steady_clock::now() - lastProgress > stall_) {
        *error = "The server took nothing for " + std::to_string(WholeSeconds(stall_)) + " s";
        return false;
      }
      // Takes in what the server sent (its window adjustments among it) for a moment.
      if (ssh_channel_poll_timeout(channel_, kWaitStepMs, 0) == SSH_ERROR) {
        *error = "Connection to the server was lost";
        return false;
      }
      continue;
    }
    int written = ssh_channel_write(channel_, packet + sent,
                                    static_cast<uint32_t>(std::min<size_t>(window, size - sent)));
    if (written <= 0) {
      *error = "Connection to the server was lost";
      return false;
    }
    sent += static_cast<size_t>(written);
    lastProgress = std::chrono::steady_clock::now();
  }
  return true;
}

bool SftpChannel::ReadExactly(char* into, size_t size, const std::atomic<bool>* stop,
                              std::string* error) {
  auto lastProgress = std::chrono::steady_clock::now();
  size_t got = 0;
  while (got < size) {
    int n = ssh_channel_read_timeout(channel_, into + got, static_cast<uint32_t>(size - got), 0,
                                     kWaitStepMs);
    if (n == SSH_ERROR || (n == 0 && ssh_channel_is_eof(channel_))) {
      *error = "Connection to the server was lost";
      return false;
    }
    auto now = std::chrono::steady_clock::now();
    if (n > 0) {
      got += static_cast<size_t>(n);
      lastProgress = now;
      continue;
    }
    if (stop && stop->load()) {
      *error = "The transfer was stopped";
      return false;
    }
    if (now - lastProgress > stall_) {
      *error = "The server sent nothing for " + std::to_string(WholeSeconds(stall_)) + " s";
      return false;
    }
  }
  return true;
}

bool SftpChannel::Receive(std::string* answer, const std::atomic<bool>* stop, std::string* error) {
  char length[4];
  if (!ReadExactly(length, 4, stop, error)) return false;
  uint32_t size = 0;
  for (char byte : length) size = (size << 8) | static_cast<uint8_t>(byte);
  if (size == 0 || size > kMaxAnswer) {
    *error = "The server's SFTP answer makes no sense";
    return false;
  }
  answer->resize(size);
  return ReadExactly(answer->data(), size, stop, error);
}

// The words for a status the server answered: its own message where it gave one.
std::string StatusText(uint32_t code, std::string_view message) {
  std::string text(message);
  if (text.empty()) text = "SFTP status " + std::to_string(code);
  return text;
}

}  // namespace

struct SftpBulkSession::Handles {
  ssh_session session = nullptr;
  sftp_session sftp = nullptr;
  std::unique_ptr<SftpChannel> writer;  // made with the first upload
  bool connected = false;

  // Shuts the connection down at once (the socket stays open until the session is freed, so
  // libssh's own structures stay whole): whatever is still sent on it then fails at once
  // instead of waiting for the server.
  void Cut() {
    if (session && connected) shutdown(ssh_get_fd(session), SHUT_RDWR);
  }
  ~Handles() {
    writer.reset();
    if (sftp) sftp_free(sftp);
    if (session && connected) ssh_disconnect(session);
    if (session) ssh_free(session);
  }
};

SftpBulkChoice SftpBulkChoiceFromEnvironment() {
  const char* value = std::getenv("QUILLON_SFTP_TRANSFERS");
  if (!value) return SftpBulkChoice::BySize;
  if (std::strcmp(value, "libssh") == 0) return SftpBulkChoice::Always;
  if (std::strcmp(value, "libcurl") == 0) return SftpBulkChoice::Never;
  return SftpBulkChoice::BySize;
}

SftpBulkSession::SftpBulkSession(const SftpBulkLogin& login)
    : login_(login), handles_(std::make_unique<Handles>()) {}

SftpBulkSession::~SftpBulkSession() = default;

bool SftpBulkSession::ReadyForFile(std::string* error) const {
  if (broken_ || fileOpen_) {
    *error = FtpError(broken_ ? "The second SFTP session was given up"
                              : "A file transfer is still open on this connection");
    return false;
  }
  return true;
}

void SftpBulkSession::GiveUp() {
  broken_ = true;
  fileOpen_ = false;
  handles_->Cut();
}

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
  long timeout = WholeSeconds(login.connectTimeout);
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
  long stall = WholeSeconds(login.stallTimeout);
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
  if (!ReadyForFile(error)) return nullptr;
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
           std::to_string(WholeSeconds(session_->login_.stallTimeout)) + " s");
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
  session_->GiveUp();
  sftp_close(file_);  // frees the handle; the cut connection fails its request at once
  file_ = nullptr;
  if (!failed_) {
    failed_ = true;
    if (error_.empty()) error_ = "The transfer was stopped.";
  }
}

// ---- uploads ------------------------------------------------------------------------------------

// One open upload on the second session's own SFTP channel: writes of kWriteSize bytes go out
// kWritesInFlight at a time, each at its offset, and the server's answers are taken as they come.
class SftpBulkUpload final : public RemoteFile {
 public:
  // As OpenSSH's own client: 32 KiB a request (servers must take that much), and enough of them
  // in flight to cover the loopback's round trip several times over, within one window.
  static constexpr size_t kWriteSize = 32 * 1024;
  static constexpr size_t kWritesInFlight = 32;

  SftpBulkUpload(std::shared_ptr<SftpBulkSession> session, std::string handle,
                 const std::atomic<bool>* stop)
      : session_(std::move(session)),
        channel_(*session_->handles_->writer),
        handle_(std::move(handle)),
        stop_(stop) {}
  ~SftpBulkUpload() override { Abandon(); }

  int64_t Read(char*, size_t) override {
    error_ = "This transfer is an upload.";
    return -1;
  }
  bool Write(const char* data, size_t size) override;
  bool WriteFrom(const FillFunction& fill) override;
  bool Close() override;
  void Abort() override { Abandon(); }
  const std::string& ErrorText() const override { return error_; }

 private:
  // The WRITE packet's head, with room for its data behind it.
  size_t BeginWrite();
  bool SendWrite(size_t dataSize);
  bool FlushPending();
  bool AwaitAnswer();
  bool Usable();
  void Fail(const std::string& text);
  void Abandon();

  std::shared_ptr<SftpBulkSession> session_;
  SftpChannel& channel_;
  std::string handle_;
  const std::atomic<bool>* stop_;
  std::string packet_;  // the WRITE being made (BeginWrite) and sent (SendWrite)
  uint32_t packetId_ = 0;
  std::string pending_;  // bytes of Write calls not yet sent
  std::deque<uint32_t> inFlight_;
  uint64_t offset_ = 0;
  bool open_ = true;  // the server holds the file open
  bool failed_ = false;
  bool closed_ = false;
  bool closeResult_ = false;
  std::string error_;
};

std::unique_ptr<RemoteFile> SftpBulkSession::OpenWrite(std::shared_ptr<SftpBulkSession> self,
                                                       const std::string& absolutePath,
                                                       const std::atomic<bool>* stop,
                                                       std::string* error, bool* refused) {
  *refused = false;
  if (!ReadyForFile(error)) return nullptr;
  std::string why;
  auto lost = [&] {
    broken_ = true;
    *error = ErrorText("The second SFTP session failed: " + why);
    return nullptr;
  };
  if (noWriter_) {
    *error = FtpError("The server opens no channel for writing on the second SFTP session");
    return nullptr;
  }
  if (!handles_->writer) {
    handles_->writer = SftpChannel::Open(handles_->session, login_.stallTimeout, &why);
    if (!handles_->writer && ssh_is_connected(handles_->session)) {
      // Refused (servers limit the channels of a connection): reading goes on here, writing
      // stays with the first session.
      noWriter_ = true;
      *error =
          ErrorText("The server opens no channel for writing on the second SFTP session: " + why);
      return nullptr;
    }
    if (!handles_->writer) return lost();
  }
  SftpChannel& channel = *handles_->writer;
  uint32_t id = channel.NextId();
  std::string open = SftpChannel::Begin(SftpChannel::kOpen);
  AppendUint32(open, id);
  AppendSshString(open, absolutePath);
  AppendUint32(open, SftpChannel::kWriteFlags);
  AppendUint32(open, SftpChannel::kPermissionsAttribute);
  AppendUint32(open, 0644);
  SftpChannel::Seal(open);
  std::string answer;
  if (!channel.Send(open.data(), open.size(), stop, &why) ||
      !channel.Receive(&answer, stop, &why)) {
    return lost();
  }
  SshWireReader reader(answer);
  uint8_t type = reader.Byte();
  uint32_t answerId = reader.Uint32();
  if (type == SftpChannel::kHandle && answerId == id) {
    std::string handle(reader.String());
    if (reader.ok()) {
      fileOpen_ = true;
      return std::make_unique<SftpBulkUpload>(std::move(self), std::move(handle), stop);
    }
  } else if (type == SftpChannel::kStatus && answerId == id) {
    uint32_t code = reader.Uint32();
    std::string_view message = reader.String();
    if (reader.ok()) {
      *refused = true;
      *error = ErrorText(absolutePath + ": " + StatusText(code, message));
      return nullptr;
    }
  }
  why = "an answer that makes no sense";
  return lost();
}

size_t SftpBulkUpload::BeginWrite() {
  packetId_ = channel_.NextId();
  packet_ = SftpChannel::Begin(SftpChannel::kWrite);
  AppendUint32(packet_, packetId_);
  AppendSshString(packet_, handle_);
  AppendUint64(packet_, offset_);
  AppendUint32(packet_, 0);  // the data's length, once known
  size_t head = packet_.size();
  packet_.resize(head + kWriteSize);
  return head;
}

// Sends the WRITE made by BeginWrite with `dataSize` bytes behind its head.
bool SftpBulkUpload::SendWrite(size_t dataSize) {
  size_t head = packet_.size() - kWriteSize;
  packet_.resize(head + dataSize);
  PutUint32At(packet_.data() + head - 4, static_cast<uint32_t>(dataSize));
  SftpChannel::Seal(packet_);
  // Answers that came are taken first, so that they never pile up; then room is made.
  while (!inFlight_.empty() && channel_.AnswerWaiting()) {
    if (!AwaitAnswer()) return false;
  }
  while (inFlight_.size() >= kWritesInFlight) {
    if (!AwaitAnswer()) return false;
  }
  std::string why;
  if (!channel_.Send(packet_.data(), packet_.size(), stop_, &why)) {
    Fail(why);
    return false;
  }
  inFlight_.push_back(packetId_);
  offset_ += dataSize;
  return true;
}

// One answer to a write in flight: OK, or the upload fails with the server's words.
bool SftpBulkUpload::AwaitAnswer() {
  std::string answer, why;
  if (!channel_.Receive(&answer, stop_, &why)) {
    Fail(why);
    return false;
  }
  SshWireReader reader(answer);
  uint8_t type = reader.Byte();
  uint32_t id = reader.Uint32();
  uint32_t code = reader.Uint32();
  std::string_view message = reader.String();
  auto at = std::find(inFlight_.begin(), inFlight_.end(), id);
  if (type != SftpChannel::kStatus || !reader.ok() || at == inFlight_.end()) {
    Fail("The server's SFTP answer makes no sense");
    return false;
  }
  inFlight_.erase(at);
  if (code != SSH_FX_OK) {
    Fail("The server refused the upload: " + StatusText(code, message));
    return false;
  }
  return true;
}

bool SftpBulkUpload::Usable() {
  if (failed_) return false;
  if (closed_) {
    error_ = "The file is closed.";
    return false;
  }
  if (stop_ && stop_->load()) {
    Fail("The transfer was stopped");
    return false;
  }
  return true;
}

bool SftpBulkUpload::Write(const char* data, size_t size) {
  if (!Usable()) return false;
  while (size > 0) {
    size_t n = std::min(size, kWriteSize - pending_.size());
    pending_.append(data, n);
    data += n;
    size -= n;
    if (pending_.size() == kWriteSize && !FlushPending()) return false;
  }
  return true;
}

bool SftpBulkUpload::FlushPending() {
  if (pending_.empty()) return true;
  size_t head = BeginWrite();
  std::memcpy(packet_.data() + head, pending_.data(), pending_.size());
  size_t size = pending_.size();
  pending_.clear();
  return SendWrite(size);
}

// The caller's bytes go straight into the WRITE packets.
bool SftpBulkUpload::WriteFrom(const FillFunction& fill) {
  if (!Usable() || !FlushPending()) return false;
  for (;;) {
    if (stop_ && stop_->load()) {
      Fail("The transfer was stopped");
      return false;
    }
    size_t head = BeginWrite();
    size_t filled = 0;
    while (filled < kWriteSize) {
      size_t n = fill(packet_.data() + head + filled, kWriteSize - filled);
      if (n == RemoteFile::kAbandon) {
        Abandon();
        error_ = "The upload was given up.";
        return false;
      }
      if (n == 0) break;
      filled += n;
    }
    if (filled == 0) return true;
    if (!SendWrite(filled)) return false;
    if (filled < kWriteSize) return true;
  }
}

bool SftpBulkUpload::Close() {
  if (closed_) return closeResult_;
  if (!failed_ && FlushPending()) {
    while (!inFlight_.empty() && AwaitAnswer()) {
    }
  }
  closed_ = true;
  if (failed_) return false;
  uint32_t id = channel_.NextId();
  std::string close = SftpChannel::Begin(SftpChannel::kClose);
  AppendUint32(close, id);
  AppendSshString(close, handle_);
  SftpChannel::Seal(close);
  std::string answer, why;
  if (!channel_.Send(close.data(), close.size(), stop_, &why) ||
      !channel_.Receive(&answer, stop_, &why)) {
    Fail(why);
    return false;
  }
  open_ = false;
  session_->fileOpen_ = false;
  SshWireReader reader(answer);
  uint8_t type = reader.Byte();
  uint32_t answerId = reader.Uint32();
  uint32_t code = reader.Uint32();
  std::string_view message = reader.String();
  if (type != SftpChannel::kStatus || answerId != id || !reader.ok()) {
    Fail("The server's SFTP answer makes no sense");
    return false;
  }
  if (code != SSH_FX_OK) {
    error_ = session_->ErrorText("The server did not close the file: " + StatusText(code, message));
    failed_ = true;
    return false;
  }
  closeResult_ = true;
  return true;
}

void SftpBulkUpload::Fail(const std::string& text) {
  error_ = session_->ErrorText(text);
  failed_ = true;
  Abandon();
}

// Writes on their way are not waited for: the session is cut and given up (the partial file
// stays on the server for the caller to delete), and the next upload makes a new one.
void SftpBulkUpload::Abandon() {
  if (!open_) return;
  open_ = false;
  session_->GiveUp();
  if (!failed_) {
    failed_ = true;
    if (error_.empty()) error_ = "The transfer was stopped.";
  }
}

}  // namespace quillon
