#pragma once
// The tag editor window as the rest of the program calls it. Stand-ins until it is built
// (pending.cpp). User-interface thread only.
#include <QString>

namespace turnova::frmTagEditor {

// The editor's tag text (the player number as text) and showing it, not modal.
void setTag(const QString& tag);
void Show();
bool Visible();
// Re-reads the shown track's tags; closes the window.
void UpdateStuff();
void Unload();

}  // namespace turnova::frmTagEditor
