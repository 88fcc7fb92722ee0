#pragma once
// Program-wide state of the shell that many subsystems read: names, the running start-up
// step and the run flags. Everything here lives on the one user-interface thread.
#include <QDateTime>
#include <QString>

namespace turnova {

inline QString appName = QStringLiteral("Turnova");
inline QString defaultSkinName = QStringLiteral("orvane");
// Name of the start-up step now running; shown in the fatal start-up report.
inline QString currentLocation;

inline bool exitRequested = false;
inline bool appMinimized = false;
inline bool fourDecks = false;
inline bool startupDone = false;
inline QString pendingSkin;
// The end of start-up: the exact clock (ms) and the date that names the day's log files.
inline double runStartTime = 0.0;
inline QDateTime runStartDate;
inline QString currentSkin;

// The program's version record.
struct VersionInfo {
  const char* company;
  const char* product;
  int major;
  int minor;
  int revision;
};
inline constexpr VersionInfo programVersion{"OstikSoft", "Turnova", 1, 0, 0};

}  // namespace turnova
