/*
 * Reads, edits and refills one track's tag, held either as an engine record or as a list of
 * frames. initTagFromFile picks its readers by the path's ending and initFromNewTagPtr attaches a
 * record; the frame getters then test engineTag_ to choose their source. Both frame setters first
 * ask engineWriteRoute, which hands the write to the engine, refuses it, or refills the object
 * from its file and goes on with the frame list. BPM, year, rating and timing events are built on
 * those getters and setters, so they follow the same routes.
 */
#include "tags/id3v2_tag.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "decks/etco_frame.h"
#include "shell/log.h"
#include "skin/picture.h"
#include "tags/frame_text.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

bool isTextFrameId(const std::string& id) { return !id.empty() && (id[0] == 'T' || id[0] == 'W'); }

// The size test comes first because std::equal takes its length from a alone and would read past a
// shorter b.
bool equalsCI(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

bool isITunNorm(const CID3Frame& f) { return f.id == "COMM" && startsWithCI(f.Data, "iTunNORM"); }

const std::string kCommHeader("\0eng\0", 5);

}  // namespace

bool pathEndsWithCI(const QString& path, const char* ending) {
  return path.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

CID3v2Tag::CID3v2Tag() = default;
// The engine's handle is not released here; the object holds a bare pointer to the record.
CID3v2Tag::~CID3v2Tag() = default;
// Memberwise: the copy has its own frames but points at the same engine record and shares the
// cached cover.
CID3v2Tag::CID3v2Tag(const CID3v2Tag&) = default;
CID3v2Tag& CID3v2Tag::operator=(const CID3v2Tag&) = default;

void CID3v2Tag::clear() {
  Flags = 0;
  clearFrames();
  id3v1Frames_.clear();
  file.clear();
  changed = false;
  size = 0;
}

void CID3v2Tag::clearFrames() {
  frames_.clear();
  // clear() keeps a vector's capacity, so this asks for the memory back as well.
  frames_.shrink_to_fit();
}

void CID3v2Tag::initFromNewTagPtr(void* engineTag) {
  // Also covers null passed in own mode: the frames already read stay.
  if (engineTag == engineTag_) return;
  clear();
  engineTag_ = engineTag;
  if (engineTag_) file = engineTagExports().tct_getFileName(engineTag_);
  // These pairs must be filled after clear(), which empties them; getFrameID3v2 looks here before
  // it asks the engine.
  if (engineTag_ && pathEndsWithCI(file, "mp3")) id3v1Frames_ = id3v1Frames(file);
  changed = false;
}

void CID3v2Tag::ensureComplete() {
  if (engineTag_) engineTagExports().tct_ensureComplete(engineTag_);
}

void CID3v2Tag::writeByNewTagPtr() {
  if (engineTag_) engineTagExports().tct_writeTag(engineTag_);
}

void CID3v2Tag::initTagFromFile(const QString& filePath) {
  const QString path = filePath;  // a copy: the readers reset `file`, which callers may pass
  // Dropping the handle first lets initFromNewTagPtr below take up the same record again instead
  // of returning early.
  engineTag_ = nullptr;
  id3v1Frames_.clear();
  file = path;
  ModifiedDate = QFileInfo(path).lastModified();
  // Each reader's failure leaves what it read; the next step still runs.
  if (pathEndsWithCI(path, "wav") || pathEndsWithCI(path, "wave")) {
    resetTagForFile(path, *this);
    readWavTag(path, *this);
    tagFromFileName(path, *this, false);
  } else if (pathEndsWithCI(path, "mp3")) {
    // The file name is used only when both readers return false, since && stops at the first
    // success.
    if (!readID3v2(path, *this) && !readID3v1(path, *this)) tagFromFileName(path, *this, false);
  } else if (pathEndsWithCI(path, "ogg")) {
    resetTagForFile(path, *this);
    readOggTag(path, *this);
    if (getNbFrames() == 0) tagFromFileName(path, *this, false);
  } else if (pathEndsWithCI(path, "wma")) {
    resetTagForFile(path, *this);
    if (!readWmaTag(path, *this)) tagFromFileName(path, *this, true);
  } else if (pathEndsWithCI(path, "flac")) {
    resetTagForFile(path, *this);
    readFlacTag(path, *this);
    // Other frames do not count here: a file with an album but neither title nor artist still gets
    // its texts from the name.
    if (getFrameID3v2("TIT2").empty() && getFrameID3v2("TPE1").empty()) tagFromFileName(path, *this, false);
  } else if (pathEndsWithCI(path, "m4a") || pathEndsWithCI(path, "mp4")) {
    resetTagForFile(path, *this);
    // A null record leaves the object in own mode, and ensureComplete then does nothing.
    initFromNewTagPtr(engineTagExports().tc_getTag(path));
    ensureComplete();
  } else {
    tagFromFileName(path, *this, true);
  }
  // Filling is not an edit, so the mark is cleared last, after whatever the readers did. A setter
  // that came here through engineWriteRoute sets it again afterwards.
  changed = false;
}

int CID3v2Tag::getDaysSinceCreation() const {
  if (engineTag_) return static_cast<int>(engineTagExports().tct_getDaysSinceCreation(engineTag_));
  if (!ModifiedDate.isValid()) return 0;
  // Compares dates, not hours: a file modified at 23:59 yesterday counts as 1 day. The absolute
  // value keeps a date in the future from giving a negative age.
  return static_cast<int>(std::abs(ModifiedDate.date().daysTo(QDate::currentDate())));
}

std::int64_t CID3v2Tag::getFileSize() const {
  if (engineTag_) return engineTagExports().tct_getFileSize(engineTag_);
  const QFileInfo info(file);
  return info.isFile() ? info.size() : 0;
}

// The pointer goes into frames_, so adding or removing frames, or a setter that refills the
// object, can leave it dangling.
CID3Frame* CID3v2Tag::getFrame(int position) {
  return position >= 1 && position <= getNbFrames() ? &frames_[static_cast<size_t>(position - 1)] : nullptr;
}

const CID3Frame* CID3v2Tag::getFrame(int position) const {
  return position >= 1 && position <= getNbFrames() ? &frames_[static_cast<size_t>(position - 1)] : nullptr;
}

void CID3v2Tag::addFrame(std::unique_ptr<CID3Frame> frame) {
  if (frame) frames_.push_back(std::move(*frame));
}

void CID3v2Tag::prepareFrames(int nbFrame) {
  if (nbFrame > 0) frames_.reserve(static_cast<size_t>(nbFrame));
}

void CID3v2Tag::removeFrame(int position) {
  if (position < 1 || position > getNbFrames()) return;
  auto& slot = frames_[static_cast<size_t>(position - 1)];
  // Moving the last frame into the gap avoids shifting the rest but changes their order. The test
  // prevents a frame from being moved onto itself.
  if (&slot != &frames_.back()) slot = std::move(frames_.back());
  frames_.pop_back();
}

std::string CID3v2Tag::getFrameID3v2(const std::string& frameID, bool) const {
  // Engine texts are UTF-8 and other frames raw bytes: both are already what callers take, so
  // preserveTag changes nothing here.
  if (engineTag_) {
    // An ID3v1 text wins over the record's own text for the same id.
    for (const auto& [id, text] : id3v1Frames_)
      if (id == frameID) return text;
    return engineTagExports().tct_getFrame(engineTag_, frameID);
  }
  for (const CID3Frame& f : frames_) {
    if (f.id != frameID) continue;
    // Binary frames such as POPM and ETCO come back as the bytes of Data, zero bytes included.
    if (!isTextFrameId(f.id) && f.id != "COMM") return f.Data;
    // Goes on searching, so an ordinary comment behind the iTunes one is still found.
    if (isITunNorm(f) && frameEncoding(f) == 0) continue;
    return decodeFrameText(f);
  }
  return {};
}

// Decides where a write goes and must run before a setter looks at frames_, because the own route
// from engine mode replaces the whole list. On kRefused and kEngine the object stays in engine
// mode.
CID3v2Tag::EngineWrite CID3v2Tag::engineWriteRoute(bool cdaStaysEngine) {
  if (!engineTag_) return EngineWrite::kOwn;
  if (pathEndsWithCI(file, "m4a") || pathEndsWithCI(file, "mp4")) return EngineWrite::kEngine;
  // The engine keeps these records but writes none of them back: a write would be lost while
  // reported as done.
  if (pathEndsWithCI(file, "wma") || pathEndsWithCI(file, "aif") || pathEndsWithCI(file, "aiff") ||
      (cdaStaysEngine && pathEndsWithCI(file, "cda"))) {
    writeLog(QStringLiteral("Tags of this file type cannot be written: ") + file);
    return EngineWrite::kRefused;
  }
  // The record's texts are not copied over; the frames come from the file itself, so that a later
  // save starts from what the file holds.
  initTagFromFile(file);
  engineTag_ = nullptr;
  return EngineWrite::kOwn;
}

// Returns a position from 1, or 0 when there is none. iTunNORM comments are passed over so that
// writing a comment does not replace the normalisation data.
int CID3v2Tag::findFrameForWrite(const std::string& frameID) const {
  for (int i = 1; i <= getNbFrames(); ++i) {
    const CID3Frame& f = frames_[static_cast<size_t>(i - 1)];
    if (equalsCI(f.id, frameID) && !isITunNorm(f)) return i;
  }
  return 0;
}

// In own mode an absent id is added even when the value is empty; setFrame is the entry that
// prevents this. An empty id counts as done and changes nothing.
bool CID3v2Tag::setFrameID3v2(const std::string& frameID, const std::string& value, std::uint16_t frameFlags) {
  switch (engineWriteRoute(true)) {
    case EngineWrite::kRefused:
      return false;
    case EngineWrite::kEngine:
      if (frameID == "TLEN") return false;
      // Latin-1 maps each byte to one character, so binary values pass through the QString
      // unaltered, while UTF-8 decoding would damage bytes above 127.
      engineTagExports().tct_setFrame(
          engineTag_, frameID,
          isTextFrameId(frameID) || frameID == "COMM" ? QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))
                                                      : QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
      changed = true;
      return true;
    case EngineWrite::kOwn:
      break;
  }
  if (frameID.empty()) return true;
  const int at = findFrameForWrite(frameID);
  if (at == 0) {
    CID3Frame f;
    f.id = frameID;
    f.Flags = frameFlags;
    // A new text frame asks for encoding 0; an existing one, below, passes the encoding it already
    // has.
    if (isTextFrameId(frameID)) setFrameTextValue(f, value, 0);
    else if (frameID == "COMM") setCommentValue(f, value);
    else f.Data = value;
    frames_.push_back(std::move(f));
    changed = true;
    return true;
  }
  CID3Frame& f = frames_[static_cast<size_t>(at - 1)];
  // The frame takes the caller's spelling of the id, because getFrameID3v2 compares exactly and
  // would otherwise miss it.
  f.id = frameID;
  if (value.empty()) {
    removeFrame(at);
    changed = true;
    return true;
  }
  // The value is encoded into a copy so that the bytes can be compared and an identical write
  // leaves changed alone.
  CID3Frame updated = f;
  if (isTextFrameId(frameID)) setFrameTextValue(updated, value, frameEncoding(f));
  else if (frameID == "COMM") setCommentValue(updated, value);
  else updated.Data = value;
  if (updated.Data != f.Data) {
    f.Data = updated.Data;
    f.AddHeader = updated.AddHeader;
    changed = true;
  }
  // The default argument is 0, so a caller that passes no flags clears those the frame had.
  if (f.Flags != frameFlags) {
    f.Flags = frameFlags;
    changed = true;
  }
  return true;
}

std::string CID3v2Tag::getFrameID3v2_TXXX(const std::string& frameDescription, std::uint16_t* frameFlags) const {
  if (frameFlags) *frameFlags = 0;
  if (engineTag_) return engineTagExports().tct_getFrameTXXX(engineTag_, frameDescription);
  for (const CID3Frame& f : frames_) {
    if (f.id != "TXXX") continue;
    const UserText t = splitUserText(f);
    // Without a terminator, description and value run together, so the name is matched as a
    // prefix, ignoring case, and the remainder is the value: "Colorred" asked for "Color" gives
    // "red".
    if (t.hasTerminator ? t.description == frameDescription : startsWithCI(t.description, frameDescription)) {
      if (frameFlags) *frameFlags = f.Flags;
      return t.hasTerminator ? t.value : t.description.substr(frameDescription.size());
    }
  }
  return {};
}

bool CID3v2Tag::setFrameID3v2_TXXX(const std::string& frameDescription, const std::string& value,
                                   std::uint16_t frameFlags) {
  switch (engineWriteRoute(false)) {
    case EngineWrite::kRefused:
      return false;
    case EngineWrite::kEngine:
      return false;  // the engine has no user-text write; its formats keep no TXXX frames
    case EngineWrite::kOwn:
      break;
  }
  if (frameDescription.empty()) return true;
  // No step in the loop header: removal brings another frame to position i, which must be looked
  // at too. Each restart follows a removal, so the walk ends.
  for (int i = 1; i <= getNbFrames();) {
    CID3Frame& f = frames_[static_cast<size_t>(i - 1)];
    if (!equalsCI(f.id, "TXXX")) {
      ++i;
      continue;
    }
    const UserText t = splitUserText(f);
    if (!t.hasTerminator) {
      // A frame without a description cannot be told apart: dropped, and the walk starts over.
      removeFrame(i);
      changed = true;
      i = 1;
      continue;
    }
    if (t.description != frameDescription) {
      ++i;
      continue;
    }
    if (value.empty()) {
      removeFrame(i);
      changed = true;
      return true;
    }
    CID3Frame updated = f;
    setUserTextValue(updated, frameDescription, value);
    if (updated.Data != f.Data || updated.AddHeader != f.AddHeader) {
      f.Data = updated.Data;
      f.AddHeader = updated.AddHeader;
      changed = true;
    }
    if (f.Flags != frameFlags) {
      f.Flags = frameFlags;
      changed = true;
    }
    return true;
  }
  if (value.empty()) return true;
  CID3Frame f;
  f.id = "TXXX";
  f.Flags = frameFlags;
  // Gives the new frame an encoding byte of 0 before setUserTextValue fills it.
  f.AddHeader.assign(1, '\0');
  setUserTextValue(f, frameDescription, value);
  frames_.push_back(std::move(f));
  changed = true;
  return true;
}

std::string CID3v2Tag::getFrameText(const std::string& id) const {
  // A bare "TXXX:" with nothing behind it is treated as an ordinary frame id.
  if (id.size() > 5 && id.compare(0, 5, "TXXX:") == 0) return getFrameID3v2_TXXX(id.substr(5));
  return getFrameID3v2(id);
}

void CID3v2Tag::setFrame(const std::string& id, const std::string& value, int) {
  if (id.size() > 5 && id.compare(0, 5, "TXXX:") == 0) {
    setFrameID3v2_TXXX(id.substr(5), value);
    return;
  }
  if (value.empty() && getFrameID3v2(id).empty()) {
    // Nothing to remove; an absent frame is not added empty.
    if (engineTag_ || findFrameForWrite(id) == 0) return;
  }
  setFrameID3v2(id, value, 0);
}

// Accepts a decimal comma and values stored without their decimal point: 12800 is divided by 100
// and 1280 by 10, both giving 128. Values up to 500 are returned as they are.
double CID3v2Tag::getBPM() const {
  std::string text = getFrameID3v2("TBPM");
  std::replace(text.begin(), text.end(), ',', '.');
  const double bpm = leadingNumber(text);
  if (bpm > 5000) return bpm / 100;
  if (bpm > 500) return bpm / 10;
  return bpm;
}

void CID3v2Tag::setBPM(double bpm) {
  // Rounds to two decimals: 125.456 becomes 12545.6, then 12546, and is stored as 125.46.
  setFrameID3v2("TBPM", numberText(std::nearbyint(bpm * 100) / 100), 0);
}

std::string CID3v2Tag::getYear() const {
  std::string year = trimSpaces(getFrameID3v2("TYER"));
  if (year.empty()) {
    year = trimSpaces(getFrameID3v2("TDRC"));
    // TDRC may hold a full date, so "2004-05-06" is cut to "2004".
    if (const size_t dash = year.find('-'); dash != std::string::npos) year.resize(dash);
  }
  // Two digits from 20 up belong to the 1900s, lower ones to the 2000s: "99" gives 1999 and "19"
  // gives 2019.
  if (year.size() == 2) year = (leadingNumber(year) >= 20 ? "19" : "20") + year;
  return year;
}

int CID3v2Tag::getRating() const {
  const std::string popm = getFrameID3v2("POPM", true);
  const size_t zero = popm.find('\0');
  if (zero == std::string::npos || zero + 1 >= popm.size()) return 0;
  // The rating is the byte behind the zero that ends the owner text. The cast keeps 128 to 255
  // from turning negative where char is signed.
  return static_cast<std::uint8_t>(popm[zero + 1]);
}

void CID3v2Tag::setRating(int rating) {
  const char r = static_cast<char>(std::clamp(rating, 0, 255));
  std::string popm = getFrameID3v2("POPM", true);
  const size_t zero = popm.find('\0');
  if (popm.empty() || zero == std::string::npos) {
    // Builds owner text, zero, rating and a four-byte play counter of 0. The zero is added as a
    // char because a string literal would end at it.
    popm = std::string("Turnova") + '\0' + r + std::string(4, '\0');
  } else if (zero + 1 < popm.size()) {
    // Only this byte changes, so another program's owner text and play counter survive.
    popm[zero + 1] = r;
  } else {
    popm += r;
  }
  setFrameID3v2("POPM", popm, 0);
}

// engineTag_ stays null in the new object, so a clone of an engine record has its file and fields
// but no frames. Members are copied by name: a new field has to be added here to be carried over.
std::unique_ptr<CID3v2Tag> CID3v2Tag::Clone() const {
  auto c = std::make_unique<CID3v2Tag>();
  c->changed = changed;
  c->CreationDate = CreationDate;
  c->file = file;
  c->Flags = Flags;
  c->Flags_Experimental = Flags_Experimental;
  c->Flags_ExtendedHeader = Flags_ExtendedHeader;
  c->Flags_Footer = Flags_Footer;
  c->ModifiedDate = ModifiedDate;
  c->size = size;
  c->frames_ = frames_;
  return c;
}

void CID3v2Tag::addToETCO(std::int64_t time, std::uint8_t EventType) {
  if (time < 0 || time > 0x7FFFFFFF) return;
  const auto ms = static_cast<std::uint32_t>(time);
  const std::string bytes = getFrameID3v2("ETCO");
  EtcoFrame frame;
  // An absent frame, or one with just its format byte, starts as an empty event list.
  if (bytes.size() > 1) {
    frame = parseEtco(bytes);
    if (!frame.readable) return;  // MPEG-frame (or unknown) time stamps are not ours to change
  }
  const auto same = [&](const EtcoEvent& e) { return e.ms == ms && e.type == EventType; };
  if (std::any_of(frame.events.begin(), frame.events.end(), same)) return;
  // Looks for the first strictly later event, so a new one goes behind those at the same time.
  // With 1000 and 3000 present, 2000 is inserted before 3000.
  const auto later = std::find_if(frame.events.begin(), frame.events.end(), [&](const EtcoEvent& e) { return e.ms > ms; });
  if (later == frame.events.end() && !frame.tail.empty()) {
    // The new event belongs behind damaged bytes: the whole events before them are kept and
    // the damage is dropped.
    if (frame.tail.size() > 1)
      writeLog(QStringLiteral("Warning: ETCOFrame might be corrupt, resetting frame (") + file + u')', true);
    frame.tail.clear();
    frame.events.push_back({EventType, ms});
  } else {
    frame.events.insert(later, EtcoEvent{EventType, ms});
  }
  frame.format = 2;
  setFrameID3v2("ETCO", writeEtco(frame), 0);
}

std::string CID3v2Tag::getSearchString() const {
  std::string s;
  // Joined without separators, and the year comes from TYER alone, not from getYear.
  for (const char* id : {"TIT2", "TPE1", "TALB", "TBPM", "TCON", "TYER"}) s += getFrameID3v2(id);
  return s;
}

}  // namespace turnova
