#include "skin/console_values.h"

#include <QString>

#include <algorithm>
#include <array>
#include <span>

#include "skin/object_ids.h"

namespace turnova {
namespace {

// A value a console may use; `specifiers` empty: any specifier (the value's own table decides
// what it names, and a name it lacks changes nothing), else only those listed.
struct ConsoleValue {
  int id;
  std::array<const char*, 3> specifiers{};
};

// Transport, pitch and sync, cues and hot cues, loops, volumes and the crossfader, the built-in
// effects (the equaliser, filter and gain among them: "effect" reaches only the deck's own
// effects, "effectonoff" switches them and the key lock, TempoControl), the sampler's play and
// volume.
const ConsoleValue kActing[] = {
    {kValuePlay},
    {kValuePause},
    {kValueCue},
    {kValueSeekfwd},
    {kValueSeekbck},
    {kValuePitch},
    {kValuePitchreset},
    {kValuePitchUp},
    {kValuePitchDown},
    {kValuePitchbendUp},
    {kValuePitchbendDown},
    {kValueMatchbpm},
    {kValueBeatsync},
    {kValueCuerec},
    {kValueCuedel},
    {kValueCuepoint},
    {kValueCuepointset},
    {kValueCuepointdelete},
    {kValueLoop},
    {kValueLoopSetin},
    {kValueLoopSetout},
    {kValueLoopReloop},
    {kValueLooplengthMultiply},
    {kValueVolumeMaster},
    {kValueVolumePlayer},
    {kValueVolumeCue},
    {kValueVolumeCuemaster},
    {kValueCrossfader},
    {kValueEffect},
    {kValueEffectonoff},
    {kValueSampler, {"play", "playfromstart", "stop"}},
    {kValueSamplercc, {"volume"}},
};

// What a status display shows beside them: the tracks, times, tempo, levels and the timecode's
// quality.
const ConsoleValue kReadOnly[] = {
    {kValueTrackinfo},
    {kValueTrackinfotitle},
    {kValueTrackinfoartist},
    {kValueTimeinfo},
    {kValueTimeremaining},
    {kValueTimeelapsed},
    {kValueTracklength},
    {kValueBpmsong},
    {kValueBeatleds},
    {kValueVuPlayer},
    {kValueVuMaster},
    {kValueMusicalkey},
    {kValuePitchrange},
    {kValueCurrenttime},
    {kValuePlayerstatus},
    {kValueActivedeck},
    {kValueVinylcontrolQuality},
    {kValueVinylModeinfo},
    {kValueSamplertext, {"title"}},
};

bool sameWord(QStringView a, const char* b) { return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

const ConsoleValue* find(std::span<const ConsoleValue> list, int id) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const ConsoleValue& v) { return v.id == id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

bool consoleValueAllowed(ConsoleUse use, int valueId, QStringView specifier) {
  const ConsoleValue* v = find(kActing, valueId);
  if (!v && use == ConsoleUse::Read) v = find(kReadOnly, valueId);
  if (!v || valueId == kValueNone) return false;
  if (!v->specifiers[0]) return true;
  return std::any_of(v->specifiers.begin(), v->specifiers.end(),
                     [&](const char* s) { return s && sameWord(specifier, s); });
}

}  // namespace turnova
