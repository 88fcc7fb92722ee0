#pragma once
// Finds the two files of a karaoke track: its .cdg graphics and the sound file of the same name
// beside it, or both taken out of a zip archive. Zip members go into a private folder made for
// this track alone (mode 0700, under $XDG_RUNTIME_DIR or /tmp), which release() removes with
// exactly the files put into it; nothing else in the temporary folder is touched.
#include <string>

namespace deckcore {

class KaraokePair {
 public:
  KaraokePair() = default;
  ~KaraokePair() { release(); }
  KaraokePair(const KaraokePair&) = delete;
  KaraokePair& operator=(const KaraokePair&) = delete;

  // Resolves path (a .cdg file or a .zip archive). 0, or -1 when no graphics member, fewer than
  // two members, a member that cannot be extracted, or no sound file of the graphics' name.
  // Releases what an earlier open extracted first.
  int open(const std::string& path);
  // Removes the extracted files and their folder.
  void release();

  const std::string& graphicsPath() const { return graphics_; }
  const std::string& soundPath() const { return sound_; }
  // The private folder of the extracted members; empty for a plain .cdg.
  const std::string& folder() const { return folder_; }

 private:
  int extractFromZip(const std::string& archive);

  std::string graphics_, sound_, folder_;
  std::string extracted_[2];
};

}  // namespace deckcore
