/*
 * Sets up an sshd for tests, all from a temporary folder. The constructor makes the host and
 * client keys and picks the login account. It then lets StartOnFreePort write a configuration for
 * each candidate port and start the daemon until a port holds. Run with effective uid 0, sshd goes
 * through unshare into a private mount namespace, where copies of the account files with an extra
 * uid-0 user hide the real ones, so password login works; otherwise sshd runs as the current user
 * and only keys work. MakeKeys and MakeAccount must run before the first start, because the
 * configuration and the namespaced script name the files they write.
 */
#include "support/SshServer.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillon::test {

namespace {

// Checked for execute permission before anything else is made. It is started directly, or as the
// last step of the namespaced shell script.
constexpr const char* kSshd = "/usr/sbin/sshd";
// Only the namespaced start uses this name. It is appended to the copied account files with uid
// and gid 0.
constexpr const char* kTestUser = "quillon";

// Runs argv[0] with `input` on its standard input and gives back its standard output. A nonzero
// exit becomes a std::runtime_error carrying the standard error, so a failed key or hash step ends
// the constructor.
std::string Run(const std::vector<std::string>& argv, const std::string& input = {}) {
  const ProcessResult result = RunProcess(argv, input);
  if (result.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
  return result.out;
}

// Text up to the first newline. Without a newline, find gives npos and substr keeps the whole
// text. Used to drop the line end after the hash that openssl prints.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The arguments of the namespaced start: bind the account copies over the real files, give
// sshd an empty /run for its privilege separation folder, then become sshd.
std::vector<std::string> NamespacedArgv(const TempDir& folder) {
  // The steps are joined with &&, so a failed bind, mount or mkdir ends the shell before sshd
  // starts, and DaemonProcess sees the process end. exec replaces the shell with sshd, so the
  // process DaemonProcess waits on and signals is sshd itself.
  const std::string script = "mount --bind '" + folder.file("passwd") + "' /etc/passwd && " +
                             "mount --bind '" + folder.file("shadow") + "' /etc/shadow && " +
                             "mount -t tmpfs -o mode=0755 quillon-run /run && " +
                             "mkdir -m 0755 /run/sshd && " + "exec " + kSshd + " -D -e -f '" +
                             folder.file("sshd_config") + "'";
  // With private propagation, the bind mounts and the tmpfs on /run stay inside the new namespace,
  // and the host's /etc/passwd, /etc/shadow and /run are left as they are.
  return {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script};
}

}  // namespace

// The member order in the class matters here. folder_ and namespaced_ are declared before daemon_,
// so the folder exists and the flag is set when daemon_'s arguments are built from them.
// maxSessions_ is set before the body runs, so WriteConfig sees it.
SshServer::SshServer(std::filesystem::path root, int maxSessions)
    : root_(std::filesystem::absolute(root)),
      namespaced_(geteuid() == 0),
      daemon_(namespaced_
                  ? NamespacedArgv(folder_)
                  : std::vector<std::string>{kSshd, "-D", "-e", "-f", folder_.file("sshd_config")},
              folder_.path() / "sshd.out"),
      maxSessions_(maxSessions) {
  // Checked before any key is made, so a machine without sshd fails with this one message instead
  // of a later one.
  if (access(kSshd, X_OK) != 0) throw std::runtime_error("sshd (openssh-server) is not installed");
  MakeKeys();
  MakeAccount();
  // Each attempt takes a fresh port, rewrites sshd_config for it and starts sshd. After three
  // failed attempts, a std::runtime_error quoting sshd.out leaves the constructor.
  port_ = StartOnFreePort(daemon_, "sshd", [&](int port) { WriteConfig(port); });
}

void SshServer::MakeKeys() {
  // -N gives the passphrase (empty for none), -C the comment and -f the output file, with the type
  // options appended after them. ssh-keygen writes the private key to `file` and the public key to
  // `file`.pub.
  const auto keygen = [&](const std::string& file, std::vector<std::string> options,
                          const std::string& passphrase) {
    std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q", "-N", passphrase, "-C",
                                     "quillon test",        "-f", file};
    argv.insert(argv.end(), options.begin(), options.end());
    Run(argv);
  };
  // The host key has a fixed name in the folder. The client keys go through KeyFile, which puts
  // "key-" before the name.
  keygen(folder_.file("host_ed25519"), {"-t", "ed25519"}, "");
  keygen(KeyFile("ed25519"), {"-t", "ed25519"}, "");
  keygen(KeyFile("ed25519-protected"), {"-t", "ed25519"}, KeyPassphrase());
  // -m PEM writes this private key in the PEM format instead of the OpenSSH one.
  keygen(KeyFile("ecdsa"), {"-t", "ecdsa", "-m", "PEM"}, "");
  keygen(KeyFile("rsa"), {"-t", "rsa", "-b", "2048"}, "");
  std::string authorized;
  // Every client key goes into authorized_keys, the protected one included, one public key line
  // per .pub file.
  for (const char* name : {"ed25519", "ed25519-protected", "ecdsa", "rsa"})
    authorized += ReadFile(KeyFile(name) + ".pub");
  WriteFile(folder_.path() / "authorized_keys", authorized);

  // "256 SHA256:... quillon test (ED25519)"
  std::istringstream listed(
      Run({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", folder_.file("host_ed25519.pub")}));
  std::string bits;
  // The listing starts with the bit count and continues with the fingerprint. The first word is
  // read into `bits` and dropped, and the second is kept.
  listed >> bits >> hostFingerprint_;
  std::istringstream publicKey(ReadFile(folder_.file("host_ed25519.pub")));
  std::string type, blob;
  // A .pub line is "<type> <base64> <comment>". Only the first two words are kept, because the
  // comment itself contains a space.
  publicKey >> type >> blob;
  hostKeyLine_ = type + " " + blob;
}

void SshServer::MakeAccount() {
  // Without root, the login account is the effective user's own, looked up by uid. No account
  // copies are written, because only the namespaced start binds them.
  if (!namespaced_) {
    const passwd* own = getpwuid(geteuid());
    if (own == nullptr) throw std::runtime_error("the current user has no account entry");
    user_ = own->pw_name;
    return;
  }
  user_ = kTestUser;
  // With -6 and -stdin, openssl passwd reads the password from standard input and prints a SHA-512
  // crypt hash on one line.
  const std::string hash =
      FirstLine(Run({"/usr/bin/openssl", "passwd", "-6", "-stdin"}, Password()));
  // The appended line gives the test user uid and gid 0, with `root_` as home. This is why the
  // login folder in the namespace is the root.
  WriteFile(folder_.path() / "passwd", ReadFile("/etc/passwd") + user_ +
                                           ":x:0:0:Quillon test:" + root_.string() + ":/bin/sh\n");
  // The shadow copy holds the hash, so a password login is checked against Password().
  WriteFile(folder_.path() / "shadow",
            ReadFile("/etc/shadow") + user_ + ":" + hash + ":19000:0:99999:7:::\n");
}

void SshServer::WriteConfig(int port) {
  std::string config = "Port " + std::to_string(port) +
                       "\n"
                       "ListenAddress 127.0.0.1\n"
                       "HostKey " +
                       folder_.file("host_ed25519") +
                       "\n"
                       "PidFile none\n"
                       "AuthorizedKeysFile " +
                       folder_.file("authorized_keys") +
                       "\n"
                       "StrictModes no\n"
                       "UsePAM no\n"
                       "PubkeyAuthentication yes\n"
                       "KbdInteractiveAuthentication no\n"
                       "UseDNS no\n"
                       "PrintMotd no\n"
                       "MaxStartups 64\n"
                       "MaxSessions " +
                       std::to_string(maxSessions_) +
                       "\n"
                       "Subsystem sftp internal-sftp\n"
                       "LogLevel VERBOSE\n";
  // Password and root login are allowed only in the namespace, where the uid-0 test account with a
  // known password exists. Otherwise only keys work, as PasswordLogin() reports.
  config += namespaced_ ? "PasswordAuthentication yes\nPermitRootLogin yes\n"
                        : "PasswordAuthentication no\n";
  WriteFile(folder_.path() / "sshd_config", config);
}

// An empty name gives the root itself. Taking root_ / "" instead would add a trailing slash,
// "/srv/x" becoming "/srv/x/".
std::string SshServer::RemotePath(const std::string& relative) const {
  return relative.empty() ? root_.string() : (root_ / relative).string();
}

}  // namespace quillon::test
