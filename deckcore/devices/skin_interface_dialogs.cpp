// The dialogs of the control surface: the popup skin window, the input box, the yes/no question
// and the folder and file pickers. All of them ask through the platform's prompter.
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

#include "devices/skin_interface.h"
#include "platform/forms/prompter.h"
#include "platform/window/gui_thread.h"
#include "skin/skin.h"
#include "utils/files.h"
#include "utils/graphics/input_box.h"
#include "utils/text.h"

namespace deckcore {

void SkinInterface::runDialogAction(int valueId, const std::string& action, int player, const std::string& chosen) {
  const std::string text = replaceAll(action, "%value%", insertDialogText(action, chosen));
  executeActionByName(valueId, text, player, 0, 1);
  executeActionByName(valueId, text, player, 1, 1);
}

SkinObject* SkinInterface::showPopupWindow(SkinWindow* anchor, int playerIndex, float x, float y, float width,
                                           float height, bool relative) {
  SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr;
  if (!popup) return nullptr;
  float s = 1;
  if (anchor) {
    if (relative) {
      const SkinWindowState* at = anchor->state(playerIndex);
      if (!at) {
        logOnce("Popup window refused: player index out of range");
        return nullptr;
      }
      // A control of another deck or output on a window shown once (the options' second output)
      // names a showing that is not on screen: the point is in the showing that is.
      if (!at->shown)
        for (const SkinWindowState& shown : anchor->states)
          if (shown.shown) {
            at = &shown;
            break;
          }
      x += at->x;
      y += at->y;
    }
    s = static_cast<float>(anchor->zoom);
    if (s != 1) {
      x *= s;
      y *= s;
    }
    x += skin->originX;
    y += skin->originY;
  } else if (!system().cursorPosition(x, y)) {
    x = y = 0;
  }
  MonitorRect area;
  float left = x, top = y;
  if (system().workAreaAt(static_cast<int>(x), static_cast<int>(y), area)) {
    top = std::max(y, static_cast<float>(area.top));
    if (top + height * s > area.bottom) {
      if (area.bottom - area.top > height * s) {
        top = area.bottom - height * s;
      } else {
        top = static_cast<float>(area.top);
        height = (area.bottom - area.top) / s;
      }
    }
    if (left + width * s > area.right) left = area.right - width * s;
    left = std::max(left, static_cast<float>(area.left));
  }
  const float divisor = anchor ? s : 1;
  popup->states[0].x = (left - skin->originX) / divisor;
  popup->states[0].y = (top - skin->originY) / divisor;
  popup->openMark = true;
  windowChanged = true;
  popup->setSize(width, height);
  popup->states[0].shown = true;
  SkinObject* first = nullptr;
  if (!popup->tabGroups.empty() && !popup->tabGroups[0]->tabs.empty())
    first = popup->tabGroups[0]->tabs[0]->getObject(0);
  popup->firstObject = first;
  // The keys go to the list at once (arrows, Enter, Escape to close it), as to a clicked one.
  popup->focusedObject[0] = first;
  skin->activeWindow = popup;
  skin->activePlayer = 0;
  return first;
}

void SkinInterface::showInputBox(int valueId, const std::string& action, int player, const std::string& prompt,
                                 const std::string& defaultText) {
  pendingValueId = valueId;
  pendingAction = action;
  pendingPlayer = player;
  inputBoxOpen = true;
  inputText = defaultText;
  inputPrompt = prompt;
  char answer[kInputBoxBufferSize] = {};
  if (defaultText.size() < kInputBoxBufferSize) defaultText.copy(answer, defaultText.size());
  if (inputBoxTopmost(prompt.c_str(), prompt.c_str(), answer, sizeof answer) == 1) applyInputBoxResult(answer);
}

// The question is a non-modal box on the user-interface thread (widgets live only there), and
// its answer runs the action there, so the application's values are never touched from
// another thread. The host's frame loop goes on while the box is open.
void SkinInterface::askYesNo(int valueId, const std::string& action, int player, const std::string& question) {
  tnv::platform::ensureGuiApplication();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, valueId, action, player, question] {
        tnv::platform::prompter().ask(question, question, tnv::platform::PromptButtons::YesNo,
                                      tnv::platform::PromptIcon::Question,
                                      [this, valueId, action, player](tnv::platform::PromptAnswer answer) {
                                        if (answer != tnv::platform::PromptAnswer::Yes) return;
                                        executeActionByName(valueId, action, player, 0, 1);
                                        executeActionByName(valueId, action, player, 1, 1);
                                      });
      },
      Qt::QueuedConnection);
}

namespace {

// "name|pattern|name|pattern" as the dialog's filters "name (pattern)"; an odd last piece is
// dropped. A name that already shows its pattern in brackets is kept as it is.
std::vector<std::string> dialogFilters(const std::string& filter) {
  std::vector<std::string> filters;
  if (filter.empty()) return filters;
  const std::vector<std::string> pieces = split(filter, "|");
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const std::string& name = pieces[i];
    const std::string& pattern = replaceAll(pieces[i + 1], ";", " ");
    filters.push_back(name.find('(') != std::string::npos ? name.substr(0, name.find('(')) + "(" + pattern + ")"
                                                           : name + " (" + pattern + ")");
  }
  return filters;
}

}  // namespace

std::string SkinInterface::browseForFolder(int valueId, const std::string& action, int player,
                                           const std::string& title, const std::string& defaultFolder,
                                           const std::string& filter) {
  tnv::platform::FileDialogRequest request;
  request.title = title;
  request.folder = defaultFolder;
  request.filters = dialogFilters(filter);
  const std::optional<std::string> chosen = tnv::platform::prompter().chooseFolder(request);
  if (!chosen || chosen->empty()) return std::string();
  std::string folder = *chosen;
  if (!hasSuffix(folder, "/")) folder += '/';
  runDialogAction(valueId, action, player, folder);
  return std::string();
}

void SkinInterface::browseForFile(int valueId, const std::string& action, int player, const std::string& title,
                                  const std::string& fileName, const std::string& defaultFolder, bool open,
                                  const std::string& filter) {
  tnv::platform::FileDialogRequest request;
  request.title = title;
  request.folder = defaultFolder;
  request.fileName = fileName;
  request.filters = dialogFilters(filter);
  tnv::platform::Prompter& p = tnv::platform::prompter();
  const std::optional<std::string> chosen = open ? p.openFile(request) : p.saveFile(request);
  if (!chosen || chosen->empty()) return;
  std::string path = *chosen;
  const auto pointAt = [&](std::size_t fromEnd) {
    return path.size() >= fromEnd && path[path.size() - fromEnd] == '.';
  };
  if (!open && !pointAt(4) && !pointAt(5)) {
    const std::vector<std::string> pieces = split(filter, "|");
    const int index = request.chosenFilterIndex;
    const int at = 2 * index - 1;
    if (index >= 1 && at < static_cast<int>(pieces.size())) {
      const std::string& pattern = pieces[static_cast<std::size_t>(at)];
      const std::size_t point = pattern.find('.');
      const std::string extension = point == std::string::npos ? pattern : pattern.substr(point);
      // The dialog asked about replacing the name as typed; the name it now gets is asked here.
      if (extension.find('*') == std::string::npos) {
        path += extension;
        if (fileOrFolderExists(path) &&
            p.message(path + " already exists.\nDo you want to replace it?", title,
                      tnv::platform::PromptButtons::YesNo,
                      tnv::platform::PromptIcon::Warning) != tnv::platform::PromptAnswer::Yes)
          return;
      }
    }
  }
  runDialogAction(valueId, action, player, path);
}

}  // namespace deckcore
