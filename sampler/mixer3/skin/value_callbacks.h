#pragma once
// The value engine as the engine's controller-description devices see it: thirteen C callbacks
// (deckcore/skin_callbacks.h, their argument order (id, spec, player, value)), the creation of
// such a device, and the relative move of jog-wheel type controls. The callbacks run only inside
// the device calls the main program makes on its one thread.
#include <QString>

#include "deckcore/skin_callbacks.h"

namespace turnova {

extern "C" {
int32_t cbObjectType(const char* word);
int32_t cbValueId(const char* word);
int32_t cbGetState(int32_t id, const char* spec, int32_t player);  // -1 on, 0 off
double cbGetValue(int32_t id, const char* spec, int32_t player);
double cbGetMin(int32_t id, const char* spec, int32_t player);
double cbGetMax(int32_t id, const char* spec, int32_t player);
double cbGetValueRel(int32_t id, const char* spec, int32_t player);
void cbSetValue(int32_t id, const char* spec, int32_t player, double value);
void cbSetValueRel(int32_t id, const char* spec, int32_t player, double value);
void cbResetValue(int32_t id, const char* spec, int32_t player);
void cbPressButton(int32_t id, const char* spec, int32_t player, int32_t released);
void cbMoveRelative(int32_t id, const char* spec, int32_t player, double step, double multiplier, double time);
// The text stays valid until the next call.
void cbGetText(int32_t id, const char* spec, int32_t player, const char16_t** text, int32_t* length);
}

// The thirteen in the order csInitHIDDevice takes them.
const TnvSkinCallbacks& skinCallbacks();

// Creates a device from its description file with the MIDI output handle; the engine's device
// handle (null when it could not be made).
void* initDeviceFromXML(const QString& path, void* midiOut);

// Adds step x multiplier (a multiplier of 0 counts as 1) to a value, or hands the movement to
// the jog wheel for the pitch-bend, jog and list-scroll controls.
void skinMoveRelative(int valueId, const QString& specifier, int player, double step, double multiplier, double time);

}  // namespace turnova
