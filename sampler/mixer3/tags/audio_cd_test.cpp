// An audio CD's table of contents and disc id from a BIN/CUE image made by the test (checked
// against a python3 reference of the CDDB disc id), and the CD-database lookup with the web
// request recorded and server replies fed to it as they would arrive.
#include <gtest/gtest.h>

#include "shell/exact_time.h"
#include "shell/shell_test_support.h"
#include "tags/audio_cd.h"
#include "tags/freedb_lookup.h"
#include "tags/tag_test_support.h"

namespace turnova {
namespace {

using namespace tagtest;

// The CDDB disc id of track starts and a lead-out in frames (150 = 00:02:00).
std::string referenceDiscId(const std::string& offsets, int leadOut) {
  // Works the id out in one 32-bit number, checksum in the top byte, seconds in the middle two and
  // track count in the lowest, so it shares no arithmetic with the three padded fields of the C++
  // code. Offsets travel as one comma-separated argument, the lead-out as the second.
  return python(R"(
import sys
offsets, lead = [int(v) for v in sys.argv[1].split(',')], int(sys.argv[2])
n = sum(sum(int(c) for c in str(o // 75)) for o in offsets)
print('%08x' % (((n % 255) << 24) | ((lead // 75 - offsets[0] // 75) << 8) | len(offsets)), end='')
)", offsets + " " + std::to_string(leadOut));
}

// A disc image of silent tracks of these lengths in seconds.
std::string discImage(const ScratchDir& dir, std::initializer_list<int> seconds) {
  // Each track starts where the one before it ends, so lengths 2, 3 and 4 put the starts at 00:00,
  // 00:02 and 00:05. The sheet names its data file without a folder, so both files must lie in the
  // same directory.
  std::string cue = "FILE \"disc.bin\" BINARY\n";
  int at = 0, track = 0;
  for (int s : seconds) {
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:00\n", ++track, at / 60, at % 60);
    cue += line;
    at += s;
  }
  // One second of CD audio is 44100 stereo samples of 16 bits, 176400 bytes. The file's size is
  // what places the lead-out, as the sheet gives starts only.
  writeFile(dir / "disc.bin", std::string(size_t(at) * 176400, '\0'));
  writeFile(dir / "disc.cue", cue);
  return dir / "disc.cue";
}

// The tracks begin at sectors 0, 150 and 375 and the image ends at 675; adding 150 to each gives
// the offsets and the lead-out 825. The query closes with 11, the lead-out's second, although only
// 9 seconds are audio.
TEST(AudioCd, ImageGivesTracksAndTheCddbDiscId) {
  ScratchDir dir;
  CCd cd;
  cd.Init(q(discImage(dir, {2, 3, 4})));
  EXPECT_EQ(cd.ErrorCode(), 0);
  EXPECT_EQ(cd.NrOfTracks(), 3);
  EXPECT_EQ(cd.DiscID().toStdString(), referenceDiscId("150,300,525", 825));
  EXPECT_EQ(cd.QueryString(), "cddb query " + cd.DiscID() + " 3 150 300 525 11");

  CCd none;
  none.Init(q(dir / "missing.cue"));
  EXPECT_EQ(none.ErrorCode(), CCd::kErrorNoDisc);
  EXPECT_EQ(none.DiscID(), "(unavailable)");
  EXPECT_EQ(none.QueryString(), "");
}

// Seconds 2, 200 and 400 have digit sums 2, 2 and 4, so the checksum is 8. The lead-out's 20 odd
// frames are dropped, leaving second 2730 and a playing time of 2730 - 2 = 2728. No drive is
// opened for this.
TEST(AudioCd, TableOfContentsGivesPlayingTimeAndQuery) {
  CCd cd;
  cd.setTableOfContents({150, 15000, 30000}, (45 * 60 + 30) * 75 + 20);
  EXPECT_EQ(cd.totalPlayingTime(), 2728);
  EXPECT_EQ(cd.DiscID().toStdString(), referenceDiscId("150,15000,30000", (45 * 60 + 30) * 75 + 20));
  EXPECT_EQ(cd.QueryString(), "cddb query " + cd.DiscID() + " 3 150 15000 30000 2730");
}

// One web request as the lookup handed it over: the address, the action name its reply is fed back
// under, and the text that marks the reply as complete.
struct Request {
  QString url, action, waitFor;
};

// Runs each lookup against an image of five tracks of 2 seconds, with a requester that records
// instead of sending. The server, the switch and the requester are global, so SetUp sets all three
// for every test. The recorder holds a pointer to the fixture and has to be removed in TearDown
// before the fixture is destroyed.
class CdDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    drive = q(discImage(dir, {2, 2, 2, 2, 2}));
    cdDatabaseServer = "http://127.0.0.1:8880";
    cdDatabaseLookups = true;
    setFreedbRequester([this](const QString& u, const QString& a, const QString& w) { requests.push_back({u, a, w}); });
  }
  void TearDown() override {
    setFreedbRequester(nullptr);
    cdDatabaseServer.clear();
  }
  static QString http(const QString& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }
  // A lookup answered with an exact match and the read reply's body lines.
  CueSheet lookUp(const QString& entry) {
    // The query has to be started before replies are fed in, and the match reply has to come
    // before the read reply. The closing dot is added here, so an entry passes only its own lines,
    // each ended by a line break to leave the dot on a line by itself.
    CueSheet record;
    startFreedbQuery(record, drive);
    handleFreedbReply(record, "SearchCDID", http("200 rock 12345678 Some / Disc\r\n"));
    handleFreedbReply(record, "getCDTracks", http("210 rock 12345678 CD database entry follows\r\n" + entry + ".\r\n"));
    return record;
  }

  ScratchDir dir;
  QString drive;
  std::vector<Request> requests;
};

TEST_F(CdDatabase, QueryAndReadRequestsCarryAnAnonymousHelloAndTheServer) {
  CCd cd;
  cd.Init(drive);
  CueSheet record;
  startFreedbQuery(record, drive);
  ASSERT_EQ(requests.size(), 1u);
  // Five tracks of 150 frames each start at 150 to 750, and the lead-out at 900 gives the closing
  // 12.
  EXPECT_EQ(requests[0].url, "http://127.0.0.1:8880/~cddb/cddb.cgi?cmd=cddb+query+" + cd.DiscID() +
                                 "+5+150+300+450+600+750+12&hello=anonymous+localhost+Turnova+1.0&proto=1");
  EXPECT_EQ(requests[0].action, "SearchCDID");
  EXPECT_EQ(record.path, drive);

  // Pieces of the reply as they arrive: nothing is sent before the match line is whole.
  for (const QString& piece : {QString("HTTP/1.0 200 OK\r\n"), http("200 rock 1234"), http("200 rock 12345678 A / B")}) {
    // The last piece already holds the whole id, but without its line break the line could still
    // grow, so it must not trigger the read.
    handleFreedbReply(record, "SearchCDID", piece);
    EXPECT_EQ(requests.size(), 1u) << piece.toStdString();
  }
  handleFreedbReply(record, "SearchCDID", http("200 rock 12345678 A / B\r\n"));
  handleFreedbReply(record, "SearchCDID", http("200 rock 12345678 A / B\r\n"));  // a later arrival
  ASSERT_EQ(requests.size(), 2u) << "one read";
  EXPECT_EQ(requests[1].url,
            "http://127.0.0.1:8880/~cddb/cddb.cgi?cmd=cddb+read+rock+12345678&hello=anonymous+localhost+Turnova+1.0&proto=1");
  EXPECT_EQ(requests[1].action, "getCDTracks");
  EXPECT_EQ(requests[1].waitFor, "\r\n.");

  // A read reply cut before its end changes nothing.
  handleFreedbReply(record, "getCDTracks", http("210 rock 12345678\r\nDTITLE=A / B\r\n"));
  EXPECT_EQ(record.title, "");
  // The dot alone completes the entry, with no line break after it, which agrees with the waitFor
  // text above.
  handleFreedbReply(record, "getCDTracks", http("210 rock 12345678\r\nDTITLE=A / B\r\n."));
  EXPECT_EQ(record.title, "B");
  EXPECT_EQ(pendingCdRecord.performer, "A");
}

// Code 200 carries its match on the status line, while 210 and 211 are followed by a list closed
// by a dot, from which the first line is taken. A category containing "&" must give no read, since
// it would add a parameter to the address.
TEST_F(CdDatabase, InexactMatchesReadTheFirstCandidateAndNoMatchRequestsNothing) {
  const struct {
    QString reply;
    QString read;  // the read's category and id, empty for none
  } cases[] = {
      {http("211 Found inexact matches\r\nmisc 0a0b0c0d First\r\nrock 11111111 Second\r\n.\r\n"), "misc+0a0b0c0d"},
      {http("210 Found exact matches\r\njazz 22222222 One\r\n.\r\n"), "jazz+22222222"},
      {http("202 No match for disc ID 12345678.\r\n"), ""},
      {http("200 rock&cmd=x 12345678 Injected\r\n"), ""},
      {http("211 Found inexact matches\r\nmisc 0a0b0c0d First\r\n"), ""},  // the list not yet complete
  };
  for (const auto& c : cases) {
    // The query itself is recorded first, so one request means no read followed and two mean it
    // did.
    requests.clear();
    CueSheet record;
    startFreedbQuery(record, drive);
    handleFreedbReply(record, "SearchCDID", c.reply);
    if (c.read.isEmpty()) {
      EXPECT_EQ(requests.size(), 1u) << c.reply.toStdString();
    } else {
      ASSERT_EQ(requests.size(), 2u) << c.reply.toStdString();
      // The trailing "&" makes sure that the id ends there and is not merely the beginning of a
      // longer one.
      EXPECT_TRUE(requests[1].url.contains("cmd=cddb+read+" + c.read + "&")) << requests[1].url.toStdString();
    }
  }
}

// The artist ends at a slash with blanks around it, so the one inside AC/DC does not split. A
// title without such a slash gets the artist "Various Artists". Keys match in either case, and
// repeated lines for a key are joined: "of the" and " title" make "of the title".
TEST_F(CdDatabase, RecordRules) {
  const struct {
    QString entry;
    QString artist, title;
    int slot;
    QString trackArtist, trackTitle;
  } cases[] = {
      {"DTITLE=Various / Summer Mix\r\n", "Various", "Summer Mix", -1, "", ""},
      {"DTITLE=Live at the Hall\r\n", "Various Artists", "Live at the Hall", -1, "", ""},
      {"DTITLE=AC/DC / Back in Black\r\n", "AC/DC", "Back in Black", -1, "", ""},
      {"# comment\r\nDTITLE=X / Y\r\nTTITLE3=Artist X / Song Y\r\n", "X", "Y", 3, "Artist X", "Song Y"},
      {"TTITLE0=A very long title that\r\nttitle0= goes on\r\n", "", "", 0, "", "A very long title that goes on"},
      {"DTITLE=First half / of the\r\nDTITLE= title\r\n", "First half", "of the title", -1, "", ""},
  };
  for (const auto& c : cases) {
    const CueSheet r = lookUp(c.entry);
    EXPECT_EQ(r.performer, c.artist) << c.entry.toStdString();
    EXPECT_EQ(r.title, c.title) << c.entry.toStdString();
    // Slot -1 marks a case that checks the disc's artist and title only. TTITLE numbers count from
    // 0 and are used directly as slots here, unlike in a sheet read from a cue file, where slot 0
    // holds no track.
    if (c.slot < 0) continue;
    ASSERT_GT(r.tracks.size(), size_t(c.slot)) << c.entry.toStdString();
    EXPECT_EQ(r.tracks[size_t(c.slot)].performer, c.trackArtist);
    EXPECT_EQ(r.tracks[size_t(c.slot)].title, c.trackTitle);
  }
  // The disc has five tracks: TTITLE5 and beyond name none of them.
  const CueSheet beyond = lookUp("TTITLE4=Last\r\nTTITLE5=Beyond\r\nTTITLE99999=Far\r\n");
  EXPECT_EQ(beyond.tracks.size(), 5u);
  EXPECT_EQ(beyond.tracks[4].title, "Last");
}

TEST_F(CdDatabase, SwitchedOffUnconfiguredOrLateLookupsRequestNothing) {
  CueSheet record;
  cdDatabaseLookups = false;
  startFreedbQuery(record, drive);
  cdDatabaseLookups = true;
  cdDatabaseServer.clear();
  startFreedbQuery(record, drive);
  cdDatabaseServer = "127.0.0.1:8880";
  startFreedbQuery(record, q(dir / "no-disc.cue"));
  EXPECT_TRUE(requests.empty());

  // The simulated clock has to be in place before the query starts, so that the start and the
  // later reply are timed by the same clock.
  SimulatedExactClock clock(1000);
  ScopedExactClock scoped(clock);
  startFreedbQuery(record, drive);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].url.startsWith("http://127.0.0.1:8880/~cddb/"));
  // One millisecond past the limit, even a complete exact match must not lead to a read.
  clock.advanceMs(cdDatabaseTimeoutMs + 1);
  handleFreedbReply(record, "SearchCDID", http("200 rock 12345678 A / B\r\n"));
  EXPECT_EQ(requests.size(), 1u) << "given up";
}

}  // namespace
}  // namespace turnova
