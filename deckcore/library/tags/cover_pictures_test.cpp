/*
 * Checks how getCoverPicture() finds, scales and keeps a track's cover. ffmpeg draws test pictures
 * of known size, which go into APIC frames, beside the track or onto a small local web server. The
 * size of the returned picture then shows which source was used, and pointer equality shows
 * whether a kept copy was handed out again. The link test shortens the shared download limits and
 * puts them back at its end.
 */
#include "library/tags/cover_pictures.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "library/tags/id3_tag.h"
#include "library/tags/tag_test_support.h"
#include "library/tags/vorbis_comments.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using namespace test;

std::string jpeg(const ScratchDir& dir, int width, int height) {
  const std::string p = dir / ("c" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
  runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=" + std::to_string(width) + "x" +
             std::to_string(height) + " -frames:v 1 '" + p + "'");
  return readFile(p);
}

std::string apic(const std::string& mime, const std::string& picture) { return apicData(mime, 3, "", picture); }

void addApic(CID3v2Tag& tag, const std::string& data) { tag.addFrame(std::make_unique<CID3Frame>("APIC", data, "")); }

TEST(CoverPictures, ScaledCopiesAreKeptPerBox) {
  ScratchDir dir;
  CID3v2Tag tag;
  tag.setFrame("APIC", apic("image/jpeg", jpeg(dir, 1000, 500)), 0);
  Picture* p = tag.getCoverPicture(200, 200);
  ASSERT_NE(p, nullptr);
  // The smaller ratio decides: min(200 / 500, 200 / 1000) = 0.2, so 1000x500 becomes 200x100.
  EXPECT_EQ(std::pair(p->width, p->height), std::pair(200, 100));
  EXPECT_EQ(tag.getCoverPicture(200, 200), p);
  Picture* small = tag.getCoverPicture(100, 100);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, p);
  EXPECT_EQ(std::pair(small->width, small->height), std::pair(100, 50));
  // Neither scaled copy has the original's size, so the frame is decoded again and a third picture
  // is kept.
  Picture* own = tag.getCoverPicture(0, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::pair(own->width, own->height), std::pair(1000, 500));
  EXPECT_EQ(tag.pictures.size(), 3u);
}

TEST(CoverPictures, ASmallCoverServesEveryBoxItFits) {
  ScratchDir dir;
  CID3v2Tag tag;
  tag.setFrame("APIC", apic("image/jpeg", jpeg(dir, 150, 150)), 0);
  Picture* p = tag.getCoverPicture(200, 200);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 150);
  // Covers are not scaled up, so the 150x150 original serves the larger box too.
  EXPECT_EQ(tag.getCoverPicture(300, 300), p);
  EXPECT_EQ(tag.getCoverPicture(0, 0), p);
  EXPECT_EQ(tag.pictures.size(), 1u);
}

TEST(CoverPictures, FramesAreTriedInTurnThenThePictureBesideTheTrack) {
  ScratchDir dir;
  const std::string cover = jpeg(dir, 64, 32);
  runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=40x20 -frames:v 1 '" + (dir / "song.png") + "'");
  {
    CID3v2Tag tag;  // a PNG frame decodes to nothing; song.png beside song.mp3 does
    tag.path = dir / "song.mp3";
    tag.setFrame("APIC", apic("image/png", readFile(dir / "song.png")), 0);
    Picture* p = tag.getCoverPicture(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 40);
  }
  {
    CID3v2Tag tag;  // a dead link, then a picture
    addApic(tag, apic("-->", "http://127.0.0.1:9/none.jpg") + '\0');
    addApic(tag, apic("image/jpeg", cover));
    Picture* p = tag.getCoverPicture(0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 64);
  }
  {
    CID3v2Tag tag;  // an empty frame ends the search
    // The empty frame stops the loop before the good one, and with no path set there is no file
    // beside the track to try.
    addApic(tag, "");
    addApic(tag, apic("image/jpeg", cover));
    EXPECT_EQ(tag.getCoverPicture(0, 0), nullptr);
  }
  {
    CID3v2Tag tag;  // UTF-16 description: the picture starts after its two zero bytes
    // The 19 bytes are encoding, MIME type and zero, picture type, byte order mark, "x" in two
    // bytes, and the terminator at 17 and 18. A search not kept to two-byte steps would match at
    // 16 and start the picture one byte early.
    addApic(tag, std::string("\x01image/jpeg\0\x03\xFF\xFEx\0\0\0", 19) + cover);
    ASSERT_NE(tag.getCoverPicture(0, 0), nullptr);
  }
}

// A web server on 127.0.0.1 serving a folder, and a second port that accepts and never answers.
class LocalServers {
 public:
  // Port 0 lets the system pick free ports. The script prints them once both sockets are
  // listening, so reading that line also waits until the servers can be reached.
  explicit LocalServers(const std::string& folder) {
    const std::string script = R"(
import http.server, socket, sys, os, threading, functools
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *a: None
web = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
mute = socket.socket(); mute.bind(('127.0.0.1', 0)); mute.listen(8)
print(os.getpid(), web.server_address[1], mute.getsockname()[1], flush=True)
held = []
threading.Thread(target=lambda: [held.append(mute.accept()) for _ in iter(int, 1)], daemon=True).start()
web.serve_forever()
)";
    writeFile(folder + "/servers.py", script);
    pipe_ = popen(("exec /usr/bin/python3 '" + folder + "/servers.py' '" + folder + "'").c_str(), "r");
    if (pipe_ && std::fscanf(pipe_, "%d %d %d", &pid_, &webPort, &mutePort) != 3) pid_ = 0;
  }
  ~LocalServers() {
    // The script serves until killed and pclose() waits for it to end, so the signal must come
    // first.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) pclose(pipe_);
  }
  int webPort = 0, mutePort = 0;

 private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
};

TEST(CoverPictures, LinksAreFetchedOverHttpWithinTheTimeOut) {
  ScratchDir dir;
  writeFile(dir / "cover.jpg", jpeg(dir, 80, 40));
  LocalServers servers(dir.path());
  ASSERT_GT(servers.webPort, 0);
  const HttpLimits saved = coverDownloadLimits();
  // The silent port accepts the connection but sends nothing, so this limit sets how long that
  // case takes.
  coverDownloadLimits().totalTimeoutMs = 1500;

  CID3v2Tag tag;
  tag.setPictureLink("", "http://127.0.0.1:" + std::to_string(servers.webPort) + "/cover.jpg", 3);
  Picture* p = tag.getCoverPicture(0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 80);

  // The file address names a picture that exists, so a null result shows that the scheme was
  // refused.
  for (const std::string& url : {"file://" + dir / "cover.jpg", "http://127.0.0.1:" + std::to_string(servers.mutePort) + "/x.jpg"}) {
    CID3v2Tag refused;
    refused.setPictureLink("", url, 3);
    EXPECT_EQ(refused.getCoverPicture(0, 0), nullptr) << url;
  }
  coverDownloadLimits() = saved;
}

}  // namespace
}  // namespace deckcore
