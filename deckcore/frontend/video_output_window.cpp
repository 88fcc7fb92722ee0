/*
 * Places the window that shows the mixed video so that it covers a whole monitor. The monitor is
 * chosen first, and its rectangle less the skin's origin gives position and size; without a
 * monitor nothing is done. A window already in the skin under the reserved name is reused,
 * otherwise one is parsed from a definition generated as skin markup. Both paths end by writing
 * place, size and flags into the window's first state.
 */
#include "frontend/video_output_window.h"

#include <memory>
#include <string>

#include "skin/skin.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"

namespace deckcore {

namespace {

constexpr const char* kWindowName = "_videooutput";
constexpr int kShowWindowValue = 3;

std::string hideButton(int width, int height) {
  // A drawtype of -1 is used for both generated buttons, which lie over the picture.
  return "<object><type>button</type><value>ShowWindow</value><valuespecifier>_videooutput</valuespecifier>"
         "<drawtype>-1</drawtype><left-action>default</left-action><position><x>0</x><y>0</y><width>" +
         std::to_string(width) + "</width><height>" + std::to_string(height) + "</height></position></object>";
}

std::string generatedDefinition(int x, int y, int width, int height, bool secondMonitor) {
  std::string text = "<window><name>_videooutput</name><startposition_1><x>" + std::to_string(x) + "</x><y>" +
                     std::to_string(y) + "</y></startposition_1>";
  text +=
      "<object><type>special</type><value>VideoMix</value><position><x>0</x><y>0</y><widthprcnt>100</widthprcnt>"
      "<heightprcnt>100</heightprcnt></position></object>";
  const std::string aspect =
      "<object><type>button</type><value>VideoOutputAspectRatio</value><drawtype>-1</drawtype>"
      "<right-action>default</right-action><position><x>0</x><y>0</y>";
  if (secondMonitor) {
    text += aspect + "<width>" + std::to_string(width) + "</width><height>" + std::to_string(height) +
            "</height></position></object>";
  } else {
    text += aspect + "<widthprcnt>100</widthprcnt><heightprcnt>100</heightprcnt></position></object>";
    text += hideButton(width, height);
  }
  return text + "</window>";
}

}  // namespace

// A second monitor whose corner is at 0,0 is passed over in favour of monitor 0. False means no
// rectangle was found.
bool videoOutputMonitor(const MonitorQuery& monitors, MonitorRect& rect, bool& secondMonitor) {
  MonitorRect second;
  secondMonitor = monitors && monitors(1, second);
  if (secondMonitor && !(second.left == 0 && second.top == 0)) {
    rect = second;
    return true;
  }
  return monitors && monitors(0, rect);
}

void createVideoOutputWindow(Skin& skin, bool hideOnStart, const MonitorQuery& monitors) {
  MonitorRect m;
  bool secondMonitor = false;
  if (!videoOutputMonitor(monitors, m, secondMonitor)) return;
  // A monitor starting at 1920 with a skin origin of 100 gives x = 1820.
  const int x = m.left - static_cast<int>(skin.originX), y = m.top - static_cast<int>(skin.originY);
  const int width = m.right - m.left, height = m.bottom - m.top;
  SkinWindow* window = skin.getWindow(kWindowName);
  if (!window) {
    auto made = SkinWindow::fromDefinition(&skin, generatedDefinition(x, y, width, height, secondMonitor));
    made->layoutScale = skin.appliedScale;  // placed in screen pixels: a later rescale is placed again
    window = skin.addWindow(std::move(made));
    window->states[0].separateWindow = true;
    // A newly made window starts hidden, whatever the caller asked for.
    hideOnStart = true;
  } else if (!secondMonitor && !window->tabGroups.empty() && !window->tabGroups[0]->tabs.empty()) {
    SkinTab& first = *window->tabGroups[0]->tabs[0];
    bool hasHide = false;
    // An existing button for this value, the skin's own or one added by an earlier call, prevents
    // a second.
    for (const auto& object : first.objects) hasHide = hasHide || object->valueId == kShowWindowValue;
    if (!hasHide) first.addObject(hideButton(width, height));
  }
  window->zoom = 1.0;
  SkinWindowState& st = window->states[0];
  st.x = static_cast<float>(x);
  st.y = static_cast<float>(y);
  window->setSize(static_cast<float>(width), static_cast<float>(height));
  st.keepOpen = true;
  // Only ever hides: a window that is already shown stays so when hideOnStart is false.
  if (hideOnStart) st.shown = false;
  st.redraw = true;
}

}  // namespace deckcore
