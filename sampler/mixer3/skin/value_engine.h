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
#include <QTime>

#include <cstdint>
#include <memory>
#include <optional>

namespace turnova {

class CSkinWindow;
class CID3v2Tag;

using ValueId = std::int32_t;

// Lowest, highest and default value; ids without a range of their own are 0..1, default 0.
double valueEngineGetMin(ValueId valueId, const QString& specifier, int player);
double skinGetMax(ValueId valueId, const QString& specifier, int player);
// Effect-parameter defaults come from deck 0's records, which all decks share.
double skinGetDefault(ValueId valueId, const QString& specifier);

// The current value (or the default) as a position 0..1 between minimum and maximum, with the
// special curves of effect parameters, "amp_set", beat-aligned lengths, loop lengths and the
// disc turn. A value without room between its minimum and maximum reads as 0.
double valueEngineGetValueRel(ValueId valueId, const QString& specifier, int player);
double skinGetDefaultRel(ValueId valueId, const QString& specifier, int player);
// Sets the value from a position 0..1 (not clamped here), with the same curves; a value without
// room between minimum and maximum is set to its minimum.
void valueEngineSetValueRel(ValueId valueId, const QString& specifier, double position, int player);
// Back to the default, clamped into the value's range.
void valueEngineResetValue(ValueId valueId, const QString& specifier, int player);

// The current value; 0 for an id without a reading of its own.
double valueEngineGetValue(ValueId valueId, const QString& specifier, int player);
// Whether the control is on; by default while skinGetValue is above 0.
bool valueEngineGetState(ValueId valueId, const QString& specifier, CSkinWindow& window, int player);
// Makes the program take the value on.
void valueEngineSetValue(ValueId valueId, const QString& specifier, double value, int player);
// The display text; by default skinGetValue in the pattern "0.0".
QString valueEngineGetText(ValueId valueId, const QString& specifier, int player, const QString& numberFormat);

// How the rest of the program reads and sets values: the eight operations above through the
// installed access, which answers with the value engine unless a test puts one of its own in
// place, overriding what it fakes.
class SkinValueAccess {
 public:
  virtual ~SkinValueAccess() = default;
  virtual double getMin(ValueId valueId, const QString& specifier, int player) { return valueEngineGetMin(valueId, specifier, player); }
  virtual double getValueRel(ValueId valueId, const QString& specifier, int player) { return valueEngineGetValueRel(valueId, specifier, player); }
  virtual void setValueRel(ValueId valueId, const QString& specifier, double position, int player) { return valueEngineSetValueRel(valueId, specifier, position, player); }
  virtual void resetValue(ValueId valueId, const QString& specifier, int player) { return valueEngineResetValue(valueId, specifier, player); }
  virtual double getValue(ValueId valueId, const QString& specifier, int player) { return valueEngineGetValue(valueId, specifier, player); }
  virtual bool getState(ValueId valueId, const QString& specifier, CSkinWindow& window, int player) { return valueEngineGetState(valueId, specifier, window, player); }
  virtual void setValue(ValueId valueId, const QString& specifier, double value, int player) { return valueEngineSetValue(valueId, specifier, value, player); }
  virtual QString getText(ValueId valueId, const QString& specifier, int player, const QString& numberFormat) { return valueEngineGetText(valueId, specifier, player, numberFormat); }
};
SkinValueAccess& skinValueAccess();
void setSkinValueAccess(SkinValueAccess* access);  // null: the value engine again

inline double skinGetMin(ValueId valueId, const QString& specifier, int player) { return skinValueAccess().getMin(valueId, specifier, player); }
inline double skinGetValueRel(ValueId valueId, const QString& specifier, int player) { return skinValueAccess().getValueRel(valueId, specifier, player); }
inline void skinSetValueRel(ValueId valueId, const QString& specifier, double position, int player) { return skinValueAccess().setValueRel(valueId, specifier, position, player); }
inline void skinResetValue(ValueId valueId, const QString& specifier, int player) { return skinValueAccess().resetValue(valueId, specifier, player); }
inline double skinGetValue(ValueId valueId, const QString& specifier, int player) { return skinValueAccess().getValue(valueId, specifier, player); }
inline bool skinGetState(ValueId valueId, const QString& specifier, CSkinWindow& window, int player) { return skinValueAccess().getState(valueId, specifier, window, player); }
inline void skinSetValue(ValueId valueId, const QString& specifier, double value, int player) { return skinValueAccess().setValue(valueId, specifier, value, player); }
inline QString skinGetText(ValueId valueId, const QString& specifier, int player, const QString& numberFormat) { return skinValueAccess().getText(valueId, specifier, player, numberFormat); }

// Advances the smoothed processor load (value 44) by one step; once a frame, so the speed of
// the smoothing does not depend on how many objects show it.
void updateCpuLoadSmoothed();

// The present time as the system's long time format writes it, cut to five characters (the
// hours and minutes of a 24-hour format).
QString getTimeText();
QString getTimeText(const QTime& time);

// What the value engine reads of the engine and of the neighbours that keep their own records
// (the deck effect table, loops, sample slots, scripts). The deck records, the LFO records, the
// mixer globals and the settings are read in place; the engine's player parameters and effect-chain
// parameters through deckEngine(). The plain source asks deckcore and the neighbours; tests
// put in their own.
struct EffectParameterRange {
  double minimum = 0, maximum = 1, defaultValue = 0;
  bool cubic = false;
  double value = 0;  // current
};
// A deck's effect record as far as its on/off state shows it.
struct EffectSwitch {
  bool on = false;
  double parameter1 = 0, parameter2 = 0;  // current values of its parameters 1 and 2
};
struct SampleSlotReading {
  double pitch = 1;  // speed ratio
  int outputToPlayer = -1;
  int outputChannel = 0;
  double mainVolume = 0, cueVolume = 0;
  std::shared_ptr<const CID3v2Tag> tag;  // of the loaded sample, none when empty
  double bpmAfterSpeed = 0;               // getBPM(after speed)
};
// The texts a plug-in gives of itself (read with an explicit buffer size).
enum class PluginText { ParamName, ParamDisplay, ParamLabel, PresetName, EffectName };
class ValueEngineSources {
 public:
  virtual ~ValueEngineSources() = default;
  // The deck's first effect parameter of that name (FindEffectParameter); none when it has none.
  virtual std::optional<EffectParameterRange> effectParameter(int deck, const QString& name);
  // Puts the parameter back to its default and sends the effect record to the engine; false
  // when the deck has no parameter of that name.
  virtual bool resetEffectParameter(int deck, const QString& name);
  // The deck's first effect record of that name (without regard to case).
  virtual std::optional<EffectSwitch> effectRecord(int deck, const QString& name);
  virtual bool loopActive(int deck);      // IsLoopActive
  virtual double loopBeats(int deck);     // GetLoopBeats
  virtual double loopStartMs(int deck);   // GetLoopStart: 0 while no loop is active
  virtual double loopLengthMs(int deck);  // GetLoopLength
  virtual int nbPresets(int deck, int effectSlot);      // dsp_getNbPresets
  virtual int currentPreset(int deck, int effectSlot);  // dsp_getCurrentPreset
  virtual int effectState(int chain, int effect);       // dsp_getEffectState
  virtual int vinylQualityMax(int deck);
  virtual double cpuUsage();        // getASIOCPUUsage + getWavoCPUUsage, percent
  virtual double batteryStatus();   // getBatteryStatus, 0..1
  // The sample slot object (made when it does not exist yet) and the engine sampler's slot.
  virtual SampleSlotReading sampleSlot(int slot);
  virtual double samplerVolume(int slot, int output);  // sampler_GetVolume
  virtual double samplerEq(int slot, int band);        // sampler_GetEQParameter
  virtual double samplerParameter(int slot, int id);   // sampler_GetParameter(slot, id, 0)
  virtual bool samplerWindowVisible();
  // The input pair recording into the deck (-1 none) and its mode (0 append, 1 overdub).
  virtual int liveRecording(int deck, int& mode);
  // Runs a script for the player and gives its result; forState marks the test of value 9's
  // state rather than its reading.
  virtual double runScript(const QString& script, int player, bool forState);

  // --- setting ---
  // Stores the parameter (clamped into its range) and, with send, sends the effect record to
  // the engine; false when the deck has no parameter of that name.
  virtual bool setEffectParameter(int deck, const QString& name, double value, bool send);
  // A sample slot's "volume", "volume_cue", "pitch", "outputtoplayer" or "outputchannel".
  virtual void setSampleSlot(int slot, const QString& property, double value);
  virtual void samplerSetEq(int slot, int band, double value);  // sampler_SetEQParameter
  virtual void setPreset(int deck, int effectSlot, int preset);  // dsp_setPreset
  virtual void setMasterToHeadphones(int mode);                 // dsp_setMasterToHeadphones
  // Runs a script for the player with the value as its %value%, as a skin action does.
  virtual void runScriptWithValue(const QString& script, double value, int player);
  // Scrolls a list of the playlist window one line ("playlist", "files", "folders", else the
  // active list); false when there is no such list.
  virtual bool scrollList(const QString& list, bool down);

  // --- texts ---
  // index: the parameter, or the preset for PresetName; unused for EffectName.
  virtual QString pluginText(PluginText which, int deck, int effectSlot, int index);
  virtual double recordedBytes();   // the mix recorder's byte count
  virtual int activeListNumber();   // the playlist window's active list: 1 playlist, 2 files, 3 folders
};
ValueEngineSources& valueEngineSources();
void setValueEngineSources(ValueEngineSources* sources);  // not owned; null: the plain source

}  // namespace turnova
