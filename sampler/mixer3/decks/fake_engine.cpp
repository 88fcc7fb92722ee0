/*
 * Stands in for the engine in tests: commands leave a line in the log through record, and answers
 * come from the maps and fields a test fills in beforehand. Setters for parameters, effect states,
 * presets and the sample rate also store their value, so a later read returns it. Plain reads such
 * as dsp_asio_getPlayerParameter answer without a log line, so a test comparing takeLog need not
 * list them. Scripted answers are looked up with find, so asking for a missing key gives the
 * default and adds no entry.
 */
#include "decks/fake_engine.h"

#include <string>

#include "decks/engine_call_line.h"

namespace turnova::testing {

// The destructor hands over nullptr, not an engine remembered from before, so keep to one
// FakeEngine at a time.
FakeEngine::FakeEngine() { setDeckEngine(this); }
FakeEngine::~FakeEngine() { setDeckEngine(nullptr); }

// Arguments must be QString or arithmetic, the two kinds callArgText takes. Doubles come out in
// their shortest form, so 1.0 is logged as 1 and 1000000.0 as 1e+06; expected lines have to be
// written the same way.
template <typename... A>
void FakeEngine::record(const char* name, const A&... args) {
  log << callLine(name, args...);
}

QStringList FakeEngine::takeLog() {
  QStringList out;
  out.swap(log);
  return out;
}

// The bracket makes the whole name count: asking for dsp_asio_setPlayer does not also return the
// dsp_asio_setPlayer2 lines. Matches keep the order of the log, which is not emptied, and a name
// given twice returns its lines twice.
QStringList FakeEngine::callsTo(const QStringList& names) const {
  QStringList out;
  for (const QString& line : log)
    for (const QString& n : names)
      if (line.startsWith(n + u'(')) out << line;
  return out;
}

void FakeEngine::dsp_asio_initPlayer(int deck, int input, int riaa, double level) {
  record("dsp_asio_initPlayer", deck, input, riaa, level);
}
double FakeEngine::dsp_asio_setPlayer(int deck, const QString& path, int quality, int decoderOption, double mono,
                                      int accurate) {
  record("dsp_asio_setPlayer", deck, path, quality, decoderOption, mono, accurate);
  const auto it = setPlayerResult.find(deck);
  // An empty path answers 0 even when the deck has a scripted result.
  return path.isEmpty() ? 0.0 : it == setPlayerResult.end() ? 1000000.0 : it->second;
}
int FakeEngine::dsp_asio_setPlayer2(int deck, int ringFrames, int quality, const QString& path, int decoderOption,
                                    int accurate) {
  record("dsp_asio_setPlayer2", deck, ringFrames, quality, path, decoderOption, accurate);
  const auto it = setPlayer2Result.find(deck);
  return it == setPlayer2Result.end() ? 0 : it->second;
}
int FakeEngine::dsp_asio_setPlayerBuffer(int deck, std::int64_t bytes) {
  record("dsp_asio_setPlayerBuffer", deck, bytes);
  const auto it = setPlayerBufferResult.find(deck);
  return it == setPlayerBufferResult.end() ? 0 : it->second;
}
void FakeEngine::dsp_asio_closePlayer(int deck, int destroy) { record("dsp_asio_closePlayer", deck, destroy); }
void FakeEngine::dsp_asio_destroyPlayer(int deck) { record("dsp_asio_destroyPlayer", deck); }
// extra is logged but is not part of the key, so two sets that differ only in extra leave just the
// later value.
void FakeEngine::dsp_asio_setPlayerParameter(int deck, int id, double value, int kind, int extra) {
  record("dsp_asio_setPlayerParameter", deck, id, value, kind, extra);
  parameters[{deck, id, kind}] = value;
}
// Three sources are asked in turn: the indexedParameter function, the per-index list, then the
// single value. Once a list exists for the key, it has the final word: an index outside it gives 0
// and does not fall through, so a value stored by a set call stays hidden behind it.
double FakeEngine::dsp_asio_getPlayerParameter(int deck, int id, int kind, int index) {
  if (indexedParameter)
    if (const std::optional<double> v = indexedParameter(deck, id, kind, index)) return *v;
  if (const auto values = indexedParameters.find({deck, id, kind}); values != indexedParameters.end())
    return index >= 0 && static_cast<size_t>(index) < values->second.size() ? values->second[static_cast<size_t>(index)]
                                                                             : 0.0;
  const auto it = parameters.find({deck, id, kind});
  return it == parameters.end() ? 0.0 : it->second;
}
void FakeEngine::dsp_asio_setLiveRecording(int deck, int source, int mode) {
  record("dsp_asio_setLiveRecording", deck, source, mode);
}
void FakeEngine::dsp_asio_setVolumes(int deck, int pair, double gain, float balance) {
  record("dsp_asio_setVolumes", deck, pair, gain, balance);
}
int FakeEngine::dsp_asio_getSampleRate() { return sampleRate; }
// Changes the rate that dsp_asio_getSampleRate answers from then on, replacing the one the test
// set.
int FakeEngine::dsp_asio_setSamplerate(int rate) {
  record("dsp_asio_setSamplerate", rate);
  sampleRate = rate;
  return 0;
}
int FakeEngine::trackLoading_SetPriority(int priority) {
  record("trackLoading_SetPriority", priority);
  return 1;
}
void FakeEngine::dsp_setEffectState(int chain, int effect, int on) {
  record("dsp_setEffectState", chain, effect, on);
  effectStates[{chain, effect}] = on;
}
int FakeEngine::dsp_getEffectState(int chain, int effect) {
  const auto it = effectStates.find({chain, effect});
  return it == effectStates.end() ? 0 : it->second;
}
// As with player parameters, extra appears in the log line only; the stored value is found by
// chain, effect and parameter.
void FakeEngine::dsp_setParameter(int chain, int effect, int parameter, double value, int extra) {
  record("dsp_setParameter", chain, effect, parameter, value, extra);
  effectParameters[{chain, effect, parameter}] = value;
}
double FakeEngine::dsp_getParameter(int chain, int effect, int parameter, int) {
  const auto it = effectParameters.find({chain, effect, parameter});
  return it == effectParameters.end() ? 0.0 : it->second;
}
int FakeEngine::dsp_SetEqualizerParams(int deck, float f1, float f2, float f3, float f4, float f5, float f6, int type) {
  record("dsp_SetEqualizerParams", deck, f1, f2, f3, f4, f5, f6, type);
  return 0;
}
int FakeEngine::dsp_SetEchoParams(int deck, int i1, float f2, float f3, float f4, float f5, int i6, int i7) {
  record("dsp_SetEchoParams", deck, i1, f2, f3, f4, f5, i6, i7);
  return 0;
}
void FakeEngine::dsp_setmonoeffects(int flag) { record("dsp_setmonoeffects", flag); }
void FakeEngine::dsp_setheadphones(int flag) { record("dsp_setheadphones", flag); }
int FakeEngine::dsp_getNbParameters(int chain, int effect) {
  const auto it = nbParameters.find({chain, effect});
  return it == nbParameters.end() ? 0 : it->second;
}
QString FakeEngine::dsp_getEffectName(int chain, int effect) {
  const auto it = effectNames.find({chain, effect});
  return it == effectNames.end() ? QString() : it->second;
}
void FakeEngine::dsp_VSTcloseGUI(int chain, int effect) { record("dsp_VSTcloseGUI", chain, effect); }
void FakeEngine::dsp_loadVSTEffect(int chain, int effect, const QString& path) {
  record("dsp_loadVSTEffect", chain, effect, path);
}
QString FakeEngine::dsp_getVSTLoadError(int chain, int effect) {
  const auto it = pluginLoadErrors.find({chain, effect});
  return it == pluginLoadErrors.end() ? QString() : it->second;
}
int FakeEngine::dsp_getCurrentPreset(int chain, int effect) {
  const auto it = currentPresets.find({chain, effect});
  return it == currentPresets.end() ? 0 : it->second;
}
// Stores the preset without checking it against anything, and dsp_getCurrentPreset returns it
// afterwards.
void FakeEngine::dsp_setPreset(int chain, int effect, int preset) {
  record("dsp_setPreset", chain, effect, preset);
  currentPresets[{chain, effect}] = preset;
}
// Without a scripted rectangle the answer is four zeros.
std::array<int, 4> FakeEngine::dsp_VSTgetGUIRect(int chain, int effect) {
  const auto it = editorRects.find({chain, effect});
  return it == editorRects.end() ? std::array<int, 4>{} : it->second;
}
// The parent handle is left out of the line, so the logged text does not depend on which window
// was passed.
void FakeEngine::dsp_VSTopenGUI(int chain, int effect, std::intptr_t) { record("dsp_VSTopenGUI", chain, effect); }
int FakeEngine::dsp_setMasterToHeadphones(int mode) {
  record("dsp_setMasterToHeadphones", mode);
  return 1;
}
void FakeEngine::dsp_setMasterToHeadphonesVolume(double level) { record("dsp_setMasterToHeadphonesVolume", level); }
void FakeEngine::tc_setWaveForm(int deck, const QString& file) { record("tc_setWaveForm", deck, file); }
void FakeEngine::tc_getWaveForm(int deck, const QString& file) { record("tc_getWaveForm", deck, file); }
int FakeEngine::getLengthMsFromFile(const QString& path, std::vector<int>& trackLengths, int& trackCount) {
  record("getLengthMsFromFile", path);
  // The caller's vector is replaced by 101 zeros, and the lengths go in from index 1: for
  // cdTrackLengths {300, 500}, entry 0 stays 0, entries 1 and 2 hold 300 and 500, and trackCount
  // is 2. At most 100 lengths are copied, which keeps the last write at index 100.
  trackLengths.assign(101, 0);
  trackCount = static_cast<int>(cdTrackLengths.size());
  for (int i = 0; i < trackCount && i < 100; ++i) trackLengths[static_cast<size_t>(i + 1)] = cdTrackLengths[static_cast<size_t>(i)];
  return 1;
}
bool FakeEngine::canDecodeFileType(const QString& extension) {
  // Only the question is put in lower case, so decodedTypes must hold lower-case names, without a
  // dot.
  return decodedTypes.count(extension.toLower()) > 0;
}
void FakeEngine::dsp_asio_setFinalScratchInput(int enable, int deck, int decoderType, int hold) {
  record("dsp_asio_setFinalScratchInput", enable, deck, decoderType, hold);
}
// Starts the kind's table afresh with count zeroed entries, dropping earlier codes. A negative
// count is refused with 0 and leaves the table as it was.
int FakeEngine::dsp_fs_initCodes(int kind, int count) {
  record("dsp_fs_initCodes", kind, count);
  if (count < 0) return 0;
  codeTables[kind].assign(static_cast<size_t>(count), {});
  return 1;
}
int FakeEngine::dsp_fs_addCode(int kind, int index, int a, int b, int position) {
  record("dsp_fs_addCode", kind, index, a, b, position);
  auto& table = codeTables[kind];
  // dsp_fs_initCodes has to come first: until then the table is empty and any index is refused.
  // The refused call is still in the log.
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return 0;
  table[static_cast<size_t>(index)] = {a, b, position};
  return 1;
}
int FakeEngine::WavoRecording_Start(int slot, int unused, int recordDevice, int deck, int decoderType) {
  record("WavoRecording_Start", slot, unused, recordDevice, deck, decoderType);
  const auto it = recordingStartResult.find(deck);
  return it == recordingStartResult.end() ? 0 : it->second;
}
int FakeEngine::WavoRecording_Stop(int slot) {
  record("WavoRecording_Stop", slot);
  return 0;
}
// One scripted list feeds both outputs: the first 16 values go to bands and the next 32 to bands2,
// so 20 values fill bands and bands2[0] to bands2[3]. Entries beyond the list keep what the caller
// had in them. The returned time is scripted separately, so bands can be written while the answer
// is still -1.
double FakeEngine::dsp_GetFFT_Data(int deck, float* bands, float* bands2, double delayMs, int bandCount) {
  const auto it = fftBands.find(deck);
  if (it != fftBands.end()) {
    for (size_t i = 0; i < it->second.size() && i < 16; ++i) bands[i] = it->second[i];
    for (size_t i = 16; i < it->second.size() && i < 48; ++i) bands2[i - 16] = it->second[i];
  }
  (void)delayMs;
  (void)bandCount;
  const auto r = fftResult.find(deck);
  return r == fftResult.end() ? -1.0 : r->second;
}
// Only the offset picks the answer; n and the mode make no difference.
double FakeEngine::dsp_asio_getLineInWaveForm(int n, int index, int) {
  (void)n;
  const auto it = lineInWave.find(index);
  return it == lineInWave.end() ? 0.0 : it->second;
}
double FakeEngine::getASIOLastCallbackTime() { return asioLastCallbackTime; }
// The output pointer is not logged. The time-code calls answer 0, whereas the midiClock calls
// further down answer 1.
int FakeEngine::midiClockMTC_Start(double positionMs, double speed, void*) {
  record("midiClockMTC_Start", positionMs, speed);
  return 0;
}
void FakeEngine::midiClockMTC_SetTime(double positionMs, double speed) {
  record("midiClockMTC_SetTime", positionMs, speed);
}
int FakeEngine::midiClockMTC_Stop() {
  record("midiClockMTC_Stop");
  return 0;
}
int FakeEngine::midiClock_Start(double intervalMs, void*) {
  record("midiClock_Start", intervalMs);
  return 1;
}
int FakeEngine::midiClock_Stop() {
  record("midiClock_Stop");
  return 1;
}
int FakeEngine::midiClock_SetInterval(double ms) {
  record("midiClock_SetInterval", ms);
  return 1;
}
int FakeEngine::midiClock_SetMessage(int message) {
  record("midiClock_SetMessage", message);
  return 1;
}

}  // namespace turnova::testing
