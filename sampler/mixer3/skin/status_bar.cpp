/*
 * Paints either the start-up progress or a run of small status fields into a device context.
 * DrawMenuBar settles the view, font, colours and background, then hands over to progressView or
 * fieldView. fieldView walks the word list with x and y as a running cursor, which
 * drawMenuBarField advances by the width it measured. The values shown are read from global
 * program state during painting, and the drawing itself goes through the fill, gradient and text
 * helpers.
 */
#include "skin/status_bar.h"

#include <algorithm>
#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/program_state.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/redraw_passes.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

// Red sits in the lowest byte, so rgb(32, 32, 48) is 0x00302020.
constexpr gdi::Colour rgb(int r, int g, int b) {
  return static_cast<gdi::Colour>(r) | (static_cast<gdi::Colour>(g) << 8) | (static_cast<gdi::Colour>(b) << 16);
}
constexpr int kRowHeight = 17;

gdi::HDC dcOf(void* dc) { return static_cast<gdi::HDC>(dc); }

// The right and bottom edges are not painted. The brush has to be deleted here because gradient
// calls this once per pixel line and would otherwise use up GDI handles.
void fill(void* dc, int x1, int y1, int x2, int y2, gdi::Colour colour) {
  const gdi::Rect r{x1, y1, x2, y2};
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  gdi::FillRect(dcOf(dc), &r, brush);
  gdi::DeleteObject(brush);
}

// Blends each channel on its own. t must lie in 0 to 1, since a channel result outside 0 to 255
// would spill into its neighbours.
gdi::Colour mix(gdi::Colour a, gdi::Colour b, double t) {
  const auto channel = [&](int shift) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    return static_cast<gdi::Colour>(std::lround(ca + (cb - ca) * t)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// From `from` at the top (or left) to `to` at the bottom (or right).
void gradient(void* dc, int x1, int y1, int x2, int y2, gdi::Colour from, gdi::Colour to, bool vertical) {
  const int steps = vertical ? y2 - y1 : x2 - x1;
  for (int i = 0; i < steps; ++i) {
    // Dividing by steps - 1 lets the last line reach `to` exactly; a single line takes `from`,
    // which avoids dividing by zero. With no steps nothing is painted, as for a progress of 0.
    const gdi::Colour c = mix(from, to, steps > 1 ? static_cast<double>(i) / (steps - 1) : 0.0);
    if (vertical)
      fill(dc, x1, y1 + i, x2, y1 + i + 1, c);
    else
      fill(dc, x1 + i, y1, x1 + i + 1, y2, c);
  }
}

// DT_NOPREFIX keeps an ampersand in the text visible instead of turning it into an underline.
void text(void* dc, const QString& s, int x1, int y1, int x2, int y2, gdi::Colour colour, std::uint32_t align) {
  gdi::SetTextColor(dcOf(dc), colour);
  gdi::Rect r{x1, y1, x2, y2};
  gdi::DrawTextW(dcOf(dc), reinterpret_cast<const char16_t*>(s.utf16()), -1, &r,
                 align | gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
}

// DT_CALCRECT only measures and draws nothing. The result depends on the font selected in dc at
// that moment, so the font must be set beforehand.
int textWidth(void* dc, const QString& s) {
  gdi::Rect r{0, 0, 0, 0};
  gdi::DrawTextW(dcOf(dc), reinterpret_cast<const char16_t*>(s.utf16()), -1, &r,
                 gdi::DT_CALCRECT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
  return r.right - r.left;
}

int roundInt(double v) { return static_cast<int>(roundHalfEven(v)); }

void progressView(void* dc, const CExtendedRect& r) {
  const int left = r.left, top = r.top, width = r.Width, height = r.Height;
  text(dc, progressText, left + 15, top, roundInt(width / 2.0 + left - 55), top + height, rgb(255, 255, 255),
       gdi::DT_CENTER);
  // The frame is 102 by 10 pixels and the bar lies one pixel inside it, with one pixel per
  // percent. In a width of 400 the frame begins at 149 and the bar at 150, so 40 percent ends at
  // 190.
  const int x1 = roundInt(width / 2.0 + left - 51), y1 = roundInt(height / 2.0 + top - 4);
  gradient(dc, x1, y1, x1 + 102, y1 + 10, rgb(127, 127, 192), rgb(127, 127, 127), true);
  const int bar = roundInt(width / 2.0 + left - 50);
  gradient(dc, bar, y1 + 1, roundInt(bar + progressPercent), y1 + 9, rgb(0, 0, 255), rgb(127, 192, 255), true);
  text(dc, lastLogLine, roundInt(width / 2.0 + left + 55), top, r.right - 15, top + height, rgb(192, 192, 255),
       gdi::DT_CENTER);
}

void fieldView(void* dc, const CExtendedRect& r, int offset, gdi::Colour label, gdi::Colour value) {
  const QString time = getTimeText();
  const int gap = time.size() > 6 ? 2 : 5;
  int x = r.left + 1, y = r.top;
  // The deck number indexes per-deck arrays below, so it is forced into 0 to 3.
  const int deck = std::clamp(activeDeck, 0, 3);
  for (int i = 1; i <= menuBarFields.size(); ++i) {
    const QString& word = menuBarFields[i - 1];
    // Each 20 units of offset move the start by one word: 0 gives i >= 2 and skips the first word,
    // 20 gives i >= 1 and -20 gives i >= 3.
    if (i >= (40.0 - offset) / 20) {
      const auto field = [&](const QString& caption, gdi::Colour colour, FieldKind kind, double meter,
                             const QString& shown) {
        drawMenuBarField(dc, x, y, r.right, kRowHeight, caption, static_cast<std::int32_t>(colour), kind, meter, shown,
                         static_cast<std::int32_t>(value));
        x += gap;
      };
      if (word == u"VersionInfo") {
        field(QStringLiteral("Turnova v%1.%2 #%3")
                  .arg(programVersion.major)
                  .arg(programVersion.minor)
                  .arg(programVersion.revision),
              rgb(128, 128, 128), FieldKind::LabelOnly, 0, QString());
      } else if (word == u"CPUUsage") {
        const double load = skinGetValue(kValueCpuusage, QString(), deck);
        field(QStringLiteral("CPU"), label, FieldKind::Meter, load, formatDigitPattern(load * 100, u"00") + u'%');
      } else if (word == u"MEMUsage") {
        // Summed in 64 bits and capped before the cast, because four large buffers could exceed
        // the 32-bit value passed on.
        std::int64_t bytes = 0;
        for (int d = 0; d < 4; ++d) bytes += players[static_cast<std::size_t>(d)].bufferSize;
        field(QStringLiteral("MEM"), label, FieldKind::Text, 0,
              formatSize(static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX)), QStringLiteral("0")));
      } else if (word == u"ProgFPS") {
        // The meter compares the measured rate with the one the interval aims at: an interval of
        // 20 ms means 50 frames, so 25 fill half of it. A zero interval would divide by zero, so
        // the field is left out.
        if (frameInterval > 0)
          field(QStringLiteral("Prog"), label, FieldKind::Meter, framesPerSecond / (1000.0 / frameInterval),
                formatDigitPattern(framesPerSecond, u"000"));
      } else if (word == u"Time") {
        field(QStringLiteral("Time"), label, FieldKind::Text, 0, time);
      } else if (word == u"UseTime") {
        field(QStringLiteral("Use"), label, FieldKind::Text, 0,
              skinGetText(kValueTimeused, QString(), deck, QStringLiteral("0.0")));
      } else if (word == u"BPM") {
        // A confidence of 80 fills the meter, and higher values are capped when it is drawn. The
        // tempo is rounded to a tenth before formatting.
        field(QStringLiteral("BPM"), label, FieldKind::Meter,
              detectorConfidence[static_cast<std::size_t>(deck)] / 80.0,
              formatDigitPattern(std::round(GetBPM(deck, true, true) * 10) / 10, u"000.0"));
      } else if (word == u"BenchMessage") {
        const auto ms = [](double v) { return formatDigitPattern(v, u"0.0000"); };
        field(QStringLiteral("PROG:%1 ms BPM:%2 ms DECK:%3 ms MAIN:%4 ms ")
                  .arg(ms(progEventsTime), ms(bpmTime), ms(deckDrawTime), ms(mainDrawTime)),
              rgb(128, 128, 128), FieldKind::LabelOnly, 0, QString());
      } else if (word == u"NewLine") {
        x = r.left + 1;
        y += kRowHeight;
      }
    }
    // The row ends once fewer than 20 pixels remain. This works because x also advances past the
    // edge when a field was cut off.
    if (x > r.right - 20) {
      x = gap;
      y += kRowHeight;
    }
    // Stops before a row that would not fit in full: a height of 60 holds three rows, down to 51.
    if (y + kRowHeight > r.bottom) return;
  }
}

}  // namespace

void drawMenuBarField(void* dc, int& x, int y, int maxRight, int height, const QString& label,
                      std::int32_t labelColour, FieldKind kind, double meterValue, const QString& valueText,
                      std::int32_t valueColour) {
  const gdi::Colour value = valueColour < 1 ? rgb(128, 192, 255) : static_cast<gdi::Colour>(valueColour);
  if (!label.isEmpty()) {
    const int start = x;
    // x grows by the full text width although drawing is clipped at maxRight, so the caller can
    // see that the row is full.
    x += textWidth(dc, label);
    text(dc, label, start, y, std::min(x, maxRight), y + height, static_cast<gdi::Colour>(labelColour), gdi::DT_LEFT);
  }
  if (kind == FieldKind::LabelOnly) return;
  const auto valueField = [&] {
    x += 2;
    const int start = x;
    x += textWidth(dc, valueText);
    text(dc, valueText, start, y, std::min(x, maxRight), y + height, value, gdi::DT_LEFT);
  };
  if (kind == FieldKind::Text) return valueField();
  meterValue = std::min(meterValue, 1.0);
  if (!valueText.isEmpty()) valueField();
  const int m = x;
  // The meter's 8 pixels are counted even when it does not fit and is not drawn.
  x = m + 8;
  if (x > maxRight) return;
  gradient(dc, m + 1, y + 2, m + 8, y + height - 3, rgb(127, 127, 192), rgb(127, 127, 127), true);
  // The bar grows upwards from y + height - 4. At height 17 it can be 10 pixels tall, so a meter
  // of 0.5 with y at 0 covers 8 to 13, one pixel inside the frame.
  gradient(dc, m + 2, roundInt(y + height - 4 - (height - 7) * meterValue), m + 7, y + height - 4, rgb(0, 0, 255),
           rgb(127, 192, 255), false);
}

void DrawMenuBar(void* dc, const CExtendedRect& rect, bool clear, int offset, gdi::HFONT font,
                 std::int32_t labelColour, std::int32_t valueColour, int view) {
  guardReport(QStringLiteral("DrawMenuBar"), [&] {
    if (!dc) return;
    // View 0 is resolved from the progress state at each call. A view other than 1 or 2 paints
    // only the background, if clear is set.
    if (view == 0) view = progressState == kProgressShowing ? 1 : 2;
    // Selected before any field is drawn, as the field widths are measured with it. It stays
    // selected in dc after the call.
    if (font) gdi::SelectObject(dcOf(dc), font);
    // Black is 0 and therefore counts as not given, here and for the value colour.
    const gdi::Colour label = labelColour < 1 ? rgb(255, 255, 255) : static_cast<gdi::Colour>(labelColour);
    const gdi::Colour value = valueColour < 1 ? rgb(120, 180, 255) : static_cast<gdi::Colour>(valueColour);
    if (clear) fill(dc, rect.left, rect.top, rect.right, rect.bottom, rgb(32, 32, 48));
    if (view == 1)
      progressView(dc, rect);
    else if (view == 2)
      fieldView(dc, rect, offset, label, value);
  });
}

}  // namespace turnova
