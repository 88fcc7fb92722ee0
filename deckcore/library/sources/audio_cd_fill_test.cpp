// An audio CD's folder against a CD database on 127.0.0.1 with recorded replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/cd_toc.h"
#include "library/sources/online_transfer.h"
#include "library/sources/sources_test_support.h"
#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"

namespace deckcore {
namespace {

// Logs every request line to requests.log; what it answers follows the word in mode.txt.
constexpr const char* kCddbServer = R"PY(
import http.server, sys, os, time
folder = sys.argv[1]
QUERY = {'200': '200 rock 0b029c03 Band / Album\r\n',
         'odd': '200 a&b/c\td 0b029c03 Band / Album\r\n',
         '211': '211 close matches found\r\nrock 0b029c03 Band / Album\r\n.\r\n'}
READ = ('210 rock 0b029c03 CD database entry follows\r\n# xmcd\r\nDISCID=0b029c03\r\n'
        'DTITLE=Band / Album\r\nTTITLE0=One\r\nTTITLE1=Other Band / Two\r\n.\r\n')
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, 'requests.log'), 'a') as log: log.write(self.path + '\n')
        mode = open(os.path.join(folder, 'mode.txt')).read().strip()
        if mode == 'hang':
            time.sleep(30); return
        body = (READ if 'cddb%20read' in self.path else QUERY[mode]).encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
)PY";

// Builds a three-track disc image, a stub database server and a tag cache in a scratch folder for
// each test.
class AudioCdFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "example.bin").close();
    // Only the size matters: 50161 sectors of 2352 bytes. With the 150-sector lead-in that is
    // 50311 sectors, at 75 a second 670 whole seconds, the last number of the query.
    std::filesystem::resize_file(dir / "example.bin", uint64_t(50161) * 2352);
    // Index times are minutes, seconds and frames. 03:28:12 is 208 * 75 + 12 = 15612 sectors, and
    // 150 more give the offset 15762; 06:58:40 gives 31540 the same way.
    std::ofstream(dir / "example.cue") << "FILE \"example.bin\" BINARY\n"
                                          "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 03:28:12\n"
                                          "  TRACK 03 AUDIO\n    INDEX 01 06:58:40\n";
    mode("200");
    // The slash after the server address has to be dropped when the request is built, or the
    // logged paths would start with two.
    test::writeOnlineSettings(dir / "data", "# the CD database\ncddb_server=" + server.base() + "/\n");
    std::filesystem::create_directories(dir / "db");
    testing::internal::CaptureStdout();
    cache = std::make_unique<TagCache>(dir / "db/tagcache2.db");
    testing::internal::GetCapturedStdout();
  }
  // The cache folder setting is shared by the whole process and was set by the fill, so it is
  // cleared for the next test.
  void TearDown() override { setCddbCacheFolder(""); }
  void mode(const std::string& word) { std::ofstream(dir / "mode.txt") << word; }
  // The folder is already filled when its constructor returns, so the tests read it without
  // waiting.
  std::unique_ptr<TagCacheDirectory> fill() {
    return std::make_unique<TagCacheDirectory>(dir / "example.cue", cache->mainDatabase(), cache.get(), false, false, 0);
  }
  std::string requests() { return test::fileText(dir / "requests.log"); }
  // The server logs one line per request, so counting newlines counts requests.
  long requestCount() {
    const std::string log = requests();
    return std::count(log.begin(), log.end(), '\n');
  }
  // Path name, TPE1, TIT2, TALB and TLEN of every track.
  static std::string listing(TagCacheDirectory& folder) {
    std::string out;
    for (int i = 0; i < folder.getNbTags(); ++i) {
      auto tag = folder.getTag(i);
      out += tag->path.substr(tag->path.rfind('/') + 1) + ":" + tag->getFrameText("TPE1") + "|" +
             tag->getFrameText("TIT2") + "|" + tag->getFrameText("TALB") + "|" + tag->getFrameText("TLEN") + ";";
    }
    return out;
  }

  test::ScratchDir dir;
  // Declared after dir, whose path it takes, and so destroyed before the scratch folder goes.
  test::StubServer server{dir.path(), kCddbServer};
  std::unique_ptr<TagCache> cache;
};

TEST_F(AudioCdFolder, TheDatabaseNamesTheTracksOnceAndTheRecordIsKept) {
  ASSERT_GT(server.port, 0);
  auto folder = fill();
  ASSERT_EQ(folder->getType(), kAudioCdFolder);
  EXPECT_TRUE(folder->filled);
  EXPECT_EQ(folder->getProgress(), 1.0);
  // "Other Band / Two" brings its own artist, while "One" takes the disc's. The record has no
  // TTITLE2, so track 3 keeps its default title without artist or album.
  EXPECT_EQ(listing(*folder),
            "0b029c03_Track01.cda:Band|One|Album|208000;"
            "0b029c03_Track02.cda:Other Band|Two|Album|210000;"
            "0b029c03_Track03.cda:|Track 03||250000;");
  EXPECT_EQ(requests(),
            "/~cddb/cddb.cgi?cmd=cddb%20query%200b029c03%203%20150%2015762%2031540%20670"
            "&hello=user%20localhost%20Turnova%200.97b&proto=6\n"
            "/~cddb/cddb.cgi?cmd=cddb%20read%20rock%200b029c03&hello=user%20localhost%20Turnova%200.97b&proto=6\n");
  EXPECT_EQ(test::fileText(dir / "db/cddb/0b029c03_3.txt").substr(0, 14), "210 rock 0b029");
  EXPECT_EQ(cddbCacheFolder(), dir / "db/cddb/");

  // The record answers every later fill, and the track tags read through the file types.
  folder = fill();
  EXPECT_EQ(listing(*folder).substr(0, 42), "0b029c03_Track01.cda:Band|One|Album|208000");
  // Still the two requests of the first fill: the second one found the kept record.
  EXPECT_EQ(requestCount(), 2);
  CID3v2Tag tag;
  // The path goes through the cue file as if it were a folder, and the name carries no disc id
  // here.
  tag.readFromFile(dir / "example.cue/Track02.cda");
  EXPECT_EQ(tag.getFrameText("TIT2"), "Two");
  EXPECT_EQ(tag.getFrameText("TRCK"), "02");
}

TEST_F(AudioCdFolder, WithoutAnExactMatchTheCdTextNamesTheTracks) {
  mode("211");
  // The fill would create this folder itself, but the CD-TEXT file has to be in place before it
  // starts.
  std::filesystem::create_directories(dir / "db/cddb");
  // One 18-byte CD-TEXT pack: type 0x80 for titles, starting at track 1, then twelve text bytes
  // and two checksum bytes. Nulls separate the titles, and "Gam" ends with the text field.
  const std::string packs = std::string{char(0x80), 1, 0, 0} + std::string("Alp\0Beta\0Gam", 12) +
                            std::string(2, '\0');
  // The length field counts the two bytes after it as well as the pack: 18 + 2 = 20.
  test::writeFile(dir / "db/cddb/0b029c03_3.toc", std::string{0, char(packs.size() + 2), 0, 0} + packs + std::string(4, '\0'));
  auto folder = fill();
  EXPECT_EQ(listing(*folder),
            "0b029c03_Track01.cda:|Alp||208000;0b029c03_Track02.cda:|Beta||210000;0b029c03_Track03.cda:|Gam||250000;");
  // The query alone was sent; close matches lead to no read request.
  EXPECT_EQ(requestCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "db/cddb/0b029c03_3.txt"));
}

TEST_F(AudioCdFolder, TheServersCategoryIsEscapedInTheReadRequest) {
  mode("odd");
  auto folder = fill();
  // The reply is split at spaces only, so the category keeps its tab: "a&b/c", tab, "d" must
  // arrive as a%26b%2Fc%09d, a single word of the command.
  EXPECT_NE(requests().find("cmd=cddb%20read%20a%26b%2Fc%09d%200b029c03&hello="), std::string::npos) << requests();
}

TEST_F(AudioCdFolder, AServerThatNeverAnswersEndsTheFillAtTheTimeOut) {
  mode("hang");
  const TransferLimits saved = cddbTransferLimits();
  // One second is well below the 30 the server sleeps. The limits are shared, so they are put back
  // right after the fill, before any check.
  cddbTransferLimits().totalTimeoutMs = 1000;
  auto folder = fill();
  cddbTransferLimits() = saved;
  EXPECT_TRUE(folder->filled);
  EXPECT_EQ(listing(*folder).substr(0, 38), "0b029c03_Track01.cda:|Track 01||208000");
  // A timed-out request leaves no file behind, so a later fill can ask again.
  EXPECT_FALSE(std::filesystem::exists(dir / "db/cddb/0b029c03_3.txt"));
}

TEST_F(AudioCdFolder, SettingsOthersCanReadAreRefusedAndNothingIsAsked) {
  // Replaces the settings from SetUp with a file of mode 0644, readable by group and others. The
  // address in it is valid, so the empty request log comes from the refusal.
  test::writeOnlineSettings(dir / "data", "cddb_server=" + server.base() + "\n", 0644);
  auto folder = fill();
  EXPECT_EQ(listing(*folder).substr(0, 38), "0b029c03_Track01.cda:|Track 01||208000");
  EXPECT_EQ(requests(), "");
}

}  // namespace
}  // namespace deckcore
