#pragma once
// The models whose windows are not built yet, reached by form name (pending.cpp): their
// connect toggle, disconnect, show and "OK". None of them connects. User-interface thread only.
#include <QString>

namespace turnova {

void pendingModelConnectClick(const QString& form);
void pendingModelDisconnect(const QString& form);
void pendingModelShow(const QString& form);
void pendingModelOk(const QString& form);

}  // namespace turnova
