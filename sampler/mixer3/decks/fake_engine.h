#pragma once
// FakeEngine: a recording double of the engine for Turnova's tests. Every call is written to
// the call log as one line of text, "name(arg, arg, ...)", numbers in their shortest form and
// texts as they are; answers are scripted per deck, parameter id and kind. Installed for its
// lifetime in place of deckcore.
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "decks/deck_engine.h"

namespace turnova::testing {

class FakeEngine final : public DeckEngine {
 public:
  FakeEngine();
  ~FakeEngine() override;
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // The log since the last take, one call a line; takeLog empties it.
  QStringList log;
  QStringList takeLog();
  // Lines of the log that begin with one of the names.
  QStringList callsTo(const QStringList& names) const;

  // Scripted answers.
  int sampleRate = 44100;
  std::map<int, double> setPlayerResult;          // per deck; default 1000000 bytes
  std::map<int, int> setPlayer2Result;            // per deck; default 0
  std::map<int, int> setPlayerBufferResult;       // per deck; default 0
  std::map<std::tuple<int, int, int>, double> parameters;  // (deck, id, kind) -> value; set calls store too
  // (deck, id, kind) -> a value per index (decoder snapshots); read before `parameters`.
  std::map<std::tuple<int, int, int>, std::vector<double>> indexedParameters;
  std::set<QString> decodedTypes{"mp3", "ogg", "wav", "flac", "m4a", "aac", "mp4", "ape", "cda", "xm"};
  std::vector<int> cdTrackLengths;                // answers getLengthMsFromFile
  std::map<int, int> recordingStartResult;        // per deck; default 0
  // The code tables as the engine keeps them: kind -> (A, B, position) per entry.
  std::map<int, std::vector<std::array<int, 3>>> codeTables;
  std::map<std::tuple<int, int, int>, double> effectParameters;  // (chain, effect, parameter); set calls store too
  std::map<std::pair<int, int>, int> effectStates;               // (chain, effect); set calls store too
  std::map<std::pair<int, int>, int> nbParameters;               // (chain, plug-in slot id)
  std::map<std::pair<int, int>, QString> effectNames;            // (chain, plug-in slot id)
  std::map<std::pair<int, int>, QString> pluginLoadErrors;       // (chain, plug-in slot id), set by the test
  std::map<std::pair<int, int>, int> currentPresets;             // (chain, plug-in slot id); set calls store too
  std::map<std::pair<int, int>, std::array<int, 4>> editorRects;  // (chain, plug-in slot id); default none
  // Answers of player parameters that depend on their index (detail blocks, beat lookups); when
  // set it answers every read, falling back to `parameters` by returning nullopt.
  std::function<std::optional<double>(int deck, int id, int kind, int index)> indexedParameter;
  // Spectrum reads per deck: the frame time answered (default -1) and the bands written.
  std::map<int, double> fftResult;
  std::map<int, std::vector<float>> fftBands;
  std::map<int, double> lineInWave;  // the line input's level by offset
  double asioLastCallbackTime = 0.0;

  void dsp_asio_initPlayer(int deck, int input, int riaa, double level) override;
  double dsp_asio_setPlayer(int deck, const QString& path, int quality, int decoderOption, double mono,
                            int accurate) override;
  int dsp_asio_setPlayer2(int deck, int ringFrames, int quality, const QString& path, int decoderOption,
                          int accurate) override;
  int dsp_asio_setPlayerBuffer(int deck, std::int64_t bytes) override;
  void dsp_asio_closePlayer(int deck, int destroy) override;
  void dsp_asio_destroyPlayer(int deck) override;
  void dsp_asio_setPlayerParameter(int deck, int id, double value, int kind, int extra) override;
  double dsp_asio_getPlayerParameter(int deck, int id, int kind, int index) override;
  void dsp_asio_setLiveRecording(int deck, int source, int mode) override;
  void dsp_asio_setVolumes(int deck, int pair, double gain, float balance) override;
  int dsp_asio_getSampleRate() override;
  int dsp_asio_setSamplerate(int rate) override;
  int trackLoading_SetPriority(int priority) override;
  void dsp_setEffectState(int chain, int effect, int on) override;
  void dsp_setParameter(int chain, int effect, int parameter, double value, int extra) override;
  double dsp_getParameter(int chain, int effect, int parameter, int extra) override;
  int dsp_getEffectState(int chain, int effect) override;
  int dsp_SetEqualizerParams(int deck, float f1, float f2, float f3, float f4, float f5, float f6, int type) override;
  int dsp_SetEchoParams(int deck, int i1, float f2, float f3, float f4, float f5, int i6, int i7) override;
  void dsp_setmonoeffects(int flag) override;
  void dsp_setheadphones(int flag) override;
  int dsp_getNbParameters(int chain, int effect) override;
  QString dsp_getEffectName(int chain, int effect) override;
  void dsp_VSTcloseGUI(int chain, int effect) override;
  void dsp_loadVSTEffect(int chain, int effect, const QString& path) override;
  QString dsp_getVSTLoadError(int chain, int effect) override;
  int dsp_getCurrentPreset(int chain, int effect) override;
  void dsp_setPreset(int chain, int effect, int preset) override;
  std::array<int, 4> dsp_VSTgetGUIRect(int chain, int effect) override;
  void dsp_VSTopenGUI(int chain, int effect, std::intptr_t parent) override;
  int dsp_setMasterToHeadphones(int mode) override;
  void dsp_setMasterToHeadphonesVolume(double level) override;
  void tc_setWaveForm(int deck, const QString& file) override;
  void tc_getWaveForm(int deck, const QString& file) override;
  int getLengthMsFromFile(const QString& path, std::vector<int>& trackLengths, int& trackCount) override;
  bool canDecodeFileType(const QString& extension) override;
  void dsp_asio_setFinalScratchInput(int enable, int deck, int decoderType, int hold) override;
  int dsp_fs_initCodes(int kind, int count) override;
  int dsp_fs_addCode(int kind, int index, int a, int b, int position) override;
  int WavoRecording_Start(int slot, int unused, int recordDevice, int deck, int decoderType) override;
  int WavoRecording_Stop(int slot) override;
  double dsp_GetFFT_Data(int deck, float* bands, float* bands2, double delayMs, int bandCount) override;
  double dsp_asio_getLineInWaveForm(int n, int index, int mode) override;
  double getASIOLastCallbackTime() override;
  int midiClockMTC_Start(double positionMs, double speed, void* midiOut) override;
  void midiClockMTC_SetTime(double positionMs, double speed) override;
  int midiClockMTC_Stop() override;
  int midiClock_Start(double intervalMs, void* midiOut) override;
  int midiClock_Stop() override;
  int midiClock_SetInterval(double ms) override;
  int midiClock_SetMessage(int message) override;

 private:
  template <typename... A>
  void record(const char* name, const A&... args);
};

}  // namespace turnova::testing
