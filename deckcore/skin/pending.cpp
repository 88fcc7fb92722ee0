// Stand-ins for the skin engine's widgets until they are built.
#include "platform/system/placeholders.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"

namespace deckcore {

TNV_PLACEHOLDER(SkinListBox::needsRedraw);
bool SkinListBox::needsRedraw() { return false; }

TNV_PLACEHOLDER(SkinTextBox::SkinTextBox);
SkinTextBox::SkinTextBox(SkinObject* o, SkinInterface* i, int p) : object(o), owner(i), player(p) {}

TNV_PLACEHOLDER(SkinTextBox::needsRedraw);
bool SkinTextBox::needsRedraw() { return false; }

}  // namespace deckcore
