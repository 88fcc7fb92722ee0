/* Calls every controller-description callback through its function pointer from C, as the
 * engine does, and hands the answers back to the C++ test. */
#include <stddef.h>

#include "deckcore/skin_callbacks.h"
#include "skin/value_callbacks_c_test.h"

void callEveryCallbackFromC(const TnvSkinCallbacks* cb, CallbackAnswers* a) {
  a->tabSelect = cb->valueId("TabSelect");
  a->unknownWord = cb->valueId("no such word");
  a->knob = cb->objectType("Knob");
  a->activeDeckState = cb->getState(111, "", 0);
  a->otherDeckState = cb->getState(111, "", 1);
  a->volume = cb->getValue(49, "", 1);
  a->minimum = cb->getMin(57, "8", 1);
  a->maximum = cb->getMax(57, "8", 1);
  a->relative = cb->getValueRel(49, "", 1);
  cb->setValue(49, "", 1, 0.25);
  cb->setValueRel(53, NULL, 0, 0.75);
  cb->resetValue(59, "", 1);
  cb->pressButton(112, "", 0, 0); /* the last argument is the release flag */
  cb->pressButton(112, "", 0, 1);
  cb->moveRelative(57, "pitch", 1, 0.5, 0, -1);
  cb->moveRelative(57, "Pitch", 1, 0.5, 0, -1);
  cb->getText(8, "ab", 1, &a->firstText, &a->firstLength);
  cb->getText(1, NULL, 0, &a->emptyText, &a->emptyLength);
}
