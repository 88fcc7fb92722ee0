// Keys and drags of the skin windows: a drag on the disc scratches or bends its deck, a special
// title bar moves its window, a drag on the touchpad drives its two values; rows dragged out of
// a file or playlist list become a file drag; keys reach the search field, and every key no text
// box took goes to the keyboard controller device and its mapping.
//
// Threads: the window thread only (the skin windows').
#include <cctype>

#include "frontend/application.h"
#include "frontend/controller_devices.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "utils/formatting.h"

namespace deckcore {

namespace {

constexpr int kKeyEnter = 13;

}  // namespace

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
  if (focused && !keyUp) keyTextBefore_ = getText(focused->valueId, focused->valueSpecifier, player);
  const bool handled = SkinInterface::handleKeyInput(focused, keyCode, data, keyUp, playerIndex);
  if (focused && focused->type == kTypeTextBox) {
    // Keys typed into a text box never reach the keyboard mapping.
    if (focused->valueId != fe::kSearchfield || !owner) return false;
    const std::string text = getText(focused->valueId, focused->valueSpecifier, player);
    if (!keyUp) {
      if (keyCode != kKeyEnter) return false;
      owner->searchInBrowser(player, text);
      return true;
    }
    const bool whileTyping = owner->settings ? owner->settings->searchWhileTyping : true;
    if (text != keyTextBefore_ && whileTyping) owner->searchInBrowser(player, text);
    return true;
  }
  if (handled || !owner || !owner->application || !owner->application->keyboardController) return false;
  std::string name = getVirtualKeyName(keyCode);
  if (name.empty() && keyCode > 0 && data > 0 && data < 128)
    name = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(data))));
  if (!name.empty()) owner->application->keyboardController->handleKey(name, !keyUp);
  return false;
}

}  // namespace deckcore
