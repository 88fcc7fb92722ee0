// The dialog controls offscreen through synthetic Qt events: the button's looks, clicks and
// access key, the tab strip's choices, the option button's and check box's clicks, pictures
// and tooltips, and the knob's drag and pie.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/control_engine.h"
#include "controls/simple_controls.h"
#include "platform/window/gui_thread.h"
#include "tests/support/golden_image.h"
#include "skin/picture.h"
#include "tests/support/build_paths.h"

namespace turnova::controls {
namespace {

namespace gdi = tnv::gdi;

// Initialised before the tests run, because Fontconfig must find the variable when fonts are first
// loaded. setenv returns 0 on success, and SetUp() stops a test if that failed.
const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;
const QString kGoldenFolder = QStringLiteral("sampler/mixer3/controls/golden");

constexpr std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

// Qt reports the button that caused an event apart from the buttons held. A move therefore has no
// causing button but keeps one held, which makes it a drag, and a release holds none. sendEvent()
// delivers at once, so the control's state can be checked on the next line.
void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
// Sends the enter event directly, so hover does not depend on where the real pointer is.
void enter(QWidget& w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(&w, &e);
}
void clickAt(QWidget& w, QPointF at) {
  send(w, QEvent::MouseButtonPress, at);
  send(w, QEvent::MouseButtonRelease, at);
}
// Reads the control's own drawing surface, so the widget never has to be shown on a screen.
std::uint32_t pixel(const OwnerDrawnControl& c, int x, int y) { return gdi::GetPixel(c.hdc(), x, y); }
QImage image(const OwnerDrawnControl& c) { return testing::imageOfDc(c.hdc(), c.width(), c.height()); }
// Green must lead both other channels by more than 60. The check's (60, 180, 50) passes with leads
// of 120 and 130; white and greys have no lead and fail.
bool greenish(std::uint32_t c) {
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return g > r + 60 && g > b + 60;
}

// Members are built in declaration order, so app must stay ahead of host: a QWidget cannot be
// created before the application object. The controls in the tests are locals with host as parent;
// they are destroyed before the fixture, so host never tries to delete them.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFontsPinned);
    // A fixed font, pixel size and window colour keep text widths and golden images independent of
    // the desktop's settings.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    host.setFont(f);
    QPalette p = host.palette();
    p.setColor(QPalette::Window, QColor(212, 208, 200));
    host.setPalette(p);
  }
  const bool app = (tnv::platform::ensureGuiApplication(), true);  // before the first widget
  QWidget host;
};

// A plain value passes through unchanged, and the system bit with a known index gives that system
// colour. An unknown index such as 200, or a top byte that is not the system bit, gives -1.
TEST(TranslateColor, RgbValuesSystemIndexesAndInvalidValues) {
  EXPECT_EQ(translateColor(0x123456), 0x123456);
  EXPECT_EQ(translateColor(kSystemColourBit | kColor3DDarkShadow), static_cast<std::int32_t>(rgb(64, 64, 64)));
  EXPECT_EQ(translateColor(kSystemColourBit | kColorGrayText), static_cast<std::int32_t>(rgb(128, 128, 128)));
  EXPECT_EQ(translateColor(kSystemColourBit | 200), -1);
  EXPECT_EQ(translateColor(0x01000000), -1);
}

TEST_F(ControlsTest, ButtonLooksInEachState) {
  Button b(&host);
  b.resizeTo(120, 28);
  b.setButtonBackColor(rgb(90, 140, 220));
  b.setCaption("&Play");
  const std::vector<QRect> text{QRect(3, 3, 112, 22)};
  testing::expectMatchesGolden(image(b), "button_normal", text, kGoldenFolder);
  enter(b);
  EXPECT_TRUE(b.hovered());
  testing::expectMatchesGolden(image(b), "button_hover", text, kGoldenFolder);
  send(b, QEvent::MouseButtonPress, {10, 10});
  testing::expectMatchesGolden(image(b), "button_pressed", text, kGoldenFolder);
  // Ends the press first, so that the disabled picture is not taken from a button still held down.
  send(b, QEvent::MouseButtonRelease, {10, 10});
  b.setEnabled(false);
  testing::expectMatchesGolden(image(b), "button_disabled", text, kGoldenFolder);
  // The face darkens towards the top: the bottom line is the face colour.
  EXPECT_EQ(pixel(b, 60, 23), rgb(90, 140, 220));
  EXPECT_NE(pixel(b, 60, 2), rgb(90, 140, 220));
}

TEST_F(ControlsTest, ButtonClicksOnlyOnAReleaseStrictlyInside) {
  Button b(&host);
  b.resizeTo(100, 24);
  int clicks = 0, ups = 0;
  b.Click = [&] { ++clicks; };
  b.MouseUp = [&](int, int, int, int) { ++ups; };
  // The button is 100 x 24, so these releases are well outside, exactly on the right edge, exactly
  // on the bottom edge and exactly on the top edge. Each must end the press and raise MouseUp
  // without a Click.
  for (const QPointF release : {QPointF(150, 10), QPointF(100, 10), QPointF(50, 24), QPointF(50, 0)}) {
    send(b, QEvent::MouseButtonPress, {10, 10});
    send(b, QEvent::MouseMove, release);
    send(b, QEvent::MouseButtonRelease, release);
    EXPECT_FALSE(b.isPressed());
  }
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ups, 4);
  EXPECT_FALSE(b.hovered());
  // The last pixel inside on both axes, the counterpart of the edge points above.
  clickAt(b, {99, 23});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(b.hovered());
  send(b, QEvent::MouseButtonRelease, {10, 10});  // a release without a press
  EXPECT_EQ(clicks, 1);
}

// Drags over the button reach the host with their data, point and state (0 in, 2 over, 1 out);
// the effect the host leaves decides whether the drag is taken, and a drop raises OLEDragDrop
// with the data. Without OLEDragDrop nothing is taken.
TEST_F(ControlsTest, ButtonRaisesDragOverAndDropAndTakesWhatTheHostAllows) {
  Button b(&host);
  b.resizeTo(100, 24);
  QMimeData data;
  data.setText(QStringLiteral("carried"));
  std::vector<std::string> seen;
  // Captured by reference, so changing it between events changes the host's answer to the next
  // one.
  int allow = 1;
  b.OLEDragOver = [&](const QMimeData& d, int& effect, int& button, int& shift, float& x, float& y, int& state) {
    // Logged before effect is overwritten, so each entry shows what the button offered, not what
    // the host answered.
    seen.push_back("over " + std::to_string(state) + " " + d.text().toStdString() + " " + std::to_string(effect) + " " +
                   std::to_string(button) + " " + std::to_string(shift) + " " + std::to_string(int(x)) + "," +
                   std::to_string(int(y)));
    effect = allow;
  };
  const auto enterAt = [&](QPoint at) {
    QDragEnterEvent e(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&b, &e);
    return e.isAccepted();
  };
  // OLEDragOver allows the drag here, yet it is refused because OLEDragDrop is still unset.
  // Entries logged by this attempt are cleared so that the count of five below starts from
  // nothing.
  EXPECT_FALSE(enterAt({10, 5})) << "taken with no host for the drop";
  seen.clear();
  b.OLEDragDrop = [&](const QMimeData& d, int& effect, int& button, int&, float& x, float& y) {
    seen.push_back("drop " + d.text().toStdString() + " " + std::to_string(effect) + " " + std::to_string(button) + " " +
                   std::to_string(int(x)) + "," + std::to_string(int(y)));
    effect = 2;
  };
  EXPECT_TRUE(enterAt({10, 5}));
  // Sent without the Control key, so the logged shift mask falls from 2 to 0.
  QDragMoveEvent move(QPoint(30, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  allow = 0;  // the host refuses from here on
  QApplication::sendEvent(&b, &move);
  EXPECT_FALSE(move.isAccepted());
  QDragLeaveEvent leave;
  QApplication::sendEvent(&b, &leave);
  allow = 1;
  EXPECT_TRUE(enterAt({40, 7}));
  QDropEvent drop(QPointF(40, 7), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&b, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The host left 2 in effect, and the drop must report that back to the drag's source as a move.
  EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
  // Enter, move, leave, enter and drop make five entries. This has to be an ASSERT, because the
  // lines below index into the vector.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "over 0 carried 1 1 2 10,5");
  EXPECT_EQ(seen[1], "over 2 carried 1 1 0 30,6");
  // The first 19 characters end after the button field, so the shift mask and point sent with a
  // leave are left open. Effect and button are both 0.
  EXPECT_EQ(seen[2].substr(0, 19), "over 1 carried 0 0 ");
  EXPECT_EQ(seen[3], "over 0 carried 1 1 2 40,7");
  EXPECT_EQ(seen[4], "drop carried 1 1 40,7");
}

TEST_F(ControlsTest, ButtonCaptionAccessKeyUnderlineAlignmentAndEllipsis) {
  Button b(&host);
  b.resizeTo(160, 28);
  b.setForeColor(0);
  b.setCaption("A&&B xy");
  const QImage plain = image(b);
  // A doubled ampersand draws one, and a single one marks the next letter. Both captions therefore
  // draw the same glyphs, and only the mark can differ.
  b.setCaption("A&&B &xy");
  EXPECT_EQ(b.accessKey(), u'x');
  const QImage marked = image(b);
  // The only pixels that differ are the underline under the x, on one row.
  QRect diff;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      if (plain.pixel(x, y) != marked.pixel(x, y)) diff |= QRect(x, y, 1, 1);
  // diff grows by one-pixel rectangles into the bounding box of all differences. If it stayed
  // empty, no underline was drawn and the measurements below would mean nothing.
  ASSERT_FALSE(diff.isEmpty());
  EXPECT_EQ(diff.height(), 1);
  const QFontMetrics fm(host.font());
  // The text starts 4 pixels in, so the underline should begin there plus the width of the drawn
  // text before the x, which holds one ampersand.
  EXPECT_NEAR(diff.left(), 4 + fm.horizontalAdvance("A&B "), 2);
  EXPECT_LE(diff.width(), fm.horizontalAdvance("x") + 1);

  int clicks = 0;
  b.Click = [&] { ++clicks; };
  // The access key is a QShortcut child of the button. Emitting its signal directly spares the
  // test a focused window, which a real key press would need.
  auto* shortcut = b.findChild<QShortcut*>();
  ASSERT_NE(shortcut, nullptr);
  EXPECT_EQ(shortcut->key(), QKeySequence(Qt::ALT | Qt::Key_X));
  emit shortcut->activated();
  EXPECT_EQ(clicks, 1);

  // Centred: as much room left of the caption as right of it.
  b.setCaption("Mid");
  b.setAlignment(2);
  const QImage centred = image(b);
  // The same button without a caption serves as the background: pixels that differ from it belong
  // to the text.
  b.setCaption("");
  const QImage empty = image(b);
  // Starting at the opposite ends lets the first differing pixel replace both bounds.
  int left = centred.width(), right = 0;
  for (int y = 0; y < centred.height(); ++y)
    for (int x = 0; x < centred.width(); ++x)
      if (centred.pixel(x, y) != empty.pixel(x, y)) left = std::min(left, x), right = std::max(right, x);
  // The text area runs from 4 to 160 - 7 = 153. Text covering 68 to 89 would leave 64 on either
  // side.
  EXPECT_NEAR(left - 4, (160 - 7) - right, 3);

  // Too wide: cut after the last whole word that fits with the dots.
  b.setAlignment(0);
  // The 11 extra pixels are the margins, 4 on the left and 7 on the right. Three words would fit
  // exactly, but not with the dots, so the cut must fall back to two words.
  b.resizeTo(fm.horizontalAdvance("Load Sample Set") + 11, 28);
  b.setCaption("Load Sample Set On Startup");
  const QImage cut = image(b);
  const auto drawn = [&](const char* caption) {
    b.setCaption(caption);
    return image(b);
  };
  // This caption fits whole, so equal images mean that the cut text was drawn exactly like it. The
  // picture in cut was taken before drawn() changes the caption.
  EXPECT_TRUE(cut == drawn("Load Sample..."));
  EXPECT_FALSE(cut == drawn("Load..."));
  EXPECT_FALSE(cut == drawn("Load Sample"));  // the dots are drawn
}

// Four solid 10 x 10 pictures side by side: normal, pressed, hover, active.
struct Pictures {
  Pictures() {
    pic.createPicture(40, 10);
    // In the order of the arguments to setPictures(), so the colour of a single pixel tells which
    // picture was drawn.
    const std::uint32_t colours[4] = {rgb(200, 0, 0), rgb(0, 200, 0), rgb(0, 0, 200), rgb(200, 200, 0)};
    for (int i = 0; i < 4; ++i)
      dc::vLine(static_cast<gdi::HDC>(pic.hdc), i * 10, 0, i * 10 + 10, 10, colours[i], false, 1, -1, 0);
  }
  // Refers to the strip by its handle and an offset: at(2) starts at x = 20. The references are
  // used whenever the control redraws, so the tests declare Pictures before the control, which
  // makes it outlive the control.
  CImageReference at(int i) const { return {pic.hdc, 40, 10, i * 10, 0, 10, 10}; }
  CPicture pic;
};

TEST_F(ControlsTest, ButtonPicturesFollowHoverPressAndActive) {
  Pictures p;
  Button b(&host);
  b.resizeTo(10, 10);
  b.setPictures(p.at(0), p.at(1), p.at(2), p.at(3));
  EXPECT_EQ(pixel(b, 5, 5), rgb(200, 0, 0));
  enter(b);
  EXPECT_EQ(pixel(b, 5, 5), rgb(0, 0, 200));
  send(b, QEvent::MouseButtonPress, {5, 5});
  EXPECT_EQ(pixel(b, 5, 5), rgb(0, 200, 0));
  send(b, QEvent::MouseButtonRelease, {5, 5});
  // The pointer is still over the button after the release, so the active picture must also win
  // over the hover one.
  b.setActive(true);
  EXPECT_EQ(pixel(b, 5, 5), rgb(200, 200, 0));
  testing::expectMatchesGolden(image(b), "button_picture", {}, kGoldenFolder);
  b.clearPictures();
  // None of the four colours may remain, which shows that the button has gone back to its drawn
  // face.
  for (std::uint32_t c : {rgb(200, 0, 0), rgb(0, 200, 0), rgb(0, 0, 200), rgb(200, 200, 0)}) EXPECT_NE(pixel(b, 5, 5), c);
}

TEST_F(ControlsTest, TabStripChoicesByMouseAndKeys) {
  SimpleTabStrip strip(&host);
  strip.resizeTo(300, 30);
  for (const char* c : {"One", "Two", "Three"}) strip.addTab(c);
  strip.selectedTab = 1;
  strip.drawTabs();
  std::vector<std::pair<QString, int>> raised;
  // Checks the order from within the callback: the selection must be changed and the strip redrawn
  // before the host is told.
  strip.itemClick = [&](const QString& caption, int nr) {
    raised.emplace_back(caption, nr);
    EXPECT_EQ(strip.selectedTab, nr);
    const auto [left, right] = strip.tabSpan(nr);
    EXPECT_EQ(pixel(strip, left + 1, 15), rgb(240, 240, 240));  // already drawn sunken
  };
  const auto [l1, r1] = strip.tabSpan(1);
  const auto [l2, r2] = strip.tabSpan(2);
  // Neighbouring tabs lie 11 pixels apart, so r1 + 5 below falls in the gap.
  EXPECT_EQ(l2, r1 + 11);
  strip.handleMouseDown((l1 + r1) / 2, 15);  // the selected tab
  strip.handleMouseDown(r1 + 5, 15);         // the separator's gap
  strip.handleMouseDown(l2, 15);             // exactly on the edges
  strip.handleMouseDown(r2, 15);
  // None of the four presses may choose a tab: the selected tab raises nothing again, and a tab's
  // left and right edges do not belong to it.
  EXPECT_TRUE(raised.empty());
  EXPECT_EQ(strip.selectedTab, 1);
  strip.handleMouseDown((l2 + r2) / 2, 15);
  strip.handleKeyUp(39);
  strip.handleKeyUp(39);  // Right on the last tab
  strip.handleKeyUp(37);
  // The press chooses Two, the first Right goes on to Three, the second finds no further tab, and
  // Left returns to Two. That makes three entries, not four.
  EXPECT_EQ(raised, (std::vector<std::pair<QString, int>>{{"Two", 2}, {"Three", 3}, {"Two", 2}}));
  strip.selectedTab = 1;
  strip.handleKeyUp(37);  // Left on the first: none chosen, nothing raised
  EXPECT_EQ(strip.selectedTab, 0);
  EXPECT_EQ(raised.size(), 3u);

  // Through Qt's events: a Right whose press went to another window (a menu it closed) switches
  // nothing; the strip's own press and release do.
  const auto key = [&](QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&strip, &e);
  };
  strip.selectedTab = 1;
  key(QEvent::KeyRelease);
  EXPECT_EQ(strip.selectedTab, 1);
  EXPECT_EQ(raised.size(), 3u);
  key(QEvent::KeyPress);
  key(QEvent::KeyRelease);
  EXPECT_EQ(strip.selectedTab, 2);
  EXPECT_EQ(raised.size(), 4u);

  // Clearing the tabs must not touch the selection, even though 3 is beyond the single new tab.
  // Captions are counted from 1, and a number outside the row gives an empty text.
  strip.selectedTab = 3;
  strip.clearTabs();
  strip.addTab("New");
  EXPECT_EQ(strip.selectedTab, 3);
  EXPECT_EQ(strip.getCaption(0), "");
  EXPECT_EQ(strip.getCaption(1), "New");
  EXPECT_EQ(strip.getCaption(2), "");
}

// A row of tabs wider than the strip is drawn smaller, so the last tab is still there to click;
// a row that fits keeps the font's own size.
TEST_F(ControlsTest, TabStripKeepsEveryTabWithinItsWidth) {
  const char* const captions[] = {"In/Out", "Sound", "Visuals", "Playlist", "General", "Zorb", "Keyboard", "Vinyl Control", "Debug"};
  const auto spans = [](const SimpleTabStrip& s) {
    std::vector<std::pair<int, int>> out;
    for (int i = 1; i <= s.tabCount(); ++i) out.push_back(s.tabSpan(i));
    return out;
  };
  SimpleTabStrip wide(&host);
  wide.resizeTo(2000, 25);
  for (const char* c : captions) wide.addTab(c);
  wide.drawTabs();
  // Measured on a strip far wider than the row, so nothing is shrunk. The 7 pixels are the margin
  // after the last tab.
  const int natural = wide.tabSpan(9).second + 7;
  // The first width fits exactly and must keep the font's size; the second is a quarter short and
  // forces smaller tabs. If the row needed 800, they would be 800 and 600.
  for (const int width : {natural, natural * 3 / 4}) {
    SimpleTabStrip strip(&host);
    strip.resizeTo(width, 25);
    for (const char* c : captions) strip.addTab(c);
    strip.drawTabs();
    if (width == natural) {
      EXPECT_EQ(spans(strip), spans(wide)) << "a row that fits was drawn smaller";
      continue;
    }
    EXPECT_LE(strip.tabSpan(9).second + 7, width) << "the last tab runs past the edge";
    int chosen = 0;
    strip.itemClick = [&](const QString&, int nr) { chosen = nr; };
    const auto [left, right] = strip.tabSpan(9);
    // The shrunk tab must still be wide enough to hit, which the press at its middle then
    // confirms.
    EXPECT_GT(right - left, 10);
    strip.handleMouseDown((left + right) / 2, 12);
    EXPECT_EQ(chosen, 9);
  }
}

TEST_F(ControlsTest, OptionButtonAndCheckBoxClicks) {
  SimpleOptionButton option(&host);
  option.resizeTo(120, 20);
  // Selected beforehand, to show that a click on a chosen option keeps it selected instead of
  // turning it over, and still raises Click.
  option.setSelected(true);
  int optionClicks = 0;
  option.Click = [&] { ++optionClicks; };
  clickAt(option, {5, 10});
  EXPECT_TRUE(option.selected());
  EXPECT_EQ(optionClicks, 1);

  SimpleCheckBox box(&host);
  box.resizeTo(120, 20);
  int clicks = 0, downs = 0;
  box.Click = [&] { ++clicks; };
  box.MouseDown = [&](short&) { ++downs; };
  clickAt(box, {5, 10});
  EXPECT_TRUE(box.selected());
  clickAt(box, {5, 10});
  EXPECT_FALSE(box.selected());
  EXPECT_EQ(clicks, 2);
  // A press dragged out and released there must leave the selection and the click count alone, and
  // the move already ends the hover.
  send(box, QEvent::MouseButtonPress, {5, 10});
  send(box, QEvent::MouseMove, {200, 10});
  EXPECT_FALSE(box.hovered());
  send(box, QEvent::MouseButtonRelease, {200, 10});
  EXPECT_FALSE(box.selected());
  EXPECT_EQ(clicks, 2);
  // MouseDown counts presses, not clicks: two from the full clicks and one from the press that was
  // dragged out.
  EXPECT_EQ(downs, 3);
  box.setSelected(true);
  // At a height of 20 the check spans x 5 to 11 and y 7 to 14, so this point lies well inside it.
  EXPECT_TRUE(greenish(pixel(box, 8, 10)));  // the check
}

TEST_F(ControlsTest, CheckBoxSelectedPictureWinsOverHoverAndPress) {
  Pictures p;
  SimpleCheckBox box(&host);
  box.resizeTo(10, 10);
  box.setPictures(p.at(0), p.at(1), p.at(2), p.at(3));
  box.setSelected(true);
  enter(box);
  EXPECT_EQ(pixel(box, 5, 5), rgb(200, 200, 0));
  send(box, QEvent::MouseButtonPress, {5, 5});
  EXPECT_EQ(pixel(box, 5, 5), rgb(200, 200, 0));
  // The button was never released, so pressed and hover both still hold. Without the selection the
  // pressed picture is next in rank, which gives green rather than the hover blue.
  box.setSelected(false);
  EXPECT_EQ(pixel(box, 5, 5), rgb(0, 200, 0));
}

TEST_F(ControlsTest, TooltipsFollowTheToolTipText) {
  SimpleKnob knob(&host);
  SimpleCheckBox box(&host);
  // Going through the base class runs the same steps on two different controls, since the tooltip
  // belongs to what they share.
  for (OwnerDrawnControl* c : {static_cast<OwnerDrawnControl*>(&knob), static_cast<OwnerDrawnControl*>(&box)}) {
    c->setToolTipText("");
    enter(*c);
    EXPECT_EQ(c->toolTip(), "");
    EXPECT_EQ(c->toolTipBuilds(), 0);
    c->setToolTipText("Pitch 0.00");
    c->setToolTipText("Pitch 0.00");
    enter(*c);
    EXPECT_EQ(c->toolTip(), "Pitch 0.00");
    // Setting the same text twice and entering once builds one tooltip. An empty text builds none,
    // and clearing it later takes effect without another enter.
    EXPECT_EQ(c->toolTipBuilds(), 1);
    c->setToolTipText("");
    EXPECT_EQ(c->toolTip(), "");
  }
}

TEST_F(ControlsTest, KnobDragsVerticallyAndDrawsItsPie) {
  SimpleKnob knob(&host);
  knob.resizeTo(60, 24);
  int changes = 0, clicks = 0;
  std::vector<int> ups;
  knob.ValueChanged = [&] { ++changes; };
  knob.Click = [&] { ++clicks; };
  knob.MouseUp = [&](int button) { ups.push_back(button); };
  // Two probes on the pie: at 0.5 it must have reached the first point but not yet the second.
  const QPoint threeOClock(12, 12), sixOClock(8, 15);
  EXPECT_FALSE(greenish(pixel(knob, threeOClock.x(), threeOClock.y())));
  testing::expectMatchesGolden(image(knob), "knob_zero", {QRect(17, 0, 43, 24)}, kGoldenFolder);

  // The start lies below the 24-pixel control, which works because events are sent straight to it.
  // Four moves from 90 to 60 cover 40 pixels upwards and give 0.5.
  send(knob, QEvent::MouseButtonPress, {8, 100});
  for (int y = 90; y >= 60; y -= 10) send(knob, QEvent::MouseMove, {8, double(y)});
  EXPECT_DOUBLE_EQ(knob.value(), 0.5);
  EXPECT_TRUE(greenish(pixel(knob, threeOClock.x(), threeOClock.y())));
  EXPECT_FALSE(greenish(pixel(knob, sixOClock.x(), sixOClock.y())));
  send(knob, QEvent::MouseMove, {8, 30});
  send(knob, QEvent::MouseMove, {8, 0});
  EXPECT_DOUBLE_EQ(knob.value(), 1.0);
  // One for each move: four on the way to 0.5 and two more up to the limit.
  EXPECT_EQ(changes, 6);  // also when the limit kept it
  send(knob, QEvent::MouseButtonRelease, {8, 0});
  EXPECT_EQ(clicks, 0);  // released outside

  knob.setValue(1.5);
  EXPECT_EQ(knob.value(), 1.5);
  EXPECT_TRUE(greenish(pixel(knob, sixOClock.x(), sixOClock.y())));  // a full circle
  changes = 0;
  clickAt(knob, {8, 12});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(knob.value(), 1.5);
  send(knob, QEvent::MouseButtonPress, {8, 12});
  send(knob, QEvent::MouseMove, {8, 12});
  EXPECT_EQ(knob.value(), 1.0);  // the first move brings it back into range
  send(knob, QEvent::MouseButtonRelease, {8, 12});
  clickAt(knob, {8, 12});
  send(knob, QEvent::MouseButtonPress, {8, 12}, Qt::RightButton);
  send(knob, QEvent::MouseButtonRelease, {8, 12}, Qt::RightButton);
  // Three left releases landed inside: the two full clicks and the one after the single move. The
  // right button adds none.
  EXPECT_EQ(clicks, 3);
  // MouseUp follows each release, inside or out: the drag that ended outside, a click, the release
  // after the single move, another click, and last the right button with code 2.
  EXPECT_EQ(ups, (std::vector<int>{1, 1, 1, 1, 2}));
}

}  // namespace
}  // namespace turnova::controls
