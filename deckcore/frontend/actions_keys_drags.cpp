// Keys and drags of the skin windows: a drag on the disc scratches or bends its deck, a special
// title bar moves its window, a drag on the touchpad drives its two values; rows dragged out of
// a file or playlist list become a file drag; keys reach the search field, F5 reads a file list's
// folder again, a learn box teaches the edited keyboard mapping the key, and every key no text
// box took goes to the keyboard controller device and its mapping.
//
// Threads: the window thread only (the skin windows').
#include <cctype>

#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "frontend/application.h"
#include "frontend/controller_devices.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "platform/window/drag_cursor.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/formatting.h"

namespace deckcore {

namespace {

constexpr int kKeyEnter = 13, kKeyShift = 16, kKeyCtrl = 17, kKeyAlt = 18, kKeyF5 = 116;

// Takes a control that HIDDevice::removeObject set aside out of its old tab and appends it to
// the inputs of `to`. False when the device does not hold it.
bool moveControl(HIDDevice& device, HIDObject* control, HIDTab& to) {
  std::lock_guard guard(device.lock);
  if (!device.removeObject(control)) return false;
  for (auto& group : device.tabGroups)
    for (auto& tab : group->tabs)
      for (auto it = tab->removed.begin(); it != tab->removed.end(); ++it)
        if (it->get() == control) {
          to.inputs.push_back(std::move(*it));
          tab->removed.erase(it);
          return true;
        }
  return false;
}

// The name a key goes to the keyboard mapping by: its virtual-key name, else the letter or digit
// of its code, else its character, in lower case; empty when it has none.
std::string mappingKeyName(int keyCode, int data) {
  std::string name = getVirtualKeyName(keyCode);
  if (!name.empty() || keyCode <= 0) return name;
  if ((keyCode >= '0' && keyCode <= '9') || (keyCode >= 'A' && keyCode <= 'Z'))
    return std::string(1, static_cast<char>(std::tolower(keyCode)));
  if (data > ' ' && data < 127) return std::string(1, static_cast<char>(std::tolower(data)));
  return {};
}

}  // namespace

// A key learned into the edited keyboard mapping's selected control, by the learn box's specifier.
void TurnovaSkinInterface::learnKey(const std::string& specifier, int keyCode, int data, bool keyUp) {
  HIDObject* control = owner ? owner->learningObject : nullptr;
  HIDDevice* device = owner ? owner->learningDevice : nullptr;
  if (!control || !device || device->kind != DeviceKind::Keyboard || control->device != device) return;
  const std::string name = mappingKeyName(keyCode, data);
  if (specifier == "bytes_down") {
    // The press pattern matches presses (a keyboard pattern's first number is the down flag).
    control->parseBytes(control->patterns[0][kPatternDown], name, true);
  } else if (specifier == "bytes_up") {
    control->parseBytes(control->patterns[0][kPatternUp], name, false);
  } else if (specifier == "bytes" && !keyUp && keyCode != 0) {
    const char* tabName = ctrlHeld && keyCode != kKeyCtrl    ? "kb_ctrl"
                          : altHeld && keyCode != kKeyAlt     ? "kb_alt"
                          : shiftHeld && keyCode != kKeyShift ? "kb_shift"
                                                              : "kb_default";
    if (HIDTab* tab = device->findTab(tabName)) moveControl(*device, control, *tab);
    for (auto& slot : control->patterns)
      for (BytePattern& pattern : slot) pattern.clear();
    control->parseBytes(control->patterns[0][kPatternDown], name, true);
    control->parseBytes(control->patterns[0][kPatternUp], name, false);
    owner->fillHidObjectList();
  }
}

void TurnovaSkinInterface::handleDrag(SkinObject* object, float x, float y, float lastX, float lastY, int kind,
                                      int buttons, int keyFlags, SkinWindow* window, int playerIndex) {
  if (!object) return;
  const bool sampler = object->valueId == fe::kSampler || object->valueId == fe::kSamplercc ||
                       object->valueId == fe::kSamplertext;
  const int player = object->player >= 0 && object->player < (sampler ? 8 : 4) ? object->player : playerIndex;
  if (object->type != kTypeSpecial) {
    SkinInterface::handleDrag(object, x, y, lastX, lastY, kind, buttons, keyFlags, window, playerIndex);
    return;
  }
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  switch (object->valueId) {
    case fe::kDisc:
      if (!deck) return;
      if (kind == 1) deck->setJogState(3, lastY - y, 0, 0);
      else if (kind == 3) deck->setJogState(1, (lastY - y) / 10 + deck->jogA, 0, 0);
      return;
    case kValueTitleBar:
      object->type = kTypeMoveWindow;  // for good: the base moves the window from now on
      handleDrag(object, x, y, lastX, lastY, kind, buttons, keyFlags, window, playerIndex);
      return;
    case fe::kTouchpad:
      executeAction(object, x, y, kind, buttons, keyFlags, window, player, false);
      return;
    default:
      return;
  }
}

void TurnovaSkinInterface::showMultipleFilesCursor() {
  if (!dragCursor && !dragCursorTried_ && owner && !owner->applicationFolder.empty()) {
    dragCursorTried_ = true;  // a missing picture is not looked for again
    dragCursor = tnv::platform::loadCursorPicture(owner->applicationFolder + "/support/multiplefiles.png");
  }
  tnv::platform::showCursorUntilRelease(dragCursor);
}

void TurnovaSkinInterface::dragListItems(SkinObject* object, const std::vector<SkinListItem*>& selected) {
  if (!object || (object->valueId != kValueFiles && object->valueId != kValuePlaylist)) return;
  const int player = object->player >= 0 && object->player <= 4 ? object->player : 0;
  std::vector<std::string> files;
  for (SkinListItem* row : selected)
    if (row)
      if (std::string file = row->findColumnText("FileName"); !file.empty()) files.push_back(std::move(file));
  beginDrag(object, player, files);
}

bool TurnovaSkinInterface::handleKeyInput(SkinObject* focused, int keyCode, int data, bool keyUp, int playerIndex) {
  int player = focused && focused->player >= 0 ? focused->player : playerIndex;
  // Only the search field compares its text before and after a key: other fields may be long,
  // and a key must not cost a copy of the whole text.
  if (focused && !keyUp && focused->valueId == fe::kSearchfield)
    keyTextBefore_ = getText(focused->valueId, focused->valueSpecifier, player);
  bool handled = SkinInterface::handleKeyInput(focused, keyCode, data, keyUp, playerIndex);
  if (focused && focused->valueId == kValueFiles && keyCode == kKeyF5 && owner && player >= 0 && player < 4) {
    // F5 reads the folder the tab's file list shows again, in the background and first; its
    // release is taken too, so neither half reaches the keyboard mapping.
    TagCacheDirectory* folder = owner->getTabFolder(player);
    if (folder && owner->application && owner->application->tagCache) {
      if (!keyUp) {
        owner->application->tagCache->getFolder(folder->path, true, true, true, 1);
        // The list waits for the listing read again and is filled anew when it is complete.
        owner->browserTab(player).fileListWaiting = true;
        if (SkinListBox* list = owner->getTabList(player, kValueFiles)) list->setProgress(0, true);
      }
      handled = true;
    }
  }
  if (focused && focused->type == kTypeTextBox) {
    // Keys typed into a text box never reach the keyboard mapping.
    if (focused->valueId == fe::kHidlearn) learnKey(focused->valueSpecifier, keyCode, data, keyUp);
    if (focused->valueId != fe::kSearchfield || !owner) return false;
    const std::string text = getText(focused->valueId, focused->valueSpecifier, player);
    const bool whileTyping = owner->settings ? owner->settings->searchWhileTyping : true;
    if (!keyUp) {
      // A character that comes without a key of its own (a letter the layout lacks, as "ë" on
      // an English one, or one an input method makes) has no release: it searches at once.
      // The release of the key it came with then finds nothing new.
      if (keyCode == 0 && whileTyping && text != keyTextBefore_) {
        owner->searchInBrowser(player, text);
        keyTextBefore_ = text;
      }
      if (keyCode != kKeyEnter) return false;
      owner->searchInBrowser(player, text);
      return true;
    }
    if (text != keyTextBefore_ && whileTyping) owner->searchInBrowser(player, text);
    return true;
  }
  if (handled || !owner || !owner->application || !owner->application->keyboardController) return false;
  const std::string name = mappingKeyName(keyCode, data);
  if (!name.empty()) owner->application->keyboardController->handleKey(name, !keyUp);
  return false;
}

}  // namespace deckcore
