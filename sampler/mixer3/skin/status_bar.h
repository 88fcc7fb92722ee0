#pragma once
// The status bar: the progress view (a step message, a 100-pixel bar and the latest log line)
// shown while the program starts and exits, and the field view (version, clock, memory, frame
// rate, processor load, time used, tempo, benchmark timings) that wraps into rows of 17 pixels.
// One routine paints both, into the status window and into "infobar" skin objects.
// User-interface thread only.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "skin/extended_rect.h"

namespace turnova {

// The field words of the field view in display order.
inline QStringList menuBarFields{QStringLiteral("VersionInfo"), QStringLiteral("Time"),     QStringLiteral("MEMUsage"),
                                 QStringLiteral("ProgFPS"),     QStringLiteral("CPUUsage"), QStringLiteral("UseTime"),
                                 QStringLiteral("SoundChannels"), QStringLiteral("BPM")};
// The tempo jobs' benchmark time (ms) that the field view shows beside the frame loop's own.
inline double bpmTime = 0;

enum class FieldKind { LabelOnly, Text, Meter };

// Paints the view (0: the status bar's present one, 1 progress, 2 fields) into rect of dc.
// offset decides the first field shown (0: "Time", 20: "VersionInfo", -20: "MEMUsage"); a
// font of null keeps the context's; colours below 1 take the bar's own. Errors are reported.
void DrawMenuBar(void* dc, const CExtendedRect& rect, bool clear, int offset, tnv::gdi::HFONT font,
                 std::int32_t labelColour, std::int32_t valueColour, int view);
// One field at (x, y); x moves past it.
void drawMenuBarField(void* dc, int& x, int y, int maxRight, int height, const QString& label,
                      std::int32_t labelColour, FieldKind kind, double meterValue, const QString& valueText,
                      std::int32_t valueColour);

}  // namespace turnova
