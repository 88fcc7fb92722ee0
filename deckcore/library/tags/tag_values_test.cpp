/*
 * Checks how single values become ID3 frames and come back: tempo, year, rating, timing events,
 * replay gain, user texts, embedded objects and bitrate. The tests build tags in memory, set a
 * value or plant raw frame bytes, then compare the decoded result or the exact stored bytes. The
 * byte comparisons pin the layout, so a change there fails even when reading and writing still
 * agree with each other.
 */
#include <gtest/gtest.h>

#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"

namespace deckcore {
namespace {

using test::bytes;

TEST(TagValues, TempoFromTbpm) {
  // Digits written without their decimal point are scaled back: 1280 and 12800 both read as 128,
  // while 500 is taken as it stands. An absent frame reads as 0.
  const std::pair<const char*, double> cases[] = {{"1280", 128}, {"12800", 128}, {"500", 500}, {nullptr, 0}};
  for (const auto& [text, bpm] : cases) {
    CID3v2Tag tag;
    if (text) tag.setFrame("TBPM", text, 3);
    EXPECT_DOUBLE_EQ(tag.getBpmNumber(), bpm) << (text ? text : "absent");
  }
  CID3v2Tag tag;
  tag.setBpmNumber(127.999);
  EXPECT_EQ(tag.getFrameText("TBPM"), "128.00");
}

TEST(TagValues, YearFromTyerOrTdrc) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"TYER", "98", 1998}, {"TYER", "05", 2005}, {"TYER", "2010", 2010}, {"TDRC", "2009-05-01", 2009}};
  for (const auto& [id, text, year] : cases) {
    CID3v2Tag tag;
    tag.setFrame(id, text, 3);
    EXPECT_EQ(tag.getYearNumber(), year) << text;
  }
  CID3v2Tag none;
  EXPECT_EQ(none.getYearText(false), "");
}

TEST(TagValues, RatingKeepsAnotherOwnersCounter) {
  CID3v2Tag tag;
  tag.setRatingByte(300);
  // The frame is owner, NUL, rating byte and four counter bytes; 300 is clamped to 255, and -5
  // below to 0. The explicit length 8 keeps the NUL in the string.
  EXPECT_EQ(*tag.findFrame("POPM", true), std::string("Turnova\0", 8) + bytes({255, 0, 0, 0, 0}));
  tag.setRatingByte(-5);
  EXPECT_EQ(tag.getRatingByte(), 0);

  CID3v2Tag other;
  other.setFrame("POPM", std::string("me@x\0", 5) + bytes({10, 0, 0, 1, 2}), 3);
  other.setRatingByte(200);
  EXPECT_EQ(*other.findFrame("POPM", true), std::string("me@x\0", 5) + bytes({200, 0, 0, 1, 2}));
}

TEST(TagValues, TimingEventsStayOrderedAndUnique) {
  CID3v2Tag tag;
  tag.addTimingEvent(1000, 224);
  tag.addTimingEvent(1000, 224);
  tag.addTimingEvent(500, 225);
  // The repeated add left one event, and 500, added last, sorts first. After the format byte 2
  // each event is a type byte and a big-endian time: 0x01F4 is 500, 0x03E8 is 1000.
  EXPECT_EQ(*tag.findFrame("ETCO", true), bytes({2, 225, 0, 0, 1, 0xF4, 224, 0, 0, 3, 0xE8}));
  tag.removeTimingEvent(1000, 224);
  EXPECT_EQ(*tag.findFrame("ETCO", true), bytes({2, 225, 0, 0, 1, 0xF4}));

  CID3v2Tag noFormat;
  // Five bytes with no leading format byte: a mere read puts the 2 in front, yet leaves `changed`
  // unset.
  noFormat.addFrame(std::make_unique<CID3Frame>("ETCO", bytes({0xE0, 0, 0, 3, 0xE8})));
  EXPECT_EQ(noFormat.getTimingEvent(224, 0), 1000);
  EXPECT_EQ(noFormat.getFrameAt(0)->data, bytes({2, 0xE0, 0, 0, 3, 0xE8}));
  EXPECT_FALSE(noFormat.changed);

  CID3v2Tag frames;
  // Format 1 counts MPEG frames, not milliseconds, so such events are neither reported nor edited.
  const std::string mpeg = bytes({1, 224, 0, 0, 3, 0xE8});
  frames.addFrame(std::make_unique<CID3Frame>("ETCO", mpeg));
  EXPECT_EQ(frames.getTimingEvent(224, 0), -1);
  frames.addTimingEvent(5, 224);
  frames.removeTimingEvent(1000, 224);
  EXPECT_EQ(frames.getFrameAt(0)->data, mpeg);
}

TEST(TagValues, ReplayGainWordsAndUserTextFallback) {
  CID3v2Tag tag;
  tag.setReplayGain(0.5f, -6.5f, 3.2f);
  // Skips the four peak bytes. The low nine bits of each word hold tenths of a dB and the next bit
  // the sign: 0x2E41 gives 65 with the sign set, so -6.5; 0x4C20 gives 32, so 3.2.
  EXPECT_EQ(tag.findFrame("RGAD", true)->substr(4), bytes({0x2E, 0x41, 0x4C, 0x20}));
  ReplayGain g = tag.getReplayGain();
  EXPECT_FLOAT_EQ(g.trackGain, -6.5f);
  EXPECT_FLOAT_EQ(g.albumGain, 3.2f);
  EXPECT_FLOAT_EQ(g.peak, 0.5f);
  tag.setReplayGain(1, 30, 0);
  EXPECT_FLOAT_EQ(tag.getReplayGain().trackGain, 30);

  CID3v2Tag text;
  text.setUserText("replaygain_track_gain", "-7.20 dB");
  text.setUserText("replaygain_track_peak", "0.98");
  text.setUserText("replaygain_album_gain", "-6.1 dB");
  g = text.getReplayGain();
  EXPECT_FLOAT_EQ(g.trackGain, -7.2f);
  EXPECT_FLOAT_EQ(g.albumGain, -6.1f);
  EXPECT_FLOAT_EQ(g.peak, 0.98f);
}

TEST(TagValues, UserTextsInEveryEncoding) {
  CID3v2Tag tag;
  tag.setUserText("Mood", "calm");
  EXPECT_EQ(tag.getFrameAt(0)->additionalHeader, bytes({0}));
  EXPECT_EQ(tag.getFrameAt(0)->data, std::string("Mood\0calm", 9));
  // Text 8 bits cannot carry goes to UTF-16, each string with its mark.
  tag.setUserText("Stimmung", "Ärger");
  EXPECT_EQ(tag.getFrameAt(1)->additionalHeader, bytes({1}));
  EXPECT_EQ(tag.getUserText("Stimmung"), "Ärger");
  tag.setUserText("Mood", "");
  EXPECT_EQ(tag.getFrameCount(), 1);

  // A frame written by another program in UTF-16 is found and updated, not duplicated.
  CID3v2Tag other;
  // Encoding 1 is UTF-16: both strings carry their own byte order mark, and two zero bytes end the
  // name.
  other.addFrame(std::make_unique<CID3Frame>(
      "TXXX", bytes({0xFF, 0xFE, 'K', 0, 0, 0, 0xFF, 0xFE, 'v', 0}), bytes({1})));
  EXPECT_EQ(other.getUserText("K"), "v");
  other.setUserText("K", "w");
  EXPECT_EQ(other.getFrameCount(), 1);
  EXPECT_EQ(other.getUserText("K"), "w");

  CID3v2Tag v4;
  v4.version = 4;
  v4.setUserText("Stimmung", "Ärger");
  EXPECT_EQ(v4.getFrameAt(0)->additionalHeader, bytes({3}));
}

TEST(TagValues, TraktorChunksAndGeobObjects) {
  auto chunk = [](const std::string& id, const std::string& data, uint32_t children) {
    std::string c = id;
    for (uint32_t v : {uint32_t(data.size()), children})
      for (int i = 0; i < 4; ++i) c.push_back(static_cast<char>(v >> (8 * i)));
    return c + data;
  };
  CID3v2Tag tag;
  const std::string inner = chunk("BPMT", "1234", 0);
  // BPMT lies inside DATA, so finding it takes a descent into child chunks.
  tag.storeTraktorPriv(chunk("HDR ", "xx", 0) + chunk("DATA", inner, 1) + chunk("LAST", "z", 0));
  EXPECT_EQ(tag.findTraktorChunk("BPMT"), "1234");
  EXPECT_EQ(tag.findTraktorChunk("NONE"), "");

  tag.addFrame(std::make_unique<CID3Frame>("GEOB", std::string("\0application/x\0f.bin\0Serato Markers_\0", 37) + "OBJ"));
  EXPECT_EQ(tag.findGeobObject("serato markers_"), "OBJ");
  EXPECT_EQ(tag.findGeobObject("other"), "");
}

TEST(TagValues, BitrateFromLengthAndSizeOnce) {
  CID3v2Tag tag;
  tag.fileSize = 16100;
  tag.tagSize = 100;
  tag.setFrame("TLEN", "1000", 3);
  // 16000 bytes of audio are 128000 bits over 1000 ms, hence 128. The doubled TLEN afterwards
  // would give 64 if the first result were not kept.
  EXPECT_FLOAT_EQ(tag.getBitrate(), 128);
  tag.setFrame("TLEN", "2000", 3);
  EXPECT_FLOAT_EQ(tag.getBitrate(), 128);
  CID3v2Tag unknown;
  EXPECT_EQ(unknown.getBitrate(), 0);
  EXPECT_TRUE(unknown.bitrateKnown);
}

}  // namespace
}  // namespace deckcore
