#pragma once
// iTunes-style tags of MP4 files (moov.udta.meta.ilst). Writing rewrites the movie atom (and
// the free atoms right behind it) where it lies, in front of the media data or behind it, and
// copies the rest of the file around it into a new file renamed over the old. Growth is taken
// from a free atom where one has room, so media data in front stays where it was; otherwise
// the movie atom changes size, the media data behind it moves, and the chunk offsets of the
// sample tables (stco, co64) follow. A fragmented file, whose fragments hold offsets of their
// own, is left unchanged unless its size can be balanced, and the write fails.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// One atom in memory. Containers (moov, udta, meta, ilst and the items inside ilst) hold
// children; every other atom keeps its content as raw bytes in `payload`.
class M4ABox {
 public:
  M4ABox() = default;
  M4ABox(std::string boxType, uint32_t boxSize) : size(boxSize), type(std::move(boxType)) {}
  virtual ~M4ABox() = default;

  // Dotted path such as "moov.udta.meta.ilst.\xA9nam.data"; a last part "data" gives the value
  // after the type code and locale. Empty when any step is missing.
  std::string getData(std::string_view path) const;
  // Sets a value (type code 1 text, 21 integer, 0 track numbers), making missing atoms only for
  // a value that is not empty. A new meta atom gets its handler, so other readers see the tags.
  void setData(std::string_view path, std::string_view value, int typeCode);
  // Removes the atom at the path (and nothing when it is missing).
  void removeData(std::string_view path);
  // The value of the first freeform ("----") atom named `name`, depth first.
  std::string findFreeform(std::string_view name) const;
  void setFreeform(std::string_view mean, std::string_view name, std::string_view value);
  // Removes the freeform atoms named prefix + a number of at least `from`.
  void removeNumberedFreeforms(std::string_view prefix, long from);

  // Sizes of this atom and all inside it, stored in each (the root counts its children only).
  uint32_t computeSize();
  std::string serialize() const;

  M4ABox* child(std::string_view childType) const;

  uint32_t size = 0;
  std::string type;
  std::vector<std::unique_ptr<M4ABox>> children;
  std::string payload;
  std::string prefix;  // version and flags of a meta atom
  bool isRoot = false;
};

class M4ATag {
 public:
  M4ATag() { root.isRoot = true; }
  virtual ~M4ATag() = default;

  // Loads the first moov; for writing, also the free atoms right behind it, and notes where
  // they lie. False when the file cannot be opened.
  bool readFile(const std::string& path, int64_t* fileSize, bool forWriting);
  // Puts the size right through a free atom where one has room, else moves what lies behind,
  // and writes the held atoms back in their place.
  bool writeFile(const std::string& path, uint64_t heldSize);

  static void parseBox(M4ABox& box, std::string_view content, bool insideIlst);

  M4ABox root;
  uint64_t heldAt = 0;     // where the loaded top-level atoms start in the file
  uint64_t heldBytes = 0;  // the sizes of the loaded top-level atoms
  bool mediaAfterHeld = false;  // media data lies behind them
  bool fragmented = false;      // the file holds movie fragments
};

}  // namespace deckcore
