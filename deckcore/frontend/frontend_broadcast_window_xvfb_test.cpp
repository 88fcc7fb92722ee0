// The broadcast window as a new user meets it: build/bin/turnova-fe with its default skin on an X
// server of the test's own, the window shown by a start-up script (as the menu's "Broadcast..."
// shows it). Its buttons are drawn (the bit rates' "..." and Connect hold more than the window's
// ground) and its text fields are light text on a dark ground, not light grey on white. The
// mixer's REC offers a dated name in the recordings folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <set>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The distinct colours in an area of a screenshot.
int coloursIn(const QImage& shot, const QRect& area) {
  std::set<QRgb> seen;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) seen.insert(shot.pixel(x, y));
  return static_cast<int>(seen.size());
}

TEST(FrontEndBroadcastWindowOnXvfb, ItsButtonsAreDrawnAndItsFieldsReadable) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ASSERT_TRUE(QDir().mkpath(dataFolder(run.home)));
  ASSERT_TRUE(writeWhole(dataFolder(run.home) + QStringLiteral("/startup.tnvscript"), "click showwindow,_shoutcast\n"));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  const QRect window = shownWindow(run.display(), QStringLiteral("_shoutcast"), 30000);
  ASSERT_FALSE(window.isNull()) << frontEndLog(run.home).toStdString();
  const QString shot = run.home.root() + QStringLiteral("/broadcast.png");
  const QPoint at = window.topLeft();
  // The "..." button (58 x 18 at 312,124), Connect (104 x 20 at 266,148), and the server field
  // (264 x 18 at 106,28) in the window's own coordinates.
  const QRect dots = QRect(312, 124, 58, 18).translated(at), connect = QRect(266, 148, 104, 20).translated(at),
              field = QRect(106, 28, 264, 18).translated(at);
  QImage screen;
  const bool drawn = waitFor([&] {
    screen = screenShot(run.env, shot);
    return !screen.isNull() && coloursIn(screen, dots) > 3 && coloursIn(screen, connect) > 3;
  }, 30000);
  EXPECT_TRUE(drawn) << "the buttons are blank; screenshot in " << shot.toStdString();
  ASSERT_FALSE(screen.isNull());
  // The field's ground, a pixel inside its right end where no text reaches.
  const QRgb ground = screen.pixel(field.right() - 3, field.center().y());
  EXPECT_LT(qGray(ground), 80) << "the field's ground is " << std::hex << ground << "; screenshot in "
                               << shot.toStdString();
  ASSERT_TRUE(clickOn(run.env, 785, 10));  // the main window's quit
  EXPECT_TRUE(run.fe.waitForFinished(60000));
}

// The mixer's REC (50 x 24 at 10,94 of the main window at 480,0) asks for the new mix's name in
// the recordings folder, with a name of the date and time: Enter takes it, the recording is made
// there, and REC again stops it.
TEST(FrontEndBroadcastWindowOnXvfb, RecordOffersADatedNameInTheRecordingsFolder) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  const QString recordings = run.home.root() + QStringLiteral("/data/Turnova/recordings");
  QStringList made;
  for (int tries = 0; tries < 3 && made.isEmpty(); ++tries) {
    ASSERT_TRUE(clickOn(run.env, 480 + 35, 94 + 12));
    if (shownWindow(run.display(), QStringLiteral("Select name for new mix"), 10000).isNull()) continue;
    pressOnWindow(run.env, QStringLiteral("^Select name for new mix$"), QStringLiteral("Return"));
    waitFor([&] { return !(made = QDir(recordings).entryList({QStringLiteral("Mix *.wav")}, QDir::Files)).isEmpty(); },
            20000);
  }
  ASSERT_EQ(made.size(), 1) << "nothing recorded in " << recordings.toStdString() << "\n"
                            << frontEndLog(run.home).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mix \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.wav$"))
                  .match(made.front())
                  .hasMatch())
      << made.front().toStdString();
  ASSERT_TRUE(clickOn(run.env, 480 + 35, 94 + 12));  // stops it
  ASSERT_TRUE(clickOn(run.env, 785, 10));             // quit
  EXPECT_TRUE(run.fe.waitForFinished(60000));
}

}  // namespace
