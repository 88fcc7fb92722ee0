// The playlist's rows on a real screen, tried as a new user would: the program itself on an
// Xvfb server of the test's own (temporary XDG folders, the null output), a tagged WAV on its
// command line and a script that shows the playlist window. The row of the loaded track is
// photographed with ImageMagick's import and compared with the same row drawn offscreen by
// the control; a click selects it; a second start hands over a track with a long title; keys,
// Shift+click and a typed letter then work the list through xdotool.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <array>
#include <functional>

#include "controls/custom_list_box.h"
#include "library/playlist_window.h"
#include "library/playlist_screen_test_support.h"
#include "shell/program_test_support.h"
#include "tests/support/xvfb_application.h"
#include "tests/support/golden_image.h"
#include "shell/settings.h"
#include "skin/picture.h"
#include "skin/skin.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// The playlist's row colours and fonts as the default skin gives them (it names none).
void styleAsTheSkin(CustomListBox& list) {
  list.BackColor = 0x191919;
  list.ForeColor = list.SelectForeColor = 0xFFFFFF;
  list.SelectBackColor = 0xC00000;
  auto normal = std::make_shared<CSkinFont>(), bold = std::make_shared<CSkinFont>();
  normal->initFromXML("<pointsize>8</pointsize><bold>no</bold><face>Arial</face><allowsmaller>no</allowsmaller>");
  bold->initFromXML("<pointsize>8</pointsize><bold>yes</bold><face>Arial</face><allowsmaller>no</allowsmaller>");
  list.setRowFont(normal);
  list.setBoldRowFont(bold);
  list.ShowIcons = true;
}

// How far the skin's row icon moves a row's text to the right.
constexpr int kIconShift = 16;

// Pixels of a band that differ clearly (antialiased glyph edges may differ a little).
int clearlyDifferent(const QImage& a, QPoint atA, const QImage& b, QRect band) {
  int count = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      const QRgb p = a.pixel(atA + QPoint(x, y)), q = b.pixel(x, y);
      if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 64)
        ++count;
    }
  return count;
}

TEST(PlaylistRowsOnScreen, TheLoadedTrackIsBoldClickedRowsSelectAndLongTitlesEndInAnEllipsis) {
  if (const QString tool = testing::missingPlaylistScreenTool(); !tool.isEmpty())
    TNV_SKIP_UNLESS_CI() << tool.toStdString() << " is not installed";
  // The test's own application runs on the same screen, so the reference row is drawn with
  // the fonts at the screen's resolution, as the program draws it.
  testing::XvfbApplication xvfb("1280x800");
  if (!xvfb.available()) TNV_SKIP_UNLESS_CI() << "Xvfb did not start";
  testing::PlaylistScreen screen(kBinDir);
  ASSERT_TRUE(screen.prepare());
  testing::ProgramHome& home = screen.home;
  const QString root = home.root();

  const QString first = root + QStringLiteral("/first.wav"), second = root + QStringLiteral("/second.wav");
  ASSERT_TRUE(testing::makeTaggedWav(first, QStringLiteral("Artist A"), QStringLiteral("Title A")));
  QString longTitle = QStringLiteral("Night\tDrive & Daylight");
  while (longTitle.size() < 300) longTitle += QStringLiteral(" extended mix of a very long title");
  longTitle.truncate(300);
  ASSERT_TRUE(testing::makeTaggedWav(second, QStringLiteral("Artist B"), longTitle));

  ASSERT_TRUE(screen.useDisplay(qEnvironmentVariable("DISPLAY")));
  const QProcessEnvironment& env = screen.env;
  QProcess& program = screen.program;
  ASSERT_TRUE(screen.start({first}));
  const auto log = [&] { return home.logText(); };
  const QString shotPath = root + QStringLiteral("/screen.png");
  const auto photograph = [&] {
    // Without a window manager the deck windows may lie over the playlist window.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Playlist$"), QStringLiteral("windowraise")});
    QProcess importer;
    importer.setProcessEnvironment(env);
    importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
    QImage shot;
    if (importer.waitForFinished(20000)) shot.load(shotPath);
    return shot.convertToFormat(QImage::Format_RGB32);
  };

  // The reference: the control drawing the same rows offscreen at the list's size.
  CustomListBox reference;
  styleAsTheSkin(reference);
  // The built-in columns and the first start's single-line row format.
  frmPlaylist::ensureColumnTable();
  frmPlaylist::applyColumns(reference);
  reference.PrintString = Settings{}.playlistFormat;
  // A new track's row: the "new" icon (any 16-pixel picture: only the text beside it is
  // compared), its two seconds and no BPM.
  auto newIcon = std::make_shared<CPicture>();
  newIcon->createPicture(kIconShift, kIconShift);
  reference.LoadIcon2(3, newIcon);
  const auto row = [](const QString& file, const QString& title, const QString& artist) {
    QStringList texts;
    for (const frmPlaylist::ListColumn& c : frmPlaylist::columnTable)
      if (c.shown)
        texts << (c.caption == u"FileName" ? file
                  : c.caption == u"Icon"   ? QStringLiteral("3")
                  : c.caption == u"Title"  ? title
                  : c.caption == u"Artist" ? artist
                  : c.caption == u"Length" ? QStringLiteral("2")
                  : c.caption == u"BPM"    ? QStringLiteral("000.00")
                                           : QString());
    return texts;
  };
  reference.AddItem(row(first, QStringLiteral("Title A"), QStringLiteral("Artist A")));
  reference.SetBold(1);
  const int th = reference.textHeight();
  int width = 0;  // the list's, once the window shows
  std::array<QRect, 3> lists;  // on the screen
  const auto drawReference = [&] {
    reference.resizeTo(width, 150);
    reference.RedrawListbox(true);
    return testing::imageOfDc(reference.backBuffer().hdc, width, 150);
  };

  // Wait (bounded) for the playlist window with the track's row drawn.
  QRect playlist;
  QImage shot;
  int differing = -1;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 60000 && program.state() == QProcess::Running) {
    QThread::msleep(300);
    if (!log().contains(QStringLiteral("Ready for use."))) continue;
    playlist = testing::viewableWindow(env, QStringLiteral("Playlist"));
    if (playlist.isEmpty()) continue;
    shot = photograph();
    if (shot.isNull()) continue;
    lists = testing::orvaneLists(playlist);
    width = lists[0].width();
    // The rows carry the skin's state icon, which the reference has no picture for: its text is
    // compared with the text beside the icon.
    differing = clearlyDifferent(shot, lists[0].topLeft(), drawReference(), QRect(kIconShift, 0, width - 16 - kIconShift, th - 1));
    if (differing <= (width - 16) * th / 50) break;
  }
  ASSERT_FALSE(playlist.isEmpty()) << "no playlist window\n"
                                   << program.readAll().toStdString() << "\nlog:\n" << log().right(3000).toStdString();
  EXPECT_LE(differing, (width - 16) * th / 50)
      << "the row of the loaded track differs from the control's own drawing";

  // The file list and the folder tree show the start folder (the library browser's checks).

  // A click on the row selects it.
  const QPoint onRow = lists[0].topLeft() + QPoint(width / 2, th / 2);
  QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(onRow.x()),
                                                 QString::number(onRow.y()), QStringLiteral("click"), QStringLiteral("1")});
  const QRgb selected = qRgb(0, 0, 192);
  bool seenSelected = false;
  for (int i = 0; i < 50 && !seenSelected; ++i) {
    QThread::msleep(200);
    shot = photograph();
    seenSelected = !shot.isNull() && shot.pixel(lists[0].topLeft() + QPoint(width / 2, 1)) == selected;
  }
  EXPECT_TRUE(seenSelected) << "the clicked row is not in the selection colour";

  // A second start hands the long title over; its row appears below the first.
  {
    QProcess secondStart;
    secondStart.setProcessEnvironment(env);
    secondStart.start(kBinDir + QStringLiteral("/turnova"), {second});
    ASSERT_TRUE(secondStart.waitForFinished(30000));
  }
  reference.AddItem(row(second, longTitle, QStringLiteral("Artist B")));
  reference.setSelectedItem(1);
  reference.SetBold(2);
  const QRect secondBand(kIconShift, th, width - 16 - kIconShift, th - 1);
  differing = -1;
  waited.restart();
  while (waited.elapsed() < 30000) {
    QThread::msleep(300);
    shot = photograph();
    if (shot.isNull()) continue;
    differing = clearlyDifferent(shot, lists[0].topLeft(), drawReference(), secondBand);
    if (differing <= secondBand.width() * secondBand.height() / 50) break;
  }
  EXPECT_LE(differing, secondBand.width() * secondBand.height() / 50)
      << "the handed-over row differs from the control's own drawing";
  if (const char* notes = std::getenv("TNV_SCREENSHOT_DIR"); notes && !shot.isNull())
    shot.copy(QRect(lists[0].topLeft(), QSize(width, 3 * th))).save(QString::fromLocal8Bit(notes) + "/playlist_rows.png");

  // Keys and the mouse on the list: Down moves the selection, Shift+click takes a range, a
  // letter opens the search bar for two seconds, Ctrl+A and Delete empty the list.
  const auto xdotool = [&](const QStringList& args) { QProcess::execute(QStringLiteral("xdotool"), args); };
  // A row's colour: the selection colour when it fills most of the row's background.
  const auto rowColour = [&](int row) {
    int inSelection = 0;
    for (int x = 2; x < width - 16; ++x)
      if (shot.pixel(lists[0].topLeft() + QPoint(x, row * th + 1)) == selected) ++inSelection;
    return inSelection > (width - 18) / 2 ? selected : qRgb(0, 0, 0);
  };
  const auto seen = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 50; ++i) {
      QThread::msleep(200);
      shot = photograph();
      if (!shot.isNull() && done()) return true;
    }
    return false;
  };
  const QPoint row1 = lists[0].topLeft() + QPoint(width / 2, th / 2), row2 = row1 + QPoint(0, th);
  xdotool({QStringLiteral("mousemove"), QString::number(row1.x()), QString::number(row1.y()), QStringLiteral("click"),
           QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("Down")});
  EXPECT_TRUE(seen([&] { return rowColour(1) == selected && rowColour(0) != selected; })) << "Down did not move to row 2";
  xdotool({QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("mousemove"), QString::number(row1.x()),
           QString::number(row1.y()), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keyup"),
           QStringLiteral("shift")});
  EXPECT_TRUE(seen([&] { return rowColour(0) == selected && rowColour(1) == selected; })) << "Shift+click took no range";
  const QRgb searchBar = qRgb(0, 96, 128);
  const auto barShown = [&] { return shot.pixel(lists[0].topLeft() + QPoint(2, th / 2)) == searchBar; };
  xdotool({QStringLiteral("mousemove"), QString::number(row2.x()), QString::number(row2.y()), QStringLiteral("key"),
           QStringLiteral("q")});
  EXPECT_TRUE(seen(barShown)) << "no search bar after a letter";
  EXPECT_TRUE(seen([&] { return !barShown(); })) << "the search bar did not close";
  xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("key"), QStringLiteral("Delete")});
  EXPECT_TRUE(seen([&] { return rowColour(0) != selected && rowColour(1) != selected; })) << "Ctrl+A and Delete left rows";

  const QString text = log();
  EXPECT_FALSE(text.contains(QStringLiteral("Error in RedrawListbox"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Error in updateItemPositions"))) << text.toStdString();
}

}  // namespace
}  // namespace turnova
