/*
 * Checks the profile rules that name a connection, choose its start folder and its browsing line,
 * caption and encryption mode, and how SaveFolders writes local and remote folders to an ini file.
 * Two helper profiles share slot 4 and the address, one locked into "/jail" with a lock password.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ConnectRules.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileStore.h"
#include "support/TestSupport.h"

namespace quillon {
namespace {

// An open profile with an empty remote folder, so StartFolder falls back to the root "/" or to a
// given login folder.
ConnectionProfile Unlocked() {
  ConnectionProfile p;
  p.slot = 4;
  p.name = "Office";
  p.address = "ftp.example.org";
  p.remoteDir = "";
  p.remoteRoot = "/";
  return p;
}

// The lock password is what the saved remote folder is bound with, so ReadBound needs the same
// "lock" to read it back.
ConnectionProfile Locked() {
  ConnectionProfile p = Unlocked();
  p.locked = true;
  p.remoteRoot = "/jail";
  p.lockPassword = "lock";
  return p;
}

TEST(ConnectRules, NamesFoldersAndLinesOfAProfile) {
  // The open profile is shown by its address and the locked one by its name, and a locked
  // profile's browsing line leaves out the folder.
  ConnectionProfile open = Unlocked(), locked = Locked();
  EXPECT_EQ(DisplayName(open), "ftp.example.org");
  EXPECT_EQ(DisplayName(locked), "Office");
  EXPECT_EQ(StartFolder(open), "/");
  EXPECT_EQ(StartFolder(open, "/home/u"), "/home/u") << "an SFTP login's home";
  EXPECT_EQ(StartFolder(locked), "/jail");
  EXPECT_EQ(StartFolder(locked, "/home/u"), "/jail") << "a locked profile stays in its root";
  EXPECT_EQ(BrowsingLine(open, "/"), "Browsing remote folder: /");
  EXPECT_EQ(BrowsingLine(locked, "/jail"), "Browsing remote folder");
  locked.remoteDir = "/jail/in";
  EXPECT_EQ(StartFolder(locked), "/jail/in");
  open.remoteDir = "/pub";
  EXPECT_EQ(StartFolder(open, "/home/u"), "/pub");
  open.remoteDir.clear();
  // The caption uses the name "Office" even for an open profile.
  EXPECT_EQ(ConnectedCaption(open), "Harbell: Connected to: Office");

  open.encryptionKey = "k";
  EXPECT_FALSE(EncryptModeFor(open)) << "a key without a name";
  open.encryptionKeyName = "n";
  EXPECT_TRUE(EncryptModeFor(open));
  EXPECT_FALSE(DecryptModeFor(open));
}

TEST(ConnectRules, SaveFoldersKeepsALockedFolderBoundAndOnlyWhenAsked) {
  test::TempDir dir;
  std::string file = dir.file("Quillon.ini");
  ConnectionProfile open = Unlocked();
  EXPECT_TRUE(SaveFolders(open, "/home/me", "", true, file));
  EXPECT_EQ(ReadText(4, "LocalDir", file), "/home/me");
  EXPECT_EQ(ReadText(4, "RemoteDir", file), "/") << "the root stands for an empty path";

  ConnectionProfile locked = Locked();
  locked.slot = 5;
  EXPECT_TRUE(SaveFolders(locked, "/tmp", "/jail/x", false, file));
  EXPECT_EQ(ReadText(5, "LocalDir", file), "/tmp");
  EXPECT_EQ(ReadText(5, "RemoteDir", file), "") << "not saved without the flag";
  EXPECT_TRUE(SaveFolders(locked, "/tmp", "/jail/x", true, file));
  EXPECT_EQ(ReadBound(5, "RemoteDir", "lock", file), "/jail/x");
  EXPECT_NE(ReadText(5, "RemoteDir", file), "/jail/x") << "never in clear";

  ConnectionProfile gone = Unlocked();
  // Slot -1 writes no section, so only SESSION04 and SESSION05 remain afterwards.
  gone.slot = -1;
  EXPECT_TRUE(SaveFolders(gone, "/nowhere", "/x", true, file));
  EXPECT_EQ(ini::SectionNames(file), (std::vector<std::string>{"SESSION04", "SESSION05"}));

  // A file that cannot be written is said.
  std::string blocked = dir.file("folder-in-the-way");
  // A folder where the file should be makes the write fail.
  std::filesystem::create_directory(blocked);
  EXPECT_FALSE(SaveFolders(open, "/home/me", "", true, blocked));
}

}  // namespace
}  // namespace quillon
