// The MediaNet and VidNest catalogues against python3 servers on 127.0.0.1 with recorded replies.
#include "library/sources/online_catalogues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "library/cache/library_test_support.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/sources_test_support.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"

namespace deckcore {
namespace {

// MediaNet: checks each request's signature with the secret of the settings file and logs
// the path with "signed" or "unsigned"; keyword "fail" gets a 500.
constexpr const char* kMediaNetServer = R"PY(
import http.server, sys, os, hmac, hashlib, ssl
folder = sys.argv[1]
TRACKS = open(os.path.join(folder, 'tracks.xml'), 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = self.path.split('?', 1)[1] if '?' in self.path else ''
        text, _, signature = query.partition('&signature=')
        good = hmac.new(b'S3cr3tValue', text.encode(), hashlib.md5).hexdigest()
        with open(os.path.join(folder, 'requests.log'), 'a') as log:
            log.write(self.path + (' signed\n' if signature == good else ' unsigned\n'))
        body = TRACKS if 'keyword=fail' not in self.path else b'error'
        self.send_response(500 if body == b'error' else 200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
)PY";

// The first track fills every field; the second leaves out the artist's name, genre, album and
// numbers, and writes its date and duration differently, so one search shows both the full mapping
// and what becomes of absent or odd values.
constexpr const char* kTracks =
    "<?xml version=\"1.0\"?><Tracks><Track><MnetId>111</MnetId><Title>Around</Title>"
    "<Artist><Name>Daft Punk</Name><Artist180x80>http://img/artist.jpg</Artist180x80></Artist>"
    "<Genre>Electronic</Genre><ReleaseDate>05-12-2008</ReleaseDate><TrackNumber>3</TrackNumber>"
    "<DiscNumber>1</DiscNumber><Album><Title>X</Title><Label>L</Label><Album150x150>http://img/album.jpg</Album150x150>"
    "<NumberOfTracks>12</NumberOfTracks></Album><Duration>4:05</Duration><PopularityRanking>42</PopularityRanking></Track>"
    "<Track><MnetId>222</MnetId><Title>Plain &amp; Simple</Title><Artist><Artist180x80>http://img/a2.jpg</Artist180x80></Artist>"
    "<ReleaseDate>2008-05-12</ReleaseDate><Duration>245</Duration><PopularityRanking></PopularityRanking></Track></Tracks>";

// The picture type of the tag's one link, or -1 when it has not exactly one APIC frame.
int linkType(CID3v2Tag& tag, std::string* url) {
  // The third argument asks for a further APIC frame, so a tag with two pictures fails here just
  // as one with none does.
  if (!tag.findFrame("APIC", true) || tag.findFrame("APIC", true, 1)) return -1;
  const std::string& data = *tag.findFrame("APIC", true);
  // Byte 0 is the text encoding and may itself be zero, so the search for the end of the MIME type
  // starts at 1. After that zero come the picture type, the single zero of an empty description,
  // and then the link, hence the offset of 3.
  const size_t mimeEnd = data.find('\0', 1);
  *url = data.substr(mimeEnd + 3, data.find('\0', mimeEnd + 3) - mimeEnd - 3);
  // Without the cast a type above 127 could come out negative and be taken for the -1 of a failed
  // check.
  return static_cast<unsigned char>(data[mimeEnd + 1]);
}

// Gives each test its own scratch folder and tag cache. Requests are judged by the log the python
// server writes into that folder, cached files by what lies under "db".
class Catalogue : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "db");
    // Whatever opening the cache prints is captured and dropped, to keep it out of the test
    // output.
    testing::internal::CaptureStdout();
    cache = std::make_unique<TagCache>(dir / "db/tagcache2.db");
    testing::internal::GetCapturedStdout();
  }
  // Constructing the folder already fills it, so a test can look at the tags or the request log
  // straight after this call, and a call whose result is dropped still sends its request.
  std::unique_ptr<TagCacheDirectory> folder(const std::string& path) {
    return std::make_unique<TagCacheDirectory>(path, cache->mainDatabase(), cache.get(), false, false, 0);
  }
  std::string requests() { return test::fileText(dir / "requests.log"); }
  // The servers write one line per request, so newlines count requests; a log not yet created
  // reads as "" and counts 0.
  long requestCount() {
    const std::string log = requests();
    return std::count(log.begin(), log.end(), '\n');
  }
  // Declared before the cache, so it is destroyed after it and the database's folder outlives the
  // database.
  test::ScratchDir dir;
  std::unique_ptr<TagCache> cache;
};

class MediaNet : public Catalogue {
 protected:
  // The server script reads tracks.xml once, as it starts, so the file has to be written here,
  // before a test body creates its StubServer.
  void SetUp() override {
    Catalogue::SetUp();
    test::writeFile(dir / "tracks.xml", kTracks);
  }
  // Can be called again within a test: the settings file is replaced, and the next folder works
  // from the new one.
  void settings(const std::string& base, mode_t mode = 0600) {
    test::writeOnlineSettings(dir / "data",
                              "medianet_server=" + base + "/api\nmedianet_api_key=K3yValue0123456789abcdefg\n"
                              "medianet_secret=S3cr3tValue\n",
                              mode);
  }
};

TEST_F(MediaNet, ASearchBecomesTracksFromASignedRequest) {
  test::StubServer server(dir.path(), kMediaNetServer);
  // The port stays 0 when python3 did not start or did not report, which would make every later
  // check misleading.
  ASSERT_GT(server.port, 0);
  settings(server.base());
  auto found = folder("medianet:Daft Punk");
  EXPECT_EQ(found->getType(), kMediaNetFolder);
  EXPECT_TRUE(found->filled);
  // The signature is copied from the log into the expected text, 10 being the length of
  // "signature=" and 32 the hex digits of an MD5. That it is right is shown by "signed", which the
  // server writes only after computing the same HMAC itself.
  EXPECT_EQ(requests(),
            "/api?method=Search.GetTracks&format=xml&name=&keyword=daft%20punk&page=1&pageSize=100"
            "&ApiKey=K3yValue0123456789abcdefg&signature=" +
                requests().substr(requests().find("signature=") + 10, 32) + " signed\n");
  ASSERT_EQ(found->getNbTags(), 2);
  auto first = found->getTag(0);
  auto second = found->getTag(1);
  // The path keeps the catalogue's id between two colons, with nothing after the second.
  EXPECT_EQ(first->path, "medianet:111:");
  EXPECT_EQ(first->getFrameText("TIT2"), "Around");
  EXPECT_EQ(first->getFrameText("TPE1"), "Daft Punk");
  EXPECT_EQ(first->getFrameText("TCON"), "Electronic");
  // The parts are reordered third, first, second: 05-12-2008 gives 2008-05-12. The second track's
  // 2008-05-12 goes through the same reordering, hence the 12-2008-05 expected below.
  EXPECT_EQ(first->getFrameText("TDRC"), "2008-05-12");
  EXPECT_EQ(first->getFrameText("TALB"), "X");
  EXPECT_EQ(first->getFrameText("TPUB"), "L");
  EXPECT_EQ(first->getFrameText("TRCK"), "3/12");
  EXPECT_EQ(first->getFrameText("TPOS"), "1");
  // Minutes and seconds become milliseconds: 4:05 is 4 * 60 + 5 = 245 seconds, so 245000. The
  // second track's "245" has no colon and yields no length.
  EXPECT_EQ(first->getFrameText("TLEN"), "245000");
  // The ranking is padded with zeros to five digits, so that 42 sorts as text before 00100; an
  // empty ranking leaves no comment.
  EXPECT_EQ(first->getCommentText(), "#00042");
  std::string url;
  // With both pictures in the reply the album's is linked, as type 3. The second track has only
  // the artist's, which is linked as type 13.
  EXPECT_EQ(linkType(*first, &url), 3);
  EXPECT_EQ(url, "http://img/album.jpg");
  EXPECT_EQ(second->getFrameText("TIT2"), "Plain &amp; Simple");
  EXPECT_EQ(second->getFrameText("TDRC"), "12-2008-05");
  EXPECT_EQ(second->getFrameText("TLEN"), "");
  EXPECT_EQ(second->getCommentText(), "");
  EXPECT_EQ(linkType(*second, &url), 13);
  EXPECT_EQ(url, "http://img/a2.jpg");

  // Paths with a separator search for nothing, but still ask.
  folder("medianet:a/b");
  EXPECT_NE(requests().find("&keyword=&page=1"), std::string::npos);
}

// Two failures with the log switched on: a server error after a signed request, then a settings
// file its group may read. Both must leave a reason in the log and no secret.
TEST_F(MediaNet, SecretsStayOutOfTheLogAndOpenSettingsAreRefused) {
  test::StubServer server(dir.path(), kMediaNetServer);
  settings(server.base());
  cache->logEnabled = true;
  auto failed = folder("medianet:fail");
  EXPECT_EQ(failed->getNbTags(), 0);
  // The server logs a request before answering 500, so exactly one line also shows that the
  // failure was not tried again.
  EXPECT_EQ(requestCount(), 1);
  // The credentials are unchanged and only the mode differs, so the refusal can come from nothing
  // else. The count staying at 1 shows that nothing was sent with them.
  settings(server.base(), 0640);
  auto refused = folder("medianet:daft");
  EXPECT_EQ(refused->getNbTags(), 0);
  EXPECT_EQ(requestCount(), 1);
  const std::string log = test::fileText(dir / "db/dblogfile.txt");
  EXPECT_NE(log.find("MediaNet request failed: HTTP status 500"), std::string::npos) << log;
  EXPECT_NE(log.find("refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("K3yValue"), std::string::npos) << log;
  EXPECT_EQ(log.find("S3cr3t"), std::string::npos) << log;
  // Looking for the parameter's name as well catches a logged address even if its key had been cut
  // out.
  EXPECT_EQ(log.find("signature"), std::string::npos) << log;
}

// The key is a secret: it leaves this machine only over https, whatever the setting says.
TEST(MediaNetAddress, TheKeyCrossesTheNetworkOnlyOverTls) {
  // `starts` is only the beginning of the expected address, since a signature follows the key. The
  // rows cover a missing scheme, one in capitals, the 127.x.x.x range, "localhost" and [::1], and
  // `secure`, which forces https even on the loopback.
  struct Case {
    const char* server;
    const char* query;
    bool secure;
    const char* starts;
  } cases[] = {
      {"http://catalogue.example/api", "method=x", false, "https://catalogue.example/api?method=x&ApiKey=K"},
      {"catalogue.example/api", "method=x", false, "https://catalogue.example/api?"},
      {"HTTPS://catalogue.example/api", "method=x", false, "https://catalogue.example/api?"},
      {"http://127.0.0.1:8080/api", "method=x", false, "http://127.0.0.1:8080/api?method=x&ApiKey=K"},
      {"http://127.1.2.3/api", "method=x", false, "http://127.1.2.3/api?"},
      {"http://localhost:81/api", "method=x", false, "http://localhost:81/api?"},
      {"http://[::1]:81/api", "method=x", false, "http://[::1]:81/api?"},
      {"http://127.0.0.1:8080/api", "method=x", true, "https://127.0.0.1:8080/api?"},
      // Look-alikes of the loopback are other hosts.
      {"http://127.0.0.1.example/api", "method=x", false, "https://"},
      {"http://user@evil.example:127.0.0.1/api", "method=x", false, "https://"},
      {"http://127.0.0.1@evil.example/api", "method=x", false, "https://"},
      {"http://128.0.0.1/api", "method=x", false, "https://"},
      {"http://localhost.example/api", "method=x", false, "https://"},
      // Without the key (a query-less request), the setting's scheme stands.
      {"http://catalogue.example/api", "", false, "http://catalogue.example/api"},
  };
  for (const Case& c : cases) {
    OnlineSettings settings;
    settings.mediaNetServer = c.server;
    settings.mediaNetApiKey = "K";
    settings.mediaNetSecret = "S";
    const std::string address = mediaNetAddress(settings, c.query, c.secure, true);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(address.rfind(c.starts, 0), 0u) << c.server << " -> " << address;
  }
}

TEST_F(MediaNet, ASelfSignedCertificateIsRefused) {
  // The key and certificate must exist before the server starts, since the script turns to TLS
  // only if it finds cert.pem at that moment.
  ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + dir / "key.pem" +
                    "' -out '" + dir / "cert.pem" + "' >/dev/null 2>&1")
                       .c_str()),
            0);
  test::StubServer server(dir.path(), kMediaNetServer);
  ASSERT_GT(server.port, 0);
  settings("https://127.0.0.1:" + std::to_string(server.port));
  auto found = folder("medianet:daft");
  EXPECT_TRUE(found->filled);
  EXPECT_EQ(found->getNbTags(), 0);
  // An empty log means the handshake failed before any HTTP was sent, so the key in the address
  // never left the client.
  EXPECT_EQ(requests(), "");
}

// VidNest: genres.xml and song lists from the folder "site"; /stall sends a little and then
// nothing. Every request path is logged.
constexpr const char* kVidNestServer = R"PY(
import http.server, sys, os, time
folder = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, 'requests.log'), 'a') as log: log.write(self.path + '\n')
        if self.path == '/stall':
            self.send_response(200); self.send_header('Content-Length', '100000'); self.end_headers()
            self.wfile.write(b'<song><prod_id>1</prod_id></song>'); self.wfile.flush()
            time.sleep(30); return
        body = open(os.path.join(folder, 'site') + self.path, 'rb').read()
        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
)PY";

// The server is a member, so it runs before SetUp and its port can be written into the genre list.
// It opens the site's files per request, so they may be created after it has started.
class VidNest : public Catalogue {
 protected:
  void SetUp() override {
    Catalogue::SetUp();
    std::filesystem::create_directories(dir / "site/xml");
    std::filesystem::create_directories(dir / "site/lists");
    const std::string base = server.base();
    test::writeFile(dir / "site/xml/genres.xml",
                    "<genres><genre><name>Pop</name><listurl>" + base + "/lists/pop.xml</listurl></genre>"
                    "<genre><name>..</name><listurl>" + base + "/lists/pop.xml</listurl></genre>"
                    "<genre><name>a/b</name><listurl>" + base + "/lists/pop.xml</listurl></genre>"
                    "<genre><name>Rock</name><listurl>file://" + dir / "site/lists/pop.xml" + "</listurl></genre>"
                    "<genre><name>Stall</name><listurl>" + base + "/stall</listurl></genre></genres>");
    // Lengths are written as minutes and two digits of seconds: 345 is 3:45, or 225000 ms, and
    // 1000 is 10:00, or 600000 ms. The second song's id element is in capitals and its provider is
    // empty.
    test::writeFile(dir / "site/lists/pop.xml",
                    "<songs><song><prod_id>7</prod_id><preview>p7.mp4</preview><title>Night</title><provider>Studio</provider>"
                    "<artist>A</artist><bpm>120</bpm><genre>Pop</genre><length>345</length></song>"
                    "<song><PROD_ID>8</PROD_ID><preview>p8.mp4</preview><title>Night</title><provider></provider>"
                    "<artist>Lovers</artist><length>1000</length></song></songs>");
    test::writeOnlineSettings(dir / "data", "vidnest_server=" + base + "\n");
  }
  static std::string names(TagCacheDirectory& f) {
    std::string out;
    for (int i = 0; i < f.getNbFolders(); ++i) out += f.getFolder(i) + ";";
    return out;
  }
  // Sets a cached file's modification time back, since its age decides whether it is downloaded
  // again.
  static void age(const std::string& file, int64_t seconds) { test::setModifiedTime(file, int64_t(std::time(nullptr)) - seconds); }
  test::StubServer server{dir.path(), kVidNestServer};
};

TEST_F(VidNest, GenresAndSongsComeFromTheServerOnceAndFromTheCacheWhileYoung) {
  ASSERT_GT(server.port, 0);
  auto root = folder("vidnest:");
  EXPECT_EQ(names(*root), "Pop;..;a/b;Rock;Stall;");
  auto pop = folder("vidnest:Pop/");
  ASSERT_EQ(pop->getNbTags(), 2);
  EXPECT_EQ(pop->getTag(0)->path, "vidnest:7:p7.mp4");
  EXPECT_EQ(pop->getTag(0)->getFrameText("TIT2"), "Night  [Studio]");
  EXPECT_EQ(pop->getTag(0)->getFrameText("TLEN"), "225000");
  EXPECT_EQ(pop->getTag(0)->getFrameText("TBPM"), "120");
  EXPECT_EQ(pop->getTag(1)->getFrameText("TIT2"), "Night  []");
  EXPECT_EQ(pop->getTag(1)->getFrameText("TLEN"), "600000");
  // Opening the genre needed the genre list too, yet it was requested only once: the second folder
  // read it from the cache.
  EXPECT_EQ(requests(), "/xml/genres.xml\n/lists/pop.xml\n");

  auto love = folder("vidnest:Pop/LOVE");
  // The search ignores case and looks at the artist, so LOVE finds "Lovers".
  ASSERT_EQ(love->getNbTags(), 1);
  EXPECT_EQ(love->getTag(0)->getFrameText("TPE1"), "Lovers");
  // A genre needs its exact case and a slash after it; these paths lack one or the other and show
  // the genre list instead.
  for (const char* path : {"vidnest:Pop", "vidnest:pop/", "vidnest:/Pop"}) {
    EXPECT_EQ(names(*folder(path)), "Pop;..;a/b;Rock;Stall;") << path;
  }
  EXPECT_EQ(requestCount(), 2);

  // Four days and 46 hours are young enough; six days and 48 hours are not.
  age(dir / "db/vidnest/genres.xml", 4 * 86400);
  age(dir / "db/vidnest/Pop.xml", 46 * 3600);
  folder("vidnest:Pop/");
  EXPECT_EQ(requestCount(), 2);
  age(dir / "db/vidnest/genres.xml", 6 * 86400);
  age(dir / "db/vidnest/Pop.xml", 48 * 3600);
  folder("vidnest:Pop/");
  // The genre list is renewed first, because the address of a song list comes from it.
  EXPECT_EQ(requests(), "/xml/genres.xml\n/lists/pop.xml\n/xml/genres.xml\n/lists/pop.xml\n");
  EXPECT_GT(getFileModifiedTime(dir / "db/vidnest/genres.xml"), int64_t(std::time(nullptr)) - 3600);
}

TEST_F(VidNest, ServerNamesAndAddressesCannotReachOutsideTheCache) {
  const struct {
    const char* genre;
    bool kept;
  } names[] = {{"Pop", true}, {"Hip-Hop 90_s", true}, {"..", false}, {"../x", false}, {"a/b", false}, {"a\\b", false}, {"", false}};
  // `kept` tells whether the genre's own name may be the file name; the others must get one made
  // from their MD5, without separators or leading dots.
  for (const auto& n : names) {
    const std::string file = vidNestListFileName(n.genre);
    EXPECT_EQ(file == std::string(n.genre) + ".xml", n.kept) << n.genre;
    EXPECT_EQ(file.find_first_of("/\\"), std::string::npos) << n.genre;
    EXPECT_NE(file.substr(0, 2), "..") << n.genre;
  }
  // A genre called ".." still opens and shows its songs; only its cache file is named differently.
  auto dots = folder("vidnest:../");
  EXPECT_EQ(dots->getNbTags(), 2);
  auto rock = folder("vidnest:Rock/");
  // The file this address points to exists and holds two songs, so an empty folder shows that the
  // file scheme was refused.
  EXPECT_EQ(rock->getNbTags(), 0);
  EXPECT_TRUE(rock->filled);
  EXPECT_EQ(requests(), "/xml/genres.xml\n/lists/pop.xml\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir / "db/vidnest")) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "genres.xml" || name == vidNestListFileName("..")) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "db/.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "db/Rock.xml"));
}

TEST_F(VidNest, AStalledServerIsLeftByTheLowSpeedLimitAndByAStop) {
  const TransferLimits saved = catalogueTransferLimits();
  // The server sends 33 bytes and then sleeps for 30 seconds, far below 1000 bytes a second, so
  // the transfer ends after about a second.
  catalogueTransferLimits().lowSpeedBytesPerSecond = 1000;
  catalogueTransferLimits().lowSpeedSeconds = 1;
  auto stalled = folder("vidnest:Stall/");
  EXPECT_TRUE(stalled->filled);
  EXPECT_EQ(stalled->getNbTags(), 1);  // the song that arrived before the stall
  // A reply cut short is shown but not cached, else the partial list would be served until it
  // aged.
  EXPECT_FALSE(std::filesystem::exists(dir / "db/vidnest/Stall.xml"));

  // With the usual limits back, the stop flag and not the one-second limit has to end the next
  // transfer.
  catalogueTransferLimits() = saved;
  auto stopped = folder("vidnest:");
  // The constructor fills at once, so the object is made on the cached genre list and then pointed
  // at the stalling genre; that way the other thread has a folder to stop.
  stopped->path = "vidnest:Stall/";
  std::thread stopper([&] {
    // Two requests were made above, the genre list and the first stall, so the third means that
    // the transfer is under way.
    test::waitFor([&] { return requestCount() >= 3; });
    stopped->stopRequested = true;
  });
  stopped->fill();
  stopper.join();
  catalogueTransferLimits() = saved;
  // A stop differs from a stall: the folder stays unfilled, the song that had arrived is dropped,
  // and the flag is cleared so that a later fill can run.
  EXPECT_FALSE(stopped->filled);
  EXPECT_FALSE(stopped->stopRequested);
  EXPECT_EQ(stopped->getNbTags(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "db/vidnest/Stall.xml"));
}

}  // namespace
}  // namespace deckcore
