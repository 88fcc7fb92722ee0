#pragma once
// The engine calls of the deck operations, one method per export under the export's name. The
// deck operations reach the engine only through deckEngine(), so tests put a recording double
// in its place (decks/fake_engine.h). The real one binds deckcore's exports by name; the tag
// cache's waveform exports, which the engine does not have yet, do nothing until it has them.
// User-interface thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace turnova {

class DeckEngine {
 public:
  virtual ~DeckEngine() = default;
  // Deck slots and players.
  virtual void dsp_asio_initPlayer(int deck, int input, int riaa, double level) = 0;
  virtual double dsp_asio_setPlayer(int deck, const QString& path, int quality, int decoderOption, double mono,
                                    int accurate) = 0;
  virtual int dsp_asio_setPlayer2(int deck, int ringFrames, int quality, const QString& path, int decoderOption,
                                  int accurate) = 0;
  virtual int dsp_asio_setPlayerBuffer(int deck, std::int64_t bytes) = 0;
  virtual void dsp_asio_closePlayer(int deck, int destroy) = 0;
  virtual void dsp_asio_destroyPlayer(int deck) = 0;
  virtual void dsp_asio_setPlayerParameter(int deck, int id, double value, int kind, int extra) = 0;
  virtual double dsp_asio_getPlayerParameter(int deck, int id, int kind, int index) = 0;
  virtual void dsp_asio_setLiveRecording(int deck, int source, int mode) = 0;
  virtual void dsp_asio_setVolumes(int deck, int pair, double gain, float balance) = 0;
  virtual int dsp_asio_getSampleRate() = 0;
  virtual int dsp_asio_setSamplerate(int rate) = 0;
  virtual int trackLoading_SetPriority(int priority) = 0;
  // Effect chains (chain -1 is the master chain).
  virtual void dsp_setEffectState(int chain, int effect, int on) = 0;
  virtual void dsp_setParameter(int chain, int effect, int parameter, double value, int extra) = 0;
  virtual double dsp_getParameter(int chain, int effect, int parameter, int extra) = 0;
  virtual int dsp_getEffectState(int chain, int effect) = 0;
  virtual int dsp_SetEqualizerParams(int deck, float f1, float f2, float f3, float f4, float f5, float f6,
                                     int type) = 0;
  virtual int dsp_SetEchoParams(int deck, int i1, float f2, float f3, float f4, float f5, int i6, int i7) = 0;
  virtual void dsp_setmonoeffects(int flag) = 0;
  virtual void dsp_setheadphones(int flag) = 0;
  // Plug-in slots (effect ids 100-103): parameter count, name, and the editor's close.
  virtual int dsp_getNbParameters(int chain, int effect) = 0;
  virtual QString dsp_getEffectName(int chain, int effect) = 0;
  virtual void dsp_VSTcloseGUI(int chain, int effect) = 0;
  // Plug-in slots (effect ids 100-103): loading by path (the engine's text unit), the reason the
  // last load failed (empty when it worked), presets, and the editor: its rectangle (left, top,
  // right, bottom) and opening it inside a native parent window.
  virtual void dsp_loadVSTEffect(int chain, int effect, const QString& path) = 0;
  virtual QString dsp_getVSTLoadError(int chain, int effect) = 0;
  virtual int dsp_getCurrentPreset(int chain, int effect) = 0;
  virtual void dsp_setPreset(int chain, int effect, int preset) = 0;
  virtual std::array<int, 4> dsp_VSTgetGUIRect(int chain, int effect) = 0;
  virtual void dsp_VSTopenGUI(int chain, int effect, std::intptr_t parent) = 0;
  virtual int dsp_setMasterToHeadphones(int mode) = 0;
  virtual void dsp_setMasterToHeadphonesVolume(double level) = 0;
  // The tag cache's stored waveforms of a file.
  virtual void tc_setWaveForm(int deck, const QString& file) = 0;
  virtual void tc_getWaveForm(int deck, const QString& file) = 0;
  // Files.
  virtual int getLengthMsFromFile(const QString& path, std::vector<int>& trackLengths, int& trackCount) = 0;
  virtual bool canDecodeFileType(const QString& extension) = 0;
  // Timecode vinyl control: a deck's decoder inputs, the decoders' code tables and the
  // recording inputs that feed the decoders.
  virtual void dsp_asio_setFinalScratchInput(int enable, int deck, int decoderType, int hold) = 0;
  virtual int dsp_fs_initCodes(int kind, int count) = 0;
  virtual int dsp_fs_addCode(int kind, int index, int a, int b, int position) = 0;
  virtual int WavoRecording_Start(int slot, int unused, int recordDevice, int deck, int decoderType) = 0;
  virtual int WavoRecording_Stop(int slot) = 0;
  // What the frame jobs read: a deck chain's spectrum bands (the frame's time, or -1), the
  // line input's level at an offset, the age reference of the low-latency driver's callbacks.
  virtual double dsp_GetFFT_Data(int deck, float* bands, float* bands2, double delayMs, int bandCount) = 0;
  virtual double dsp_asio_getLineInWaveForm(int n, int index, int mode) = 0;
  virtual double getASIOLastCallbackTime() = 0;
  // MIDI time code on the open MIDI clock output.
  virtual int midiClockMTC_Start(double positionMs, double speed, void* midiOut) = 0;
  virtual void midiClockMTC_SetTime(double positionMs, double speed) = 0;
  virtual int midiClockMTC_Stop() = 0;
  virtual int midiClock_Start(double intervalMs, void* midiOut) = 0;
  virtual int midiClock_Stop() = 0;
  virtual int midiClock_SetInterval(double ms) = 0;
  virtual int midiClock_SetMessage(int message) = 0;
};

// The engine in force: deckcore's unless another was set; null puts deckcore's back.
DeckEngine& deckEngine();
void setDeckEngine(DeckEngine* engine);

}  // namespace turnova
