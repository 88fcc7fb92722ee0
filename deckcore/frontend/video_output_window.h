#pragma once
// The video output window: the skin window "_videooutput" that shows the video mix across a
// whole monitor. With two monitors it covers the one that is not the primary (the second unless
// the second is the primary at 0,0, then the first); with one monitor it covers that one and a
// click anywhere on it hides it again. A skin without such a window gets one generated.
//
// The window starts hidden: on a single monitor a full-screen window shown at every start would
// cover the decks, and with two monitors the DJ turns the output on when the second screen is
// wanted (the ShowWindow action, or the skin's video output button).
//
// Threads: the window thread only.
#include <functional>

#include "utils/system_facts.h"

namespace deckcore {

class Skin;

// The whole rectangle of monitor n (0-based), false when there is no such monitor.
using MonitorQuery = std::function<bool(int monitor, MonitorRect& rect)>;

// The monitor the video output covers, and whether a second monitor exists; false without any.
bool videoOutputMonitor(const MonitorQuery& monitors, MonitorRect& rect, bool& secondMonitor);

// Builds or places the skin's "_videooutput" window (slot 0) on the monitor of
// videoOutputMonitor. A generated window starts hidden; the skin's own window is hidden when
// hideOnStart is set (the layout after a skin load) and keeps its shown state otherwise.
// Nothing happens without a monitor.
void createVideoOutputWindow(Skin& skin, bool hideOnStart, const MonitorQuery& monitors);

}  // namespace deckcore
