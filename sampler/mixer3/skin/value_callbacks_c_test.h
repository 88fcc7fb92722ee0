/*
 * Declares the struct that carries callback answers from C back to C++, and the function that
 * fills it.
 */
#ifndef TURNOVA_VALUE_CALLBACKS_C_TEST_H
#define TURNOVA_VALUE_CALLBACKS_C_TEST_H
/* What the C caller of the callbacks saw. */
#include "deckcore/skin_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CallbackAnswers {
  int32_t tabSelect, unknownWord, knob, activeDeckState, otherDeckState;
  double volume, minimum, maximum, relative;
  /* Not to be read once the second getText call has replaced the text. */
  const char16_t* firstText;
  int32_t firstLength;
  const char16_t* emptyText;
  int32_t emptyLength;
} CallbackAnswers;

void callEveryCallbackFromC(const TnvSkinCallbacks* cb, CallbackAnswers* a);

#ifdef __cplusplus
}
#endif
#endif
