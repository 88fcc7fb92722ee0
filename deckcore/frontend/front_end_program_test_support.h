#pragma once
// Shared by the checks that start the real front end (turnova-fe) under Xvfb: where its data
// folder lies in the test's home, its log, and whether its main window is on screen.
#include <QFile>
#include <QString>

#include "shell/program_test_support.h"

namespace turnova::testing {

inline QString dataFolder(const ProgramHome& home) { return home.root() + QStringLiteral("/data/Turnova/frontend"); }

// The front end's log file as text; empty while there is none.
inline QString frontEndLog(const ProgramHome& home) {
  QFile f(dataFolder(home) + QStringLiteral("/log_dx.txt"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline bool mainWindowShown(const QString& display) {
  for (const auto& [title, place] : topLevelWindowList(display))
    if (title == QStringLiteral("Turnova") && place.viewable) return true;
  return false;
}

}  // namespace turnova::testing
