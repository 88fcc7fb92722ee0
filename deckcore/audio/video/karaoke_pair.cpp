/*
 * Resolves a karaoke path to a graphics file and a sound file. A zip goes through extractFromZip
 * first, which puts the chosen members into a private folder; from there on both kinds of path
 * share the search for a sound of the same name. Failure in open ends in release, so a pair holds
 * either two paths or nothing.
 */
#include "audio/video/karaoke_pair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"
#include "utils/zip_archive.h"

namespace deckcore {

namespace {

// By the last four characters of a member's name, lower-cased.
bool isSoundMember(const std::string& tail) {
  // Four characters are compared, which is why flac stands without its dot.
  for (const char* s : {".mp3", ".ogg", ".wma", ".m4a", ".wav", "flac", ".aif"})
    if (tail == s) return true;
  return false;
}

std::string lastFour(const std::string& name) {
  return toLower(name.size() >= 4 ? std::string_view(name).substr(name.size() - 4) : std::string_view(name));
}

// One fresh folder per open: another user of /tmp can neither predict nor enter it.
std::string makePrivateFolder() {
  std::string base;
  // An unset or empty variable, or one that names no directory, falls back to /tmp.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st{};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) base = runtime;
  }
  if (base.empty()) base = "/tmp";
  return makePrivateExtractFolder(base, "turnova-karaoke-");
}

}  // namespace

int KaraokePair::open(const std::string& path) {
  release();
  std::string graphics = path;
  if (path.size() >= 4 && toLower(std::string_view(path).substr(path.size() - 4)) == ".zip") {
    if (extractFromZip(path) != 0) {
      release();
      return -1;
    }
    graphics = graphics_;
  }
  // The sound shares the graphics' name (so a zip's sound member must too); mp3 wins.
  const std::string stem = graphics.substr(0, graphics.size() >= 3 ? graphics.size() - 3 : 0);
  // The stem keeps its dot: "song.cdg" becomes "song.", to which each ending is added. The first
  // one found in this order is taken.
  for (const char* ext : {"mp3", "wma", "ogg", "mp4", "m4a", "wav", "flac"}) {
    if (fileOrFolderExists(stem + ext)) {
      graphics_ = graphics;
      sound_ = stem + ext;
      return 0;
    }
  }
  // For a zip this also deletes what was extracted, as when lyrics.cdg came with track.mp3.
  release();
  return -1;
}

int KaraokePair::extractFromZip(const std::string& archive) {
  const std::vector<std::string> members = listZipEntries(archive);
  std::string graphicsMember, soundMember, fallback;
  // The last .cdg member wins but the first sound does. An .mp4 is only remembered, and used if no
  // proper sound turns up.
  for (const auto& m : members) {
    const std::string tail = lastFour(m);
    if (tail == ".cdg")
      graphicsMember = m;
    else if (soundMember.empty() && isSoundMember(tail))
      soundMember = m;
    else if (soundMember.empty() && fallback.empty() && tail == ".mp4")
      fallback = m;
  }
  if (soundMember.empty()) soundMember = fallback;
  if (members.size() < 2 || graphicsMember.empty()) return -1;

  std::vector<std::string> wanted{graphicsMember};
  if (!soundMember.empty()) wanted.push_back(soundMember);
  const std::string graphicsName = safeMemberFileName(graphicsMember);
  const std::string soundName = soundMember.empty() ? std::string() : safeMemberFileName(soundMember);
  // Both members land in one folder under their bare names, so equal names would overwrite each
  // other; an empty name cannot be written at all.
  if (graphicsName.empty() || (!soundMember.empty() && (soundName.empty() || soundName == graphicsName)))
    return -1;

  folder_ = makePrivateFolder();
  if (folder_.empty()) return -1;
  // Recorded before extracting, so that a half-done extraction is cleaned up too.
  extracted_[0] = graphicsName;
  extracted_[1] = soundName;
  // Returns with the folder still there; open then calls release, which removes it.
  if (extractZipEntries(archive, wanted, folder_) != kZipOk) return -1;
  graphics_ = joinPath(folder_, graphicsName);
  return 0;
}

void KaraokePair::release() {
  if (!folder_.empty()) {
    // The files must go first, because rmdir removes only an empty directory. Names recorded but
    // never extracted make unlink fail, which does no harm.
    for (auto& name : extracted_)
      if (!name.empty()) ::unlink(joinPath(folder_, name).c_str());
    ::rmdir(folder_.c_str());
  }
  // With the folder name cleared, a second release, such as the destructor's, does nothing.
  folder_.clear();
  extracted_[0].clear();
  extracted_[1].clear();
  graphics_.clear();
  sound_.clear();
}

}  // namespace deckcore
