#include "skin/console_values.h"

#include <QStringList>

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
  const char* word;  // as the log shows it
  std::array<const char*, 3> specifiers{};
};

// Transport, pitch and sync, cues and hot cues, loops, volumes and the crossfader, the built-in
// effects (the equaliser, filter and gain among them: "effect" reaches only the deck's own
// effects, "effectonoff" switches them and the key lock, TempoControl), the sampler's play and
// volume.
const ConsoleValue kActing[] = {
    {kValuePlay, "play"},
    {kValuePause, "pause"},
    {kValueCue, "cue"},
    {kValueSeekfwd, "seekfwd"},
    {kValueSeekbck, "seekbck"},
    {kValuePitch, "pitch"},
    {kValuePitchreset, "pitchreset"},
    {kValuePitchUp, "pitch_up"},
    {kValuePitchDown, "pitch_down"},
    {kValuePitchbendUp, "pitchbend_up"},
    {kValuePitchbendDown, "pitchbend_down"},
    {kValueMatchbpm, "matchbpm"},
    {kValueBeatsync, "beatsync"},
    {kValueCuerec, "cuerec"},
    {kValueCuedel, "cuedel"},
    {kValueCuepoint, "cuepoint"},
    {kValueCuepointset, "cuepointset"},
    {kValueCuepointdelete, "cuepointdelete"},
    {kValueLoop, "loop"},
    {kValueLoopSetin, "loop_setin"},
    {kValueLoopSetout, "loop_setout"},
    {kValueLoopReloop, "loop_reloop"},
    {kValueLooplengthMultiply, "looplength_multiply"},
    {kValueVolumeMaster, "volume_master"},
    {kValueVolumePlayer, "volume_player"},
    {kValueVolumeCue, "volume_cue"},
    {kValueVolumeCuemaster, "volume_cuemaster"},
    {kValueCrossfader, "crossfader"},
    {kValueEffect, "effect"},
    {kValueEffectonoff, "effectonoff"},
    {kValueSampler, "sampler", {"play", "playfromstart", "stop"}},
    {kValueSamplercc, "samplercc", {"volume"}},
};

// What a status display shows beside them: the tracks, times, tempo, levels and the timecode's
// quality.
const ConsoleValue kReadOnly[] = {
    {kValueTrackinfo, "trackinfo"},
    {kValueTrackinfotitle, "trackinfotitle"},
    {kValueTrackinfoartist, "trackinfoartist"},
    {kValueTimeinfo, "timeinfo"},
    {kValueTimeremaining, "timeremaining"},
    {kValueTimeelapsed, "timeelapsed"},
    {kValueTracklength, "tracklength"},
    {kValueBpmsong, "bpm"},
    {kValueBeatleds, "beatleds"},
    {kValueVuPlayer, "vu_player"},
    {kValueVuMaster, "vu_master"},
    {kValueMusicalkey, "musicalkey"},
    {kValuePitchrange, "pitchrange"},
    {kValueCurrenttime, "currenttime"},
    {kValuePlayerstatus, "playerstatus"},
    {kValueActivedeck, "activedeck"},
    {kValueVinylcontrolQuality, "vinylcontrol_quality"},
    {kValueVinylModeinfo, "vinyl_modeinfo"},
    {kValueSamplertext, "samplertext", {"title"}},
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

QString consoleActingWords() {
  QStringList words;
  for (const ConsoleValue& v : kActing) {
    QString word = QLatin1String(v.word);
    if (v.specifiers[0]) {
      QStringList s;
      for (const char* one : v.specifiers)
        if (one) s << QLatin1String(one);
      word += u',' + s.join(u'|');
    }
    words << word;
  }
  return words.join(u' ');
}

}  // namespace turnova
