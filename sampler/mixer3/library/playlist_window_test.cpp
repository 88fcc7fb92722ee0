// The playlist window offscreen: the built-in layout of each mode, the mode switch's width
// rules on an injected screen, AutoAdvance, the keys it keeps, closing, the frame's pieces, and
// the layout a fixture skin gives it, as tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "bindings/key_bindings.h"
#include "decks/deck_operations.h"
#include "decks/mixer_state.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "shell/folders.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "tests/support/golden_image.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_test_support.h"
#include "tags/id3v2_tag.h"

namespace turnova {
namespace {

QRect rect(const QWidget& w) { return w.geometry(); }

class PlaylistWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    f = frmPlaylist::form();
    ASSERT_NE(f, nullptr);
    saved = settings;
    frmPlaylist::injectedScreen = QSize(1920, 1080);
    // The design places, as the window starts.
    f->LB1().setGeometry(8, 24, 225, 273);
    f->LB2().setGeometry(240, 24, 145, 161);
    f->LB3().setGeometry(240, 192, 145, 97);
    f->btnAdd.setGeometry(8, 304, 49, 25);
    f->btnMode.setGeometry(328, 304, 73, 25);
  }
  void TearDown() override {
    settings = saved;
    frmPlaylist::injectedScreen = QSize();
    frmPlaylist::playListDivider = 0;
    appSkin = nullptr;
    f->hide();
  }
  // The window at a client size, laid out.
  void layOut(int w, int h) {
    f->resize(w, h);
    f->Form_Resize();
  }
  PlaylistForm* f = nullptr;
  Settings saved;
};

TEST_F(PlaylistWindowTest, BuiltInLayoutOfTheModes) {
  // Mode 2 with a quarter of the library for the folders in a window 424 pixels wide.
  settings.playlistWindowMode = 2;
  frmPlaylist::playListDivider = 0.25f;
  layOut(424, 400);
  EXPECT_EQ(rect(f->LB1()).width(), 200);
  EXPECT_EQ(rect(f->LB3()).left(), 8);
  EXPECT_EQ(rect(f->LB3()).width(), 100);
  EXPECT_EQ(rect(f->LB2()).left(), 116);
  EXPECT_EQ(rect(f->LB2()).width(), 300);
  EXPECT_EQ(rect(f->LB3()).top(), rect(f->LB1()).top());

  // Mode 0 in a window 40 pixels high keeps the list's height; the buttons still go under it.
  settings.playlistWindowMode = 0;
  const int height = rect(f->LB1()).height();
  layOut(600, 40);
  EXPECT_EQ(rect(f->LB1()).height(), height);
  EXPECT_EQ(rect(f->LB1()).width(), 584);
  const int row = rect(f->LB1()).bottom() + 1 + 5;
  for (const QWidget* b : std::initializer_list<const QWidget*>{&f->btnAdd, &f->btnSort, &f->btnMode, &f->Check2})
    EXPECT_EQ(b->y(), row);
  EXPECT_EQ(rect(f->btnMode).right() + 1, rect(f->LB1()).right() + 1);

  // The divider is kept within a tenth and nine tenths; 0 is the middle.
  const std::pair<float, float> dividers[] = {{0, 0.5f}, {0.05f, 0.1f}, {0.95f, 0.9f}, {0.1f, 0.1f}, {0.9f, 0.9f}};
  for (const auto& [given, kept] : dividers) {
    frmPlaylist::playListDivider = given;
    frmPlaylist::keepDividerSound();
    EXPECT_FLOAT_EQ(frmPlaylist::playListDivider, kept) << given;
  }
}

TEST_F(PlaylistWindowTest, ModeSwitchWidthsFollowTheScreen) {
  struct Case {
    int mode, width, expected;
  };
  // On a 1920-pixel screen: doubled below 1920 / 2.1, halved only above 1920 / 1.5.
  const Case cases[] = {{0, 600, 600}, {1, 600, 1200}, {0, 1200, 1200}, {1, 100, 200}, {0, 1300, 650}, {3, 1000, 1000}};
  for (const Case& c : cases) {
    f->resize(c.width, 400);
    settings.playlistWindowMode = c.mode;
    frmPlaylist::updateMode();
    EXPECT_EQ(f->width(), c.expected) << "mode " << c.mode << " from " << c.width;
  }
  // Mode 7 shows the playlist alone, as mode 0; mode 2 hides it.
  for (const int mode : {7, 2, 1}) {
    settings.playlistWindowMode = mode;
    frmPlaylist::updateMode();
    EXPECT_EQ(!f->LB1().isHidden(), mode != 2) << mode;
    EXPECT_EQ(f->LB2().isHidden(), mode == 7) << mode;
    EXPECT_EQ(f->LB3().isHidden(), mode == 7) << mode;
    EXPECT_EQ(frmPlaylist::folderListVisible(), mode != 7) << mode;
  }
}

TEST_F(PlaylistWindowTest, AutoAdvanceKeysAndClosing) {
  // Unticking centres the crossfader only where the outputs are split.
  for (const int outputMode : {0, 3}) {
    settings.outputMode = outputMode;
    SetCrossfader(0.2f, false);
    frmPlaylist::autoAdvanceClicked(true);
    EXPECT_TRUE(settings.automixActive);
    frmPlaylist::autoAdvanceClicked(false);
    EXPECT_FALSE(settings.automixActive);
    EXPECT_NEAR(crossfaderPos, outputMode == 3 ? 0.5 : 0.2, 1e-6) << outputMode;
  }
  settings.automixActive = true;
  frmPlaylist::updateButtonStatus();
  EXPECT_TRUE(f->Check2.selected());

  struct Key {
    int code, shift;
    bool global;
  };
  const Key keys[] = {{'A', 2, false}, {116, 0, false}, {36, 0, false}, {35, 0, false}, {'X', 0, false},
                      {'S', 2, true},  {112, 0, true},  {117, 0, true},  {36, 1, true},  {'A', 3, true},
                      {16, 0, true},   {37, 0, true},   {123, 0, true}};
  for (const Key& k : keys) EXPECT_EQ(frmPlaylist::isGlobalKey(k.code, k.shift), k.global) << k.code << "/" << k.shift;

  // Esc that released no binding takes the keyboard to the window.
  f->show();
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  elsewhere.setFocus();
  QApplication::processEvents();
  KeyDown(27, 0);
  KeyUp(27, 0);
  QApplication::processEvents();
  EXPECT_TRUE(f->hasFocus());
  elsewhere.hide();

  // The list with the focus is the active one; turning a record in the selection area moves it.
  for (int i = 0; i < 3; ++i)
    f->LB2().AddItem({QStringLiteral("/music/%1.wav").arg(i), QString(), QStringLiteral("T"), QStringLiteral("A")});
  f->LB2().show();
  f->LB2().setFocus();
  QApplication::processEvents();
  EXPECT_EQ(frmPlaylist::ActiveListBoxNb, 2);
  f->LB2().setSelectedItem(3);
  frmPlaylist::scrollActiveList(1);
  EXPECT_EQ(f->LB2().getSelectedItem(), 2);
  frmPlaylist::scrollActiveList(-1);
  EXPECT_EQ(f->LB2().getSelectedItem(), 3);
  f->LB2().ClearList();

  // Closing only hides the window; the rows stay.
  f->show();
  f->LB1().AddItem({QStringLiteral("/music/a.wav"), QString(), QStringLiteral("A"), QStringLiteral("B")});
  const int rows = f->LB1().NumberOfItems;
  EXPECT_FALSE(f->close());
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(frmPlaylist::Visible());
  EXPECT_EQ(f->LB1().NumberOfItems, rows);
  f->LB1().ClearList();
}

TEST_F(PlaylistWindowTest, MenuButtonsOpenTheirMenusAboveTheButton) {
  f->move(100, 50);
  neighbourCalls().clear();
  // Each button's menu opens above the button's top-left corner on the screen, in twips.
  const auto opened = [&](const QWidget& b, const QString& firstItem) {
    const ShownPopupMenu& m = lastShownPopupMenu();
    EXPECT_EQ(m.x, std::lround(tnv::platform::twipsPerPixelX() * (f->x() + b.x()))) << firstItem.toStdString();
    EXPECT_EQ(m.y, std::lround(tnv::platform::twipsPerPixelY() * (f->y() + b.y()))) << firstItem.toStdString();
    EXPECT_TRUE(m.toTop);
    ASSERT_FALSE(m.items.empty());
    EXPECT_EQ(m.items.front().caption, firstItem);
  };
  f->btnAdd.Click();
  opened(f->btnAdd, QStringLiteral("Add File"));
  f->btnMode.Click();
  opened(f->btnMode, QStringLiteral("Playlist Only"));
  f->btnPlaylist.Click();
  opened(f->btnPlaylist, QStringLiteral("Clear Playlist"));
  f->btnPlaylist.MouseDown(2, 0, 2, 2);
  opened(f->btnPlaylist, QStringLiteral("Copy files in playlist to..."));
  f->cmdFavDirs.Click();
  opened(f->cmdFavDirs, QStringLiteral("Select Favorite Directory 0..."));
  f->btnSort.Click();
  EXPECT_EQ(lastShownPopupMenu().items.front().category, QStringLiteral("PL_SORT"));
  const int shown = lastShownPopupMenu().timesShown;
  f->btnPlaylist.MouseDown(1, 0, 2, 2);  // the left button's menu comes with its click
  EXPECT_EQ(lastShownPopupMenu().timesShown, shown);
  playlistsDir = QStringLiteral("/p");
  f->cmdSwitchPlaylist.Click();
  // The Case button's record-case menu, for the active player, at the button.
  const ShownPopupMenu& cases = lastShownPopupMenu();
  EXPECT_EQ(cases.x, std::lround(tnv::platform::twipsPerPixelX() * (f->x() + f->cmdSwitchPlaylist.x())));
  EXPECT_EQ(cases.y, std::lround(tnv::platform::twipsPerPixelY() * (f->y() + f->cmdSwitchPlaylist.y())));
  EXPECT_EQ(cases.player, -1);
  ASSERT_FALSE(cases.items.empty());
  EXPECT_EQ(cases.items.back().caption, "Create New Smart Playlist...");
  playlistsDir.clear();
}

TEST_F(PlaylistWindowTest, FramePiecesComeFromThePlPictureScaledByTheZoom) {
  testing::SkinFixtureFolder folder;
  // Each piece of the frame picture in a colour of its own.
  QImage pl(120, 40, QImage::Format_RGB32);
  pl.fill(Qt::black);
  {
    QPainter p(&pl);
    p.fillRect(0, 0, 79, 17, QColor(255, 0, 0));    // top-left corner
    p.fillRect(81, 0, 33, 17, QColor(0, 255, 0));   // top edge
    p.fillRect(81, 17, 5, 20, QColor(0, 0, 255));   // sides
    p.fillRect(26, 17, 33, 4, QColor(255, 255, 0)); // bottom edge
    p.fillRect(0, 17, 20, 20, QColor(0, 255, 255)); // grip
  }
  ASSERT_TRUE(pl.save(folder.skins() + QStringLiteral("/pl.bmp")));
  auto skin = folder.load("s", "<skin><playlist></playlist></skin>");
  ASSERT_TRUE(playlistEdgePic);
  appSkin = skin.get();
  f->resize(400, 300);
  f->show();
  f->paintFrame();
  const QImage frame = testing::imageOfDc(f->hdc(), f->scaleWidth(), f->scaleHeight());
  ASSERT_EQ(frame.size(), QSize(400, 300));
  EXPECT_EQ(frame.pixel(385, 285), qRgb(0, 255, 255)) << "grip";
  EXPECT_EQ(frame.pixel(397, 200), qRgb(0, 0, 255)) << "right side";
  EXPECT_EQ(frame.pixel(397, 10), qRgb(0, 255, 0)) << "top edge above the right side";
  EXPECT_EQ(frame.pixel(100, 297), qRgb(255, 255, 0)) << "bottom edge";
  EXPECT_EQ(frame.pixel(100, 295), qRgb(0, 0, 64)) << "the skin's window colour above the bottom edge";
  EXPECT_EQ(frame.pixel(2, 200), qRgb(0, 0, 255)) << "left side";
  EXPECT_EQ(frame.pixel(10, 10), qRgb(255, 0, 0)) << "top-left corner";
  EXPECT_EQ(frame.pixel(200, 10), qRgb(0, 255, 0)) << "top edge";
}

// A fixture skin's playlist objects, placed in a window 400 x 300.
TEST_F(PlaylistWindowTest, LayoutFromAFixtureSkin) {
  testing::SkinFixtureFolder folder;
  const auto object = [](const char* type, const char* value, const char* position, const char* more = "") {
    return QStringLiteral("<object><name>%1</name><type>%2</type><value>%1</value><position>%3</position>%4</object>")
        .arg(QString::fromLatin1(value), QString::fromLatin1(type), QString::fromLatin1(position), QString::fromLatin1(more));
  };
  const QString section =
      object("playlist", "playlist", "<xprcnt>50</xprcnt><widthprcnt>25</widthprcnt><y>10</y><height>20</height>") +
      object("playlist", "files", "<x>100</x><x2>300</x2><y>30</y><y2>90</y2>") +
      object("playlist", "folders", "<x>10</x><width>80</width><y>100</y><height>10</height><linkleft>rightside</linkleft>") +
      object("playlist", "autoadvance", "<x>0</x><width>50</width><y>24</y><height>40</height><linkbottom>side</linkbottom>",
             "<color><r>0</r><g>255</g><b>0</b></color>") +
      object("playlist", "sortmenu", "<x>50</x><x2>50</x2><y>-30</y><height>10</height><linktop>side</linktop>") +
      object("playlist", "modemenu", "<xprcnt>90</xprcnt><width>30</width><y>0</y><height>10</height><linkleft>files</linkleft>") +
      QStringLiteral("<tabs><tab><name>one</name><default>yes</default>") +
      object("button", "play", "<x>1</x><y>1</y><width>10</width><height>10</height>") +
      QStringLiteral("</tab><tab><name>two</name>") + object("button", "cue", "<x>1</x><y>1</y><width>10</width><height>10</height>") +
      QStringLiteral("</tab></tabs>");
  auto skin = folder.load("s", "<skin><playlist>" + section + "</playlist></skin>");
  appSkin = skin.get();
  f->resize(400, 300);
  frmPlaylist::hideUnusedControls();
  ASSERT_TRUE(frmPlaylist::moveControls());

  struct Placed {
    const QWidget* control;
    QRect expected;
  };
  const Placed placed[] = {
      {&f->LB1(), QRect(200, 10, 100, 20)},  // percentages of the window
      {&f->LB2(), QRect(100, 30, 200, 60)},  // right and bottom given instead of the size
      {&f->LB3(), QRect(310, 100, 80, 10)},  // right-aligned, left the margin
      {&f->Check2, QRect(0, 24, 50, 236)},   // reaching 40 pixels above the bottom
      {&f->btnSort, QRect(50, 0, 5, 10)},    // no width becomes 5, a top above the window 0
      {&f->btnMode, QRect(305, 0, 30, 10)},  // 90 % linked left: 5 pixels right of files
  };
  for (const Placed& p : placed) EXPECT_EQ(rect(*p.control), p.expected) << p.control->metaObject()->className() << " "
                                                                          << p.expected.x() << "," << p.expected.y();
  EXPECT_EQ(skin->playlist.getTabGroup(0)->getTab(1)->getObj(6)->position->left, 5);

  // Shown: what the skin names; "folders" alone shows LB3; AutoAdvance takes its colour.
  EXPECT_FALSE(f->LB3().isHidden());
  EXPECT_FALSE(f->Check2.isHidden());
  EXPECT_EQ(f->Check2.ForeColor(), 0x00FF00u);
  EXPECT_TRUE(f->btnAdd.isHidden());
  EXPECT_TRUE(f->cmdDrives.isHidden());

  // The skin buttons: the one on the current tab shows; choosing the other tab swaps them.
  ASSERT_EQ(f->btnButton.UBound(), 2);
  EXPECT_FALSE(f->btnButton(1).isHidden());
  EXPECT_TRUE(f->btnButton(2).isHidden());
  skin->playlist.getTabGroup(1)->setCurTab(0, 2);
  frmPlaylist::hideUnusedControls();
  EXPECT_TRUE(f->btnButton(1).isHidden());
  EXPECT_FALSE(f->btnButton(2).isHidden());

  // A press on a skin button reaches the skin's actions with its object.
  QStringList actions;
  setSkinObjectActionHandler([&](CSkinObject& obj, int, int, int buttons, int, bool released, CSkinWindow&, int) {
    actions << QStringLiteral("%1 %2 %3").arg(obj.name).arg(buttons).arg(released ? "up" : "down");
  });
  f->btnButton(2).MouseDown(1, 0, 3, 3);
  f->btnButton(2).MouseUp(1, 0, 3, 3);
  setSkinObjectActionHandler({});
  EXPECT_EQ(actions, (QStringList{QStringLiteral("cue 1 down"), QStringLiteral("cue 1 up")}));

  // A skin without "autoadvance" or folder objects hides Check2 and LB3.
  auto bare = folder.load("t", "<skin><playlist>" + object("playlist", "playlist", "<x>8</x><y>8</y><width>50</width><height>50</height>") +
                                   "</playlist></skin>");
  appSkin = bare.get();
  frmPlaylist::hideUnusedControls();
  EXPECT_TRUE(f->Check2.isHidden());
  EXPECT_TRUE(f->LB3().isHidden());
  EXPECT_FALSE(f->LB1().isHidden());
}

TEST_F(PlaylistWindowTest, TheMouseOnTheFrameMovesResizesAndSnaps) {
  f->setGeometry(100, 100, 400, 300);
  struct Press {
    int x, y;
    bool locked;
    PlaylistForm::Drag drag;
  };
  const Press presses[] = {{390, 290, false, PlaylistForm::Drag::Resize},
                           {390, 10, false, PlaylistForm::Drag::Move},
                           {200, 100, false, PlaylistForm::Drag::None},
                           {390, 290, true, PlaylistForm::Drag::None},
                           {390, 10, true, PlaylistForm::Drag::None}};
  for (const Press& p : presses) {
    settings.lockWindows = p.locked;
    f->Form_MouseDown(1, 0, p.x, p.y);
    EXPECT_EQ(f->dragKind, p.drag) << p.x << "," << p.y << (p.locked ? " locked" : "");
    EXPECT_EQ(f->frameDragging, p.drag != PlaylistForm::Drag::None);
    f->Form_MouseMove(0, 0, p.x, p.y);
    EXPECT_EQ(f->cursor().shape(), p.x == 390 && p.y == 290 ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    f->Form_MouseUp(1, 0, p.x, p.y);
    EXPECT_FALSE(f->frameDragging);
  }
  settings.lockWindows = false;

  // A resize follows the pointer, but never to 50 pixels or less, nor to the screen's size.
  const auto resizeBy = [&](QPoint by) {
    const QPoint grip(f->width() - 10, f->height() - 10);
    f->Form_MouseDown(1, 0, grip.x(), grip.y());
    f->dragTo(f->dragCursor + by);
    f->Form_MouseUp(1, 0, grip.x(), grip.y());
    return f->size();
  };
  EXPECT_EQ(resizeBy({30, 20}), QSize(430, 320));
  EXPECT_EQ(resizeBy({-380, 0}), QSize(430, 320));
  EXPECT_EQ(resizeBy({-379, -269}), QSize(51, 51));
  EXPECT_EQ(resizeBy({1869, 0}), QSize(51, 51));  // 1920, the screen's width
  EXPECT_EQ(resizeBy({1868, 1028}), QSize(1919, 1079));
  f->resize(400, 300);

  // A window dropped a little below another it overlaps snaps to it and lines up its left.
  QWidget other(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  other.setGeometry(0, 0, 400, 200);
  other.show();
  f->show();
  struct Drop {
    QPoint at, expected;
  };
  const Drop drops[] = {{{3, 204}, {0, 200}}, {{30, 204}, {30, 200}}, {{3, 206}, {3, 206}}, {{500, 204}, {500, 204}}};
  for (const Drop& d : drops) {
    f->move(d.at);
    f->Form_MouseDown(1, 0, 200, 10);
    f->dragTo(f->dragCursor);
    f->Form_MouseUp(1, 0, 200, 10);
    EXPECT_EQ(f->pos(), d.expected) << d.at.x() << "," << d.at.y();
  }
}

TEST_F(PlaylistWindowTest, ADividerFollowsTheMouseWithinTheWindow) {
  testing::SkinFixtureFolder folder;
  auto skin = folder.load("s", "<skin><playlist><object><name>d</name><type>playlist</type><value>moveable</value>"
                               "<valuespecifier>vertical</valuespecifier><position><xprcnt>50</xprcnt><y>20</y>"
                               "<width>6</width><height>200</height></position></object></playlist></skin>");
  appSkin = skin.get();
  f->resize(400, 300);
  const CExtendedRect& r = *skin->playlist.getTabGroup(0)->getTab(1)->getObj(1)->position;
  f->Form_MouseMove(0, 0, 203, 100);
  EXPECT_EQ(f->cursor().shape(), Qt::SizeVerCursor);  // the divider is taller than wide
  f->Form_MouseDown(1, 0, 203, 100);
  f->Form_MouseMove(1, 0, 243, 100);
  EXPECT_FLOAT_EQ(r.leftSng, -60);
  EXPECT_EQ(r.left, -60);
  EXPECT_EQ(f->Label1.x(), 240);
  f->Form_MouseMove(1, 0, 1000, 100);
  EXPECT_FLOAT_EQ(r.leftSng, -99);
  f->Form_MouseMove(1, 0, -1000, 100);
  EXPECT_FLOAT_EQ(r.leftSng, -1);
  f->Form_MouseUp(1, 0, -1000, 100);
  f->Form_MouseMove(1, 0, 300, 100);
  EXPECT_FLOAT_EQ(r.leftSng, -1) << "moved after the release";
}

// A loaded track's rows are shown bold in the lists the window's mode shows, the window itself
// shown or not; a list without the track keeps its bold row, and a name differing only in case
// is another file.
TEST_F(PlaylistWindowTest, TheLoadedTracksRowIsBoldInTheShownLists) {
  CustomListBox &playlist = frmPlaylist::LB1(), &files = frmPlaylist::LB2();
  playlist.ClearList();
  files.ClearList();
  const auto add = [](int list, const QString& file) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = file;
    AddMp3ByTag(tag, list, true, false, -1);
  };
  for (const char* file : {"/m/x.mp3", "/m/y.mp3", "/m/y.mp3"}) add(1, QString::fromLatin1(file));
  add(2, "/m/z.mp3");
  add(2, "/m/y.mp3");
  playlist.show();
  files.show();
  playlist.SetBold(0);
  files.SetBold(0);

  frmPlaylist::showLoadedRow("/m/y.mp3");
  EXPECT_EQ(playlist.BoldItem, 2);
  EXPECT_EQ(files.BoldItem, 2);

  frmPlaylist::showLoadedRow("/m/Y.mp3");
  frmPlaylist::showLoadedRow("/m/z.mp3");
  EXPECT_EQ(playlist.BoldItem, 2);
  EXPECT_EQ(files.BoldItem, 1);

  files.hide();
  frmPlaylist::showLoadedRow("/m/x.mp3");
  EXPECT_EQ(playlist.BoldItem, 1);
  frmPlaylist::showLoadedRow("/m/y.mp3");
  EXPECT_EQ(files.BoldItem, 1);
  playlist.ClearList();
  files.ClearList();
}

TEST_F(PlaylistWindowTest, HitTestReadsPercentagesOfTheWindow) {
  f->resize(400, 300);
  CExtendedRect r;
  r.left = -50;  // 200
  r.top = 10;
  r.Width = -10;  // to 240
  r.Height = 20;
  struct Point {
    int x, y;
    bool inside;
  };
  const Point points[] = {{201, 11, true}, {200, 11, false}, {239, 29, true}, {240, 20, false}, {220, 30, false}};
  for (const Point& p : points) EXPECT_EQ(frmPlaylist::InSquare2(p.x, p.y, r), p.inside) << p.x << "," << p.y;
}

}  // namespace
}  // namespace turnova
