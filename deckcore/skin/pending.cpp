// Stand-ins for the skin engine's widgets until they are built.
#include "platform/system/placeholders.h"
#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"

namespace deckcore {

// Every body from here on follows a TNV_PLACEHOLDER line naming the same method, so the two have
// to be kept in step.
TNV_PLACEHOLDER(SkinListBox::needsRedraw);
bool SkinListBox::needsRedraw() { return false; }

// The stored rectangle is what getContentWidth reads back, so the content is exactly as wide as
// the box.
TNV_PLACEHOLDER(SkinListBox::setRect);
void SkinListBox::setRect(const SkinRect& r) { rect = r; }

TNV_PLACEHOLDER(SkinListBox::draw);
void SkinListBox::draw(Picture*) {}

TNV_PLACEHOLDER(SkinListBox::getContentWidth);
float SkinListBox::getContentWidth() { return rect.width; }

// Counts 16 units of height for each item, whatever the size of the box: 10 items give 160, an
// empty list gives 0.
TNV_PLACEHOLDER(SkinListBox::getContentHeight);
float SkinListBox::getContentHeight() { return static_cast<float>(itemCount()) * 16; }

TNV_PLACEHOLDER(SkinListBox::onMouseButton);
bool SkinListBox::onMouseButton(float, float, int, int, int) { return false; }

TNV_PLACEHOLDER(SkinListBox::onMouseMove);
void SkinListBox::onMouseMove(float, float, int, int) {}

TNV_PLACEHOLDER(SkinListBox::onKey);
bool SkinListBox::onKey(int, int, bool) { return false; }

TNV_PLACEHOLDER(SkinListBox::scrollWheel);
void SkinListBox::scrollWheel(float) {}

// Only records its three arguments; neither the object nor the interface is used during
// construction, so no call is made on them here.
TNV_PLACEHOLDER(SkinTextBox::SkinTextBox);
SkinTextBox::SkinTextBox(SkinObject* o, SkinInterface* i, int p) : object(o), owner(i), player(p) {}

TNV_PLACEHOLDER(SkinTextBox::needsRedraw);
bool SkinTextBox::needsRedraw() { return false; }

TNV_PLACEHOLDER(SkinTextBox::draw);
void SkinTextBox::draw(Picture*) {}

TNV_PLACEHOLDER(SkinTextBox::onMouseButton);
bool SkinTextBox::onMouseButton(float, float, int, int, int) { return false; }

TNV_PLACEHOLDER(SkinTextBox::onMouseMove);
void SkinTextBox::onMouseMove(float, float, int, int) {}

TNV_PLACEHOLDER(SkinTextBox::onKey);
bool SkinTextBox::onKey(int, int, bool) { return false; }

}  // namespace deckcore
