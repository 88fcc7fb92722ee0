// Dragging a file out of the front end: the browser's rows and the launcher's entry.
//
// Threads: the window thread (the drag runs a nested event loop until the drop).
#include "frontend/front_end_neighbours.h"
#include "frontend/turnova_skin_interface.h"
#include "platform/window/drag_cursor.h"
#include "platform/window/file_drag.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "skin/skin_window_state.h"

namespace deckcore {

bool startFileDrag(const std::string& path) {
  return tnv::platform::dragFilesOut({path}) != tnv::platform::DragOutcome::NotStarted;
}

void TurnovaSkinInterface::beginDrag(SkinObject* source, int player, const std::vector<std::string>& texts) {
  SkinInterface::beginDrag(source, player, texts);
  // Shown first, so the system's drag shows it too.
  showMultipleFilesCursor();
  // The system's drag takes the held button: our own windows get the drop as a file drop, other
  // programs as a file URL. It ends the list's own drag and its press.
  const bool offered =
      source && (source->valueId == kValueFiles || source->valueId == kValuePlaylist) && !texts.empty();
  const bool started =
      offered && (fileDragStarter ? fileDragStarter(texts.front()) : startFileDrag(texts.front()));
  if (!started) return;  // the list's own drag goes on, under the multiple-files cursor
  // The system's drag took the button's release the cursor waited for: it goes with the drag.
  tnv::platform::takeDownCursorShownUntilRelease();
  dragging = false;
  dragList.clear();
  SkinWindow* window = source->window;
  if (!window) return;
  for (int slot = 0; slot < static_cast<int>(window->states.size()); ++slot)
    if (source->states[static_cast<size_t>(slot)].pressed) window->mouseUp(slot, -1, -1, 1, 0);
}

}  // namespace deckcore
