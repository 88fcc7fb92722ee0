// The web server's requests as read from the client's bytes: which control commands are taken,
// with what deck and value, and which are refused for a number that is none or out of range.
#include "console/web_request.h"

#include <gtest/gtest.h>

namespace turnova {
namespace {

using Kind = WebControl::Kind;

// Each row gives the whole result expected, so fields a command does not use must keep their
// defaults: percent 0, deck 0 and an empty path.
TEST(WebRequest, ControlNumbersAreTakenOnlyWhenInRangeAndDecksCountAsEachCommandDocuments) {
  const struct {
    const char* command;
    Kind kind;
    double percent;
    int deck;
    const char* path;
  } taken[] = {
      {"mainvolume/0", Kind::MainVolume, 0, 0, ""},
      {"mainvolume/100", Kind::MainVolume, 100, 0, ""},
      {"MainVolume/37.5", Kind::MainVolume, 37.5, 0, ""},
      {"mainvolume/.5", Kind::MainVolume, 0.5, 0, ""},
      {"mainvolume/050", Kind::MainVolume, 50, 0, ""},
      // play and stop count from 0, loadsong from 1.
      {"play/0", Kind::Play, 0, 0, ""},
      {"play/3", Kind::Play, 0, 3, ""},
      {"stop/1", Kind::Stop, 0, 1, ""},
      {"loadsong/1/music/a.mp3", Kind::LoadSong, 0, 0, "/music/a.mp3"},
      {"loadsong/4//music/a.mp3", Kind::LoadSong, 0, 3, "/music/a.mp3"},
      {"loadsong/FREE/music/a.mp3", Kind::LoadSong, 0, -1, "/music/a.mp3"},
      {"loadsong//music/a.mp3", Kind::LoadSong, 0, 0, "/music/a.mp3"},
      {"loadsong/music/2/a.mp3", Kind::LoadSong, 0, 0, "/music/2/a.mp3"},
      {"rewind/3", Kind::Unknown, 0, 0, ""},
  };
  for (const auto& c : taken) {
    const auto read = readWebControl(QString::fromUtf8(c.command));
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(read.has_value()) << c.command;
    EXPECT_EQ(read->kind, c.kind) << c.command;
    EXPECT_DOUBLE_EQ(read->percent, c.percent) << c.command;
    EXPECT_EQ(read->deck, c.deck) << c.command;
    EXPECT_EQ(read->path, QString::fromUtf8(c.path)) << c.command;
  }
  // Near misses of the accepted forms. "1e2" would be 100 and "+50" would be 50 if the text went
  // straight to a number parser, "50/" keeps its slash in the argument, and "loadsong/2" has a
  // valid deck but its empty path becomes "/" and is refused.
  for (const char* refused :
       {"mainvolume/nan", "mainvolume/NaN", "mainvolume/inf", "mainvolume/-inf", "mainvolume/-1", "mainvolume/1e999",
        "mainvolume/1e2", "mainvolume/", "mainvolume", "mainvolume/101", "mainvolume/100.0001", "mainvolume/50/",
        "mainvolume/50x", "mainvolume/0x10", "mainvolume/ 50", "mainvolume/+50", "mainvolume/.", "mainvolume/٥٠",
        "mainvolume/99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        "9999999999999999999999",
        "play/4", "play/-1", "play/", "play", "play/1.0", "play/nan", "play/00000000004", "stop/7", "stop/x",
        "loadsong/0/music/a.mp3", "loadsong/5/music/a.mp3", "loadsong/99999999999/a.mp3", "loadsong/2/",
        "loadsong/2", "loadsong/free/", "loadsong/", "loadsong", "loadsong/2//", "loadsong//"}) {
    // Refused means nullopt; an Unknown command would still hold a value and fail here.
    EXPECT_FALSE(readWebControl(QString::fromUtf8(refused)).has_value()) << refused;
  }
}

// The rows cover decoding in both parts ("%35%30" is "50", "ab%63" is "abc"), the first of two
// tokens winning, the trailing encoded space being trimmed, and "tokenx=1" not passing for a token
// because the match includes the equals sign.
TEST(WebRequest, TheTargetsPathIsDecodedAndItsTokenFound) {
  const struct {
    QByteArray target;
    QString path;
    QByteArray token;
  } cases[] = {
      {"/control/mainvolume/%35%30?token=ab%63", "/control/mainvolume/50", "abc"},
      {"/index.htm?x=1&token=t&token=u", "/index.htm", "t"},
      {"/a%20b%20", "/a b", ""},
      {"/caf%C3%A9?tokenx=1", QStringLiteral("/café"), ""},
      {"", "", ""},
  };
  // Path and token are checked separately, so a failure shows which half of the split went wrong.
  for (const auto& c : cases) {
    const WebTarget t = readWebTarget(c.target);
    EXPECT_EQ(t.path, c.path) << c.target.toStdString();
    EXPECT_EQ(t.token, c.token) << c.target.toStdString();
  }
}

// A header without a port matches only port 80, which is why "localhost" appears twice with
// different outcomes. The refused rows also cover an unclosed bracket, another port, an empty port
// after the colon and a leading zero.
TEST(WebRequest, TheHostHeaderNamesAHostOnlyWithOurPort) {
  const struct {
    QByteArray header;
    quint16 port;
    std::optional<QByteArray> host;
  } cases[] = {
      {"127.0.0.1:8080", 8080, "127.0.0.1"},
      {"LocalHost:8080", 8080, "localhost"},
      {"[::1]:8080", 8080, "::1"},
      {"localhost", 80, "localhost"},
      {"localhost", 8080, std::nullopt},
      {"[::1:8080", 8080, std::nullopt},
      {"127.0.0.1:8081", 8080, std::nullopt},
      {"127.0.0.1:", 8080, std::nullopt},
      {"127.0.0.1:08080", 8080, std::nullopt},
  };
  // Comparing the optionals directly checks refusal and the name in one step: nullopt equals only
  // nullopt, and a host must match in its lowered form without brackets.
  for (const auto& c : cases) EXPECT_EQ(webHostNamed(c.header, c.port), c.host) << c.header.toStdString();
}

}  // namespace
}  // namespace turnova
