#pragma once
// The deck effect table: the twelve effects every deck 0-3 has, with their named parameters,
// ranges and defaults, and the one way a parameter change reaches the engine. Skins, keys,
// MIDI, scripts, controllers and menus address effect parameters by name through the value
// engine or through these operations; nothing else holds effect state.
//
// Values are kept in each parameter's own unit (frames, Hz, ratios), never normalised; a control
// position 0..1 is turned into a value here. Records are numbered from 1 (record 0 holds no
// effect): record 1 + 12 x deck + the effect's place in the list.
// User-interface thread only; the engine never reads the table.
#include <QString>

#include <array>
#include <vector>

namespace turnova {

inline constexpr int kEffectParamSlots = 10;

struct DeckEffect {
  QString name;
  bool enabled = false;
  std::array<QString, kEffectParamSlots> paramName{};
  std::array<float, kEffectParamSlots> paramValue{};
  std::array<float, kEffectParamSlots> paramMin{};
  std::array<float, kEffectParamSlots> paramMax{};
  std::array<float, kEffectParamSlots> paramDefault{};
  // A control position p means min + (max - min) x p^3.
  std::array<bool, kEffectParamSlots> paramCubic{};
  int effectId = 0;
  int deck = 0;
};

// Ids of the records: the engine's effect ids, except 3 (compressor: sent to the limiter),
// 7 (tempo control) and 16 (loop), which drive the deck player.
enum DeckEffectId : int {
  kEffectStatistics = 0,
  kEffectCompressor = 3,
  kEffectAmplifier = 4,
  kEffectEqualizer = 6,
  kEffectTempoControl = 7,
  kEffectEcho = 8,
  kEffectFlanger = 9,
  kEffectVoiceRemoval = 11,
  kEffectGapper = 12,
  kEffectFilter = 15,
  kEffectLoop = 16,
  kEffectBitCrusher = 17,
};
inline constexpr int kDeckEffectIds = 18;

inline std::vector<DeckEffect> deckEffects(1);
// Record number by deck (0-4) and effect id (0-17); 0 where none (deck 4 has none).
inline std::array<std::array<int, kDeckEffectIds>, 5> deckEffectIndex{};

// The record of a deck's effect; throws std::out_of_range when the deck has none.
DeckEffect& deckEffect(int deck, int effectId);

// Builds the table (48 records); sends nothing to the engine.
void DSP_Init();
void SetEffectParamInfo(DeckEffect& effect, int index, float value, float min, float max, const QString& name,
                        bool cubic);
// Position 0..1 (clamped; not a number counts as 0), cubed for a cubic parameter.
void SetEffectParamNormalized(DeckEffect& effect, int index, float position);
// Finds a parameter of the deck by name: "param_<n>" addresses slot n (the last character's
// digit, a letter gives 0) of the record already in effectIndex; a name beginning "KEYB " is
// never a parameter. Indices are left as passed when nothing is found.
bool FindEffectParameter(int deck, int& effectIndex, int& paramIndex, const QString& name);
// The one entry for a parameter change from a control position 0..1. The name's prefix
// decides: "DEF " resets the parameter to its default, "BEATS " and "BEATSL " open the
// beat-length menu, "KEYB " runs the rest as a keyboard command word; any other name is a
// parameter name, and one the deck does not have is logged and changes nothing. Then the
// record at effectIndex is sent to the engine; an empty name only re-sends it. An index that
// names no record throws std::out_of_range.
void SetEffectParameter(int deck, int effectIndex, float position, const QString& name);
// mode 0 off, 1 on, any other toggles. The echo is never switched off: an off request swaps
// it between ringing out with its input cut and plain echo.
void SwitchEffect(DeckEffect& effect, int mode);
// mode -2 re-sends the headphone tap, -1 toggles it, else non-zero puts it after the effects.
void SetEffectPFL(int mode);
// The band frequencies of the equaliser type (settings.eqType) as defaults of decks 0-3,
// each deck's three frequencies reset to them through the value engine.
void SetEqualizerFrequencies();

// Stores a value (clamped to the parameter's range) in the deck's parameter of that name and
// re-sends its record; false when the deck has no such parameter.
bool setEffectValue(int deck, const QString& name, double value);
// The value of the deck's parameter of that name; fallback when it has none.
double effectValue(int deck, const QString& name, double fallback = 0.0);

// The deck's amplifier gain ("amp_set", 1 neutral; decks without a table read 1).
void setDeckAmplification(int deck, double gain);
double deckAmplification(int deck);
// The deck's tempo control: on or off, a press of its button (toggles), its tempo ratio.
bool tempoControlOn(int deck);
void pressTempoControl(int deck);
void setTempoControlTempo(int deck, double ratio);

}  // namespace turnova
