#pragma once
// The value engine: every controllable value of the program, addressed by value id (1..200,
// object_ids.h), specifier text and player, read, scaled, set, reset and described here. Every
// input path (skin mouse, scripts, keys, MIDI, controllers, menus, console) and every display
// goes through these operations. The player is always resolved by the caller: a negative
// player (the active deck) becomes activeDeck before the call; for 115 "samplercc" it is the
// sample slot 0..5. UI thread only; nothing is locked or cached.
//
// Argument orders differ between operations and are kept as they are:
//   skinGetValue(id, spec, player)          skinSetValue(id, spec, value, player)
//   skinGetState(id, spec, window, player)  skinGetText(id, spec, player, numberFormat)
// The C callbacks handed to the engine's controller descriptions take (id, spec, player, value)
// instead; neither order is to be "fixed" to the other.
//
// Errors: the operations trap nothing. A player outside what the value indexes raises
// RangeError, a whole number out of range OverflowError (skin_errors.h); the caller's own error
// handling reports them.
#include <QString>

#include <cstdint>
#include <optional>

namespace turnova {

class CSkinWindow;

using ValueId = std::int32_t;

// Lowest, highest and default value; ids without a range of their own are 0..1, default 0.
double skinGetMin(ValueId valueId, const QString& specifier, int player);
double skinGetMax(ValueId valueId, const QString& specifier, int player);
// Effect-parameter defaults come from deck 0's records, which all decks share.
double skinGetDefault(ValueId valueId, const QString& specifier);

// The current value (or the default) as a position 0..1 between minimum and maximum, with the
// special curves of effect parameters, "amp_set", beat-aligned lengths, loop lengths and the
// disc turn. A value without room between its minimum and maximum reads as 0.
double skinGetValueRel(ValueId valueId, const QString& specifier, int player);
double skinGetDefaultRel(ValueId valueId, const QString& specifier, int player);
// Sets the value from a position 0..1 (not clamped here), with the same curves; a value without
// room between minimum and maximum is set to its minimum.
void skinSetValueRel(ValueId valueId, const QString& specifier, double position, int player);
// Back to the default, clamped into the value's range.
void skinResetValue(ValueId valueId, const QString& specifier, int player);

// The current value; 0 for an id without a reading of its own.
double skinGetValue(ValueId valueId, const QString& specifier, int player);
// Whether the control is on; by default while skinGetValue is above 0.
bool skinGetState(ValueId valueId, const QString& specifier, CSkinWindow& window, int player);
// Makes the program take the value on.
void skinSetValue(ValueId valueId, const QString& specifier, double value, int player);
// The display text; by default skinGetValue in the pattern "0.0".
QString skinGetText(ValueId valueId, const QString& specifier, int player, const QString& numberFormat);

// What the value engine reads of the decks and the engine. The plain source reads the deck
// records and asks the engine; tests and the parts not built yet put in their own.
struct EffectParameterRange {
  double minimum = 0, maximum = 1, defaultValue = 0;
  bool cubic = false;
};
class ValueEngineSources {
 public:
  virtual ~ValueEngineSources() = default;
  virtual double pitchRange(int player);  // percent
  virtual double positionMs(int player);
  virtual double lengthMs(int player);    // 0 when no length is known
  // The deck's first effect parameter of that name (FindEffectParameter); none when it has none.
  virtual std::optional<EffectParameterRange> effectParameter(int deck, const QString& name);
  // Puts the parameter back to its default and sends the effect record to the engine; false
  // when the deck has no parameter of that name.
  virtual bool resetEffectParameter(int deck, const QString& name);
  virtual int nbPresets(int deck, int effectSlot);  // dsp_getNbPresets
  virtual int vinylQualityMax(int deck);
};
ValueEngineSources& valueEngineSources();
void setValueEngineSources(ValueEngineSources* sources);  // not owned; null: the plain source

}  // namespace turnova
