#include <gtest/gtest.h>

#include <algorithm>

#include "remote/FtpError.h"
#include "remote/RemoteOperations.h"

namespace quillon {
namespace {

// Records the calls the helpers make; folders in `existing` cannot be created again.
class RecordingConnection : public FtpConnection {
 public:
  std::vector<std::string> existing;
  std::vector<std::string> created;
  int openCalls = 0;
  bool openSucceeds = false;
  std::string error = "550 Refused.";

  std::optional<std::string> CurrentFolder() override { return "/"; }
  bool SetCurrentFolder(const std::string&) override { return true; }
  std::optional<std::vector<RemoteEntry>> List() override { return std::vector<RemoteEntry>{}; }
  bool CreateFolder(const std::string& path) override {
    created.push_back(path);
    if (std::find(existing.begin(), existing.end(), path) != existing.end()) return false;
    existing.push_back(path);
    return true;
  }
  bool RemoveFolder(const std::string&) override { return true; }
  bool DeleteFile(const std::string&) override { return true; }
  bool Rename(const std::string&, const std::string&) override { return true; }
  std::optional<uint64_t> Size(const std::string&) override { return std::nullopt; }
  std::unique_ptr<RemoteFile> OpenFile(const std::string&, RemoteFileMode, bool) override;
  const std::string& LastError() const override { return error; }
};

class NullFile : public RemoteFile {
 public:
  int64_t Read(char*, size_t) override { return 0; }
  bool Write(const char*, size_t) override { return true; }
  bool Close() override { return true; }
  void Abort() override {}
  const std::string& ErrorText() const override { return text_; }

 private:
  std::string text_;
};

std::unique_ptr<RemoteFile> RecordingConnection::OpenFile(const std::string&, RemoteFileMode,
                                                          bool) {
  ++openCalls;
  if (!openSucceeds) return nullptr;
  return std::make_unique<NullFile>();
}

TEST(CreateRemoteFolderTree, MakesEveryLevelAndReportsTheLastOne) {
  RecordingConnection connection;
  EXPECT_TRUE(CreateRemoteFolderTree(connection, "/a/b/c"));
  EXPECT_EQ(connection.created, (std::vector<std::string>{"/a", "/a/b", "/a/b/c"}));

  // Every level exists already: the last call fails, so the tree "fails" too.
  connection.created.clear();
  EXPECT_FALSE(CreateRemoteFolderTree(connection, "/a/b/c"));
  EXPECT_EQ(connection.created.size(), 3u);

  // Only the parents exist: success, because the last level was new.
  EXPECT_TRUE(CreateRemoteFolderTree(connection, "/a/b/d"));
  EXPECT_TRUE(CreateRemoteFolderTree(connection, ""));
}

TEST(OpenRemoteFile, GivesUpAfterExactlyTwoAttempts) {
  RecordingConnection connection;
  EXPECT_EQ(OpenRemoteFile(connection, "/x", RemoteFileMode::Read, true), nullptr);
  EXPECT_EQ(connection.openCalls, 2);

  connection.openCalls = 0;
  connection.openSucceeds = true;
  EXPECT_NE(OpenRemoteFile(connection, "/x", RemoteFileMode::Write, true), nullptr);
  EXPECT_EQ(connection.openCalls, 1);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(MaskPassword, OnlyWhereThePasswordStandsAsAWordOfItsOwn) {
  struct Case {
    std::string text;
    std::string password;
    std::string masked;
  } cases[] = {
      // Inside other words it stays: a short password must not hint at itself.
      {"530 Access denied.", "e", "530 Access denied."},
      {"530 Access denied.", "cce", "530 Access denied."},
      {"550 e-mail folder missing.", "e", "550 e-mail folder missing."},
      // A command's argument, a reply that repeats it, a URL's password.
      {"PASS e", "e", "PASS ****"},
      {"530 Login incorrect for password s3cret.", "s3cret",
       "530 Login incorrect for password ****."},
      {"ftp://ann:s3cret@host/", "s3cret", "ftp://ann:****@host/"},
      {"s3cret s3cret", "s3cret", "**** ****"},
      {"s3crets and s3cret", "s3cret", "s3crets and ****"},
      {"(p@ss!)", "p@ss!", "(****)"},
      {"anything", "", "anything"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MaskPassword(c.text, c.password), c.masked) << c.text << " / " << c.password;
}

}  // namespace
}  // namespace quillon
