// A skin window's drawing into its back buffer and the mouse, wheel, key, drop and tooltip events
// of one showing, handed to the objects under the point in drawing order.
//
// Threads: the thread that runs the skin windows only.
#include <string>

#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_window.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

// The list that a drag was over stops scrolling by itself.
void leaveDragOver(SkinInterface& owner) {
  if (SkinObject* list = owner.dragOverList)
    if (SkinListBox* box = owner.createListBox(list)) box->dragLeave();
  owner.dragOverList = nullptr;
}

// Every object of the current tabs for the slot, group by group, bottom first. An event may
// add objects to a tab, so each tab is walked by index.
template <typename Visit>
void walk(const SkinWindow& window, int slot, Visit visit) {
  for (const auto& group : window.tabGroups) {
    SkinTab* tab = group->getCurrentTab(slot);
    if (!tab) continue;
    for (std::size_t k = 0; k < tab->objects.size(); ++k) visit(*group, k, tab->objects[k].get());
  }
}

// The first character of a UTF-8 text as one code point, so characters beyond 16 bits arrive
// whole; 0 for an empty text.
int firstCodePoint(const std::string& text) {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned lead = b(0);
  if (lead < 0x80) return static_cast<int>(lead);
  if ((lead >> 5) == 6) return static_cast<int>(((lead & 0x1F) << 6) | (b(1) & 0x3F));
  if ((lead >> 4) == 14) return static_cast<int>(((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
  return static_cast<int>(((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F));
}

// The surface and the slot's state of a mouse event, its point brought from window pixels to
// layout units; false when the window has no surface or the slot is out of range.
bool eventContext(SkinWindow& window, int slot, float& x, float& y, SkinInterface*& owner, SkinWindowState*& st) {
  owner = window.surface();
  st = window.state(slot);
  if (!owner || !st) return false;
  x = static_cast<float>(x / window.zoom);
  y = static_cast<float>(y / window.zoom);
  return true;
}

}  // namespace

int actionForButton(int button, const SkinObject* object) {
  if (!object) return kActionNone;
  switch (button) {
    case 1: return object->actions[0];
    case 2: return object->actions[2];
    case 3: return object->actions[1];
    case 4: return object->actions[3];
    default: return kActionNone;
  }
}

SkinInterface* SkinWindow::surface() const { return skin ? skin->owner : nullptr; }

bool SkinWindow::draw(Picture* target, int slot) {
  SkinInterface* owner = surface();
  SkinWindowState* st = state(slot);
  if (!owner || !st || !target) return false;
  const bool changesOnly = owner->partialRedraw;
  bool full = !changesOnly;
  if (changesOnly) {
    if (width != st->lastDrawnWidth || height != st->lastDrawnHeight) {
      st->lastDrawnWidth = width;
      st->lastDrawnHeight = height;
      st->redraw = true;
    }
    if (st->redraw) {
      invalidate(slot, true);
      st->redraw = false;
      full = true;
    }
  }
  // The values an object shows are recorded on every frame, a whole one too, so the frame after
  // a whole drawing finds nothing changed. An object marked after its turn was marked by a later
  // one that changed, so counting the marks on the way tells whether anything is to be drawn: an
  // idle frame walks the objects once.
  int changed = 0;
  if (changesOnly)
    walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
      owner->updateObject(o, slot);
      changed += o->states[static_cast<std::size_t>(slot)].needsRedraw ? 1 : 0;
    });
  if (!full && changed == 0) return false;
  if (full) {
    if (background)
      owner->blit(target, 0, 0, background->width, background->height, background, 0, 0);
    else if (backgroundColor)
      owner->fillRect(target, 0, 0, static_cast<int>(width), static_cast<int>(height), backgroundColor->color);
  } else {
    walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
      if (!o->states[static_cast<std::size_t>(slot)].needsRedraw || o->opaque) return;
      const SkinRect& r = o->rect;
      if (background)
        owner->blit(target, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width + 0.5f),
                    static_cast<int>(r.height + 0.5f), background, static_cast<int>(r.left), static_cast<int>(r.top));
      else if (backgroundColor)
        owner->fillRect(target, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                        static_cast<int>(r.bottom), backgroundColor->color);
    });
  }
  walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) { owner->drawObject(target, o, slot, this); });
  return true;
}

void SkinWindow::mouseDown(int slot, float x, float y, int button, int keyFlags) {
  SkinInterface* owner;
  SkinWindowState* st;
  if (!eventContext(*this, slot, x, y, owner, st)) return;
  const std::size_t s = static_cast<std::size_t>(slot);
  walk(*this, slot, [&](SkinTabGroup& group, std::size_t k, SkinObject* o) {
    if (!o->rect.containsPoint(x, y)) return;
    st->pressed = true;
    st->pressedGroup = 0;
    for (std::size_t g = 0; g < tabGroups.size(); ++g)
      if (tabGroups[g].get() == &group) st->pressedGroup = static_cast<int>(g);
    st->pressedTab = group.getCurrentTabIndex(slot);
    st->pressedObject = static_cast<int>(k);
    st->capturedObject = o;
    focusedObject[s] = o;
    if (skin->activeWindow != this || skin->activePlayer != slot) {
      if (SkinWindow* active = skin->activeWindow; active && active->state(skin->activePlayer)) {
        const std::size_t a = static_cast<std::size_t>(skin->activePlayer);
        if (SkinObject* focused = active->focusedObject[a]) {
          focused->invalidate(skin->activePlayer);
          active->savedFocusedObject[a] = focused;
          active->focusedObject[a] = nullptr;
        }
      }
      skin->activeWindow = this;
      skin->activePlayer = slot;
    }
    o->states[s].pressed = true;
    owner->executeAction(o, x, y, actionForButton(button, o), button, keyFlags, this, slot, 0);
  });
  st->lastX = x;
  st->lastY = y;
}

void SkinWindow::mouseMove(int slot, float x, float y, int heldButton, int keyFlags) {
  SkinInterface* owner;
  SkinWindowState* st;
  if (!eventContext(*this, slot, x, y, owner, st)) return;
  const std::size_t s = static_cast<std::size_t>(slot);
  bool somethingUnder = false;
  walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
    SkinObjectState& os = o->states[s];
    if (os.pressed && o != st->capturedObject)
      owner->handleDrag(o, x, y, st->lastX, st->lastY, actionForButton(heldButton, o), heldButton, keyFlags, this, slot);
    if (o->rect.containsPoint(x, y)) {
      if (!(heldButton != 0 && st->capturedObject)) os.mouseOver = true;
      if (o != st->capturedObject) owner->handleDrag(o, x, y, st->lastX, st->lastY, 0, 0, keyFlags, this, slot);
      // A list that something is dragged over scrolls by itself near its top and bottom edges.
      if (o->type == kTypeListBox && owner->dragging) {
        SkinListBox* list = owner->createListBox(o);
        if (owner->dragOverList != o) {
          leaveDragOver(*owner);
          owner->dragOverList = o;
        }
        if (list) list->dragOver(x, y);
      }
      somethingUnder = true;
    } else {
      os.mouseOver = false;
    }
  });
  if (SkinObject* captured = st->capturedObject) {
    owner->handleDrag(captured, x, y, st->lastX, st->lastY, actionForButton(heldButton, captured), heldButton, keyFlags,
                      this, slot);
    if (!somethingUnder && captured->type == kTypeListBox && owner->dragging) leaveDragOver(*owner);
  }
  if (owner->windowMoved) {
    owner->windowMoved = false;  // the window moved under the mouse: the last point still holds
    return;
  }
  st->lastX = x;
  st->lastY = y;
}

void SkinWindow::mouseUp(int slot, float x, float y, int button, int keyFlags) {
  SkinInterface* owner;
  SkinWindowState* st;
  if (!eventContext(*this, slot, x, y, owner, st)) return;
  const std::size_t s = static_cast<std::size_t>(slot);
  walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
    if (!o->states[s].pressed) return;
    owner->executeAction(o, x, y, actionForButton(button, o), button, keyFlags, this, slot, 1);
    o->states[s].pressed = false;
    if (o == st->capturedObject) {
      st->capturedObject = nullptr;
      st->pressed = false;
    }
  });
  if (SkinObject* captured = st->capturedObject) {  // no longer on a current tab
    owner->executeAction(captured, x, y, actionForButton(button, captured), button, keyFlags, this, slot, 1);
    captured->states[s].pressed = false;
    st->capturedObject = nullptr;
    st->pressed = false;
  }
  leaveDragOver(*owner);  // a drop ends the auto-scroll of the list it was over
  owner->dragging = false;
}

void SkinWindow::mouseWheel(float x, float y, int, float notches, int slot) {
  SkinInterface* owner;
  SkinWindowState* st;
  if (!eventContext(*this, slot, x, y, owner, st)) return;
  walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
    if (o->rect.containsPoint(x, y)) owner->scrollListBox(o, x, y, 0, notches);
  });
}

void SkinWindow::keyInput(bool released, int keyCode, int slot, const std::string& text) {
  SkinInterface* owner = surface();
  if (!owner || !state(slot)) return;
  if (keyCode == 17) skin->controlDown = !released;
  if (keyCode == 18) skin->altDown = !released;
  if (keyCode == 16) skin->shiftDown = !released;
  // The keys go to the object last clicked, whichever of the program's windows has the keyboard
  // (a window manager may leave it on another), and with the showing it was clicked in: a text
  // field edited for one deck and handed keys as the other's would edit a copy nobody sees.
  SkinObject* target = focusedObject[static_cast<std::size_t>(slot)];
  int targetSlot = slot;
  if (SkinWindow* active = skin->activeWindow; active && active->state(skin->activePlayer)) {
    target = active->focusedObject[static_cast<std::size_t>(skin->activePlayer)];
    targetSlot = skin->activePlayer;
  }
  owner->handleKeyInput(target, keyCode, firstCodePoint(text), released, targetSlot);
}

void SkinWindow::dropFiles(const std::vector<std::string>& files, float x, float y, int slot) {
  SkinInterface* owner;
  SkinWindowState* st;
  if (!eventContext(*this, slot, x, y, owner, st)) return;
  const int dropBoxId = owner->getValueId("dropbox");
  bool hasDropBox = false;
  walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
    if (o->rect.containsPoint(x, y)) owner->filesDropped(o, files, slot, x, y);
    if (dropBoxId != 0 && o->valueId == dropBoxId) hasDropBox = true;
  });
  if (hasDropBox || (name != "player" && name != "fx") || tabGroups.empty() || tabGroups[0]->tabs.empty()) return;
  // One drop box a window: one made before on a tab not shown now takes the drop, so drops never
  // pile up boxes.
  for (const auto& tab : tabGroups[0]->tabs)
    for (const auto& o : tab->objects)
      if (dropBoxId != 0 && o->valueId == dropBoxId) {
        owner->filesDropped(o.get(), files, slot, x, y);
        return;
      }
  SkinObject* box = tabGroups[0]->tabs[0]->addObject(
      "<VALUE>dropbox</VALUE><POSITION><X>0</X><Y>0</Y><WIDTH>" + std::to_string(static_cast<int>(width)) +
      "</WIDTH><HEIGHT>" + std::to_string(static_cast<int>(height)) + "</HEIGHT></POSITION>");
  for (int p = 0; p < kSkinPlayerIndexes; ++p) box->markDrawn(p);
  owner->filesDropped(box, files, slot, x, y);
}

std::string SkinWindow::getTooltip(float x, float y, int slot) const {
  std::string found;
  walk(*this, slot, [&](SkinTabGroup&, std::size_t, SkinObject* o) {
    if (found.empty() && !o->tooltip.empty() && o->rect.containsPoint(x, y)) found = o->tooltip;
  });
  return found;
}

}  // namespace deckcore
