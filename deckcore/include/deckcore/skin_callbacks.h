/* The thirteen callbacks through which the engine's controller-description devices reach the
 * main program's control vocabulary and value engine, in the order csInitHIDDevice takes them.
 * Their arguments come as (value id, specifier, player, value), unlike the value engine's own
 * operations (skinSetValue takes id, specifier, value, player): both orders are kept as they
 * are. The specifier is a zero-terminated UTF-8 text owned by the engine for the call (null
 * reads as empty); booleans are 32-bit, -1 for an active state. The engine makes the calls only
 * on the thread that calls csInitHIDDevice, csHandleMessages and csUpdateHIDDevice. Plain C. */
#ifndef DECKCORE_SKIN_CALLBACKS_H
#define DECKCORE_SKIN_CALLBACKS_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*TnvObjectTypeCallback)(const char* word);
typedef int32_t (*TnvValueIdCallback)(const char* word);
typedef int32_t (*TnvGetStateCallback)(int32_t id, const char* spec, int32_t player);
typedef double (*TnvGetNumberCallback)(int32_t id, const char* spec, int32_t player);
typedef void (*TnvSetNumberCallback)(int32_t id, const char* spec, int32_t player, double value);
typedef void (*TnvResetCallback)(int32_t id, const char* spec, int32_t player);
typedef void (*TnvPressButtonCallback)(int32_t id, const char* spec, int32_t player, int32_t released);
typedef void (*TnvMoveRelativeCallback)(int32_t id, const char* spec, int32_t player, double step, double multiplier,
                                        double time);
/* The text stays valid until the next call of the text callback. */
typedef void (*TnvGetTextCallback)(int32_t id, const char* spec, int32_t player, const char16_t** text, int32_t* length);

/* In table order: object type, value id, state, value, minimum, maximum, relative value, set
 * value, set relative value, reset, press button, move relative, text. */
typedef struct TnvSkinCallbacks {
  TnvObjectTypeCallback objectType;
  TnvValueIdCallback valueId;
  TnvGetStateCallback getState;
  TnvGetNumberCallback getValue;
  TnvGetNumberCallback getMin;
  TnvGetNumberCallback getMax;
  TnvGetNumberCallback getValueRel;
  TnvSetNumberCallback setValue;
  TnvSetNumberCallback setValueRel;
  TnvResetCallback resetValue;
  TnvPressButtonCallback pressButton;
  TnvMoveRelativeCallback moveRelative;
  TnvGetTextCallback getText;
} TnvSkinCallbacks;

#ifdef __cplusplus
}
#endif

#endif
