// Stand-ins for the control surface's actions, popup menu and drawing until they are built.
#include "devices/skin_interface.h"
#include "platform/system/placeholders.h"

namespace deckcore {

// Returns no list box, so a caller has to accept null as the answer here.
TNV_PLACEHOLDER(SkinInterface::showPopupMenu);
SkinListBox* SkinInterface::showPopupMenu(SkinWindow*, int, const std::string&, int, const std::string&, float, float,
                                          int, bool) {
  return nullptr;
}

// Null here as well: no object is created and the caller gets nothing to own.
TNV_PLACEHOLDER(SkinInterface::createListBox);
SkinListBox* SkinInterface::createListBox(SkinObject*) { return nullptr; }

// Keeps neither the object nor the strings, so no drag state exists for handleDrag to continue.
TNV_PLACEHOLDER(SkinInterface::beginDrag);
void SkinInterface::beginDrag(SkinObject*, int, const std::vector<std::string>&) {}

TNV_PLACEHOLDER(SkinInterface::handleDrag);
void SkinInterface::handleDrag(SkinObject*, float, float, float, float, int, int, int, SkinWindow*, int) {}

// executeActionByName in skin_interface.cpp builds a temporary button and passes it here, as does
// applyInputBoxResult through it. With this body both have no effect beyond their own fields.
TNV_PLACEHOLDER(SkinInterface::executeAction);
void SkinInterface::executeAction(SkinObject*, float, float, int, int, int, SkinWindow*, int, int) {}

TNV_PLACEHOLDER(SkinInterface::scrollListBox);
void SkinInterface::scrollListBox(SkinObject*, float, float, int, float) {}

// Changes no value, and neither does addRelative below.
TNV_PLACEHOLDER(SkinInterface::addScaled);
void SkinInterface::addScaled(int, const std::string&, int, double, double, int, int) {}

// Answers false for every key, whatever the object.
TNV_PLACEHOLDER(SkinInterface::handleKeyInput);
bool SkinInterface::handleKeyInput(SkinObject*, int, int, bool, int) { return false; }

TNV_PLACEHOLDER(SkinInterface::addRelative);
void SkinInterface::addRelative(int, const std::string&, int, double) {}

// The item pointers are neither kept nor freed, so they stay with the caller.
TNV_PLACEHOLDER(SkinInterface::selectFromPopupList);
void SkinInterface::selectFromPopupList(SkinObject*, const std::vector<SkinListItem*>&, int, int) {}

// The answer goes back through the reference: keep becomes false on each call, whatever it held
// before. The item itself is not touched.
TNV_PLACEHOLDER(SkinInterface::removeListItem);
void SkinInterface::removeListItem(SkinObject*, SkinListItem*, bool& keep) { keep = false; }

// Does not pass on to drawButton, drawSlider, drawKnob or the text functions, so the picture stays
// as it was.
TNV_PLACEHOLDER(SkinInterface::drawObject);
void SkinInterface::drawObject(Picture*, SkinObject*, int, SkinWindow*) {}

// Says no for every object, null included, since the pointer is not read.
TNV_PLACEHOLDER(SkinInterface::isActionObject);
bool SkinInterface::isActionObject(SkinObject*) { return false; }

TNV_PLACEHOLDER(SkinInterface::blit);
void SkinInterface::blit(Picture*, int, int, int, int, Picture*, int, int) {}

TNV_PLACEHOLDER(SkinInterface::fillRect);
void SkinInterface::fillRect(Picture*, int, int, int, int, unsigned) {}

// Begin and end keep no state between them, so nothing depends on their order or on their being
// paired. The same holds for beginLines and endLines.
TNV_PLACEHOLDER(SkinInterface::beginFill);
void SkinInterface::beginFill(Picture*, int) {}

TNV_PLACEHOLDER(SkinInterface::endFill);
void SkinInterface::endFill() {}

TNV_PLACEHOLDER(SkinInterface::fillGradient);
void SkinInterface::fillGradient(Picture*, int, int, int, int, unsigned, unsigned, bool) {}

TNV_PLACEHOLDER(SkinInterface::fillRectTransparent);
void SkinInterface::fillRectTransparent(Picture*, float, float, float, float, unsigned, int) {}

TNV_PLACEHOLDER(SkinInterface::drawLine);
void SkinInterface::drawLine(Picture*, int, int, int, int, float, unsigned, float) {}

TNV_PLACEHOLDER(SkinInterface::beginLines);
void SkinInterface::beginLines(Picture*, float) {}

TNV_PLACEHOLDER(SkinInterface::endLines);
void SkinInterface::endLines() {}

TNV_PLACEHOLDER(SkinInterface::drawTextObject);
void SkinInterface::drawTextObject(Picture*, SkinObject*, int, int) {}

TNV_PLACEHOLDER(SkinInterface::drawButton);
void SkinInterface::drawButton(Picture*, SkinObject*, int, int, SkinWindow*) {}

TNV_PLACEHOLDER(SkinInterface::drawSlider);
void SkinInterface::drawSlider(Picture*, SkinObject*, int, int) {}

TNV_PLACEHOLDER(SkinInterface::drawKnob);
void SkinInterface::drawKnob(Picture*, SkinObject*, int, int, double) {}

TNV_PLACEHOLDER(SkinInterface::drawTextInRect);
void SkinInterface::drawTextInRect(Picture*, const std::string&, float, float, float, float, unsigned, SkinFont*, int,
                                   SkinObjectState*, bool) {}

TNV_PLACEHOLDER(SkinInterface::drawObjectText);
void SkinInterface::drawObjectText(Picture*, const std::string&, SkinObject*, int, unsigned, SkinFont*) {}

TNV_PLACEHOLDER(SkinInterface::drawText);
void SkinInterface::drawText(Picture*, const std::string&, float, float, float, float, unsigned, SkinFont*, int, int,
                             int) {}

// The two float pointers are not written. A caller that reads the sizes afterwards sees its own
// starting values, so it must set them before the call.
TNV_PLACEHOLDER(SkinInterface::measureText);
void SkinInterface::measureText(Picture*, const std::string&, float*, float*, SkinFont*) {}

// The image reference is not read, so null makes no difference here.
TNV_PLACEHOLDER(SkinInterface::drawImageRef);
void SkinInterface::drawImageRef(Picture*, SkinImageRef*, float, float, bool, int) {}

}  // namespace deckcore
