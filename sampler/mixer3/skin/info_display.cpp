// The information display: table-loading progress, the log lines or the statistics page.
#include "skin/info_display.h"

#include <algorithm>

#include "platform/window/console_window.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/program_state.h"
#include "skin/redraw_passes.h"
#include "skin/renderer_support.h"
#include "skin/skin_renderers.h"

namespace turnova {
namespace {

using namespace renderer;
namespace gdi = tnv::gdi;

constexpr std::uint32_t kRed = rgb(255, 0, 0);
constexpr std::uint32_t kWhite = rgb(255, 255, 255);

// DT_NOPREFIX makes an ampersand in the text appear as itself instead of underlining the next
// character. The length -1 relies on utf16() being null-terminated, and the box is passed by value
// because DrawTextW takes a pointer to it.
void text(CPicture& target, const QString& s, gdi::Rect box, std::uint32_t flags) {
  gdi::DrawTextW(dcOf(target), reinterpret_cast<const char16_t*>(s.utf16()), -1, &box, flags | gdi::DT_NOPREFIX);
}
// The x where a left-aligned single line starting at x ends.
int textEnd(CPicture& target, const QString& s, int x) {
  // Starts with an empty rectangle at x. DT_CALCRECT draws nothing and moves the right edge to the
  // end of the line, so the result is already an absolute x.
  gdi::Rect r{x, 0, x, 0};
  gdi::DrawTextW(dcOf(target), reinterpret_cast<const char16_t*>(s.utf16()), -1, &r,
                 gdi::DT_CALCRECT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
  return r.right;
}

// A 21 x 15 history graph: the box's gradient, then a bar per ring entry.
void historyGraph(CPicture& target, std::uint32_t colour, int x, int top, const std::array<float, kStatsHistory>& ring,
                  double full, std::uint32_t barColour) {
  const int bottom = top + 15;
  gdi::Rect box{x, top, x + 21, bottom};
  if (target.hdc) {
    // Gradient strips run from the bottom row up, from the lighter colour toward the darker.
    for (int y = top; y < bottom; ++y) {
      // The mix factor runs from 0.1 in the top row to 0.1 + 0.3 * 14 / 14 = 0.4 in the last of
      // the 15 rows.
      const float t = 0.1f + 0.3f * static_cast<float>(y - top) / 14;
      fill(target, x, y, x + 21, y + 1, colourMix(colour, kWhite, t));
    }
  }
  (void)box;
  // A full scale of 0 arrives here when the frame interval is 0. The background stays, and the
  // division below is avoided.
  if (full <= 0) return;
  // Column i shows ring slot i, not age, so the newest bar moves to the right and wraps around.
  // With a full scale of 100, a reading of 40 gives a bar 40 / 100 * 15 = 6 pixels high.
  for (int i = 0; i < kStatsHistory; ++i)
    fill(target, x + i, roundInt(bottom - ring[static_cast<std::size_t>(i)] / full * 15), x + i + 1, bottom, barColour);
}

// Labels vary in width, so each graph is placed from the measured end of its label, and the Prog
// label from the end of Vis. Changing a label's text or font shifts what follows it in that row.
void statistics(CPicture& target, const CExtendedRect& p, std::uint32_t colour) {
  const std::uint32_t flags = gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOCLIP;
  const QString cpu = QStringLiteral("CPU:") + formatDigitPattern(cpuLoadSmoothed, u"00.0") + u'%';
  text(target, cpu, {p.left + 25, p.top + 20, p.right, p.top + 35}, flags);
  const int c = textEnd(target, cpu, p.left + 25);
  historyGraph(target, colour, c + 1, p.top + 20, cpuHistory, 100, rgb(128, 128, 0));
  // The interval in milliseconds becomes frames per second, so 20 ms gives 50, which is the full
  // height of both frame-rate graphs.
  const double target_fps = frameInterval > 0 ? 1000.0 / frameInterval : 0;
  const QString vis = QStringLiteral("Vis:") + formatDigitPattern(frameRate, u"000");
  text(target, vis, {p.left + 25, p.top + 42, p.right, p.top + 57}, flags);
  const int v = textEnd(target, vis, p.left + 25);
  historyGraph(target, colour, v + 17, p.top + 42, frameRateHistory, target_fps, rgb(0, 128, 0));
  const QString prog = QStringLiteral("Prog:") + formatDigitPattern(smoothedFps, u"000");
  // The Vis graph covers v + 17 to v + 38, so starting at v + 47 leaves a gap of 9 pixels.
  text(target, prog, {v + 47, p.top + 42, p.right, p.top + 57}, flags);
  const int e = textEnd(target, prog, v + 47);
  historyGraph(target, colour, e + 1, p.top + 42, progFpsHistory, target_fps, rgb(128, 0, 0));
}

// The newest lines that fit, oldest of them first, and the scroll marks.
void logLines(CPicture& target, const CExtendedRect& p, std::uint32_t colour) {
  const auto* console = frmConsole();
  const int count = console ? console->lineCount() : 0;
  if (count < 1) return;
  gdi::Rect probe{0, 0, 0, 0};
  // With DT_CALCRECT the return value is the text height. The lower bound of 1 protects the
  // division in the next step.
  const int lineHeight = std::max(1, gdi::DrawTextW(dcOf(target), u"Xy", -1, &probe, gdi::DT_CALCRECT | gdi::DT_SINGLELINE));
  // For a display 100 high and lines of 13, (100 - 15) / 13 gives 6 whole lines; with 20 lines in
  // the log the first one shown is 14.
  const int fitting = std::max(0, (p.bottom - (p.top + 15)) / lineHeight);
  const int first = std::max(0, count - fitting);
  int y = p.top + 15;
  for (int i = first; i < count && y + lineHeight <= p.bottom; ++i, y += lineHeight)
    text(target, console->line(i), {p.left + 25, y, p.right - 15, y + lineHeight}, gdi::DT_LEFT | gdi::DT_SINGLELINE);
  fill(target, p.right - 13, p.top + 19, p.right - 6, p.top + 28, colour);
  fill(target, p.right - 13, p.bottom - 13, p.right - 6, p.bottom - 4, colour);
  const double f = count > 1 ? static_cast<double>(first) / (count - 1) : 0;
  // The thumb travels between the two marks: at f = 0 it covers top + 28 to top + 34, directly
  // under the upper mark.
  fill(target, p.right - 13, roundInt(f * (p.bottom - p.top - 47) + p.top + 28), p.right - 6,
       roundInt(p.top + (p.bottom - p.top - 46) * f + 34), colourMix(colour, kWhite, 0.5f));
}

}  // namespace

// One index serves all three rings, so equal slots belong to the same moment. It moves before
// writing: from the initial 0 the first readings go to slot 1, and after slot 20 comes slot 0.
void recordDisplayStatistics() {
  statsIndex = statsIndex >= kStatsHistory - 1 ? 0 : statsIndex + 1;
  const auto i = static_cast<std::size_t>(statsIndex);
  frameRateHistory[i] = static_cast<float>(frameRate);
  progFpsHistory[i] = smoothedFps;
  cpuHistory[i] = static_cast<float>(cpuLoadSmoothed);
}

void drawGame(void*, int, int, int, int) {}

// The value specifier selects the content; an unknown one draws nothing. Colour and font are put
// into the device context first because the text helpers take both from there.
void skinDrawMainLcd(CPicture& target, CSkinObject& obj) {
  if (!target.hdc) return;
  const auto colour = static_cast<std::uint32_t>(obj.color);
  gdi::SetTextColor(dcOf(target), colour);
  if (obj.Font) gdi::SelectObject(dcOf(target), obj.Font);
  const CExtendedRect& p = *obj.position;
  if (obj.valueSpecifier == QStringLiteral("general")) {
    if (tableLoadProgress > 0) {
      outline(target, p.left + 5, p.bottom - 10, p.right - 25, p.bottom - 5, colour, 1);
      // At progress 1 the bar ends at right - 25, the outline's own right edge. In a display 230
      // wide, 0.25 fills 50 of the 200 pixels.
      fill(target, p.left + 5, p.bottom - 10, roundInt((p.right - p.left - 30) * tableLoadProgress + p.left + 5),
           p.bottom - 5, colour);
    }
  } else if (obj.valueSpecifier == QStringLiteral("console")) {
    const std::uint32_t current = colourMix(colour, kRed, 0.25f);
    const std::uint32_t flags = gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE;
    gdi::SetTextColor(dcOf(target), consolePage == 0 ? current : colour);
    // These two letter boxes have the same offsets as the click areas in skinConsoleClick, so a
    // change to one needs the same change in the other.
    text(target, QStringLiteral("C"), {p.left + 5, p.top + 15, p.left + 22, p.top + 30}, flags);
    gdi::SetTextColor(dcOf(target), consolePage == 1 ? current : colour);
    text(target, QStringLiteral("S"), {p.left + 5, p.top + 30, p.left + 22, p.top + 45}, flags);
    // The page letters may have left the tinted colour selected, and the page text below is drawn
    // with whatever colour is current.
    gdi::SetTextColor(dcOf(target), colour);
    if (consolePage == 0)
      logLines(target, p, colour);
    else if (consolePage == 1)
      statistics(target, p, colour);
  } else if (obj.valueSpecifier == QStringLiteral("game")) {
    drawGame(target.hdc, p.left, p.top, p.right, p.bottom);
  }
}

}  // namespace turnova
