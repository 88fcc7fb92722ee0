// The text box widget: drawing with selection, caret and overflow mark, mouse placement, the
// edit keys, the clipboard, the Tab focus walk and the masked card-number mode.
//
// Threads: the thread that runs the skin windows only.
#include "skin/skin_text_box.h"

#include <algorithm>
#include <cmath>

#include "deckcore/draw.h"
#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "skin/skin.h"
#include "skin/skin_keys.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_text_storage.h"
#include "skin/skin_window.h"
#include "utils/encoding.h"
#include "utils/graphics/clipboard.h"
#include "utils/imaging/picture.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Draws and edits one text, held either in a string the storage lookup provides or behind the
// owner's getText and setText. Keys and mouse move the caret and the selection, which are byte
// offsets into the whole text; scrollToCaret derives the scroll offset from them and draw paints
// the text from there. A masked text sets mode 2, after which edits go to a copy that is written
// back whole. The first draw must come before measuring works, because it supplies the target
// picture. Polling needsRedraw also drives key repeat.
constexpr double kBlinkMs = 500;
// A focused box asks for a redraw once this much time has passed, often enough for the caret to
// blink at the half-second rate above.
constexpr double kFocusRedrawMs = 100;
constexpr double kRepeatMs = 150;

// These are the trailing bytes of a UTF-8 character. Caret and cut positions must not stop on one,
// or a character would be split.
bool isContinuation(unsigned char c) { return c >= 128 && c <= 191; }

// One lookup shared by all text boxes. While it is null, texts are read and written through the
// owner.
SkinTextStorage textStorage = nullptr;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void setSkinTextStorage(SkinTextStorage lookup) { textStorage = lookup; }

std::string* skinTextStorage(SkinInterface& owner, int valueId, const std::string& specifier, int player,
                             SkinTextMask& mask) {
  return textStorage ? textStorage(owner, valueId, specifier, player, mask) : nullptr;
}

// Yields one character per byte, so offsets in the masked and the kept text agree. "1234 5678"
// with 4 clear digits becomes "*****5678".
std::string maskedText(const std::string& text, int clearDigits) {
  std::string shown(text.size(), '*');
  int digits = 0;
  for (char c : text) digits += isDigit(c);
  // A text with no more digits than may be shown stays wholly hidden: "123" with 4 clear digits
  // gives "***".
  if (digits <= clearDigits) return shown;
  int left = clearDigits;
  for (std::size_t i = text.size(); i-- > 0 && left > 0;)
    if (isDigit(text[i])) {
      shown[i] = text[i];
      --left;
    }
  return shown;
}

// Steps back to the start of the character before pos. In a text of "a" and a two-byte letter, 3
// goes to 1. A pos beyond the end counts as the end.
int utf8Back(int pos, const std::string& text) {
  pos = std::min(pos, static_cast<int>(text.size()));
  if (pos <= 0) return 0;
  --pos;
  while (pos > 0 && isContinuation(static_cast<unsigned char>(text[static_cast<std::size_t>(pos)]))) --pos;
  return pos;
}

// Moves n characters forward and stops at the end, where it returns the same position again. Loops
// that step with it need their own end test.
int utf8Advance(int pos, int n, const std::string& text) {
  const int size = static_cast<int>(text.size());
  pos = std::clamp(pos, 0, size);
  for (int k = 0; k < n && pos < size; ++k) {
    ++pos;
    while (pos < size && isContinuation(static_cast<unsigned char>(text[static_cast<std::size_t>(pos)]))) ++pos;
  }
  return pos;
}

SkinTextBox::SkinTextBox(SkinObject* object, SkinInterface* owner, int player)
    : object(object), owner(owner), player(player) {
  if (object) {
    object->opaque = true;
    if (equalsNoCase(object->valueSpecifier, "CreditCardNumber")) mode = 2;
  }
}

// Besides finding the string, this switches the box to masked mode when the lookup asks for it; it
// never switches back.
std::string* SkinTextBox::keptText() {
  if (!owner || !object || !textStorage) return nullptr;
  SkinTextMask mask;
  std::string* kept = textStorage(*owner, object->valueId, object->valueSpecifier, effectivePlayer(), mask);
  if (kept && mask.masked) {
    mode = 2;
    clearDigits = mask.clearDigits;
  }
  return kept;
}

std::string* SkinTextBox::editedInPlace() {
  // The lookup has to run before mode is tested, since it may be what turns masking on.
  std::string* kept = keptText();
  return mode == 2 ? nullptr : kept;
}

std::string SkinTextBox::shownText(const std::string& text) const {
  return mode == 2 ? maskedText(text, clearDigits) : text;
}

double SkinTextBox::now() const { return owner ? owner->now() : 0.0; }

// An object bound to a player overrides the box's own for reading and writing the value. Focus and
// pressed state still go by the box's player.
int SkinTextBox::effectivePlayer() const { return object && object->player >= 0 ? object->player : player; }

// Returns a full unmasked copy; what goes on screen must pass through shownText.
std::string SkinTextBox::value() {
  if (const std::string* kept = keptText()) return *kept;
  return owner && object ? owner->getText(object->valueId, object->valueSpecifier, effectivePlayer()) : std::string();
}

void SkinTextBox::write(const std::string& text) {
  if (!owner || !object) return;
  // The test compares addresses, not contents. Callers must pass the stored string itself to skip
  // setText; an equal copy is sent to the owner.
  if (&text == editedInPlace()) return;  // edited in place: stored already
  owner->setText(object->valueId, object->valueSpecifier, effectivePlayer(), text);
}

// Has to run before measure, which passes the object's font on. A font already set is left alone.
void SkinTextBox::useFont() {
  if (!object || object->font) return;
  Skin* skin = object->window && object->window->skin ? object->window->skin : owner ? owner->skin : nullptr;
  if (skin) object->font = skin->getFont("default");
}

float SkinTextBox::measure(const std::string& text, float* height) const {
  float w = 0, h = 0;
  // An empty text is measured as "T" so that the caller still gets a line height, while the
  // returned width is 0.
  if (owner && target && object) owner->measureText(target, text.empty() ? std::string("T") : measurableText(text), &w, &h, object->font);
  if (height) *height = h;
  return text.empty() ? 0.0f : w;
}

bool SkinTextBox::hasFocus() const {
  const SkinWindow* window = object ? object->window : nullptr;
  return window && player >= 0 && player < 4 && window->focusedObject[static_cast<std::size_t>(player)] == object;
}

// Key repeat advances only here, so a held key repeats no faster than this is polled.
bool SkinTextBox::needsRedraw() {
  stepRepeat();
  if (hasFocus() && now() - lastDrawTime > kFocusRedrawMs) redrawNeeded = true;
  return redrawNeeded;
}

// Sets the selection only; the caret and the scroll offset stay where they are.
void SkinTextBox::selectAll() {
  selStart = 0;
  selEnd = static_cast<int>(value().size());
  redrawNeeded = true;
}

void SkinTextBox::scrollToCaret() {
  if (!target || !object) return;
  useFont();
  if (caret <= 0) {
    caret = 0;
    if (scrollOffset != 0) redrawNeeded = true;
    scrollOffset = 0;
    return;
  }
  const std::string* stored = editedInPlace();
  const std::string copy = stored ? std::string() : shownText(value());
  const std::string& t = stored ? *stored : copy;
  // The text may have become shorter outside this box, so the caret is pulled back before it is
  // used for substr.
  caret = std::min(caret, static_cast<int>(t.size()));
  // The first offset whose text up to the caret fits, found by halving: the width shrinks as
  // the offset grows. No shown character is narrower than a quarter pixel, so the search starts
  // four bytes a pixel before the caret; a long text is never measured whole on every key.
  const auto fits = [&](int from) {
    return measure(t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(caret - from))) <=
           object->rect.width;
  };
  // For a box 100 wide and a caret at 1000 the search starts at 600; narrow boxes still look back
  // 64 bytes. The next line moves the start to a character boundary.
  int low = std::max(0, caret - std::max(64, static_cast<int>(object->rect.width * 4)));
  while (low > 0 && isContinuation(static_cast<unsigned char>(t[static_cast<std::size_t>(low)]))) --low;
  int offset = caret;
  if (fits(low)) {
    offset = low;
  } else {
    int high = caret;  // fits (an empty text)
    // Through the loop the text from low does not fit and the text from high does.
    while (true) {
      int mid = low + (high - low) / 2;
      while (mid > low && isContinuation(static_cast<unsigned char>(t[static_cast<std::size_t>(mid)]))) --mid;
      // When the midpoint falls back onto low, one whole character forward is tried instead. If
      // that reaches high, nothing lies between the two and high is the answer; without this step
      // the search would not end.
      if (mid <= low) mid = utf8Advance(low, 1, t);
      if (mid >= high) break;
      if (fits(mid)) high = mid;
      else low = mid;
    }
    offset = high;
  }
  if (offset != scrollOffset) redrawNeeded = true;
  scrollOffset = offset;
}

unsigned SkinTextBox::textColour() {
  const auto& c = object->colors;
  const auto& set = object->colorSet;
  const int d = object->drawType;
  const auto stateOn = [&] {
    return owner && owner->getState(object->valueId, object->valueSpecifier, effectivePlayer(), object->window);
  };
  // The state is asked for only when a second colour exists, as it could not change the result
  // otherwise.
  if (d == 1 || d == 2 || d == 3 || d == 8 || d == 9) return set[1] && stateOn() ? c[1] : c[0];
  if (d == 5 || d == 6 || d == 7) {
    const SkinObjectState* s = object->state(player);
    // Pressed wins over mouse over, which wins over the plain state. Each step applies only if its
    // colour is set, and the last resort is colour 0.
    if (s && s->pressed && set[3]) return c[3];
    if (s && s->mouseOver) {
      if (set[1]) return c[1];
      if (set[2] && stateOn()) return c[2];
      return c[0];
    }
    // With the state on, colour 2 is preferred and colour 1 stands in when 2 is missing.
    if ((set[1] || set[2]) && stateOn()) return set[2] ? c[2] : c[1];
  }
  return c[0];
}

void SkinTextBox::draw(Picture* into) {
  // Kept after the draw, because key and mouse handling measure text against the same picture.
  target = into;
  if (!object || object->drawType < 0) return;
  // A box without colours is black on white, and keeps them.
  if (!object->colorSet[0]) {
    object->colors[0] = 0x000000;
    object->colorSet[0] = true;
  }
  if (!object->colorSet[1]) {
    object->colors[1] = 0xffffff;
    object->colorSet[1] = true;
  }
  useFont();
  const SkinRect& R = object->rect;
  const double t = now();
  // Restarts the interval after which needsRedraw asks a focused box to be drawn again.
  lastDrawTime = t;
  // The text from the scroll offset on: only what can show is copied out of a stored text. A
  // masked text is masked whole (its last digits are its own) and shows one "*" a byte, so the
  // caret and the selection stand where they stand in the kept text.
  std::string s;
  if (const std::string* stored = editedInPlace()) {
    // The stored text may have shrunk below the offset; showing it from the start avoids a substr
    // beyond its end.
    if (scrollOffset >= static_cast<int>(stored->size())) scrollOffset = 0;
    s = stored->substr(static_cast<std::size_t>(std::max(scrollOffset, 0)));
  } else {
    s = shownText(value());
    if (scrollOffset > 0) {
      if (scrollOffset >= static_cast<int>(s.size())) scrollOffset = 0;
      else s.erase(0, static_cast<std::size_t>(scrollOffset));
    }
  }
  if (owner)
    owner->fillRect(target, static_cast<int>(R.left), static_cast<int>(R.top), static_cast<int>(R.right),
                    static_cast<int>(R.bottom), object->colors[1]);
  const int len = static_cast<int>(s.size());
  if (selStart != selEnd) {
    // Turns whole-text offsets into offsets within the visible part. A selection from 3 to 12 at
    // scroll offset 5 becomes 0 to 7, and one scrolled wholly out of view collapses to nothing.
    const int a = std::clamp(std::min(selStart, selEnd) - scrollOffset, 0, len);
    const int b = std::clamp(std::max(selStart, selEnd) - scrollOffset, 0, len);
    float h = 0;
    float wa = measure(s.substr(0, static_cast<std::size_t>(a)), &h);
    float wb = measure(s.substr(0, static_cast<std::size_t>(b)));
    // Keeps the highlight inside the box when the selected text runs past its right edge.
    if (wa >= R.width) wa = R.width - 1;
    if (wb >= R.width) wb = R.width - 1;
    if (owner)
      owner->fillRect(target, static_cast<int>(R.left + wa), static_cast<int>(R.top + 1), static_cast<int>(R.left + wb + 1),
                      static_cast<int>(R.top + h - 1), getColorMix(object->colors[1], 0xff4040, 0.5f));
  }
  Skin* skin = object->window ? object->window->skin : nullptr;
  // Focus is remembered per window, so the window must be the active one too before a caret
  // appears.
  const bool active = skin && skin->activeWindow == object->window && hasFocus();
  // The caret is steady while a key is down and for 500 ms after a press. Then it blinks by the
  // clock: visible at 1200 ms, hidden at 1700.
  const bool shown = lastKeyDown >= 0 || t - lastKeyTime < kBlinkMs ||
                     std::fmod(std::floor(t), 1000.0) < kBlinkMs;
  if (active && shown) {
    if (reloadPending) {
      caret = len;
      scrollToCaret();
      reloadPending = false;
    }
    const int k = caret - scrollOffset;
    float h = 0, w = 0;
    if (k <= 0) measure(std::string(), &h);
    else if (k < len) w = measure(s.substr(0, static_cast<std::size_t>(k)), &h);
    else w = measure(s, &h);
    // If measuring gave no height, the box height serves, so the caret keeps a visible length.
    if (h < 1) h = R.height - 1;
    h = std::min(h, R.height);
    if (w >= R.width - 1) w = R.width - 2;
    const int d = object->drawType;
    const float x = d == 1 || d == 2 || d == 7 ? R.left + R.width / 2 + w / 2 : R.left + w;
    if (owner)
      owner->fillRect(target, static_cast<int>(x), static_cast<int>(R.top + 1), static_cast<int>(x + 1),
                      static_cast<int>(R.top + h - 1), object->colors[0]);
  }
  const float tw = measure(s);
  if (tw > 0 && (tw >= R.width || scrollOffset > 0)) {
    // With 20 bytes scrolled off and 80 left, f0 is 0.2. If those 80 measure 200 in a box 100
    // wide, fv is 0.8 * 100 / 200 = 0.4, and the bar covers the bottom row from 20% to 60%. The
    // text is not empty here, so the divisor is above zero.
    const float f0 = static_cast<float>(scrollOffset) / static_cast<float>(len + scrollOffset);
    float fv = (1 - f0) * R.width / tw;
    if (f0 + fv > 0.999f) fv = 0.999f - f0;
    if (owner)
      owner->fillRect(target, static_cast<int>(R.left + R.width * f0), static_cast<int>(R.bottom - 1),
                      static_cast<int>(R.left + R.width * (f0 + fv)), static_cast<int>(R.bottom),
                      getColorMix(0xf05f37, object->colors[1], 0.7f));
  }
  // Painted after the background, selection and caret, which would otherwise cover the text.
  if (owner) owner->drawObjectText(target, s, object, player, textColour(), object->font);
  redrawNeeded = false;
}

bool SkinTextBox::onMouseButton(float x, float, int button, int, int released) {
  if (!object) return false;
  // Masked text is measured as it appears on screen, and since it has one byte per kept byte the
  // resulting caret fits the real text.
  const std::string t = shownText(value());
  if (reloadPending) {
    caret = static_cast<int>(t.size());
    selStart = selEnd = 0;
    reloadPending = false;
  }
  useFont();
  std::string s = t;
  if (scrollOffset >= 1 && scrollOffset < static_cast<int>(t.size())) s.erase(0, static_cast<std::size_t>(scrollOffset));
  const int before = caret;
  const float left = object->rect.left;
  float p = left;
  caret = scrollOffset + static_cast<int>(s.size());  // right of the whole text: its end
  // Measures ever longer prefixes until x falls between the edges of one character. For a
  // character from 40 to 50, x 43 puts the caret before it, and 45 or 47 after it. An empty text
  // skips the loop.
  for (int i = utf8Advance(0, 1, s); i > 0; i = utf8Advance(i, 1, s)) {
    const float q = left + measure(s.substr(0, static_cast<std::size_t>(i)));
    if (p <= x && x <= q) {
      caret = scrollOffset + (x - p < q - x ? utf8Back(i, s) : i);
      break;
    }
    p = q;
    // utf8Advance stays put at the end of the text, so without this exit the loop would run
    // forever.
    if (i >= static_cast<int>(s.size())) break;
  }
  if (x < left) caret = scrollOffset;
  if (button == 4) {
    selStart = 0;
    selEnd = static_cast<int>(t.size());
  } else if (shiftDown) {
    // An extension with no selection yet starts from where the caret was before this click.
    if (selStart == selEnd) selStart = before;
    selEnd = caret;
  } else if (released) {
    // Completes a drag: a press at 3 sets both ends to 3, and a release at 9 leaves 3 to 9
    // selected. A selection that already has length is kept.
    if (selStart == selEnd) selEnd = caret;
  } else {
    selStart = selEnd = caret;
  }
  redrawNeeded = true;
  return true;
}

void SkinTextBox::onMouseMove(float, float, int, int) {
  // The text cursor: the surface offers no I-beam shape, so the arrow stays.
}

// Changes only the string it is given, so the caller must write it afterwards. The ends may be in
// either order and are clamped in case the text became shorter; the caret lands where the removed
// part began.
bool SkinTextBox::removeSelection(std::string& text) {
  if (selStart == selEnd) return false;
  const int size = static_cast<int>(text.size());
  const int a = std::clamp(std::min(selStart, selEnd), 0, size), b = std::clamp(std::max(selStart, selEnd), 0, size);
  text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  selStart = selEnd = 0;
  caret = a;
  return true;
}

void SkinTextBox::backspace(std::string& text) {
  if (removeSelection(text)) {
    write(text);
  } else if (caret > 0 && caret <= static_cast<int>(text.size())) {
    // Removes a whole character, which may be several bytes, and moves the caret back by the same
    // number.
    const int from = utf8Back(caret, text);
    text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(caret - from));
    caret = from;
    write(text);
  }
  scrollToCaret();
}

void SkinTextBox::deleteForward(std::string& text) {
  if (removeSelection(text)) {
    write(text);
  } else if (caret >= 0 && caret < static_cast<int>(text.size())) {
    // The caret offset stays the same, as the following text moves up to it.
    const int to = utf8Advance(caret, 1, text);
    text.erase(static_cast<std::size_t>(caret), static_cast<std::size_t>(to - caret));
    write(text);
  }
  scrollToCaret();
}

void SkinTextBox::caretLeft(const std::string& text) {
  // Fixes the anchor before the caret moves, so the selection includes the step about to be taken.
  if (shiftDown && selStart == selEnd) selStart = selEnd = caret;
  const int size = static_cast<int>(text.size());
  caret = utf8Back(caret, text);
  const auto blank = [&](int at) { return text[static_cast<std::size_t>(at)] == ' '; };
  // Goes on to the start of the word. In "one two" a caret at 7 steps to 6, runs back to the space
  // at 3 and settles on 4. At the start of the text there is no space to step over.
  if (ctrlDown && caret > 0 && caret < size && !blank(caret)) {
    while (caret > 0 && !blank(caret)) --caret;
    if (blank(caret)) ++caret;
  }
  if (shiftDown) selEnd = caret;
  else selStart = selEnd = 0;
  scrollToCaret();
}

void SkinTextBox::caretRight(const std::string& text) {
  if (shiftDown && selStart == selEnd) selStart = selEnd = caret;
  const int size = static_cast<int>(text.size());
  caret = utf8Advance(caret, 1, text);
  // After one character the caret runs to the next space or the end: in "one two" from 0 to 3,
  // then from 3 to 7. A space byte cannot be part of a longer UTF-8 character, so it stops on a
  // boundary.
  if (ctrlDown)
    while (caret < size && text[static_cast<std::size_t>(caret)] != ' ') ++caret;
  if (shiftDown) selEnd = caret;
  else selStart = selEnd = 0;
  scrollToCaret();
}

void SkinTextBox::moveFocus(bool backwards) {
  SkinWindow* window = object ? object->window : nullptr;
  if (!window || player < 0 || player >= 4) return;
  std::vector<SkinObject*> order;
  int mine = -1;
  // The walk follows group order and then object order, over the tabs this player sees at the
  // moment.
  for (const auto& group : window->tabGroups) {
    SkinTab* tab = group->getCurrentTab(player);
    if (!tab) continue;
    for (const auto& o : tab->objects) {
      if (o.get() == object) mine = static_cast<int>(order.size());
      if (o.get() == object || o->type == kTypeTextBox || o->type == kTypePlaylist) order.push_back(o.get());
    }
  }
  // A box whose tab is not shown has no place in the walk and leaves the focus alone.
  if (mine < 0) return;
  const int next = mine + (backwards ? -1 : 1);
  // The walk does not wrap around: at either end the focus stays where it is.
  if (next < 0 || next >= static_cast<int>(order.size())) return;
  window->focusedObject[static_cast<std::size_t>(player)] = order[static_cast<std::size_t>(next)];
  // Both objects are marked so that the caret leaves one and appears in the other.
  object->invalidate(player);
  order[static_cast<std::size_t>(next)]->invalidate(player);
}

bool SkinTextBox::onKey(int keyCode, int data, bool keyUp) {
  // Modifiers are followed on press and release alike, since later keys and mouse clicks consult
  // these flags.
  if (keyCode == kSkinKeyShift) shiftDown = !keyUp;
  if (keyCode == kSkinKeyControl) ctrlDown = !keyUp;
  if (keyUp) {
    // Releasing a key, a modifier included, clears the held key; the next repeat step then finds
    // nothing to repeat and stops.
    lastKeyDown = -1;
    redrawNeeded = true;
    return false;
  }
  lastKeyDown = keyCode;
  lastKeyTime = now();
  // Edits go to the interface's own text where it shows it as kept, else to a copy of the kept
  // (or the shown) text written back whole.
  std::string* stored = editedInPlace();
  std::string copy = stored ? std::string() : value();
  std::string& t = stored ? *stored : copy;
  const int size = static_cast<int>(t.size());
  bool handled = true;
  switch (keyCode) {
    case kSkinKeyBackspace: backspace(t); startRepeat(); break;
    case kSkinKeyDelete: deleteForward(t); startRepeat(); break;
    // Reported as not handled, so the caller can act on it; the text is not changed.
    case kSkinKeyEnter: handled = false; break;
    case kSkinKeyTab: moveFocus(shiftDown); break;
    case kSkinKeyLeft: caretLeft(t); startRepeat(); break;
    case kSkinKeyRight: caretRight(t); startRepeat(); break;
    case kSkinKeyHome:
      if (shiftDown) {
        if (selStart == selEnd) selStart = caret;
        selEnd = 0;
      } else {
        selStart = selEnd = 0;
      }
      caret = 0;
      scrollToCaret();
      break;
    case kSkinKeyEnd:
      if (shiftDown) {
        if (selStart == selEnd) selStart = selEnd = caret;
        selEnd = size;
      } else {
        selStart = selEnd = 0;
      }
      caret = size;
      scrollToCaret();
      break;
    default: {
      const int a = std::min(selStart, selEnd), b = std::max(selStart, selEnd);
      // Offsets left from a longer text would make substr or replace fail, so copy, cut and paste
      // use the selection only when it lies within the present text.
      const bool validSelection = a != b && a >= 0 && b <= size;
      if (ctrlDown) {
        switch (keyCode) {
          case kSkinKeyA:
            caret = size;
            selStart = 0;
            selEnd = size;
            scrollToCaret();
            break;
          case kSkinKeyC:  // a masked text never reaches the clipboard
            if (validSelection && mode != 2) setClipboardText(t.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
            break;
          case kSkinKeyX:
            if (validSelection && mode != 2) {
              setClipboardText(t.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
              removeSelection(t);
              write(t);
            }
            break;
          case kSkinKeyV: {
            const std::string c = getClipboardText();
            // An empty clipboard leaves the text and the selection as they were.
            if (c.empty()) break;
            if (validSelection) {
              // The pasted text stays selected with the caret at its end: three bytes pasted at 2
              // give a selection from 2 to 5.
              t.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), c);
              selStart = a;
              selEnd = a + static_cast<int>(c.size());
              caret = selEnd;
            } else {
              caret = std::clamp(caret, 0, size);
              t.insert(static_cast<std::size_t>(caret), c);
              caret += static_cast<int>(c.size());
            }
            write(t);
            scrollToCaret();
            break;
          }
          default: handled = false; break;
        }
        break;
      }
      std::string typed;
      // Typed characters arrive with key code 0 and the code point in data; other codes that reach
      // this point go back unhandled.
      if (keyCode == 0 && data > 0) appendUtf8(typed, static_cast<char32_t>(data));
      if (typed.empty()) {
        handled = false;
        break;
      }
      typedText = typed;
      caret = std::min(caret, size);
      // size dates from before the removal, so it may bound the caret only when nothing was
      // removed. removeSelection has already placed the caret otherwise.
      if (!removeSelection(t)) caret = std::clamp(caret, 0, size);
      t.insert(static_cast<std::size_t>(caret), typed);
      write(t);
      // Counts bytes, not characters: a two-byte letter moves the caret by 2.
      caret += static_cast<int>(typed.size());
      scrollToCaret();
      lastEditTime = now();
      startRepeat();
      break;
    }
  }
  redrawNeeded = true;
  return handled;
}

void SkinTextBox::startRepeat() {
  // Starting below zero makes the first repeat wait for more than 250 ms, while later ones come
  // 150 ms apart.
  if (repeat.start(now())) repeatAccumulator = -100;
}

void SkinTextBox::stepRepeat() {
  if (const double dt = repeat.take(now()); dt > 0 && !repeatStep(dt)) repeat.stop();
}

bool SkinTextBox::repeatStep(double dt) {
  repeatAccumulator += dt;
  // One copy serves all steps of this call, so several deletions build on each other. Being a
  // copy, it is sent through setText by write.
  std::string t = value();
  switch (lastKeyDown) {
    case kSkinKeyBackspace:
    case kSkinKeyDelete:
    case kSkinKeyLeft:
    case kSkinKeyRight:
      // Long gaps between polls are made up in several steps. A first dt of 400 brings the sum to
      // 300, which gives one step and leaves 150 for the next call.
      while (repeatAccumulator > kRepeatMs) {
        repeatAccumulator -= kRepeatMs;
        if (lastKeyDown == kSkinKeyBackspace) backspace(t);
        else if (lastKeyDown == kSkinKeyDelete) deleteForward(t);
        else if (lastKeyDown == kSkinKeyLeft) caretLeft(t);
        else caretRight(t);
        redrawNeeded = true;
      }
      return true;
    // Keys outside the four above do not repeat; false makes stepRepeat stop the timer.
    default: repeatAccumulator = 0; return false;
  }
}

}  // namespace deckcore
