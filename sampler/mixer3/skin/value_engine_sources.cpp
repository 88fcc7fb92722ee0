// The plain source of the value engine: deckcore's exports, the deck effect table and the loop
// operations, the sample slots, the scripts and the playlist window's lists.
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>

#include "deckcore/deck.h"
#include "deckcore/effects.h"
#include "deckcore/output.h"
#include "deckcore/sampler.h"
#include "deckcore/timebase.h"
#include "decks/deck_operations.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "recorder/mix_recorder.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_window.h"
#include "shell/deckcore_binding.h"
#include "shell/program_state.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_calibration.h"

// Answers the value engine's questions by passing them to deckcore, the deck effect table, the
// loop operations, the sample slots, the scripts and the playlist window. Readings and settings
// arrive through valueEngineSources(), which returns the installed object or else one plain
// instance, so a replacement takes effect from the next call. Effect parameters are first looked
// up by name, and a deck without that name gets nullopt or false rather than an error. The
// installed access of SkinValueAccess and the smoothed processor load live here as well.
TNV_DECKCORE_IMPORT(dsp_getNbPresets)
TNV_DECKCORE_IMPORT(dsp_getCurrentPreset)
TNV_DECKCORE_IMPORT(dsp_getEffectState)
TNV_DECKCORE_IMPORT(getASIOCPUUsage)
TNV_DECKCORE_IMPORT(getWavoCPUUsage)
TNV_DECKCORE_IMPORT(getBatteryStatus)
TNV_DECKCORE_IMPORT(sampler_GetVolume)
TNV_DECKCORE_IMPORT(sampler_GetEQParameter)
TNV_DECKCORE_IMPORT(sampler_GetParameter)
TNV_DECKCORE_IMPORT(dsp_asio_getLiveRecording)
TNV_DECKCORE_IMPORT(dsp_setPreset)
TNV_DECKCORE_IMPORT(dsp_setMasterToHeadphones)
TNV_DECKCORE_IMPORT(sampler_SetEQParameter)
TNV_DECKCORE_IMPORT(dsp_getParamName)
TNV_DECKCORE_IMPORT(dsp_getParamDisplay)
TNV_DECKCORE_IMPORT(dsp_getParamLabel)
TNV_DECKCORE_IMPORT(dsp_getPresetName)
TNV_DECKCORE_IMPORT(dsp_getEffectName)

namespace turnova {

namespace {

// The deck's record and slot of the parameter of that name; none when the deck has no such
// parameter.
DeckEffect* findParameter(int deck, const QString& name, std::size_t& slot) {
  // The slot is written only on success, so callers must test the pointer before using it. Record
  // 0 counts as not found, like any index outside the table or the parameter slots; this keeps the
  // array accesses of the callers in bounds.
  int effectIndex = 0, param = 0;
  if (!FindEffectParameter(deck, effectIndex, param, name) || effectIndex < 1 ||
      effectIndex >= static_cast<int>(deckEffects.size()) || param < 0 || param >= kEffectParamSlots)
    return nullptr;
  slot = static_cast<std::size_t>(param);
  return &deckEffects[static_cast<std::size_t>(effectIndex)];
}

}  // namespace

std::optional<EffectParameterRange> ValueEngineSources::effectParameter(int deck, const QString& name) {
  std::size_t i = 0;
  const DeckEffect* e = findParameter(deck, name, i);
  if (!e) return std::nullopt;
  // The fields are filled by position: minimum, maximum, default, cubic, current value. A change
  // in the order of EffectParameterRange would swap them without a compile error wherever the
  // types still fit.
  return EffectParameterRange{e->paramMin[i], e->paramMax[i], e->paramDefault[i], e->paramCubic[i], e->paramValue[i]};
}
bool ValueEngineSources::resetEffectParameter(int deck, const QString& name) {
  // The lookup comes first because the return value has to tell whether the name exists. It is a
  // virtual call, so a derived source that overrides effectParameter also decides this answer.
  if (!effectParameter(deck, name)) return false;
  // The "DEF " in front of the name is what asks for the default.
  SetEffectParameter(deck, 0, 0.0f, QStringLiteral("DEF ") + name);
  return true;
}
std::optional<EffectSwitch> ValueEngineSources::effectRecord(int deck, const QString& name) {
  // Starts at 1 because record 0 is not used as an effect, matching findParameter. The first
  // record of that deck and name wins, even if a later one is switched on. The two values are
  // taken from indexes 1 and 2, not 0 and 1.
  for (std::size_t i = 1; i < deckEffects.size(); ++i) {
    const DeckEffect& e = deckEffects[i];
    if (e.deck == deck && e.name.compare(name, Qt::CaseInsensitive) == 0)
      return EffectSwitch{e.enabled, e.paramValue[1], e.paramValue[2]};
  }
  return std::nullopt;
}
bool ValueEngineSources::loopActive(int deck) { return IsLoopActive(deck); }
double ValueEngineSources::loopBeats(int deck) { return GetLoopBeats(deck); }
double ValueEngineSources::loopStartMs(int deck) { return GetLoopStart(deck); }
double ValueEngineSources::loopLengthMs(int deck) { return GetLoopLength(deck); }
int ValueEngineSources::nbPresets(int deck, int slot) { return dc::dsp_getNbPresets(deck, slot); }
int ValueEngineSources::currentPreset(int deck, int slot) { return dc::dsp_getCurrentPreset(deck, slot); }
int ValueEngineSources::effectState(int chain, int effect) { return dc::dsp_getEffectState(chain, effect); }
int ValueEngineSources::vinylQualityMax(int deck) {
  // A deck outside 0..3 answers 0 instead of raising an error; skinGetMax turns a result of 0 or
  // less into a maximum of 1.
  return deck >= 0 && deck < 4 ? static_cast<int>(std::lround(vinylExpectedRate[static_cast<size_t>(deck)])) : 0;
}
double ValueEngineSources::cpuUsage() { return dc::getASIOCPUUsage() + dc::getWavoCPUUsage(); }
double ValueEngineSources::batteryStatus() { return dc::getBatteryStatus(); }
SampleSlotReading ValueEngineSources::sampleSlot(int slot) {
  CSample& s = sample(slot);
  // Filled by position in the order of SampleSlotReading. The reading shares ownership of the tag,
  // so the tag outlives a change of the slot for as long as the reading is held.
  return {s.Pitch, s.outputToPlayer, s.getOutputChannel(), s.getMainVolume(), s.getCueVolume(), s.Tag, s.getBPM(true)};
}
double ValueEngineSources::samplerVolume(int slot, int output) { return dc::sampler_GetVolume(slot, output); }
double ValueEngineSources::samplerEq(int slot, int band) { return dc::sampler_GetEQParameter(slot, band); }
double ValueEngineSources::samplerParameter(int slot, int id) { return dc::sampler_GetParameter(slot, id, 0); }
// The existence test must stay first: the window is asked for only once it is known to exist.
bool ValueEngineSources::samplerWindowVisible() { return samplerWindowExists() && samplerWindow().isVisible(); }
int ValueEngineSources::liveRecording(int deck, int& mode) {
  // The local starts at 0, so the caller gets mode 0 (append) if the engine leaves it untouched.
  int m = 0;
  const int pair = dc::dsp_asio_getLiveRecording(deck, &m);
  mode = m;
  return pair;
}
double ValueEngineSources::runScript(const QString& script, int player, bool forState) {
  // The path check comes before the run, and a refused script reads as 0, the same as a script
  // whose result is 0.
  if (!scriptPathAllowed(script, ScriptOrigin::Skin, QStringLiteral("executescript"))) return 0;
  // The qualified name is needed: inside this class a plain runScript would find the member
  // itself. The test for a state is passed on inverted, as true for an ordinary reading.
  return turnova::runScript(script, false, player, true, false, 0, 0, 0, !forState, ScriptOrigin::Skin);
}

bool ValueEngineSources::setEffectParameter(int deck, const QString& name, double value, bool send) {
  // With send, setEffectValue does the whole job. The rest of the method only changes the deck's
  // record, so the engine does not hear of the new value from here.
  if (send) return setEffectValue(deck, name, value);
  std::size_t i = 0;
  DeckEffect* e = findParameter(deck, name, i);
  if (!e) return false;
  // Clamped as double and narrowed to float afterwards: with a range of 0..1, a value of 1.7 is
  // stored as 1. std::clamp requires the minimum not to exceed the maximum.
  e->paramValue[i] = static_cast<float>(
      std::clamp(value, static_cast<double>(e->paramMin[i]), static_cast<double>(e->paramMax[i])));
  return true;
}
void ValueEngineSources::setSampleSlot(int slot, const QString& property, double value) {
  // The slot is fetched before the property is compared, so even an unknown property, which is
  // otherwise ignored, touches it. The two output properties drop the fraction: 2.9 becomes 2, and
  // -1 stays -1.
  CSample& s = sample(slot);
  if (property == u"volume")
    s.setMainVolume(value);
  else if (property == u"volume_cue")
    s.setCueVolume(value);
  else if (property == u"pitch")
    s.setPitch(value, 10);
  else if (property == u"outputtoplayer")
    s.outputToPlayer = static_cast<int>(value);
  else if (property == u"outputchannel")
    s.setOutputChannel(static_cast<int>(value));
}
void ValueEngineSources::samplerSetEq(int slot, int band, double value) { dc::sampler_SetEQParameter(slot, band, value); }
void ValueEngineSources::setPreset(int deck, int slot, int preset) { dc::dsp_setPreset(deck, slot, preset); }
void ValueEngineSources::setMasterToHeadphones(int mode) { dc::dsp_setMasterToHeadphones(mode); }
void ValueEngineSources::runScriptWithValue(const QString& script, double value, int player) {
  if (!scriptPathAllowed(script, ScriptOrigin::Skin, QStringLiteral("executescript"))) return;
  // Unlike the reading above, the value is handed over here, the two flags before it are swapped,
  // and the script's result is dropped.
  turnova::runScript(script, false, player, false, true, value, 0, 0, false, ScriptOrigin::Skin);
}
bool ValueEngineSources::scrollList(const QString& list, bool down) {
  // The names are compared exactly, including case. Any other text, the empty one too, means the
  // active list, the only choice that can be null.
  CustomListBox* box = list == u"playlist" ? &frmPlaylist::LB1()
                       : list == u"files"  ? &frmPlaylist::LB2()
                       : list == u"folders" ? &frmPlaylist::LB3()
                                            : frmPlaylist::ActiveListBox;
  if (!box) return false;
  if (down)
    box->MoveDown();
  else
    box->MoveUp();
  return true;
}

// A plug-in may write past the texts' customary limits: the engine gives it a scratch buffer of
// its own and copies at most the size given here.
QString ValueEngineSources::pluginText(PluginText which, int deck, int slot, int index) {
  // Zero-filled, so a plug-in that writes nothing yields an empty text.
  std::array<char, 256> buffer{};
  const int size = static_cast<int>(buffer.size());
  switch (which) {
    case PluginText::ParamName: dc::dsp_getParamName(deck, slot, index, buffer.data(), size); break;
    case PluginText::ParamDisplay: dc::dsp_getParamDisplay(deck, slot, index, buffer.data(), size); break;
    case PluginText::ParamLabel: dc::dsp_getParamLabel(deck, slot, index, buffer.data(), size); break;
    case PluginText::PresetName: dc::dsp_getPresetName(deck, slot, index, buffer.data(), size); break;
    case PluginText::EffectName: dc::dsp_getEffectName(deck, slot, buffer.data(), size); break;
  }
  // Ends the text even if all 256 bytes were filled; fromUtf8 reads up to the first zero byte, so
  // at most 255 bytes are used.
  buffer.back() = 0;
  return QString::fromUtf8(buffer.data());
}
// A new QFileInfo on each call reads the present size from disk. QFileInfo reports 0 for a file
// that does not exist, so a recording without a file yet reads as 0.
double ValueEngineSources::recordedBytes() {
  // The engine writes the recording as it goes: the file holds what was recorded so far.
  return recordingActive ? static_cast<double>(QFileInfo(recordFileName).size()) : 0;
}
int ValueEngineSources::activeListNumber() { return frmPlaylist::ActiveListBoxNb; }

namespace {
ValueEngineSources* installedSources = nullptr;
}

// Kept beside the sources rather than with the readings, so the frame loop's step links without
// the whole reading dispatch.
void updateCpuLoadSmoothed() {
  const double u = valueEngineSources().cpuUsage();
  // A jump of more than 3 points is taken over at once, smaller changes creep in. From 20, a
  // reading of 22 gives 0.993 * 20 + 0.007 * 22 = 20.014, while a reading of 30 gives 30 directly.
  const double s = std::fabs(u - cpuLoadSmoothed) > 3 ? u : 0.993 * cpuLoadSmoothed + 0.007 * u;
  // The cap applies to what is stored, so the next step compares against at most 99.4.
  cpuLoadSmoothed = std::min(s, 99.4);
}

ValueEngineSources& valueEngineSources() {
  // Made on the first call, so it does not depend on the order in which global objects are
  // constructed.
  static ValueEngineSources plain;
  return installedSources ? *installedSources : plain;
}
// Only the pointer is kept: the object must stay alive until another one or null is installed.
void setValueEngineSources(ValueEngineSources* sources) { installedSources = sources; }

namespace {
SkinValueAccess* installedAccess = nullptr;
}  // namespace
SkinValueAccess& skinValueAccess() {
  static SkinValueAccess engine;
  return installedAccess ? *installedAccess : engine;
}
// Same ownership rule as for the sources: the access is not owned and must be taken out before it
// is destroyed.
void setSkinValueAccess(SkinValueAccess* access) { installedAccess = access; }

}  // namespace turnova
