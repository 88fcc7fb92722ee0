/*
 * Tests the frame functions and, through storeTrackEvents and readTrackEvents, how the slots of a
 * DeckState map to events. Frames are built with frameOf, which goes through etcoAddEvent, or with
 * raw where the bytes must be damaged or in another format, and eventsOf turns the result into
 * pairs that can be compared. The last test checks the same bytes against python3-mutagen in a
 * child process, so it needs that module installed.
 */
#include "decks/etco_frame.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <utility>
#include <vector>

#include "decks/deck_state.h"
#include "decks/track_events.h"

namespace turnova {
namespace {

using Events = std::vector<std::pair<int, std::uint32_t>>;

// Adds the events one by one in the order given, so the result also shows the sorting and the
// dropping of duplicates.
std::string frameOf(const Events& events) {
  std::string bytes;
  for (const auto& [type, ms] : events) bytes = etcoAddEvent(bytes, static_cast<std::uint8_t>(type), ms);
  return bytes;
}

Events eventsOf(const std::string& bytes) {
  Events out;
  for (const EtcoEvent& e : parseEtco(bytes).events) out.emplace_back(e.type, e.ms);
  return out;
}

std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(EtcoFrame, EventsStayInTimeOrderAndTypesMayShareATime) {
  const std::string bytes = frameOf({{224, 5000}, {227, 1000}, {224, 1000}, {224, 1000}, {225, 3000}});
  // Five events go in and four come out, as the second {224, 1000} is a duplicate. 227 stays ahead
  // of 224 at 1000 because it was added first.
  EXPECT_EQ(eventsOf(bytes), (Events{{227, 1000}, {224, 1000}, {225, 3000}, {224, 5000}}));
  EXPECT_EQ(bytes[0], '\x02');
  EXPECT_EQ(etcoEventTime(bytes, 224, 0), 1000);
  EXPECT_EQ(etcoEventTime(bytes, 224, 1), 5000);
  EXPECT_EQ(etcoEventTime(bytes, 224, 2), -1);
}

TEST(EtcoFrame, FormatOneIsLeftAlone) {
  const std::string format1 = raw({1, 224, 0, 0, 0, 10});
  EXPECT_EQ(etcoAddEvent(format1, 224, 500), format1);
  EXPECT_EQ(etcoRemoveEvent(format1, 224, 10), format1);
  EXPECT_EQ(etcoEventTime(format1, 224, 0), -1);
  DeckState d;
  d.hotCues[0] = 700;
  // A filled slot does not get format 1 rewritten either.
  EXPECT_EQ(storeTrackEvents(d, format1), format1);
}

TEST(EtcoFrame, DamagedTimeStopsReadingAndKeepsTheBytes) {
  // A hot cue at 1000, then a time with its top bit set, then a beat mark nobody can read.
  const std::string damaged = raw({2, 224, 0, 0, 3, 232, 227, 0x80, 0, 0, 1, 227, 0, 0, 0, 9});
  EXPECT_EQ(eventsOf(damaged), (Events{{224, 1000}}));
  const std::string added = etcoAddEvent(damaged, 224, 2000);
  EXPECT_EQ(eventsOf(added), (Events{{224, 1000}, {224, 2000}}));
  // The frame has 16 bytes and its one readable event ends at byte 5, so the damaged part is the
  // 10 bytes from 6 on. The new event goes in before them.
  EXPECT_EQ(added.substr(added.size() - 10), damaged.substr(6));  // the damaged bytes survive
  // A broken last event (fewer than five bytes) is kept as well.
  const std::string broken = raw({2, 224, 0, 0, 0, 10, 227, 0});
  EXPECT_EQ(eventsOf(broken), (Events{{224, 10}}));
  // The format byte and two events take 1 + 2 * 5 = 11 bytes; the broken event follows from there.
  EXPECT_EQ(etcoAddEvent(broken, 227, 5).substr(11), raw({227, 0}));
}

TEST(TrackEvents, SlotsComeBackInTimeOrderAndAtMost101OfAType) {
  DeckState d;
  // The slots are filled out of time order on purpose: reading back numbers them by time, so 10000
  // moves from slot 5 to slot 0.
  d.hotCues[5] = 10000;
  d.hotCues[0] = 60000;
  d.beatGridMarks[3] = 10000;  // same millisecond as a hot cue: both kept
  d.storedLoops[2] = {20000, 24000};
  const std::string stored = storeTrackEvents(d, std::string());
  DeckState back;
  readTrackEvents(back, stored);
  EXPECT_EQ(back.hotCues[0], 10000);
  EXPECT_EQ(back.hotCues[1], 60000);
  EXPECT_EQ(back.hotCues[2], 0);
  EXPECT_EQ(back.beatGridMarks[0], 10000);
  EXPECT_EQ(back.storedLoops[0].startMs, 20000);
  EXPECT_EQ(back.storedLoops[0].endMs, 24000);

  // Events lie 100 ms apart, so slot 100, the last, holds the 101st at 101 * 100 = 10100.
  std::string many;
  for (std::uint32_t i = 1; i <= 105; ++i) many = etcoAddEvent(many, 224, i * 100);
  readTrackEvents(back, many);
  EXPECT_EQ(back.hotCues[100], 10100);
  // Storing the unchanged slots keeps the four events past the deck's slots.
  EXPECT_EQ(eventsOf(storeTrackEvents(back, many)).size(), 105u);
}

TEST(TrackEvents, HotCueAtZeroIsNeitherWrittenNorRemoved) {
  DeckState d;
  d.hotCues[0] = 0;
  d.hotCues[1] = 4000;
  EXPECT_EQ(eventsOf(storeTrackEvents(d, std::string())), (Events{{224, 4000}}));
  // Two hot cues, at 0 and at 3 * 256 + 232 = 1000.
  const std::string withZero = raw({2, 224, 0, 0, 0, 0, 224, 0, 0, 3, 232});
  DeckState read;
  readTrackEvents(read, withZero);
  EXPECT_EQ(read.hotCues[0], 0);  // an empty slot, and reading goes on
  EXPECT_EQ(read.hotCues[1], 1000);
  read.hotCues[1] = 2000;
  // The changed slot moves its event from 1000 to 2000, while the event at 0 stays although its
  // slot reads as empty.
  EXPECT_EQ(eventsOf(storeTrackEvents(read, withZero)), (Events{{224, 0}, {224, 2000}}));
}

// The frame's bytes as python3-mutagen writes them, and mutagen's reading of given bytes.
QByteArray mutagenFrame(const Events& events) {
  QStringList list;
  // mutagen packs the event type as a signed byte.
  for (const auto& [type, ms] : events) list << QStringLiteral("(%1,%2)").arg(type > 127 ? type - 256 : type).arg(ms);
  // The script puts its own 2 in place of the first byte mutagen writes, so the comparison is
  // about the event bytes after it.
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"), QStringLiteral("import sys; from mutagen.id3 import ETCO; "
                                                 "sys.stdout.buffer.write(bytes([2]) + ETCO(format=2, events=[%1])._writeData()[1:])")
                                      .arg(list.join(u','))});
  // Without the interpreter or the module nothing reaches standard output, and the caller sees an
  // empty array.
  py.waitForFinished(60000);
  return py.readAllStandardOutput();
}

Events mutagenRead(const std::string& bytes) {
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"), QStringLiteral("import sys; from mutagen.id3 import ETCO; "
                                                 "f = ETCO(); f._readData(None, sys.stdin.buffer.read()); "
                                                 "print(' '.join('%d:%d' % (t & 255, ms) for t, ms in f.events))")});
  py.waitForStarted();
  py.write(QByteArray::fromStdString(bytes));
  // The script reads its input up to the end, so it would wait until the timeout if the channel
  // stayed open.
  py.closeWriteChannel();
  py.waitForFinished(60000);
  Events out;
  for (const QString& item : QString::fromUtf8(py.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts)) {
    const QStringList parts = item.split(u':');
    // print ends the line with a newline, which sticks to the last item's time; trimmed takes it
    // off before the conversion.
    out.emplace_back(parts[0].toInt(), parts[1].trimmed().toUInt());
  }
  return out;
}

TEST(EtcoFrame, BytesMatchMutagenBothWays) {
  // Already in time order, so frameOf keeps the sequence. 65536 + 17 and 90000 need more than the
  // two low bytes of the time, and type 14 stays positive as a signed byte.
  const Events events{{227, 1000}, {224, 1000}, {225, 3000}, {226, 7000}, {224, 65536 + 17}, {14, 90000}};
  const QByteArray theirs = mutagenFrame(events);
  ASSERT_FALSE(theirs.isEmpty()) << "python3-mutagen is missing";
  EXPECT_EQ(QByteArray::fromStdString(frameOf(events)), theirs);
  EXPECT_EQ(eventsOf(theirs.toStdString()), events);
  EXPECT_EQ(mutagenRead(frameOf(events)), events);
}

}  // namespace
}  // namespace turnova
