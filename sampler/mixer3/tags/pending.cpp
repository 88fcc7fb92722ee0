// Stand-ins for the tag editor window.
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"
#include "tags/tag_editor.h"

namespace turnova::frmTagEditor {

TNV_PLACEHOLDER(frmTagEditor::setTag);
// The tag goes into the noted text, so a reader of the notes can tell which one was passed.
void setTag(const QString& tag) { noteNeighbourCall(QStringLiteral("frmTagEditor::setTag(%1)").arg(tag)); }
TNV_PLACEHOLDER(frmTagEditor::Show);
void Show() { noteNeighbourCall(QStringLiteral("frmTagEditor::Show()")); }
TNV_PLACEHOLDER(frmTagEditor::Visible);
// With no window behind it, the answer is a constant false, whatever Show was told before.
bool Visible() { return false; }
TNV_PLACEHOLDER(frmTagEditor::UpdateStuff);
void UpdateStuff() {}
TNV_PLACEHOLDER(frmTagEditor::Unload);
void Unload() {}

}  // namespace turnova::frmTagEditor
