/*
 * Maps the iTunes metadata of MP4 files to the frames of CID3v2Tag and back. M4ATag::readFile
 * walks the top-level atoms and turns the movie atom into a tree of M4ABox objects, which the tag
 * code reads and edits through dotted paths. For a write, readFile must run with forWriting set,
 * because it records where the held atoms lie, how long they are and whether media follows them,
 * and writeFile relies on all of this. Sizes inside the tree may be stale while it is edited;
 * computeSize brings them up to date before serialize puts them into the bytes. A write makes a
 * complete new file and adjusts the chunk offsets when media data moves.
 */
#include "library/tags/m4a_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "deckcore/byte_order.h"
#include "library/tags/byte_source.h"
#include "library/tags/file_replacement.h"
#include "library/tags/id3_tag.h"
#include "utils/byte_order.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Ends in a dot because callers append an item name, and usually ".data", straight to it.
constexpr char kIlst[] = "moov.udta.meta.ilst.";
constexpr char kItunesMean[] = "com.apple.iTunes";
// The event type under which readM4A stores cue points and writeM4A looks them up again; both must
// use the same one.
constexpr uint8_t kCuePoint = 224;

// Most significant byte first, as MP4 stores numbers: 300 becomes 00 00 01 2C.
std::string be32Bytes(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
}

// Only these are split into children, along with the items directly inside ilst. Everything else,
// trak included, stays raw bytes in payload, which is why writeFile has to patch chunk offsets in
// those bytes.
bool isContainer(const std::string& type) {
  return type == "moov" || type == "udta" || type == "meta" || type == "ilst";
}

// "moov.udta.meta" gives "moov" and "udta.meta". An empty second part tells callers that they
// reached the last step. Both parts are views into the argument and must not outlive it.
std::pair<std::string_view, std::string_view> firstPart(std::string_view path) {
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {path, {}};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

// The handler that marks a meta atom as iTunes metadata; readers ignore a meta without it.
std::unique_ptr<M4ABox> metadataHandler() {
  auto hdlr = std::make_unique<M4ABox>("hdlr", 0);
  // serialize writes the 0 given above as it stands, so computeSize has to run first; it arrives
  // at 8 + 25 = 33.
  hdlr->payload = zeros(8) + "mdirappl" + zeros(9);
  return hdlr;
}

// A new box starts with a size of 8, its bare header, until computeSize runs. The returned pointer
// stays good when more siblings are added, since the vector moves owning pointers and not the
// boxes.
M4ABox* appendChild(M4ABox& parent, std::string_view type) {
  auto box = std::make_unique<M4ABox>(std::string(type), 8);
  // A meta atom has four bytes of version and flags before its children, which parseBox takes off
  // into prefix again.
  if (type == "meta") {
    box->prefix = zeros(4);
    box->children.push_back(metadataHandler());
  }
  parent.children.push_back(std::move(box));
  return parent.children.back().get();
}

// The container at a dotted path, made where missing when `create` is set.
M4ABox* walk(M4ABox& from, std::string_view path, bool create) {
  // An empty path returns the starting box itself. Without `create`, the first missing step ends
  // the walk with null and leaves the tree unchanged.
  M4ABox* box = &from;
  while (!path.empty()) {
    const auto [part, rest] = firstPart(path);
    M4ABox* next = box->child(part);
    if (!next) {
      if (!create) return nullptr;
      next = appendChild(*box, part);
    }
    box = next;
    path = rest;
  }
  return box;
}

// The text follows four bytes of version and flags. A missing or shorter name gives an empty
// string.
std::string freeformName(const M4ABox& item) {
  const M4ABox* name = item.child("name");
  return name && name->payload.size() >= 4 ? name->payload.substr(4) : std::string();
}

// `difference` is negative when the tag grew. A free atom must keep its 8-byte header: one of 40
// bytes can give up 32 but not 33. Direct children are tried before deeper levels, and the sizes
// must be current.
M4ABox* findFree(M4ABox& box, int64_t difference) {
  for (auto& c : box.children)
    if (c->type == "free" && int64_t(c->size) + difference >= 8) return c.get();
  for (auto& c : box.children)
    if (M4ABox* f = findFree(*c, difference)) return f;
  return nullptr;
}

// Besides adding up, this refreshes the stored size of every box below the root, so it must run
// after the last edit and before serialize.
uint64_t rootTotal(M4ABox& root) {
  uint64_t total = 0;
  for (auto& c : root.children) total += c->computeSize();
  return total;
}

// Renaming a copy over a file asks for write permission on the folder, not on the file, so a file
// marked read-only would be replaced all the same without this check. A failing stat counts as
// read-only too.
bool markedReadOnly(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// -10 log10(v / 1000) dB of one iTunNORM part; a zero part has no gain.
double normGain(unsigned long v) { return v == 0 ? 0.0 : -10.0 * std::log10(double(v) / 1000.0); }

}  // namespace

M4ABox* M4ABox::child(std::string_view childType) const {
  for (const auto& c : children)
    if (c->type == childType) return c.get();
  return nullptr;
}

// Follows the first child of each name along the path. For "data" the 8 bytes of type code and
// locale are taken off. An empty result can mean a missing box, one that is too short or an empty
// value.
std::string M4ABox::getData(std::string_view path) const {
  const auto [part, rest] = firstPart(path);
  const M4ABox* c = child(part);
  if (!c) return {};
  if (!rest.empty()) return c->getData(rest);
  if (part == "data") return c->payload.size() >= 8 ? c->payload.substr(8) : std::string();
  return c->payload;
}

// Missing boxes are made on the way down, but never for an empty value. `typeCode` picks the
// layout of a "data" box: 21 for a 16-bit number, 0 for a track pair, anything else for plain
// bytes under that code.
void M4ABox::setData(std::string_view path, std::string_view value, int typeCode) {
  const auto [part, rest] = firstPart(path);
  M4ABox* c = child(part);
  if (!c && value.empty()) return;
  if (!rest.empty()) {
    if (!c) c = appendChild(*this, part);
    c->setData(rest, value, typeCode);
    return;
  }
  std::string bytes;
  if (part != "data") {
    bytes = std::string(value);
  } else if (typeCode == 21) {
    // Tempo as a 16-bit number: 300 BPM stays 300.
    const int v = std::clamp(toInt(value), 0, 65535);
    // The four bytes with the code and the four zeros form the 8-byte head that getData strips.
    // 300 is stored as 01 2C.
    bytes = zeros(3) + char(21) + zeros(4) + char(v >> 8) + char(v & 255);
  } else if (typeCode == 0) {
    // "3/12" becomes 00 00 00 03 00 0C 00 00, the positions readM4A reads from. Without a slash
    // the total is 0.
    const std::vector<std::string> parts = split(value, "/");
    const int n = std::clamp(toInt(parts[0]), 0, 65535);
    const int t = parts.size() >= 2 ? std::clamp(toInt(parts[1]), 0, 65535) : 0;
    // An existing item keeps its own 8-byte head; only the numbers behind it are replaced.
    bytes = c && c->payload.size() >= 8 ? c->payload.substr(0, 8) : zeros(8);
    bytes += zeros(2) + char(n >> 8) + char(n & 255) + char(t >> 8) + char(t & 255) + zeros(2);
  } else {
    bytes = zeros(3) + char(typeCode) + zeros(4) + std::string(value);
  }
  if (!c) c = appendChild(*this, part);
  c->payload = std::move(bytes);
  c->size = static_cast<uint32_t>(c->payload.size() + 8);
}

// Removes the first match with everything below it, and does nothing if a step is missing. The
// return right after the erase matters, because the iterator is no longer valid then.
void M4ABox::removeData(std::string_view path) {
  const auto [part, rest] = firstPart(path);
  for (auto it = children.begin(); it != children.end(); ++it) {
    if ((*it)->type != part) continue;
    if (rest.empty()) children.erase(it);
    else (*it)->removeData(rest);
    return;
  }
}

// Searches the whole tree below this box and compares the name only, not the mean. An item with
// empty data does not end the search, so the first match with a value wins.
std::string M4ABox::findFreeform(std::string_view name) const {
  if (type == "----") {
    const M4ABox* n = child("name");
    return n && n->payload.size() >= 4 && std::string_view(n->payload).substr(4) == name ? getData("data")
                                                                                          : std::string();
  }
  for (const auto& c : children) {
    std::string v = c->findFreeform(name);
    if (!v.empty()) return v;
  }
  return {};
}

void M4ABox::setFreeform(std::string_view mean, std::string_view name, std::string_view value) {
  // Only a real value may create the path. An empty one clears the data of an existing item and
  // otherwise changes nothing.
  M4ABox* ilst = walk(*this, "moov.udta.meta.ilst", !value.empty());
  if (!ilst) return;
  const std::string wantName = zeros(4) + std::string(name), wantMean = zeros(4) + std::string(mean);
  const std::string data = zeros(3) + char(1) + zeros(4) + std::string(value);
  for (auto& item : ilst->children) {
    if (item->type != "----") continue;
    const M4ABox *n = item->child("name"), *m = item->child("mean");
    M4ABox* d = item->child("data");
    // Both strings are compared with their four leading zero bytes, so an item with other flags
    // there does not match and a new one is added.
    if (n && m && d && n->payload == wantName && m->payload == wantMean) {
      d->payload = data;
      d->size = static_cast<uint32_t>(data.size() + 8);
      return;
    }
  }
  if (value.empty()) return;
  // These boxes keep the provisional size of 8 until writeFile calls rootTotal.
  M4ABox* item = appendChild(*ilst, "----");
  appendChild(*item, "name")->payload = wantName;
  appendChild(*item, "mean")->payload = wantMean;
  appendChild(*item, "data")->payload = data;
}

// Drops items named `prefix` plus a decimal number of at least `from`. With "CUEPOINT" and 3,
// CUEPOINT3 and CUEPOINT12 go, while CUEPOINT2, CUEPOINT and CUEPOINTS stay.
void M4ABox::removeNumberedFreeforms(std::string_view prefix, long from) {
  M4ABox* ilst = walk(*this, "moov.udta.meta.ilst", false);
  if (!ilst) return;
  auto& items = ilst->children;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const std::unique_ptr<M4ABox>& item) {
                               if (item->type != "----") return false;
                               const std::string name = freeformName(*item);
                               // At most nine digits are accepted, so the number built below stays
                               // under 1,000,000,000 and fits a 32-bit long.
                               if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
                                   name.compare(0, prefix.size(), prefix) != 0)
                                 return false;
                               long n = 0;
                               for (size_t i = prefix.size(); i < name.size(); ++i) {
                                 if (name[i] < '0' || name[i] > '9') return false;
                                 n = n * 10 + (name[i] - '0');
                               }
                               return n >= from;
                             }),
              items.end());
}

// Works from the leaves up and stores each result. A data box with an 8-byte head and "Title" is 8
// + 13 = 21 bytes, the item around it 29. The root stands for the file level and has no header of
// its own.
uint32_t M4ABox::computeSize() {
  uint64_t total = isRoot ? 0 : 8 + prefix.size() + payload.size();
  for (auto& c : children) total += c->computeSize();
  size = static_cast<uint32_t>(total);
  return size;
}

std::string M4ABox::serialize() const {
  std::string out;
  if (!isRoot) {
    std::string fourcc = type;
    // parseBox cuts a type at its first zero byte; this puts the zeros back so that the field is
    // four bytes again.
    fourcc.resize(4, '\0');
    out = be32Bytes(size) + fourcc + prefix + payload;
  }
  for (const auto& c : children) out += c->serialize();
  return out;
}

// `insideIlst` is true only for direct children of ilst. An item such as "gnre" is thus split into
// its data box whatever its type, while the data box itself is kept as payload.
void M4ATag::parseBox(M4ABox& box, std::string_view content, bool insideIlst) {
  const bool padding = box.type == "free" || box.type == "skip";
  if (padding || (!insideIlst && !isContainer(box.type))) {
    box.payload = std::string(content);
    return;
  }
  size_t pos = 0;
  if (box.type == "meta") {
    box.prefix = std::string(content.substr(0, 4));
    pos = 4;
  }
  const std::string bytes(content);
  // Every round moves at least 8 bytes on, even for a damaged size, so the loop ends for any
  // input.
  while (pos + 8 <= bytes.size()) {
    const size_t start = pos;
    const uint32_t childSize = be32(bytes, start);
    std::string childType = bytes.substr(start + 4, 4);
    childType.resize(std::min(childType.find('\0'), childType.size()));
    pos += 8;
    if (childSize > bytes.size() - start) continue;  // runs past its parent
    auto child = std::make_unique<M4ABox>(childType, childSize);
    if (childSize > 8) parseBox(*child, std::string_view(bytes).substr(start + 8, childSize - 8), box.type == "ilst");
    box.children.push_back(std::move(child));
    // A size below 8 cannot cover its own header. Then pos stays just behind the header and the
    // next one is read from there.
    if (childSize >= 8) pos = start + childSize;
  }
}

// Returns true for any file that opens, even without a movie atom, so a writer must check for
// "moov" itself. A plain read stops at the first movie atom; with `forWriting` the walk goes on to
// learn what lies behind it.
bool M4ATag::readFile(const std::string& path, int64_t* fileSize, bool forWriting) {
  root.children.clear();
  heldAt = 0;
  heldBytes = 0;
  mediaAfterHeld = false;
  fragmented = false;
  FileSource source(path);
  if (!source.ok()) return false;
  if (fileSize) *fileSize = static_cast<int64_t>(source.size());
  uint64_t pos = 0;
  bool holding = false;  // the moov is held, with the free atoms right behind it
  for (;;) {
    // Sixteen bytes cover the plain header and a 64-bit size. Fewer than 8 means that the end of
    // the file is reached.
    const std::string header = source.bytes(pos, 16);
    if (header.size() < 8) break;
    uint64_t atomSize = be32(header, 0);
    const bool wideSize = atomSize == 1;
    std::string type = header.substr(4, 4);
    type.resize(std::min(type.find('\0'), type.size()));
    // A 64-bit size (1) follows the type; an open-ended atom (0) runs to the end of the file.
    if (wideSize) atomSize = header.size() < 16 ? 0 : uint64_t(be32(header, 8)) << 32 | be32(header, 12);
    else if (atomSize == 0) atomSize = source.size() - pos;
    // An atom longer than the file must not decide how much we allocate.
    if (atomSize < 8 || atomSize > source.size() - pos) break;
    const bool padding = type == "free" || type == "skip";
    // The held atoms must be one unbroken run, because writeFile replaces a single range. The
    // first atom that is not padding closes it for good.
    if (holding && !padding) holding = false;
    if (type == "moof") fragmented = true;
    // From here on atoms are only looked at by type. Media data seen now will move if the held
    // range changes length.
    if (forWriting && !root.children.empty() && !holding) {
      if (type == "mdat") mediaAfterHeld = true;
      pos += atomSize;
      continue;
    }
    const bool wanted = type == "moov" || holding;
    // The movie atom is the one atom read whole; 64 MB is far beyond any sample table of a song.
    if (!wanted || wideSize || atomSize > (uint64_t{64} << 20)) {
      // An atom passed over here leaves the tree without it. If it was the movie atom, writeM4A
      // then refuses the file.
      pos += atomSize;
      continue;
    }
    const std::string content = source.bytes(pos + 8, atomSize - 8);
    if (content.size() != atomSize - 8) break;
    auto box = std::make_unique<M4ABox>(type, static_cast<uint32_t>(atomSize));
    parseBox(*box, content, false);
    // The start of the first held atom and the sum of the sizes found on disk describe the range
    // to replace. Later edits to the tree must not alter them.
    if (root.children.empty()) heldAt = pos;
    root.children.push_back(std::move(box));
    heldBytes += atomSize;
    pos += atomSize;
    if (!forWriting) break;
    holding = true;
  }
  return true;
}

namespace {

// Adds `delta` to every chunk offset at or past `from` in the sample tables (stco, co64) of the
// atoms in bytes[begin, end). False when an offset would no longer fit its field.
bool shiftChunkOffsets(std::string& bytes, size_t begin, size_t end, uint64_t from, int64_t delta) {
  // With the held range ending at 1500 and a growth of 40, an offset of 1600 becomes 1640 and one
  // of 900 stays, since media before the range does not move.
  size_t pos = begin;
  while (pos + 8 <= end) {
    const uint32_t atomSize = be32(bytes, pos);
    // Sizes below 8, or past the enclosing atom, end the walk at this level without an error.
    if (atomSize < 8 || atomSize > end - pos) break;
    const std::string type = bytes.substr(pos + 4, 4);
    const size_t content = pos + 8, atomEnd = pos + atomSize;
    if (type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      if (!shiftChunkOffsets(bytes, content, atomEnd, from, delta)) return false;
    } else if ((type == "stco" || type == "co64") && atomSize >= 16) {
      const size_t width = type == "stco" ? 4 : 8;
      // The stored count is limited to the entries that fit the atom. A 28-byte stco has 28 - 8 -
      // 8 = 12 bytes for entries, so at most three are touched.
      const uint64_t count = std::min<uint64_t>(be32(bytes, content + 4), (atomEnd - content - 8) / width);
      for (uint64_t i = 0; i < count; ++i) {
        const size_t at = content + 8 + size_t(i) * width;
        uint64_t offset = width == 4 ? be32(bytes, at) : uint64_t(be32(bytes, at)) << 32 | be32(bytes, at + 4);
        if (offset < from) continue;
        offset = uint64_t(int64_t(offset) + delta);
        // Earlier entries may already be changed at this point. That does no harm on disk, because
        // writeFile gives up before it starts a copy.
        if (width == 4 && offset > 0xFFFFFFFFu) return false;
        const std::string field = width == 4 ? be32Bytes(uint32_t(offset)) : be32Bytes(uint32_t(offset >> 32)) + be32Bytes(uint32_t(offset));
        // The field keeps its width, so the bytes do not shift and the sizes computed earlier stay
        // right.
        bytes.replace(at, width, field);
      }
    }
    pos = atomEnd;
  }
  return true;
}

}  // namespace

// `heldSize` is the length of the held atoms on disk, before the edits. The file is left as it is
// on each early return.
bool M4ATag::writeFile(const std::string& path, uint64_t heldSize) {
  if (!root.child("moov")) return false;
  uint64_t total = rootTotal(root);
  if (total != heldSize) {
    // A free atom absorbs the change where possible. With 1000 bytes held and 1040 needed, a free
    // atom of 256 shrinks to 216, the total is 1000 again and no offset has to move.
    const int64_t difference = int64_t(heldSize) - int64_t(total);
    if (M4ABox* free = findFree(root, difference)) {
      free->size = static_cast<uint32_t>(int64_t(free->size) + difference);
      free->payload = zeros(free->size - 8);
      free->children.clear();
      // The free atom may lie deep in the tree, so the boxes around it need new sizes as well.
      total = rootTotal(root);
    }
  }
  if (total > 0xFFFFFFFFu) return false;
  // The movie atom grows or shrinks where it lies: media data behind it moves with it, and the
  // sample tables' chunk offsets follow. Fragments carry offsets of their own: left alone.
  const int64_t delta = int64_t(total) - int64_t(heldSize);
  if (delta != 0 && mediaAfterHeld) {
    if (fragmented) return false;
    // Offsets are patched from the old end of the held range on. This has to precede serialize,
    // which copies the payloads.
    for (auto& trak : root.child("moov")->children)
      if (trak->type == "trak" && !shiftChunkOffsets(trak->payload, 0, trak->payload.size(), heldAt + heldSize, delta))
        return false;
  }
  const std::string bytes = root.serialize();
  // Always a whole new copy renamed over the file: the movie atom is never rewritten in place,
  // where a crash half way would leave the file unplayable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // The file is opened anew, so its length is checked again. If it no longer reaches the end of
  // the held range, the unsigned subtraction below would wrap around.
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < heldAt + heldSize) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  const uint64_t behind = static_cast<uint64_t>(st.st_size) - heldAt - heldSize;
  constexpr size_t kBlock = size_t{1} << 20;
  FileReplacement copy(path);
  // The order gives the new file its layout: everything before the held range, the new atoms,
  // everything behind. commit runs only if each step before it succeeded, and hands on the old
  // file's mode, owner and group.
  const bool ok = copy.ok() && (heldAt == 0 || copy.copyFrom(fd, 0, heldAt, kBlock)) && copy.write(bytes.data(), bytes.size()) &&
                  (behind == 0 || copy.copyFrom(fd, heldAt + heldSize, behind, kBlock)) &&
                  copy.commit(st.st_mode, st.st_uid, st.st_gid);
  ::close(fd);
  return ok;
}

// Fails only when the file cannot be opened. One without a movie atom gives empty values and still
// returns true.
bool CID3v2Tag::readM4A(const std::string& filePath) {
  path = filePath;
  M4ATag file;
  int64_t size = 0;
  if (!file.readFile(filePath, &size, false)) return false;
  fileSize = static_cast<int64_t>(size);
  const M4ABox& r = file.root;
  const auto item = [&](const char* name) { return r.getData(std::string(kIlst) + name + ".data"); };
  setFrame("TIT2", item("\xA9nam"), 3);
  // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the A
  // of ART would become part of it. The same goes for alb, cmt and day.
  setFrame("TPE1", item("\xA9" "ART"), 3);
  setFrame("TCOM", item("\xA9wrt"), 3);
  setFrame("TALB", item("\xA9" "alb"), 3);
  std::string genre = item("\xA9gen");
  // The text item wins over the numeric one. The number counts from 1, so 1 is the first list
  // entry; one outside the list is kept in brackets, as in "(0)".
  if (genre.empty()) {
    const std::string gnre = item("gnre");
    if (gnre.size() == 2) {
      const int n = be16(gnre, 0);
      const auto list = id3GenreList();
      genre = list && n >= 1 && size_t(n) <= list->size() ? (*list)[size_t(n) - 1] : "(" + intToString(n) + ")";
    }
  }
  setFrame("TCON", genre, 3);
  std::string comment = item("\xA9" "cmt");
  if (comment.empty()) comment = item("desc");
  setFrame("COMM", comment, 3);
  const std::string tmpo = item("tmpo");
  if (tmpo.size() >= 2 && be16(tmpo, 0) != 0) setFrame("TBPM", intToString(be16(tmpo, 0)), 3);
  const std::string trkn = item("trkn");
  if (trkn.size() >= 6) {
    const int n = be16(trkn, 2), t = be16(trkn, 4);
    // A total smaller than the track number is left out: 3 of 12 gives "3/12", 5 of 0 gives "5".
    if (n >= 1) setFrame("TRCK", intToString(n) + (t >= n ? "/" + intToString(t) : std::string()), 3);
  }
  const std::string day = item("\xA9" "day");
  if (day.size() >= 4) setFrame("TYER", day.substr(0, 4), 3);
  const std::string mvhd = r.getData("moov.mvhd");
  uint64_t scale = 0, duration = 0;
  // Version 1 of the movie header stores its times in 64 bits, which moves the time scale from
  // byte 12 to byte 20 and widens the duration.
  if (!mvhd.empty() && mvhd[0] == 1 && mvhd.size() >= 112) {
    scale = be32(mvhd, 20);
    duration = uint64_t(be32(mvhd, 24)) << 32 | be32(mvhd, 28);
  } else if (mvhd.size() >= 100) {
    scale = be32(mvhd, 12);
    duration = be32(mvhd, 16);
  }
  // Converted to milliseconds: 441000 units at 44100 per second give 10000. A zero scale must not
  // reach the division.
  if (scale >= 1 && duration >= 1) setFrame("TLEN", int64ToString(int64_t(duration * 1000 / scale)), 0);
  const std::string cover = item("covr");
  // The prefix is the head of an ID3 picture frame: encoding, MIME type, picture type,
  // description. It contains zero bytes, so its length of 19 is given explicitly (1 + 10 + 1 + 1 +
  // 5 + 1).
  if (!cover.empty()) setFrame("APIC", std::string("\0image/jpeg\0\x03" "cover\0", 19) + cover, 0);
  const std::vector<std::string> norm = split(r.findFreeform("iTunNORM"), " ");
  if (norm.size() >= 9) {
    const auto hex = [&](size_t i) { return std::strtoul(norm[i].c_str(), nullptr, 16); };
    // The mean of two gains in dB: 3E8 is 1000 and gives 0 dB, 7D0 is 2000 and gives about -3 dB,
    // together about -1.5. The peak below is scaled so that 32768 means 1.0.
    const double gain = (normGain(hex(1)) + normGain(hex(2))) / 2.0;
    const double peak = double(std::max(hex(7), hex(8))) / 32768.0;
    setReplayGain(static_cast<float>(peak), static_cast<float>(gain), 0.0f);
  }
  // 0..100 onto 0..255, to nearest both ways so that a read and a write give the same value back.
  const std::string rate = item("rate");
  // A rate of 80 becomes 204, and writeM4A turns 204 back into 80.
  if (!rate.empty()) setRatingByte(static_cast<int>(std::lround(toInt(rate) * 255.0 / 100.0)));
  // Cue points are numbered from 0 without gaps; the first missing number ends the list. writeM4A
  // numbers them the same way.
  for (int i = 0;; ++i) {
    const std::string cue = r.findFreeform("CUEPOINT" + intToString(i));
    if (cue.empty()) break;
    addTimingEvent(static_cast<uint32_t>(toDouble(cue)), kCuePoint);
  }
  // What was just loaded matches the file, so it must not count as an edit.
  changed = false;
  return true;
}

// Reads the atoms anew and edits that tree, so items without a frame here survive. What readM4A
// takes from day, covr, mvhd and iTunNORM is not written back and stays as the file has it.
bool CID3v2Tag::writeM4A(const std::string& filePath) {
  if (markedReadOnly(filePath)) return false;
  M4ATag file;
  if (!file.readFile(filePath, nullptr, true)) return false;
  // A file without a movie atom is no file of ours to give one.
  if (!file.root.child("moov")) return false;
  M4ABox& r = file.root;
  const std::string ilst = kIlst;
  // An empty frame removes the whole item, not just its data box, so no hollow item is left.
  const auto text = [&](const std::string& value, const char* name) {
    if (value.empty()) r.removeData(ilst + name);
    else r.setData(ilst + name + ".data", value, 1);
  };
  text(getFrameText("TIT2"), "\xA9nam");
  text(getFrameText("TPE1"), "\xA9" "ART");
  text(getFrameText("TCOM"), "\xA9wrt");
  text(getFrameText("TALB"), "\xA9" "alb");
  const std::string genre = getFrameText("TCON");
  text(genre, "\xA9gen");
  // The numeric genre goes only when the genre is cleared; otherwise readM4A would bring the old
  // one back. While the text item exists, it takes precedence.
  if (genre.empty()) r.removeData(ilst + "gnre");
  text(getCommentText(), "\xA9" "cmt");
  if (!getFrameText("TBPM").empty()) {
    // Adding 0.5 before the cut to an integer rounds to nearest, so 127.6 is stored as 128.
    r.setData(ilst + "tmpo.data", intToString(static_cast<int>(getBpmNumber() + 0.5)), 21);
  } else {
    r.removeData(ilst + "tmpo");
  }
  const std::string track = getFrameText("TRCK");
  if (track.empty()) r.removeData(ilst + "trkn");
  else r.setData(ilst + "trkn.data", track, 0);
  const int rating = getRatingByte();
  if (rating > 0) r.setData(ilst + "rate.data", intToString(static_cast<int>(std::lround(rating * 100.0 / 255.0))), 1);
  else r.removeData(ilst + "rate");
  int cues = 0;
  // A negative time marks the end of the cue points. `cues` then holds their count, which is also
  // the first number no longer in use.
  for (int64_t t; (t = getTimingEvent(kCuePoint, cues)) >= 0; ++cues)
    r.setFreeform(kItunesMean, "CUEPOINT" + intToString(cues), int64ToString(t));
  // If the file had five cue points and the tag has three, 0 to 2 were overwritten above and
  // CUEPOINT3 and CUEPOINT4 go here. Otherwise readM4A would find them again.
  r.removeNumberedFreeforms("CUEPOINT", cues);
  // heldBytes still has the length on disk, which writeFile compares with the size of the edited
  // tree.
  return file.writeFile(filePath, file.heldBytes);
}

}  // namespace deckcore

// Swaps the bytes whatever the host, so 0x12345678 gives 0x78563412; this equals a network-to-host
// conversion on little-endian machines. The parameter is a copy, so the caller's value stays as it
// was.
uint32_t deckcore_ntohl(uint32_t value) {
  deckcore::swapBytes32(value);
  return value;
}
