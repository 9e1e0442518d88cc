/*
 * Turns a connection profile into the texts and folders shown on connecting, decides encrypt and
 * decrypt modes from which keys the profile holds, and writes a profile's last folders into the
 * INI file on disconnecting. Each function reads only the profile and its arguments.
 */
#include "app/ConnectRules.h"

#include "profiles/IniFile.h"
#include "profiles/ProfileStore.h"

namespace quillon {

std::string ConnectedCaption(const ConnectionProfile& profile) {
  return "Harbell: Connected to: " + profile.name;
}

std::string DisplayName(const ConnectionProfile& profile) {
  return profile.locked ? profile.name : profile.address;
}

std::string StartFolder(const ConnectionProfile& profile, const std::string& loginFolder) {
  if (!profile.remoteDir.empty()) return profile.remoteDir;
  if (profile.locked) return profile.remoteRoot;
  return loginFolder;
}

std::string BrowsingLine(const ConnectionProfile& profile, const std::string& startFolder) {
  std::string line = "Browsing remote folder";
  if (!profile.locked) line += ": " + startFolder;
  return line;
}

bool EncryptModeFor(const ConnectionProfile& profile) {
  return !profile.encryptionKeyName.empty() && !profile.encryptionKey.empty();
}

bool DecryptModeFor(const ConnectionProfile& profile) { return !profile.decryptionKey.empty(); }

bool SaveFolders(const ConnectionProfile& profile, const std::string& localFolder,
                 const std::string& remotePath, bool save, const std::string& file) {
  // Slots outside 0..19 count as saved, so a profile whose slot DisconnectProfile has already
  // reset to -1 writes nothing and reports no failure.
  if (profile.slot < 0 || profile.slot > 19) return true;
  bool written = WriteText(profile.slot, "LocalDir", localFolder, file);
  // An empty remote path falls back to the profile's root, e.g. "" with remoteRoot "/site" saves
  // "/site".
  std::string remote = remotePath.empty() ? profile.remoteRoot : remotePath;
  // `&& written` follows the call so RemoteDir is still written when LocalDir failed; a locked
  // profile without `save` leaves its stored RemoteDir untouched.
  if (!profile.locked)
    written = WriteText(profile.slot, "RemoteDir", remote, file) && written;
  else if (save)
    written = WriteBound(profile.slot, "RemoteDir", remote, profile.lockPassword, file) && written;
  return written;
}

}  // namespace quillon
