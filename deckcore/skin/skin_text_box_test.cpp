// The text box: editing keys over UTF-8 bytes, the mouse, the clipboard, the Tab walk, the
// masked card number and the caret's blink, on the injected clock.
#include <gtest/gtest.h>

#include "deckcore/draw.h"
#include "skin/skin.h"
#include "skin/skin_keys.h"
#include "skin/skin_text_box.h"
#include "skin/skin_text_storage.h"
#include "skin/skin_widget_test_support.h"
#include "skin/skin_window.h"
#include "utils/graphics/clipboard.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using testing::WidgetSurface;

// The order matters to the Tab test: the button b lies between a and the playlist c, and d comes
// last, so Tab from d has nowhere to go. No colours are given, which leaves the first draw to
// choose them.
constexpr const char* kFields =
    "<object><name>a</name><type>textbox</type><position><x>10</x><y>10</y><width>70</width><height>20</height></position></object>"
    "<object><name>b</name><type>button</type><position><x>10</x><y>40</y><width>20</width><height>20</height></position></object>"
    "<object><name>c</name><type>playlist</type><position><x>10</x><y>70</y><width>70</width><height>50</height></position></object>"
    "<object><name>d</name><type>textbox</type><valuespecifier>CreditCardNumber</valuespecifier><position><x>10</x><y>130</y><width>140</width>"
    "<height>20</height></position></object>";

// Puts the first stored byte highest, so the bytes 12 34 56 in hex read as 0x123456 and compare
// directly with the colour constants below.
unsigned pixel(const Picture& p, int x, int y) {
  const std::uint8_t* b = p.pixelAt(x, y);
  return static_cast<unsigned>(b[2]) | static_cast<unsigned>(b[1]) << 8 | static_cast<unsigned>(b[0]) << 16;
}

// The surface is declared before the skin that holds its address, so it is built first and
// destroyed last. `window` and `a` are plain pointers to what the skin holds.
struct TextFixture {
  TextFixture() {
    window = skin.addWindow(std::make_unique<SkinWindow>(&skin, kFields, "form"));
    skin.activeWindow = window;
    a = window->findObject("a");
    // Player 0 has the focus on a from the start: the caret's blink and the timed redraw depend on
    // it.
    window->focusedObject[0] = a;
    target.allocate(200, 200);
  }
  // Makes the box on first use and keeps it in the object's state for player 0, so later calls
  // return the same box with its caret, selection and held modifiers.
  SkinTextBox& box(SkinObject* o) {
    SkinObjectState& s = o->states[0];
    if (!s.textBox) s.textBox = std::make_unique<SkinTextBox>(o, &surface, 0);
    return *s.textBox;
  }
  // Sets the value text and the box's caret and selection.
  SkinTextBox& with(const std::string& text, int caret, int selStart = 0, int selEnd = 0) {
    surface.texts[{a->valueId, a->valueSpecifier, 0}] = text;
    SkinTextBox& b = box(a);
    // The draw gives the box the picture it measures texts on, which scrolling and clicks need.
    // The caret and selection are set after it, so the draw can't disturb them.
    b.draw(&target);
    b.reloadPending = false;
    b.caret = caret;
    b.selStart = selStart;
    b.selEnd = selEnd;
    return b;
  }
  // Reads the interface's copy, not the box, so a test sees an edit only once it has been written
  // back.
  std::string text() { return surface.texts[{a->valueId, a->valueSpecifier, 0}]; }
  WidgetSurface surface;
  Skin skin{&surface};
  SkinWindow* window = nullptr;
  SkinObject* a = nullptr;
  Picture target;
};

TEST(SkinTextBoxEditing, KeysOverUtf8Bytes) {
  struct Key {
    int code;
    int data;
  };
  // Positions are bytes: the caret after "a\xC3\xA9" is 3, and one Backspace takes it to 1. In the
  // first case bytes 1 to 4 go, "x" enters at 1 and the caret ends at 2. selStart is the fixed end
  // and selEnd follows the caret, so Shift+Home from 3 gives 3 and 0, a selection running
  // backwards.
  struct Case {
    const char* name;
    std::string text;
    int caret, selStart, selEnd;
    std::vector<Key> keys;
    std::string result;
    int caretAfter, selStartAfter, selEndAfter;
  } cases[] = {
      {"type over a selection", "abcde", 4, 1, 4, {{0, 'x'}}, "axe", 2, 0, 0},
      {"backspace after a two-byte letter", "a\xC3\xA9", 3, 0, 0, {{kSkinKeyBackspace, 0}}, "a", 1, 0, 0},
      {"delete before it", "\xC3\xA9z", 0, 0, 0, {{kSkinKeyDelete, 0}}, "z", 0, 0, 0},
      {"ctrl left to the word start", "ab cd", 5, 0, 0, {{kSkinKeyControl, 0}, {kSkinKeyLeft, 0}}, "ab cd", 3, 0, 0},
      {"ctrl right onto the blank", "ab cd", 0, 0, 0, {{kSkinKeyControl, 0}, {kSkinKeyRight, 0}}, "ab cd", 2, 0, 0},
      {"shift home selects back", "abcde", 3, 0, 0, {{kSkinKeyShift, 0}, {kSkinKeyHome, 0}}, "abcde", 0, 3, 0},
      {"shift end selects on", "abcde", 3, 0, 0, {{kSkinKeyShift, 0}, {kSkinKeyEnd, 0}}, "abcde", 5, 3, 5},
      {"caret past a shortened text", "ab", 9, 0, 0, {{kSkinKeyDelete, 0}, {0, 'c'}}, "abc", 3, 0, 0},
      {"emoji typed whole", "", 0, 0, 0, {{0, 0x1F600}}, "\xF0\x9F\x98\x80", 4, 0, 0},
  };
  // A new fixture for each case keeps a Ctrl or Shift held in one case from reaching the next, as
  // no case releases it.
  for (const Case& c : cases) {
    TextFixture f;
    SkinTextBox& b = f.with(c.text, c.caret, c.selStart, c.selEnd);
    // onKey stands first in the condition so that it runs for each key. Its answer for Ctrl and
    // Shift themselves is left open.
    for (const Key& k : c.keys) EXPECT_TRUE(b.onKey(k.code, k.data, false) || k.code == kSkinKeyControl || k.code == kSkinKeyShift) << c.name;
    EXPECT_EQ(f.text(), c.result) << c.name;
    EXPECT_EQ(b.caret, c.caretAfter) << c.name;
    EXPECT_EQ(b.selStart, c.selStartAfter) << c.name;
    EXPECT_EQ(b.selEnd, c.selEndAfter) << c.name;
  }
}

TEST(SkinTextBoxEditing, ClicksOnAScrolledText) {
  TextFixture f;  // the box is 70 px: 10 bytes
  // 70 px for 10 bytes makes 7 px a byte. With the caret at 20, the scroll must reach 10 for the
  // last ten bytes to show.
  SkinTextBox& b = f.with("0123456789abcdefghij", 20);
  b.scrollToCaret();
  EXPECT_EQ(b.scrollOffset, 10);
  // 200 px in is far beyond the 70 px box, and the caret stops at the end of the text, 20.
  b.onMouseButton(10 + 200, 15, 1, 0, 0);
  b.onMouseButton(10 + 200, 15, 1, 0, 1);
  EXPECT_EQ(b.caret, 20);
  // 15 px at 7 px a byte is 2.1, so byte 2 of the visible part; the scroll of 10 makes it 12.
  b.onMouseButton(10 + 15, 15, 1, 0, 0);  // between bytes 2 and 3 of what shows: nearer 2
  EXPECT_EQ(b.caret, 12);
  b.onMouseButton(10 + 15, 15, 4, 0, 0);
  EXPECT_EQ(b.selStart, 0);
  EXPECT_EQ(b.selEnd, 20);
}

TEST(SkinTextBoxEditing, ClipboardCutCopyPaste) {
  TextFixture f;
  SkinTextBox& b = f.with("hello world", 0, 0, 5);
  // Ctrl is pressed once and not released, so each letter key below is a shortcut and not typed
  // text.
  b.onKey(kSkinKeyControl, 0, false);
  EXPECT_TRUE(b.onKey(kSkinKeyC, 0, false));
  EXPECT_EQ(getClipboardText(), "hello");
  b.selStart = 6;
  b.selEnd = 11;
  EXPECT_TRUE(b.onKey(kSkinKeyX, 0, false));
  EXPECT_EQ(getClipboardText(), "world");
  EXPECT_EQ(f.text(), "hello ");
  // Pasting "world" over bytes 0 to 5 of "hello " leaves "world ", with the final blank kept.
  b.selStart = 0;
  b.selEnd = 5;
  EXPECT_TRUE(b.onKey(kSkinKeyV, 0, false));  // replaces the selection, which becomes the paste
  EXPECT_EQ(f.text(), "world ");
  EXPECT_EQ(b.selStart, 0);
  EXPECT_EQ(b.selEnd, 5);
  EXPECT_EQ(b.caret, 5);
  setClipboardText("");
  b.selStart = b.selEnd = 0;
  EXPECT_TRUE(b.onKey(kSkinKeyV, 0, false));  // nothing to paste, the key still handled
  EXPECT_EQ(f.text(), "world ");
  EXPECT_TRUE(b.onKey(kSkinKeyA, 0, false));
  EXPECT_EQ(b.selEnd, 6);
}

TEST(SkinTextBoxFocus, TabWalksTextBoxesAndPlaylists) {
  TextFixture f;
  SkinObject* c = f.window->findObject("c");
  SkinObject* d = f.window->findObject("d");
  // The key goes straight to this box, so the window's focusedObject is what tells where Tab led.
  SkinTextBox& a = f.box(f.a);
  EXPECT_TRUE(a.onKey(kSkinKeyTab, 0, false));
  EXPECT_EQ(f.window->focusedObject[0], c);  // the button is passed over
  f.box(d);
  f.window->focusedObject[0] = d;
  EXPECT_TRUE(f.box(d).onKey(kSkinKeyTab, 0, false));
  EXPECT_EQ(f.window->focusedObject[0], d);  // none after: stays
  f.window->focusedObject[0] = f.a;
  // The box remembers Shift from this call, so the next Tab walks backwards; a is the first object
  // and keeps the focus.
  a.onKey(kSkinKeyShift, 0, false);
  EXPECT_TRUE(a.onKey(kSkinKeyTab, 0, false));
  EXPECT_EQ(f.window->focusedObject[0], f.a);  // none before
}

TEST(SkinTextBoxDrawing, ColoursCaretBlinkAndOverflowMark) {
  TextFixture f;
  SkinTextBox& b = f.with("", 0);
  // The layout sets neither colour; the draw inside with() has filled in black for the text and
  // white for the ground.
  EXPECT_TRUE(f.a->colorSet[0] && f.a->colorSet[1]);
  EXPECT_EQ(f.a->colors[0], 0x000000u);
  EXPECT_EQ(f.a->colors[1], 0xffffffu);
  // The text is empty, so the caret stands at the box's left edge, x 10. The picture is first
  // filled with a colour that is neither black nor white, so a caret from the draw before can't be
  // read again.
  const auto caretShown = [&](double ms) {
    f.surface.clock.time = 10000 + ms;
    f.target.fillRectangle(0, 0, 200, 200, 0x123456);
    b.draw(&f.target);
    return pixel(f.target, 10, 15) == 0x000000u;
  };
  // The caret shows for the first 500 ms of each second and is gone for the rest; 499 and 500 test
  // the edge.
  for (double ms : {0.0, 250.0, 499.0}) EXPECT_TRUE(caretShown(ms)) << ms;
  for (double ms : {500.0, 750.0, 999.0}) EXPECT_FALSE(caretShown(ms)) << ms;
  EXPECT_EQ(pixel(f.target, 50, 15), 0xffffffu);  // white behind

  // A focused box asks to be drawn again 100 ms after its last drawing.
  EXPECT_FALSE(b.needsRedraw());
  // The last draw was at 10999 ms. The wait must be over 100 ms, hence 101.
  f.surface.clock.time += 101;
  EXPECT_TRUE(b.needsRedraw());

  f.with("a text far wider than the box", 0);
  b.draw(&f.target);
  // y 29 is the bottom row of the box, where the mark is drawn. With the text scrolled to its
  // start, the mark covers x 12 and doesn't reach x 75.
  EXPECT_EQ(pixel(f.target, 12, 29), getColorMix(0xf05f37, 0xffffff, 0.7f));  // the visible part
  EXPECT_EQ(pixel(f.target, 75, 29), 0xffffffu);
}

TEST(SkinTextBoxRepeat, HeldBackspace) {
  TextFixture f;
  SkinTextBox& b = f.with("abcdefghij", 10);
  b.onKey(kSkinKeyBackspace, 0, false);
  EXPECT_EQ(f.text(), "abcdefghi");  // at once
  std::vector<int> removedAt;
  std::size_t length = f.text().size();
  for (int t = 10; t <= 600; t += 10) {
    f.surface.clock.time += 10;
    // Called for its side effect: needsRedraw also steps the key repeat, so without it no held key
    // would repeat.
    b.needsRedraw();
    if (f.text().size() != length) {
      removedAt.push_back(t);
      length = f.text().size();
    }
  }
  // The first repeat comes 260 ms after the press and the others 150 ms apart, seen in steps of 10
  // ms.
  EXPECT_EQ(removedAt, (std::vector<int>{260, 410, 560}));
  b.onKey(kSkinKeyBackspace, 0, true);
  // Without the release, another letter would go 150 ms after the one at 560; this wait passes
  // that point.
  f.surface.clock.time += 200;
  b.needsRedraw();
  EXPECT_EQ(f.text().size(), length);
}

// A masked box edits the kept number and draws one "*" a byte but for its last four digits, at
// once and long after the last key; nothing more shows, whatever was loaded or typed.
TEST(SkinTextBoxMasked, CardNumber) {
  // Hyphens are masked like other bytes: 19 bytes show as 15 stars and 3456. "4111" has only four
  // digits, not more than the four left clear, so it is masked whole.
  struct Case {
    std::string loaded, typed, kept, shown;
  } cases[] = {
      {"", "1234-5678-9012-3456", "1234-5678-9012-3456", "***************3456"},
      {"1234", "567890123456", "1234567890123456", "************3456"},
      {"", "4111", "4111", "****"},
  };
  for (const Case& c : cases) {
    TextFixture f;
    SkinObject* d = f.window->findObject("d");
    f.window->focusedObject[0] = d;
    f.surface.texts[{d->valueId, d->valueSpecifier, 0}] = c.loaded;
    SkinTextBox& b = f.box(d);
    // The card number's box is masked as soon as it is made, before its first draw.
    ASSERT_EQ(b.mode, 2);
    b.draw(&f.target);
    // The caret is not set here, yet typed digits are expected after loaded ones: "1234" and then
    // "567890123456".
    for (char ch : c.typed) b.onKey(0, ch, false);
    EXPECT_EQ((f.surface.texts[{d->valueId, d->valueSpecifier, 0}]), c.kept);
    for (double later : {0.0, 7001.0}) {
      f.surface.clock.time += later;
      b.draw(&f.target);
      EXPECT_EQ(f.surface.objectTexts.back(), c.shown) << c.typed << " after " << later << " ms";
    }
  }
}

// A secret the interface hands with its mask (here a code, no digit shown): typing, Backspace
// and a paste edit the kept text, each edit is stored through setText, nothing of it is drawn
// and neither copy nor cut puts it on the clipboard.
SkinInterface* maskedOwner = nullptr;
// Answers for this test's surface and the specifier "code" alone; for others the box falls back to
// getText and setText. Comparing the address first is what makes the cast to WidgetSurface valid.
std::string* keptCode(SkinInterface& owner, int valueId, const std::string& specifier, int player, SkinTextMask& mask) {
  if (&owner != maskedOwner || specifier != "code") return nullptr;
  mask = {true, 0};
  return &static_cast<WidgetSurface&>(owner).texts[{valueId, specifier, player}];
}

TEST(SkinTextBoxMasked, ASecretHandedWithItsMaskIsEditedWholeAndNeverShown) {
  TextFixture f;
  maskedOwner = &f.surface;
  setSkinTextStorage(&keptCode);
  // Set before the box is made and drawn, so that the lookup finds the value under "code" from the
  // start.
  f.a->valueSpecifier = "code";
  std::string& kept = f.surface.texts[{f.a->valueId, "code", 0}];
  kept = "12";
  SkinTextBox& b = f.box(f.a);
  b.draw(&f.target);
  EXPECT_EQ(b.mode, 2);
  for (char ch : std::string("3456")) b.onKey(0, ch, false);
  EXPECT_EQ(kept, "123456");
  // Each press is followed by its release, which ends the key's repeat.
  b.onKey(kSkinKeyBackspace, 0, false);
  b.onKey(kSkinKeyBackspace, 0, true);
  b.onKey(kSkinKeyLeft, 0, false);  // between 4 and 5
  b.onKey(kSkinKeyLeft, 0, true);
  setClipboardText("99");
  b.onKey(kSkinKeyControl, 0, false);
  b.onKey(kSkinKeyV, 0, false);
  // "123456" loses its 6, the caret moves back to 4, and "99" goes in before the 5.
  EXPECT_EQ(kept, "1234995");
  b.draw(&f.target);
  EXPECT_EQ(f.surface.objectTexts.back(), "*******");
  b.onKey(kSkinKeyA, 0, false);
  b.onKey(kSkinKeyC, 0, false);
  b.onKey(kSkinKeyX, 0, false);
  // The clipboard still holds the pasted "99", and the refused cut has removed nothing from the
  // text either.
  EXPECT_EQ(getClipboardText(), "99");
  EXPECT_EQ(kept, "1234995");
  b.onKey(kSkinKeyControl, 0, true);
  // The lookup is shared by the whole program, so it is taken out again before other tests run.
  setSkinTextStorage(nullptr);
}

}  // namespace
}  // namespace deckcore
