// The browser's bar as a user meets it: build/bin/turnova-fe with its default skin on an X server
// of the test's own. With xdotool the user opens the drive popup and picks the root file system,
// sees the favourites popup open, then types "bra" into the search field, and "Zoë" with the
// keyboard on deck 2's window, then shows the second tab with TAB 2 and types "two" into its own
// field; config.xml after quit shows each search as its tab's folder (and no other tab's) and the
// root in the folder history (searches never enter it). The file-type filter's buttons light as
// the filter they set stands.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The viewable top-level windows' places by window id.
std::map<QString, QRect> viewableWindows(const QString& display) {
  std::map<QString, QRect> places;
  for (const auto& [title, place] : topLevelWindowList(display))
    if (place.viewable) places[place.id] = place.rect;
  return places;
}

// A viewable window that was not there before; empty when none appeared.
QRect newWindow(const QString& display, const std::map<QString, QRect>& before) {
  for (const auto& [id, rect] : viewableWindows(display))
    if (!before.count(id) && rect.width() > 10 && rect.height() > 10) return rect;
  return {};
}

TEST(FrontEndBrowserBarOnXvfb, TheDrivePopupAndTheSearchFieldChangeTheTabsFolder) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "import", "xmodmap");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  const ProgramHome& home = run.home;
  const QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  ASSERT_TRUE(QDir().mkpath(dataFolder(home)));
  // xdotool types a letter the server's keyboard map lacks by putting it on a spare key for the
  // moment of the press; a program that reads the map again after it was put back sees no letter
  // (the "ë" of "Zoë" went missing now and then). The map carries it before the program starts.
  QProcess keymap;
  keymap.setProcessEnvironment(env);
  keymap.start(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("keycode 248 = ediaeresis Ediaeresis")});
  ASSERT_TRUE(keymap.waitForFinished(20000) && keymap.exitCode() == 0) << keymap.readAllStandardError().toStdString();

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << fe.readAll().toStdString();
  QThread::msleep(1500);
  // The browser window: the skin's 1280 x 300 window, at 0,476 unless the server says otherwise.
  QPoint browser(0, 476);
  for (const auto& [id, rect] : viewableWindows(run.display()))
    if (rect.width() == 1280 && rect.height() == 300) browser = rect.topLeft();

  // The drive popup: the mount table's first entry, the root file system, is its first row.
  std::map<QString, QRect> before = viewableWindows(run.display());
  ASSERT_TRUE(clickOn(env, browser.x() + 1150, browser.y() + 12));
  QRect popup;
  ASSERT_TRUE(waitFor([&] { return !(popup = newWindow(run.display(), before)).isNull(); }, 20000))
      << "no drive popup opened";
  ASSERT_TRUE(clickOn(env, popup.x() + 20, popup.y() + 8));
  QThread::msleep(800);

  // The favourites popup opens; a click elsewhere closes it.
  before = viewableWindows(run.display());
  ASSERT_TRUE(clickOn(env, browser.x() + 1100, browser.y() + 12));
  EXPECT_TRUE(waitFor([&] { return !newWindow(run.display(), before).isNull(); }, 20000)) << "no favourites popup";
  ASSERT_TRUE(clickOn(env, browser.x() + 600, browser.y() + 200));
  QThread::msleep(500);

  // Searching while typing.
  ASSERT_TRUE(clickOn(env, browser.x() + 960, browser.y() + 12));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"),
                            QStringLiteral("bra")}));
  QThread::msleep(800);
  // A window manager may leave the keyboard on another of the program's windows, here deck 2's
  // player window: what is typed still goes on in the field clicked, never elsewhere.
  QString deck2;
  for (const auto& [title, place] : topLevelWindowList(run.display()))
    if (place.viewable && title == QStringLiteral("player") && place.rect.x() >= 640) deck2 = place.id;
  ASSERT_FALSE(deck2.isEmpty()) << "no player window of deck 2";
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("windowfocus"), QString::number(deck2.toUInt(nullptr, 16))}));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"),
                            QStringLiteral("Zoë")}));
  QThread::msleep(800);

  // TAB 2 shows the browser's second tab, with its own search field: what is typed there
  // searches that tab, and tab 1 keeps its search.
  ASSERT_TRUE(clickOn(env, browser.x() + 154, browser.y() + 12));
  QThread::msleep(500);
  ASSERT_TRUE(clickOn(env, browser.x() + 960, browser.y() + 12));
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"),
                            QStringLiteral("two")}));
  QThread::msleep(800);

  // The file-type filter's buttons light as the filter stands: every type is listed at the
  // start, so "show all" is lit and "video only" not; after a click on "video only" the two
  // swap, and "show all" gets them back.
  const QString shotPath = home.root() + QStringLiteral("/bar.png");
  const QRect videoOnly(browser.x() + 1184, browser.y() + 4, 44, 16), showAll(browser.x() + 1236, browser.y() + 4, 36, 16);
  const QImage barShot = screenShot(env, shotPath);
  ASSERT_FALSE(barShot.isNull());
  const QImage videoOnlyBefore = barShot.copy(videoOnly), showAllBefore = barShot.copy(showAll);
  // The pointer leaves each button after its click, so no hover look is taken for a light.
  const auto clickAndLeave = [&](const QRect& button) {
    return clickOn(env, button.center().x(), button.center().y()) &&
           xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(browser.x() + 700),
                           QString::number(browser.y() + 12)});
  };
  ASSERT_TRUE(clickAndLeave(videoOnly));
  QImage after;
  EXPECT_TRUE(waitFor(
      [&] {
        after = screenShot(env, shotPath);
        return !after.isNull() && after.copy(videoOnly) != videoOnlyBefore && after.copy(showAll) != showAllBefore;
      },
      20000))
      << "the filter's buttons do not follow a click on video only; screenshot in " << shotPath.toStdString();
  ASSERT_TRUE(clickAndLeave(showAll));
  EXPECT_TRUE(waitFor(
      [&] {
        after = screenShot(env, shotPath);
        return !after.isNull() && after.copy(videoOnly) == videoOnlyBefore && after.copy(showAll) == showAllBefore;
      },
      20000))
      << "show all does not light again; screenshot in " << shotPath.toStdString();

  // The main window's quit button.
  ASSERT_TRUE(clickOn(env, 785, 10));
  ASSERT_TRUE(fe.waitForFinished(60000));
  EXPECT_EQ(fe.exitCode(), 0);
  const QString config = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  EXPECT_TRUE(config.contains(QStringLiteral("<CURRENTFOLDER0>search:braZoë</CURRENTFOLDER0>"))) << config.toStdString();
  EXPECT_TRUE(config.contains(QStringLiteral("<CURRENTFOLDER1>search:two</CURRENTFOLDER1>"))) << config.toStdString();
  // No other tab searched what was typed.
  EXPECT_FALSE(config.contains(QStringLiteral("search:Zo"))) << config.toStdString();
  EXPECT_TRUE(config.contains(QStringLiteral(">/</FOLDERHISTORY"))) << config.toStdString();
  EXPECT_FALSE(config.contains(QStringLiteral("search:bra</FOLDERHISTORY"))) << config.toStdString();
  EXPECT_FALSE(config.contains(QStringLiteral("search:braZoë</FOLDERHISTORY"))) << config.toStdString();
}

}  // namespace
