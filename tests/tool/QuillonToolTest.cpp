// The built quillon-tool, run as users and scripts run it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "crypto/BuiltInKeys.h"
#include "crypto/FileCrypter.h"
#include "crypto/SealedString.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileStore.h"
#include "support/TestSupport.h"
#include "tool/ToolTestSupport.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

using test::ExpectFailure;
using test::Fields;
using test::Tool;

class QuillonToolTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string ini = dir.file("Quillon.ini");

  void SetProfile(int slot, const std::string& address, const std::string& password) {
    const auto r = Tool({"profile", "set", "--ini", ini, "--slot", std::to_string(slot), "--name",
                         "Site " + std::to_string(slot), "--address", address, "--port", "2121",
                         "--user", "alice", "--password-stdin", "--passive", "--threads", "5"},
                        password + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
};

TEST_F(QuillonToolTest, ProfileSetWritesAnUnlockedProfile) {
  SetProfile(0, "ftp.example.org", "pa ss");
  ConnectionProfile p;
  ASSERT_TRUE(ReadProfile(0, p, ini));
  EXPECT_EQ(p.name, "Site 0");
  EXPECT_EQ(p.address, "ftp.example.org");
  EXPECT_EQ(p.port, 2121);
  EXPECT_EQ(p.userName, "alice");
  EXPECT_EQ(p.password, "pa ss");
  EXPECT_TRUE(p.savePassword);
  EXPECT_TRUE(p.passiveMode);
  EXPECT_FALSE(p.binaryMode);
  EXPECT_EQ(p.threadCount, 5);
  EXPECT_FALSE(p.locked);
  EXPECT_EQ(test::ReadFile(ini).find("pa ss"), std::string::npos);  // stored protected only

  const auto shown = Tool({"profile", "show", "--ini", ini, "--slot", "0"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  auto f = Fields(shown.out);
  EXPECT_EQ(f["address"], "ftp.example.org");
  EXPECT_EQ(f["password"], "***");
  EXPECT_EQ(f["remoteRoot"], "/");
  EXPECT_EQ(f["locked"], "0");
  EXPECT_EQ(shown.out.find("pa ss"), std::string::npos);

  // Without a password the key goes and "SavePassword" is 0; other keys of the slot stay.
  ASSERT_TRUE(WriteText(0, "BackupDir", "/keep/me", ini));
  const auto again = Tool({"profile", "set", "--ini", ini, "--slot", "0", "--name", "N",
                           "--address", "host2", "--binary"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ASSERT_TRUE(ReadProfile(0, p, ini));
  EXPECT_EQ(p.password, "");
  EXPECT_FALSE(p.savePassword);
  EXPECT_EQ(ini::Read(ini, "SESSION00", "Password"), std::nullopt);
  EXPECT_TRUE(p.binaryMode);
  EXPECT_EQ(p.port, 21);
  EXPECT_EQ(p.threadCount, 3);
  EXPECT_EQ(ReadText(0, "BackupDir", ini), "/keep/me");
}

TEST_F(QuillonToolTest, LockedProfileReadsBackAndCopiedValuesReadEmpty) {
  SetProfile(0, "ftp.real-host.org", "real password");
  ASSERT_TRUE(WriteText(0, "RemoteDir", "/jail/in", ini));
  const auto lock = Tool({"profile", "lock", "--ini", ini, "--slot", "0", "--lock-password-env",
                          "LOCK_PW", "--root", "/jail"},
                         {}, {"LOCK_PW=lock secret"});
  ASSERT_EQ(lock.exitCode, 0) << lock.err;
  const std::string text = test::ReadFile(ini);
  for (const char* hidden :
       {"ftp.real-host.org", "real password", "lock secret", "/jail", "alice"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  }
  EXPECT_EQ(ReadText(0, "Address", ini), "0.0.0.0");

  const auto shown = Tool({"profile", "show", "--ini", ini, "--slot", "0"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  auto f = Fields(shown.out);
  EXPECT_EQ(f["address"], "ftp.real-host.org");
  EXPECT_EQ(f["remoteRoot"], "/jail");
  EXPECT_EQ(f["remoteDir"], "/jail/in");
  EXPECT_EQ(f["locked"], "1");
  EXPECT_EQ(f["password"], "***");
  EXPECT_EQ(f["userName"], "alice");
  ConnectionProfile p;
  ASSERT_TRUE(ReadProfile(0, p, ini));
  EXPECT_EQ(p.password, "real password");
  EXPECT_EQ(p.lockPassword, "lock secret");

  // Values copied from another locked profile read as empty.
  SetProfile(1, "other.host", "pw1");
  ASSERT_EQ(Tool({"profile", "lock", "--ini", ini, "--slot", "1", "--lock-password-env", "LOCK_PW",
                  "--root", "/other"},
                 {}, {"LOCK_PW=another lock"})
                .exitCode,
            0);
  ASSERT_TRUE(WriteBound(1, "DecryptionKey", "key of one", "another lock", ini));
  ASSERT_TRUE(WriteBound(1, "RemoteDir", "/other/dir", "another lock", ini));
  ASSERT_TRUE(WriteText(0, "DecryptionKey", ReadText(1, "DecryptionKey", ini), ini));
  ASSERT_TRUE(WriteText(0, "RemoteDir", ReadText(1, "RemoteDir", ini), ini));
  f = Fields(Tool({"profile", "show", "--ini", ini, "--slot", "0"}).out);
  EXPECT_EQ(f["decryptionKey"], "");
  EXPECT_EQ(f["remoteDir"], "/jail");
  ASSERT_TRUE(WriteText(0, "RMTROOT", ReadText(1, "RMTROOT", ini), ini));
  ExpectFailure(Tool({"profile", "show", "--ini", ini, "--slot", "0"}), "no readable profile");
}

TEST_F(QuillonToolTest, ProfileCommandsRefuseBadInput) {
  SetProfile(2, "host", "pw");
  const std::string slot2[] = {"--ini", ini, "--slot", "2"};
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> env;
    std::string fragment;
  } cases[] = {
      {{}, "", {}, "no command"},
      {{"frobnicate"}, "", {}, "unknown command"},
      {{"profile", "set", "--ini", ini, "--slot", "20", "--name", "n", "--address", "h"},
       "",
       {},
       "--slot"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", "n"},
       "",
       {},
       "--address is required"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", "n", "--address", "0.0.0.0"},
       "",
       {},
       "--address"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", "n", "--address", "h", "--port",
        "0"},
       "",
       {},
       "--port"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", "n", "--address", "h", "--threads",
        "9"},
       "",
       {},
       "--threads"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", "n", "--address", "h",
        "--password", "pw"},
       "",
       {},
       "unknown option --password"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", "n", "--address", "h",
        "--password-stdin"},
       "",
       {},
       "no password"},
      {{"profile", "set", "--ini", ini, "--slot", "1", "--name", std::string(600, 'n'), "--address",
        "h"},
       "",
       {},
       "too long to be stored"},
      {{"profile", "lock", "--ini", ini, "--slot", "2", "--lock-password-env", "UNSET_VAR",
        "--root", "/r"},
       "",
       {},
       "UNSET_VAR"},
      {{"profile", "lock", "--ini", ini, "--slot", "2", "--lock-password-env", "LP", "--root",
        "relative"},
       "",
       {"LP=x"},
       "--root"},
      {{"profile", "lock", "--ini", ini, "--slot", "3", "--lock-password-env", "LP", "--root",
        "/r"},
       "",
       {"LP=x"},
       "no readable profile"},
      {{"profile", "show", "--ini", ini, "--slot", "5"}, "", {}, "no readable profile"},
  };
  const std::string before = test::ReadFile(ini);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    ExpectFailure(Tool(c.args, c.input, c.env), c.fragment);
  }
  EXPECT_EQ(test::ReadFile(ini), before);

  // Locking twice is refused; the locked profile stays as it was.
  ASSERT_EQ(Tool({"profile", "lock", "--ini", ini, "--slot", "2", "--lock-password-env", "LP",
                  "--root", "/r"},
                 {}, {"LP=x"})
                .exitCode,
            0);
  const std::string locked = test::ReadFile(ini);
  ExpectFailure(Tool({"profile", "lock", "--ini", ini, "--slot", "2", "--lock-password-env", "LP",
                      "--root", "/r"},
                     {}, {"LP=x"}),
                "locked already");
  EXPECT_EQ(test::ReadFile(ini), locked);
}

TEST_F(QuillonToolTest, EncryptAndDecryptWithTheRightKeyOnly) {
  std::mt19937 random(11);
  std::string plain(700 * 1024 + 3, '\0');
  for (auto& c : plain) c = static_cast<char>(random());
  test::WriteFile(dir.file("in.bin"), plain);

  const auto enc = Tool({"encrypt", "--key-env", "QKEY", "--key-name", "backup-2024",
                         dir.file("in.bin"), dir.file("in.bin.qvr")},
                        {}, {"QKEY=correct horse"});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  const std::string container = test::ReadFile(dir.file("in.bin.qvr"));
  EXPECT_EQ(container.substr(0, 4), "QVR4");
  EXPECT_EQ(container.size(), kContainerHeaderSize + BlobSize(6, plain.size()));
  // The ID block holds the login name of the process owner (at most 15 bytes) and the key name.
  const auto id = test::RunProcess({"/usr/bin/id", "-un"});
  ASSERT_EQ(id.exitCode, 0);
  const std::string user = id.out.substr(0, std::min<size_t>(id.out.find('\n'), 15));
  RijndaelKey idKey;
  idKey.SetKeyLength(256);
  idKey.SetKeyBytes(IdKey().data(), IdKey().size());
  idKey.ExpandKey(8);
  uint8_t block[32];
  std::memcpy(block, container.data() + 4, 32);
  idKey.DecryptBlock(block, block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block)), user);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 16)), "backup-2024");

  const auto dec = Tool({"decrypt", "--key-env", "QKEY", dir.file("in.bin.qvr"), dir.file("out")},
                        {}, {"QKEY=correct horse"});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(test::ReadFile(dir.file("out")), plain);

  // The wrong key names the key name and writes nothing, not even a temporary file.
  fs::remove(dir.file("out"));
  const auto before = test::NamesIn(dir.path());
  const auto wrong = Tool({"decrypt", "--key-env", "QKEY", dir.file("in.bin.qvr"), dir.file("out")},
                          {}, {"QKEY=wrong horse"});
  ExpectFailure(
      wrong,
      dir.file("out") + ": Cannot decrypt file. ERROR: Incorrect value for the key: backup-2024");
  EXPECT_EQ(test::NamesIn(dir.path()), before);

  // The tool's containers are the crypter's containers: the program reads them too.
  FileCrypter crypter("someone", "");
  crypter.SetDecryptionKey("correct horse");
  ASSERT_EQ(crypter.WriteLocalFile(reinterpret_cast<const uint8_t*>(container.data()),
                                   container.size(), dir.file("via-crypter"), true),
            1);
  EXPECT_EQ(test::ReadFile(dir.file("via-crypter")), plain);
}

// QUILLON_CIPHER=table forces the table path; the AES path, where the processor has one, must
// make the same containers and read each other's, in both container versions' key lengths.
TEST_F(QuillonToolTest, ContainersAreTheSameOnBothCipherPaths) {
  std::mt19937 random(12);
  std::string plain((1 << 20) + 300 * 1024 + 5, '\0');  // past the first MiB of either path
  for (auto& c : plain) c = static_cast<char>(random());
  test::WriteFile(dir.file("in.bin"), plain);
  const std::vector<std::string> table = {"QKEY=either path", "QUILLON_CIPHER=table"};
  const std::vector<std::string> hardware = {"QKEY=either path", "QUILLON_CIPHER"};

  for (const auto* env : {&table, &hardware}) {
    const std::string out = dir.file(env == &table ? "by-table.qvr" : "by-hardware.qvr");
    const auto r = Tool({"encrypt", "--key-env", "QKEY", dir.file("in.bin"), out}, {}, *env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_TRUE(test::ReadFile(dir.file("by-table.qvr")) ==
              test::ReadFile(dir.file("by-hardware.qvr")));
  const auto toTable =
      Tool({"decrypt", "--key-env", "QKEY", dir.file("by-hardware.qvr"), dir.file("back-by-table")},
           {}, table);
  ASSERT_EQ(toTable.exitCode, 0) << toTable.err;
  EXPECT_TRUE(test::ReadFile(dir.file("back-by-table")) == plain);
  const auto toHardware =
      Tool({"decrypt", "--key-env", "QKEY", dir.file("by-table.qvr"), dir.file("back-by-hardware")},
           {}, hardware);
  ASSERT_EQ(toHardware.exitCode, 0) << toHardware.err;
  EXPECT_TRUE(test::ReadFile(dir.file("back-by-hardware")) == plain);

  // A "QVR5" container (256-bit key, 14 rounds) made on the tables decrypts on the AES path.
  RijndaelKey k5;
  k5.UseCipherPath(CipherPath::Table);
  k5.SetKeyLength(256);
  k5.SetKeyBytes("a thirty-two byte key for QVR5!!");
  k5.ExpandKey(6);
  const std::string text = plain.substr(0, 100000);
  const auto blob = *EncryptBuffer(k5, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  test::WriteFile(dir.file("five.qvr"),
                  "QVR5" + std::string(36, '\0') + std::string(blob.begin(), blob.end()));
  const auto five = Tool({"decrypt", "--key-env", "K", dir.file("five.qvr"), dir.file("five")}, {},
                         {"K=a thirty-two byte key for QVR5!!", "QUILLON_CIPHER"});
  ASSERT_EQ(five.exitCode, 0) << five.err;
  EXPECT_TRUE(test::ReadFile(dir.file("five")) == text);
}

TEST_F(QuillonToolTest, EncryptAndDecryptRefusals) {
  test::WriteFile(dir.file("plain"), "plain text that is not a container, long enough: 41+");
  test::WriteFile(dir.file("short"), "QVR4 too short");
  const std::vector<std::string> key = {"K=key"};
  ExpectFailure(Tool({"encrypt", "--key-env", "K", dir.file("missing"), dir.file("o")}, {}, key),
                dir.file("missing") + ": Cannot read.");
  ExpectFailure(Tool({"encrypt", "--key-env", "K", dir.file("plain")}, {}, key), "IN OUT");
  ExpectFailure(Tool({"encrypt", "--key-env", "K", "--key-name", "sixteen-chars-xx",
                      dir.file("plain"), dir.file("o")},
                     {}, key),
                "--key-name");
  ExpectFailure(
      Tool({"encrypt", "--key-env", "EMPTY", dir.file("plain"), dir.file("o")}, {}, {"EMPTY="}),
      "EMPTY");
  ExpectFailure(Tool({"decrypt", "--key-env", "K", dir.file("plain"), dir.file("o")}, {}, key),
                "not an encrypted file");
  ExpectFailure(Tool({"decrypt", "--key-env", "K", dir.file("short"), dir.file("o")}, {}, key),
                "not an encrypted file");
  ExpectFailure(Tool({"encrypt", "--key-env", "K", dir.file("short"), dir.file("o")}, {}, key),
                "already encrypted.");
  ExpectFailure(
      Tool({"encrypt", "--key-env", "K", dir.file("plain"), dir.file("no/dir/o")}, {}, key),
      ": Cannot write.");
  EXPECT_FALSE(fs::exists(dir.file("o")));

  // A "QVR5" container decrypts with its 32-byte key.
  RijndaelKey k5;
  k5.SetKeyLength(256);
  k5.SetKeyBytes("a thirty-two byte key for QVR5!!");
  k5.ExpandKey(6);
  const std::string text = "five";
  const auto blob = *EncryptBuffer(k5, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  test::WriteFile(dir.file("five.qvr"),
                  "QVR5" + std::string(36, '\0') + std::string(blob.begin(), blob.end()));
  const auto r = Tool({"decrypt", "--key-env", "K", dir.file("five.qvr"), dir.file("five")}, {},
                      {"K=a thirty-two byte key for QVR5!!"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFile(dir.file("five")), "five");
}

TEST_F(QuillonToolTest, SealAndUnseal) {
  const auto sealed = Tool({"seal"}, "my secret\n");
  ASSERT_EQ(sealed.exitCode, 0) << sealed.err;
  EXPECT_EQ(sealed.out.back(), '\n');
  const std::string form = sealed.out.substr(0, sealed.out.size() - 1);
  EXPECT_EQ(UnsealString(form), "my secret");
  const auto back = Tool({"unseal"}, form + "\r\n");
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(back.out, "my secret\n");

  ExpectFailure(Tool({"unseal"}, "not sealed\n"), "does not unseal");
  ExpectFailure(Tool({"unseal"}, ""), "does not unseal");
  ExpectFailure(Tool({"seal"}, "\n"), "nothing to seal");
  ExpectFailure(Tool({"seal", "text"}), "no arguments");
}

TEST_F(QuillonToolTest, SecureProfilesCarryProtocolKeyFileAndPassphrase) {
  const std::string key = dir.file("id_ed25519");
  test::WriteFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  const std::string slot0[] = {"--ini", ini, "--slot", "0", "--name", "Secure", "--address", "h"};
  auto set = [&](std::vector<std::string> extra, const std::string& input = {}) {
    std::vector<std::string> args = {"profile", "set"};
    args.insert(args.end(), std::begin(slot0), std::end(slot0));
    args.insert(args.end(), extra.begin(), extra.end());
    return Tool(args, input);
  };

  // Without --port, each protocol's own port; both secrets on standard input, password first.
  auto r = set({"--protocol", "sftp", "--user", "bob", "--key-file", key, "--password-stdin",
                "--passphrase-stdin"},
               "the password\nthe passphrase\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ConnectionProfile p;
  ASSERT_TRUE(ReadProfile(0, p, ini));
  EXPECT_EQ(p.protocol, ServerProtocol::Sftp);
  EXPECT_EQ(p.port, 22);
  EXPECT_EQ(p.privateKeyFile, key);
  EXPECT_EQ(p.password, "the password");
  EXPECT_EQ(p.privateKeyPassphrase, "the passphrase");
  const std::string text = test::ReadFile(ini);
  EXPECT_NE(text.find("Protocol=sftp"), std::string::npos);
  EXPECT_EQ(text.find("the passphrase"), std::string::npos);
  auto f = Fields(Tool({"profile", "show", "--ini", ini, "--slot", "0"}).out);
  EXPECT_EQ(f["protocol"], "sftp");
  EXPECT_EQ(f["privateKeyFile"], key);
  EXPECT_EQ(f["privateKeyPassphrase"], "***");

  const struct {
    const char* protocol;
    ServerProtocol expected;
    int port;
  } ports[] = {{"ftps", ServerProtocol::FtpImplicitTls, 990},
               {"FTPES", ServerProtocol::FtpExplicitTls, 21},
               {"ftp", ServerProtocol::Ftp, 21}};
  for (const auto& c : ports) {
    ASSERT_EQ(set({"--protocol", c.protocol}).exitCode, 0) << c.protocol;
    ASSERT_TRUE(ReadProfile(0, p, ini));
    EXPECT_EQ(p.protocol, c.expected);
    EXPECT_EQ(p.port, c.port);
  }
  ASSERT_EQ(set({"--protocol", "ftps", "--port", "2990"}).exitCode, 0);
  ASSERT_TRUE(ReadProfile(0, p, ini));
  EXPECT_EQ(p.port, 2990);

  // A plain FTP profile written again carries none of the new keys.
  ASSERT_EQ(set({}).exitCode, 0);
  for (const char* gone : {"Protocol", "PrivateKeyFile", "PrivateKeyPassphrase"})
    EXPECT_EQ(ini::Read(ini, "SESSION00", gone), std::nullopt) << gone;

  const std::string before = test::ReadFile(ini);
  ExpectFailure(set({"--protocol", "scp"}), "--protocol must be ftp, ftpes, ftps or sftp");
  ExpectFailure(set({"--protocol", "ftpes", "--key-file", key}), "--key-file goes with");
  ExpectFailure(set({"--protocol", "sftp", "--passphrase-stdin"}, "x\n"),
                "--passphrase-stdin goes with --key-file");
  ExpectFailure(set({"--protocol", "sftp", "--key-file", dir.file("missing")}),
                "is not a readable file");
  ExpectFailure(set({"--protocol", "sftp", "--key-file", key, "--passphrase-stdin"}, ""),
                "no key passphrase");
  EXPECT_EQ(test::ReadFile(ini), before);
}

}  // namespace
}  // namespace quillon
