// The front end's special objects as a new user sees them: build/bin/turnova-fe with a track
// whose cover was attached with python3-mutagen, on an X server of the test's own with fresh XDG
// folders. The default skin shows the cover on deck 1's window and the crossfader's curve on the
// mixer; deck 2, given a track without a cover, shows the folder.jpg beside it; the crossfader
// dragged leaves nothing of its handle where it was, and each deck's PFL lights and goes out
// again when clicked. The test plug-in
// with an editor, loaded into deck 1's first slot, shows its editor inside its own skin window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

bool near(QRgb p, int r, int g, int b) {
  return std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b) < 90;
}

TEST(FrontEndDrawingOnXvfb, CoversCrossfaderCurveAndEqualiserResponseAreShown) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "import", "ffmpeg", "python3");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString media = home.root() + QStringLiteral("/media");
  ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/a")));
  ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/b")));
  const QString cover = media + QStringLiteral("/a/cover.jpg"), withCover = media + QStringLiteral("/a/cover.mp3"),
                bare = media + QStringLiteral("/b/bare.mp3"), folderPicture = media + QStringLiteral("/b/folder.jpg");
  const auto ffmpeg = [](const QStringList& args) {
    return runTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                         QStringLiteral("-y")} + args);
  };
  ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=red:s=300x300"), QStringLiteral("-frames:v"), QStringLiteral("1"), cover}));
  ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=blue:s=200x200"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                      folderPicture}));
  for (const QString& mp3 : {withCover, bare})
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:duration=5"), QStringLiteral("-c:a"),
                        QStringLiteral("libmp3lame"), mp3}));
  QString python = QStringLiteral("/usr/bin/python3");
  if (!QFile::exists(python)) python = QStringLiteral("python3");
  ASSERT_TRUE(runTool(python, {QStringLiteral("-c"),
                               QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\ntag = ID3(sys.argv[1])\n"
                                              "tag.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', "
                                              "data=open(sys.argv[2], 'rb').read()))\ntag.save(sys.argv[1])\n"),
                               withCover, cover}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {withCover, bare}));

  // The skin puts the cover (84 x 84) at 292,150 of each deck's window; deck 1's window stands at
  // 0,0 and deck 2's at 800,0. The mixer (480,0) draws the curve in 10,24 to 90,74, and each
  // deck's effect window (0,300 and 800,300) the equaliser's response in 10,60 to 290,102.
  const QString shot = home.root() + QStringLiteral("/screen.png");
  QImage screen;
  const auto curvePixels = [&] {
    int n = 0;
    for (int y = 26; y < 72; ++y)
      for (int x = 480 + 12; x < 480 + 88; ++x) n += near(screen.pixel(x, y), 90, 160, 255);
    return n;
  };
  // A flat equaliser: the filled curve stands halfway up its box.
  const auto responsePixels = [&] {
    int n = 0;
    for (int y = 300 + 60; y < 300 + 102; ++y)
      for (int x = 12; x < 288; ++x) n += near(screen.pixel(x, y), 90, 160, 255);
    return n;
  };
  const bool shown = waitFor([&] {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    if (!grab.waitForFinished(20000) || !screen.load(shot)) return false;
    return near(screen.pixel(292 + 42, 150 + 42), 255, 0, 0) && near(screen.pixel(293, 151), 255, 0, 0) &&
           near(screen.pixel(292 + 82, 150 + 82), 255, 0, 0) && curvePixels() > 40 &&
           near(screen.pixel(800 + 292 + 42, 150 + 42), 0, 0, 255) && responsePixels() > 200;
  }, 60000);
  // TNV_KEEP_SCREENSHOT: a path the screenshot is copied to (for the closing note).
  if (!qEnvironmentVariableIsEmpty("TNV_KEEP_SCREENSHOT")) QFile::copy(shot, qEnvironmentVariable("TNV_KEEP_SCREENSHOT"));
  EXPECT_TRUE(shown) << "screenshot in " << shot.toStdString() << "\n" << frontEndLog(home).toStdString() << "\n"
                     << fe.readAll().toStdString();
  // Just outside the cover the window's own background shows.
  EXPECT_FALSE(near(screen.pixel(292 + 42, 150 - 3), 255, 0, 0));
  EXPECT_FALSE(near(screen.pixel(292 + 86, 150 + 42), 255, 0, 0));
  EXPECT_FALSE(near(screen.pixel(800 + 292 + 42, 150 - 3), 0, 0, 255));

  // The crossfader (200 wide at 60,208 of the mixer, its handle 10 x 20) dragged along its track:
  // where the handle was, the track shows again, above and below its middle too.
  QStringList drag = {QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("218"),
                      QStringLiteral("mousedown"), QStringLiteral("1")};
  for (int x = 630; x >= 560; x -= 10)
    drag << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove") << QString::number(x)
         << QStringLiteral("218");
  for (int x = 570; x <= 720; x += 10)
    drag << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove") << QString::number(x)
         << QStringLiteral("218");
  drag << QStringLiteral("mouseup") << QStringLiteral("1");
  ASSERT_TRUE(xdotoolOn(env, drag));
  const auto isHandle = [](QRgb p) { return near(p, 210, 214, 220) || near(p, 240, 200, 50); };
  // Columns of the handle where it stands now (its middle row), and handle-coloured pixels in
  // its top and bottom rows anywhere else along the track.
  const auto leftOver = [&] {
    std::vector<int> at;
    for (int x = 480 + 60; x < 480 + 260; ++x)
      if (isHandle(screen.pixel(x, 218))) at.push_back(x);
    if (at.empty() || at.front() < 480 + 160) return -1;  // not moved to the right yet
    int n = 0;
    for (int x = 480 + 60; x < 480 + 260; ++x) {
      if (x >= at.front() - 2 && x <= at.back() + 2) continue;
      for (int y : {208, 209, 226, 227}) n += isHandle(screen.pixel(x, y));
    }
    return n;
  };
  int trail = -1;
  ASSERT_TRUE(waitFor([&] {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    return grab.waitForFinished(20000) && screen.load(shot) && (trail = leftOver()) >= 0;
  }, 20000)) << "the crossfader did not move; screenshot in " << shot.toStdString();
  EXPECT_EQ(trail, 0) << "the handle's edges stayed drawn; screenshot in " << shot.toStdString();

  // Each deck's PFL (36 x 24 at 292,254 of its window) puts the deck in the headphones: a click
  // lights it, a second puts it out again.
  for (const int left : {0, 800}) {
    const QRect pfl(left + 292, 254, 36, 24);
    const QImage before = screen.copy(pfl);
    ASSERT_TRUE(clickOn(env, pfl.center().x(), pfl.center().y()));
    EXPECT_TRUE(waitFor([&] { return !(screen = screenShot(env, shot)).isNull() && screen.copy(pfl) != before; }, 20000))
        << "the PFL at " << left << " did not light; screenshot in " << shot.toStdString();
    ASSERT_TRUE(clickOn(env, pfl.center().x(), pfl.center().y()));
    // The pointer leaves it, as it was when the button was first photographed.
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(left + 240), QStringLiteral("290")}));
    EXPECT_TRUE(waitFor([&] { return !(screen = screenShot(env, shot)).isNull() && screen.copy(pfl) == before; }, 20000))
        << "the PFL at " << left << " stayed lit; screenshot in " << shot.toStdString();
  }
}

// The default skin with one button more in deck 1's effect window, which loads the test plug-in
// into the first slot (the loading through the file dialog is the slot actions' own check); the
// skin's editor button (40 x 28 at 194,117 of the effect window at 0,300) then shows the editor
// in its "_vstwindow" window: the plug-in's red child window (120 x 60 at 20,10) is a child of
// that window and on screen. The editor button is lit while the editor shows.
TEST(FrontEndDrawingOnXvfb, ThePluginEditorIsEmbeddedInItsSkinWindow) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString data = dataFolder(home), skins = data + QStringLiteral("/skins");
  ASSERT_TRUE(QDir().mkpath(skins));
  QFile orvane(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml")));
  ASSERT_TRUE(orvane.open(QIODevice::ReadOnly));
  QByteArray skin = orvane.readAll();
  const QByteArray plugin = (kBin + QStringLiteral("/plugins/tnv_test_vst_editor.so")).toUtf8();
  skin.replace("</fxwindow>", "<object><name>loadtest</name><type>button</type><value>effectvstload</value>"
                              "<player>auto</player><position><x>250</x><y>120</y><width>40</width><height>22</height>"
                              "</position><valuespecifier>00++" + plugin + "</valuespecifier><drawtype>4</drawtype>"
                              "<left-action>default</left-action><additionalpic_1><file>vstload</file>"
                              "</additionalpic_1></object>\n</fxwindow>");
  {
    QFile f(skins + QStringLiteral("/editor.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(skin) == skin.size());
    QFile config(data + QStringLiteral("/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly) && config.write("<TURNOVACONFIG>\n<SKIN>editor</SKIN>\n</TURNOVACONFIG>\n") > 0);
  }
  ASSERT_TRUE(QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/editor")));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  QThread::msleep(1000);
  const auto click = [&](int atX, int atY) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(atX),
                                        QString::number(atY), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                        QStringLiteral("click"), QStringLiteral("1")});
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  // The pointer leaves the buttons after each click.
  const auto leave = [&] {
    return xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("20"),
                           QStringLiteral("460")}) &&
           xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("600"),
                           QStringLiteral("700")});
  };
  // The editor button on screen, within deck 1's effect window where the server put it.
  const QString buttonShot = home.root() + QStringLiteral("/button.png");
  const auto editorButton = [&] {
    QPoint fx(0, 300);
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (title == QStringLiteral("fx") && place.viewable && place.rect.x() < 640) fx = place.rect.topLeft();
    return screenShot(env, buttonShot).copy(QRect(fx + QPoint(196, 119), QSize(36, 24)));
  };
  // Its lit look: the second of the picture's four frames (40 x 28 each), the same part of it,
  // compared pixel by pixel (the picture file and the screenshot carry different colour spaces).
  QImage sheet(kBin + QStringLiteral("/frontend/skins/orvane/vston.png"));
  ASSERT_FALSE(sheet.isNull());
  const QImage litLook = sheet.convertToFormat(QImage::Format_RGB32).copy(40 + 2, 2, 36, 24);
  const auto lit = [&] {
    const QImage b = editorButton();
    if (b.size() != litLook.size()) return false;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.pixel(x, y) != litLook.pixel(x, y)) return false;
    return true;
  };
  ASSERT_TRUE(click(270, 431));  // load
  ASSERT_TRUE(leave());
  EXPECT_FALSE(lit()) << "the editor button is lit before its editor shows";
  ASSERT_TRUE(click(214, 431));  // show the editor
  ASSERT_TRUE(leave());
  WindowPlace editor;
  QString children;
  const bool embedded = waitFor([&] {
    for (const auto& [title, place] : topLevelWindowList(run.display()))
      if (title == QStringLiteral("_vstwindow000") && place.viewable) editor = place;
    if (editor.id.isEmpty()) return false;
    QProcess info;
    info.setProcessEnvironment(env);
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), editor.id});
    info.waitForFinished(10000);
    children = QString::fromUtf8(info.readAllStandardOutput());
    return children.contains(QStringLiteral("120x60+20+10"));
  }, 30000);
  ASSERT_TRUE(embedded) << children.toStdString() << "\n" << frontEndLog(home).toStdString();
  EXPECT_EQ(editor.rect.size(), QSize(200, 300)) << "the window takes the editor's size";
  const QString shot = home.root() + QStringLiteral("/editor.png");
  QImage screen;
  const QPoint inside = editor.rect.topLeft() + QPoint(20 + 60, 10 + 30);
  const bool red = waitFor([&] {
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    return grab.waitForFinished(20000) && screen.load(shot) && near(screen.pixel(inside), 255, 0, 0);
  }, 20000);
  if (!qEnvironmentVariableIsEmpty("TNV_KEEP_EDITOR_SCREENSHOT"))
    QFile::copy(shot, qEnvironmentVariable("TNV_KEEP_EDITOR_SCREENSHOT"));
  EXPECT_TRUE(red) << "screenshot in " << shot.toStdString();

  // The editor button is lit while its editor shows, and is not once a second click closed it.
  EXPECT_TRUE(waitFor([&] { return lit(); }, 20000))
      << "the editor button is not lit while the editor shows; screenshot in " << buttonShot.toStdString();
  ASSERT_TRUE(click(214, 431));
  ASSERT_TRUE(leave());
  EXPECT_TRUE(waitFor([&] { return !lit(); }, 20000))
      << "the editor button stays lit after its editor closed; screenshot in " << buttonShot.toStdString();
}

}  // namespace
