#pragma once
// Fetching a track's tag from its file and putting it back, by the file's extension (the path
// keeps its case; only the extension test folds it), the tag's text form for the playlist
// search, and the small helpers the readers and writers share. The readers and writers
// themselves are declared here too, one unit each: ID3v2 (id3v2_file.cpp), RIFF chunks
// (wav_tags.cpp), ID3v1 and file names (id3v1_names.cpp), replay gain and timing codes
// (timing_frames.cpp); Ogg, FLAC and WMA have headers of their own, included here.
// User-interface thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tags/frame_text.h"
#include "tags/id3v2_tag.h"
#include "tags/flac_tags.h"
#include "tags/ogg_tags.h"
#include "tags/wma_tags.h"

namespace turnova {

// A new own-mode tag filled from the file (fewer frames when the file cannot be read).
std::shared_ptr<CID3v2Tag> getTagFromFile(const QString& path);
// Replaces what getTagFromFile reads (tests); an empty function restores the file readers.
void setTagFileReader(std::function<std::shared_ptr<CID3v2Tag>(const QString&)> reader);
// Writes the tag into its file by the file's extension; false when nothing was written (the
// tag then stays changed and the file as it was).
bool writeTagToFile(CID3v2Tag& tag);
// The tag's one-line text form: file, dates, frame count and the frames, nothing escaped;
// frames of 1024 bytes or more are named only.
std::string tagToXML(const CID3v2Tag& tag);
// Empties the tag (clear) and gives it the path.
void resetTag(const QString& path, CID3v2Tag& tag);
void resetTagForFile(const QString& path, CID3v2Tag& tag);

bool isBitSet(std::uint32_t value, int bit);
std::uint32_t setBit(std::uint32_t value, int bit, bool on);
// The content of the first <name>...</name> at or after the 1-based start, matched exactly
// (letter case counts, unlike the skin's reader); endPos becomes the 1-based position behind
// the closing tag, and with cut the element leaves the text. Empty, with text and endPos
// unchanged, when the element is missing or unclosed.
std::string getXMLValue(std::string& text, const std::string& name, bool cut, int start, int& endPos);

// Parts of a file name, index 0 .. count - 1.
struct FileNameParts {
  std::array<QString, 10> parts;
  std::int16_t count = 0;
};
// The length of the name's extension with its dot (".mp3", ".flac"), 0 when it has none.
qsizetype fileExtensionLength(const QString& name);
// Splits a file name (its three- or four-letter extension cut) at " - " (or "-", or one double space);
// throws std::invalid_argument for a name shorter than 4 characters.
FileNameParts splitArtistTitle(const QString& name);

// ID3v2.3 and 2.4 at the start of MP3 files.
bool readID3v2(const QString& path, CID3v2Tag& tag);
bool writeID3v2(const QString& path, CID3v2Tag& tag);
// The first i in [first, last - 2] with bytes[i] 255 and bytes[i + 1] 0; -1 when none.
std::int64_t findUnsyncPair(const std::string& bytes, std::int64_t first, std::int64_t last);

// LIST INFO, "cue ", "acid" and "rgad" chunks of WAV files.
void readWavTag(const QString& path, CID3v2Tag& tag);
bool writeWavTag(const QString& path, CID3v2Tag& tag);
// The number as 4 bytes, least significant first.
std::string toUInt32LE(std::uint32_t number);

// ID3v1 at the end of a file, the genre list, and names from the file name.
inline bool id3v1Overrides = false;  // ID3v1 values replace frames that already hold text
void INIT_GENRES();
const std::vector<QString>& genreNames();  // 256 entries once loaded, empty where unnamed
bool readID3v1(const QString& path, CID3v2Tag& tag);
bool tagFromFileName(const QString& path, CID3v2Tag& tag, bool clearFirst);
// What the MP3 road reads for a file without an ID3v2 tag when it ends in an ID3v1 tag with a
// title: the ID3v1 values, then the file name's for frames still empty, as (frame id, text)
// pairs. Empty for any other file. The engine reads no ID3v1, so its records take these.
std::vector<std::pair<std::string, std::string>> id3v1Frames(const QString& path);
double minPositive(double a, double b);

// Replay gain ("RGAD", 8 bytes) and timing events ("ETCO").
void decodeRGAD(const std::string& data, float& peak, float& trackGain, float& albumGain);
inline void decodeRGAD(const std::string& data, double& peak, double& trackGain, double& albumGain) {
  float p = static_cast<float>(peak), t = static_cast<float>(trackGain), a = static_cast<float>(albumGain);
  decodeRGAD(data, p, t, a);
  peak = p, trackGain = t, albumGain = a;
}
void encodeRGAD(std::string& data, float peak, float trackGain, float albumGain);
// The time of the n-th event of the type (n from 0), -1 when none or the frame is damaged
// there (the frame stays as it is).
double getETCOEventTime(int n, const CID3v2Tag* tag, std::uint8_t eventType);
// The n-th stored loop (start type 225, end type 226): 0 when its end was found, else -1.
int getETCOLoop(int n, const CID3v2Tag* tag, double& start, double& end);
void addETCOEvent(std::int64_t time, CID3v2Tag& tag, std::uint8_t eventType);
void addETCOLoop(std::int64_t start, std::int64_t end, CID3v2Tag& tag);

}  // namespace turnova
