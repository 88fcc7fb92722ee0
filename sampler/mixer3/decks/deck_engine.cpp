/*
 * Carries the deck operations' engine calls to deckcore and decides which engine answers them.
 * Callers get a DeckEngine from deckEngine(), and its virtual methods either pass their arguments
 * straight to the matching dc:: export or first turn Qt strings and containers into the raw
 * pointers and lengths that the export takes. Results come back the same way, with text buffers
 * turned into QString. The one piece of state here is the pointer to a replacement engine, which
 * setDeckEngine() writes and deckEngine() reads on every call.
 */
#include "decks/deck_engine.h"

#include "deckcore/deck.h"
#include "deckcore/effects.h"
#include "deckcore/files.h"
#include "deckcore/midi_clock.h"
#include "deckcore/output.h"
#include "deckcore/tag_cache.h"
#include "deckcore/track_loading.h"
#include "shell/deckcore_binding.h"

// Every export the class below calls through dc:: is named in this list. A new engine call
// therefore touches three places: a line here, a pure virtual in DeckEngine and an override in the
// class.
TNV_DECKCORE_IMPORT(dsp_asio_initPlayer)
TNV_DECKCORE_IMPORT(tc_setWaveForm)
TNV_DECKCORE_IMPORT(tc_getWaveForm)
TNV_DECKCORE_IMPORT(dsp_asio_setPlayer)
TNV_DECKCORE_IMPORT(dsp_asio_setPlayer2)
TNV_DECKCORE_IMPORT(dsp_asio_setPlayerBuffer)
TNV_DECKCORE_IMPORT(dsp_asio_closePlayer)
TNV_DECKCORE_IMPORT(dsp_asio_destroyPlayer)
TNV_DECKCORE_IMPORT(dsp_asio_setPlayerParameter)
TNV_DECKCORE_IMPORT(dsp_asio_getPlayerParameter)
TNV_DECKCORE_IMPORT(dsp_asio_setLiveRecording)
TNV_DECKCORE_IMPORT(dsp_asio_setVolumes)
TNV_DECKCORE_IMPORT(dsp_asio_getSampleRate)
TNV_DECKCORE_IMPORT(dsp_asio_setSamplerate)
TNV_DECKCORE_IMPORT(trackLoading_SetPriority)
TNV_DECKCORE_IMPORT(getLengthMsFromFile)
TNV_DECKCORE_IMPORT(canDecodeFileType)
TNV_DECKCORE_IMPORT(dsp_setEffectState)
TNV_DECKCORE_IMPORT(dsp_setParameter)
TNV_DECKCORE_IMPORT(dsp_getParameter)
TNV_DECKCORE_IMPORT(dsp_setmonoeffects)
TNV_DECKCORE_IMPORT(dsp_getEffectState)
TNV_DECKCORE_IMPORT(dsp_SetEqualizerParams)
TNV_DECKCORE_IMPORT(dsp_SetEchoParams)
TNV_DECKCORE_IMPORT(dsp_setheadphones)
TNV_DECKCORE_IMPORT(dsp_getNbParameters)
TNV_DECKCORE_IMPORT(dsp_getEffectName)
TNV_DECKCORE_IMPORT(dsp_VSTcloseGUI)
TNV_DECKCORE_IMPORT(dsp_loadVSTEffect)
TNV_DECKCORE_IMPORT(dsp_getVSTLoadError)
TNV_DECKCORE_IMPORT(dsp_getCurrentPreset)
TNV_DECKCORE_IMPORT(dsp_setPreset)
TNV_DECKCORE_IMPORT(dsp_VSTgetGUIRect)
TNV_DECKCORE_IMPORT(dsp_VSTopenGUI)
TNV_DECKCORE_IMPORT(dsp_setMasterToHeadphones)
TNV_DECKCORE_IMPORT(dsp_setMasterToHeadphonesVolume)
TNV_DECKCORE_IMPORT(dsp_asio_setFinalScratchInput)
TNV_DECKCORE_IMPORT(dsp_fs_initCodes)
TNV_DECKCORE_IMPORT(dsp_fs_addCode)
TNV_DECKCORE_IMPORT(WavoRecording_Start)
TNV_DECKCORE_IMPORT(WavoRecording_Stop)
TNV_DECKCORE_IMPORT(dsp_GetFFT_Data)
TNV_DECKCORE_IMPORT(dsp_asio_getLineInWaveForm)
TNV_DECKCORE_IMPORT(getASIOLastCallbackTime)
TNV_DECKCORE_IMPORT(midiClockMTC_Start)
TNV_DECKCORE_IMPORT(midiClockMTC_SetTime)
TNV_DECKCORE_IMPORT(midiClockMTC_Stop)
TNV_DECKCORE_IMPORT(midiClock_Start)
TNV_DECKCORE_IMPORT(midiClock_Stop)
TNV_DECKCORE_IMPORT(midiClock_SetInterval)
TNV_DECKCORE_IMPORT(midiClock_SetMessage)

namespace turnova {
namespace {

// Holds no fields, so one instance serves all decks. The methods share their names with the
// exports, which makes the dc:: prefix essential: an unqualified dsp_asio_closePlayer(deck,
// destroy) inside the class would find the method itself and recurse without end.
class DeckcoreDeckEngine final : public DeckEngine {
 public:
  void dsp_asio_initPlayer(int deck, int input, int riaa, double level) override {
    dc::dsp_asio_initPlayer(deck, input, riaa, level);
  }
  double dsp_asio_setPlayer(int deck, const QString& path, int quality, int decoderOption, double mono,
                            int accurate) override {
    // The local copy keeps the text alive until the call returns. Its size counts UTF-16 units,
    // not characters or bytes: "a.wav" gives 5, and a character outside the basic plane counts as
    // 2.
    const std::u16string p = path.toStdU16String();
    // An empty path reaches the engine as a null pointer with length 0, not as a pointer to an
    // empty string.
    return dc::dsp_asio_setPlayer(deck, p.empty() ? nullptr : p.c_str(), static_cast<int>(p.size()), quality,
                                  decoderOption, mono, accurate);
  }
  int dsp_asio_setPlayer2(int deck, int ringFrames, int quality, const QString& path, int decoderOption,
                          int accurate) override {
    // Here an empty path still gives a valid pointer, to a lone terminator, with length 0; only
    // dsp_asio_setPlayer turns it into null.
    const std::u16string p = path.toStdU16String();
    return dc::dsp_asio_setPlayer2(deck, ringFrames, quality, p.c_str(), static_cast<int>(p.size()), decoderOption,
                                   accurate);
  }
  int dsp_asio_setPlayerBuffer(int deck, std::int64_t bytes) override {
    return dc::dsp_asio_setPlayerBuffer(deck, bytes);
  }
  void dsp_asio_closePlayer(int deck, int destroy) override { dc::dsp_asio_closePlayer(deck, destroy); }
  void dsp_asio_destroyPlayer(int deck) override { dc::dsp_asio_destroyPlayer(deck); }
  void dsp_asio_setPlayerParameter(int deck, int id, double value, int kind, int extra) override {
    dc::dsp_asio_setPlayerParameter(deck, id, value, kind, extra);
  }
  double dsp_asio_getPlayerParameter(int deck, int id, int kind, int index) override {
    return dc::dsp_asio_getPlayerParameter(deck, id, kind, index);
  }
  void dsp_asio_setLiveRecording(int deck, int source, int mode) override {
    dc::dsp_asio_setLiveRecording(deck, source, mode);
  }
  void dsp_asio_setVolumes(int deck, int pair, double gain, float balance) override {
    dc::dsp_asio_setVolumes(deck, pair, gain, balance);
  }
  int dsp_asio_getSampleRate() override { return dc::dsp_asio_getSampleRate(); }
  int dsp_asio_setSamplerate(int rate) override { return dc::dsp_asio_setSamplerate(rate); }
  int trackLoading_SetPriority(int priority) override { return dc::trackLoading_SetPriority(priority); }

  void dsp_setEffectState(int chain, int effect, int on) override { dc::dsp_setEffectState(chain, effect, on); }
  void dsp_setParameter(int chain, int effect, int parameter, double value, int extra) override {
    dc::dsp_setParameter(chain, effect, parameter, value, extra);
  }
  double dsp_getParameter(int chain, int effect, int parameter, int extra) override {
    return dc::dsp_getParameter(chain, effect, parameter, extra);
  }
  int dsp_getEffectState(int chain, int effect) override { return dc::dsp_getEffectState(chain, effect); }
  // The six floats are positional and of one type, so a swapped pair would still compile; keep the
  // order identical in the interface, here and in the call.
  int dsp_SetEqualizerParams(int deck, float f1, float f2, float f3, float f4, float f5, float f6,
                             int type) override {
    return dc::dsp_SetEqualizerParams(deck, f1, f2, f3, f4, f5, f6, type);
  }
  int dsp_SetEchoParams(int deck, int i1, float f2, float f3, float f4, float f5, int i6, int i7) override {
    return dc::dsp_SetEchoParams(deck, i1, f2, f3, f4, f5, i6, i7);
  }
  void dsp_setmonoeffects(int flag) override { dc::dsp_setmonoeffects(flag); }
  void dsp_setheadphones(int flag) override { dc::dsp_setheadphones(flag); }
  int dsp_getNbParameters(int chain, int effect) override { return dc::dsp_getNbParameters(chain, effect); }
  QString dsp_getEffectName(int chain, int effect) override {
    // Zero-filled so that the name reads as empty if the export writes nothing. The export is told
    // the capacity, 256 bytes including the terminator, and the text is read as UTF-8 up to the
    // first zero.
    char name[256] = {};
    dc::dsp_getEffectName(chain, effect, name, sizeof name);
    return QString::fromUtf8(name);
  }
  void dsp_VSTcloseGUI(int chain, int effect) override { dc::dsp_VSTcloseGUI(chain, effect); }
  void dsp_loadVSTEffect(int chain, int effect, const QString& path) override {
    // Passes the QString's own UTF-16 data without a separate string; the caller's reference keeps
    // it alive for the length of the call.
    dc::dsp_loadVSTEffect(chain, effect, reinterpret_cast<const char16_t*>(path.utf16()), static_cast<int>(path.size()));
  }
  QString dsp_getVSTLoadError(int chain, int effect) override {
    // The zero fill also makes an untouched buffer come back as the empty string, which callers
    // read as no error.
    char text[1024] = {};
    dc::dsp_getVSTLoadError(chain, effect, text, sizeof text);
    return QString::fromUtf8(text);
  }
  int dsp_getCurrentPreset(int chain, int effect) override { return dc::dsp_getCurrentPreset(chain, effect); }
  void dsp_setPreset(int chain, int effect, int preset) override { dc::dsp_setPreset(chain, effect, preset); }
  std::array<int, 4> dsp_VSTgetGUIRect(int chain, int effect) override {
    // Fixed 32-bit values for the export, copied into the array in the same order. These are
    // edges, not sizes: 10, 20, 410, 320 describes an editor 400 wide and 300 high.
    std::int32_t rect[4] = {};
    dc::dsp_VSTgetGUIRect(chain, effect, rect);
    return {rect[0], rect[1], rect[2], rect[3]};
  }
  void dsp_VSTopenGUI(int chain, int effect, std::intptr_t parent) override { dc::dsp_VSTopenGUI(chain, effect, parent); }
  int dsp_setMasterToHeadphones(int mode) override { return dc::dsp_setMasterToHeadphones(mode); }
  void dsp_setMasterToHeadphonesVolume(double level) override { dc::dsp_setMasterToHeadphonesVolume(level); }
  // Typed from the engine's own declarations: the path comes first, the deck after it.
  void tc_setWaveForm(int deck, const QString& file) override {
    const std::u16string p = file.toStdU16String();
    dc::tc_setWaveForm(p.c_str(), static_cast<int>(p.size()), deck, nullptr);
  }
  void tc_getWaveForm(int deck, const QString& file) override {
    const std::u16string p = file.toStdU16String();
    dc::tc_getWaveForm(p.c_str(), static_cast<int>(p.size()), deck);
  }

  int getLengthMsFromFile(const QString& path, std::vector<int>& trackLengths, int& trackCount) override {
    // Drops whatever the caller's vector held and leaves 101 zeros.
    trackLengths.assign(101, 0);  // 1-based: entries 1 to 100
    // Cleared first so that a count from an earlier file can't survive a call that sets none.
    trackCount = 0;
    // This export takes UTF-8 with no length, so the terminator ends the path. The named array
    // must outlive the call, as constData() points into it.
    const QByteArray p = path.toUtf8();
    // Passing the address of element 1 shifts the engine's 0-based writes: its third length, at
    // offset 2, lands in trackLengths[3], and element 0 stays 0. The export is given no capacity,
    // so the 100 entries must not be reduced.
    return dc::getLengthMsFromFile(p.constData(), trackLengths.data() + 1, &trackCount);
  }
  bool canDecodeFileType(const QString& extension) override {
    // The temporary UTF-8 array lives until the end of the full expression, so the pointer holds
    // during the call. Any nonzero answer counts as true.
    return dc::canDecodeFileType(extension.toUtf8().constData()) != 0;
  }

  void dsp_asio_setFinalScratchInput(int enable, int deck, int decoderType, int hold) override {
    dc::dsp_asio_setFinalScratchInput(enable, deck, decoderType, hold);
  }
  int dsp_fs_initCodes(int kind, int count) override { return dc::dsp_fs_initCodes(kind, count); }
  int dsp_fs_addCode(int kind, int index, int a, int b, int position) override {
    return dc::dsp_fs_addCode(kind, index, a, b, position);
  }
  // The argument named unused is still forwarded, because the export takes five arguments by
  // position.
  int WavoRecording_Start(int slot, int unused, int recordDevice, int deck, int decoderType) override {
    return dc::WavoRecording_Start(slot, unused, recordDevice, deck, decoderType);
  }
  int WavoRecording_Stop(int slot) override { return dc::WavoRecording_Stop(slot); }
  // The band buffers belong to the caller and are neither checked nor copied here, so sizing them
  // to suit bandCount is the caller's job.
  double dsp_GetFFT_Data(int deck, float* bands, float* bands2, double delayMs, int bandCount) override {
    return dc::dsp_GetFFT_Data(deck, bands, bands2, delayMs, bandCount);
  }
  double dsp_asio_getLineInWaveForm(int n, int index, int mode) override {
    return dc::dsp_asio_getLineInWaveForm(n, index, mode);
  }
  double getASIOLastCallbackTime() override { return dc::getASIOLastCallbackTime(); }
  // The output handle passes through as an opaque pointer; this class neither opens, keeps nor
  // closes it.
  int midiClockMTC_Start(double positionMs, double speed, void* midiOut) override {
    return dc::midiClockMTC_Start(positionMs, speed, midiOut);
  }
  void midiClockMTC_SetTime(double positionMs, double speed) override { dc::midiClockMTC_SetTime(positionMs, speed); }
  int midiClockMTC_Stop() override { return dc::midiClockMTC_Stop(); }
  int midiClock_Start(double intervalMs, void* midiOut) override { return dc::midiClock_Start(intervalMs, midiOut); }
  int midiClock_Stop() override { return dc::midiClock_Stop(); }
  int midiClock_SetInterval(double ms) override { return dc::midiClock_SetInterval(ms); }
  int midiClock_SetMessage(int message) override { return dc::midiClock_SetMessage(message); }
};

// Not owned, and null means that deckcore's engine answers. There is no lock, which is why access
// has to stay on one thread.
DeckEngine* installedEngine = nullptr;

}  // namespace

// The static is built on the first call, even when a replacement is installed, and lasts until the
// program exits. Fetch the engine afresh for each use: a kept reference goes on pointing to the
// old engine after setDeckEngine().
DeckEngine& deckEngine() {
  static DeckcoreDeckEngine deckcore;
  return installedEngine ? *installedEngine : deckcore;
}

// Stores the bare pointer, so the caller must keep the object alive and pass null before
// destroying it. Nothing is carried over between engines: players opened on the previous one stay
// there.
void setDeckEngine(DeckEngine* engine) { installedEngine = engine; }

}  // namespace turnova
