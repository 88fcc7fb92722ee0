#pragma once
// The connect and disconnect routines of the models whose drivers are not built yet, reached
// by form name (pending.cpp); their windows are the frame's (controller_registry.cpp). None of
// them connects. User-interface thread only.
#include <QString>

namespace turnova {

void pendingModelConnect(const QString& form);
void pendingModelDisconnect(const QString& form);

}  // namespace turnova
