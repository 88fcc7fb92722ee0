// LoadSong: the one way a track gets onto a deck. It decides what the name stands for (a file,
// a cue-sheet track, an audio-CD track, a line input, a live recording), unloads the deck, picks
// the track's tag, sets up the engine's player (whole file, falling back to streaming), sets the
// player and effect chain up from the options, restores the track's data from its tag, applies
// ReplayGain and matches the pitch to the other deck.
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "controllers/controllers.h"
#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/live_input_files.h"
#include "decks/loop_state.h"
#include "decks/track_events.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/deck_titles.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/skin.h"
#include "tags/tag_cache.h"
#include "tags/tag_editor.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

constexpr double kFileLevel = 60.0;

// Index 0 means that the deck has no such effect, hence the null that run() tests for.
DeckEffect* statisticsRecord(int deck) {
  const int index = deckEffectIndex[static_cast<size_t>(deck)][kEffectStatistics];
  return index > 0 ? &deckEffects[static_cast<size_t>(index)] : nullptr;
}

bool endsWithCi(const QString& s, const char* suffix) { return s.endsWith(QLatin1String(suffix), Qt::CaseInsensitive); }
bool isAsioName(const QString& s) { return startsWith(s, QStringLiteral("ASIO - ")); }

// Remembers a decoded size among the last six and returns the largest of them.
int rememberBufferSize(DeckState& d, int size) {
  // Drops the oldest size and leaves the last place at 0. The caller stores the new size there
  // itself, which loadWholeFile does only after the engine has accepted the buffer. The result
  // counts the new size too, so a short track after a long one still gets the long one's buffer
  // size.
  std::rotate(d.recentBufferSizes.begin(), d.recentBufferSizes.begin() + 1, d.recentBufferSizes.end());
  d.recentBufferSizes[5] = 0;
  const int largest = std::max(size, *std::max_element(d.recentBufferSizes.begin(), d.recentBufferSizes.end()));
  return largest;
}

// A genre number as "(17)" or "17" (one or two digits) becomes its name.
void replaceGenreNumber(CID3v2Tag& tag) {
  const QString text = QString::fromStdString(tag.getFrameText("TCON")).trimmed();
  QString digits;
  if (text.size() >= 3 && text.startsWith(u'(') && text.endsWith(u')')) digits = text.mid(1, text.size() - 2);
  else if (!text.isEmpty() && text.size() <= 2) digits = text;
  // Any character that is no digit leaves the frame alone, so a genre already given as text stays
  // as it is.
  if (digits.isEmpty() || std::any_of(digits.begin(), digits.end(), [](QChar c) { return !c.isDigit(); })) return;
  const int number = digits.toInt();
  const auto& names = genreNames();
  // A number without a name in the table, or 255 and above, stays as the tag has it.
  if (number >= 255 || number >= static_cast<int>(names.size())) return;
  // Showing the name is no edit of the track: the tag is not marked changed for it.
  const bool wasChanged = tag.changed;
  tag.setFrame("TCON", names[static_cast<size_t>(number)].toStdString());
  tag.changed = wasChanged;
}

// One load of one deck. run() takes the steps in order, and they hand their findings on through
// the fields. A step that fails leaves loadedMarker at 0 instead of returning an error. step_
// follows the progress so that LoadSong can still ask for the location after an exception.
class DeckLoad {
 public:
  DeckLoad(int deck, bool stream, bool noFocus)
      : deck_(deck), d_(players[static_cast<size_t>(deck)]), stream_(stream), noFocus_(noFocus) {}

  void run();
  // Where the load stands, and its file, for the error report.
  QString failureLocation() const {
    return QStringLiteral("LoadSong (") + step_ + QStringLiteral(") (") + file_ + u')';
  }

 private:
  void chooseSource();
  void chooseTag();
  void setUpPlayer();
  void loadLiveRecording();
  void loadStreaming();
  void loadLineInput();
  void loadWholeFile();
  void fallBackToStreaming();
  void afterLoad();
  void setUpEffects();
  void restoreTrackData();
  void applyGain();
  void pitchOnLoad(float previousPitch);
  void notLoaded();

  QString engineName() const;
  void prepare(int input, double level) {
    deckEngine().dsp_asio_initPlayer(deck_, input, settings.riaaCorrection ? 1 : 0, level);
  }
  void setParam(int id, double value, int kind = 0) { deckEngine().dsp_asio_setPlayerParameter(deck_, id, value, kind, 0); }
  double param(int id) { return deckEngine().dsp_asio_getPlayerParameter(deck_, id, 0, 0); }
  // The engine counts the length in frames: 441000 frames at 44100 Hz are 10000 ms. A rate of 0
  // gives length 0 rather than a division by zero.
  void readRateAndLength() {
    d_.fileSampleRate = param(kParamFileRate);
    d_.lengthMs = d_.fileSampleRate > 0 ? param(kParamLength) / (d_.fileSampleRate / 1000.0) : 0.0;
  }
  // The settings of a streamed player once its file is open. The -1 takes back a live recording
  // that an earlier load may have set on this deck.
  void finishFilePlayer() {
    setParam(kParamCpuBudget, settings.asioCpuLoad);
    setParam(kParamOutputRate, rate_);
    setParam(kParamSharedLoadingThread, 1);
    deckEngine().trackLoading_SetPriority(settings.trackLoadingPriority);
    deckEngine().dsp_asio_setLiveRecording(deck_, -1, 0);
  }

  int deck_;
  DeckState& d_;
  bool stream_;
  bool noFocus_;
  QString step_ = QStringLiteral("Start");
  QString file_;
  // What the deck played from before this load; applyGain needs it to undo the amplification of a
  // line input.
  int oldKind_ = kSourceWholeFile;
  // The input pair of a line input, or -1 for every other source.
  int lineChannel_ = -1;
  bool liveRecording_ = false;
  // Taken from the loaded name and at least 1 for a cue sheet; it stays 0 for other files.
  int cueTrackNumber_ = 0;
  // True only if the sheet lists that track number; without it run() does not jump to a track
  // start.
  bool cueTrackFound_ = false;
  // The engine's output rate, read in setUpPlayer. loadWholeFile reads it again when it changes
  // the engine's rate.
  int rate_ = 44100;
  double accurate_ = 0;
  // Set when a nested LoadSong has done the whole job, so that the outer run() stops and does not
  // set the deck up twice.
  bool fellBack_ = false;

};

void DeckLoad::run() {
  // Kept from before the deck is closed; pitchOnLoad hands it back when absolute pitch faders are
  // connected.
  const float previousPitch = d_.pitch;
  if (deck_ == 2 || deck_ == 3) fourDecks = true;
  Player_Close(deck_, false);
  file_ = d_.fileName;
  // An empty name is the way to unload a deck: the player is closed already and nothing else
  // follows.
  if (file_.isEmpty()) {
    setDeckTitle(deck_, QStringLiteral("No song loaded"));
    return;
  }
  // Has to be read before chooseSource overwrites sourceKind.
  oldKind_ = d_.sourceKind;
  chooseSource();
  chooseTag();
  setDeckTitle(deck_, QStringLiteral("Opening file... (") + file_ + u')');
  RedrawDeck(deck_, false);
  // Asked after chooseSource, when file_ names the audio file and no longer the cue sheet.
  d_.hasXingHeader = endsWithCi(file_, ".mp3") && HasXingHeader(file_);
  step_ = QStringLiteral("Before Load");
  setUpPlayer();
  if (fellBack_) return;

  step_ = QStringLiteral("After Load");
  // The loading steps set the marker on success and clear it on failure, so it alone decides
  // between setting up and reporting.
  if (d_.loadedMarker != 0) {
    afterLoad();
    pitchOnLoad(previousPitch);
    ApplyVolumes(deck_);
    d_.loadTime = QDateTime::currentDateTime();
    d_.loadClockMs = exactTimeMs();
    d_.startedSinceStop = false;
    d_.playedSinceLoad = false;
    if (vinylActive[static_cast<size_t>(deck_)]) {
      applyPitchSmoothing(deck_);
      if (loopMadeRelative[static_cast<size_t>(deck_)]) {
        SetVinylRelative(deck_, false);
        loopMadeRelative[static_cast<size_t>(deck_)] = false;
      }
    }
    // A line input has no end to repeat from, so the deck's repeat setting is sent only for the
    // other sources.
    if (d_.sourceKind != kSourceLineInput) SetRepeat(deck_, d_.repeat ? 1 : 0);
    frmPlaylist::showLoadedRow(file_);
    // Comes after afterLoad, whose restoreTrackData sets the cue point to 0 and would wipe out the
    // track's start.
    if (cueTrackFound_) {
      d_.cuePointMs = d_.cueSheet.tracks[static_cast<size_t>(d_.cueTrackIndex)].startMs;
      GotoCue(deck_);
    }
  } else {
    notLoaded();
  }
  if (DeckEffect* stats = statisticsRecord(deck_)) {
    stats->paramValue[1] = static_cast<float>(deckEngine().dsp_getParameter(deck_, kFxStatistics, 1, 0));
    stats->paramValue[2] = static_cast<float>(deckEngine().dsp_getParameter(deck_, kFxStatistics, 2, 0));
    stats->paramValue[6] = 1;
  }
  if (!noFocus_) focusWindows(deck_);
}

// Settles what the name stands for. For a cue sheet it replaces file_ and the deck's fileName by
// the sheet's audio file, so the later steps work on the audio file.
void DeckLoad::chooseSource() {
  d_.isCueTrack = endsWithCi(file_, ".cue");
  if (d_.isCueTrack) {
    const QString folder = getPathOnly(file_);
    // A name inside a sheet, such as /music/set.cue/03.cue, reads the sheet /music/set.cue and
    // asks for track 3. Any other name is the sheet itself.
    const bool trackOfSheet = endsWithCi(folder, ".cue/") || endsWithCi(folder, ".cue\\");
    readCueFile(d_.cueSheet, trackOfSheet ? folder.left(folder.size() - 1) : file_);
    // A name without a leading number gives 0, which becomes track 1.
    cueTrackNumber_ = std::max(1, intValOf(getFileNameOnly(file_)));
    d_.cueTrackIndex = 0;
    // The search starts at 1, so index 0 remains as the sign that no track matched.
    for (size_t i = 1; i < d_.cueSheet.tracks.size(); ++i)
      if (d_.cueSheet.tracks[i].number == cueTrackNumber_) {
        d_.cueTrackIndex = static_cast<int>(i);
        cueTrackFound_ = true;
        break;
      }
    file_ = d_.cueSheet.audioFile;
    d_.fileName = file_;
  }

  const size_t i = static_cast<size_t>(deck_);
  lineChannel_ = lineInputOfFile(deck_, file_);
  if (lineChannel_ >= 0) {
    // A line input takes the place of vinyl control on the deck. The kind of control is kept, and
    // the next load of another source starts it again.
    if (vinylActive[i]) {
      lineInReplacedVinyl[i] = true;
      savedVinylKind[i] = vinylKind[i];
      stopVinylControl(deck_);
    }
    d_.sourceKind = kSourceLineInput;
  } else {
    // stream_ is what makes the second try of fallBackToStreaming end up in loadStreaming.
    d_.sourceKind = settings.asioStreaming || stream_ ? kSourceStreamed : kSourceWholeFile;
    if (lineInReplacedVinyl[i]) {
      lineInReplacedVinyl[i] = false;
      startVinylControl(deck_, deck_, savedVinylKind[i]);
    }
  }
  // Needs an ASIO output; with another driver a name such as record1.ogg is loaded like any file.
  liveRecording_ = isAsioName(settings.outputDriver) && isLiveRecordingFile(file_);
}

// The first source that has a tag wins, so the order counts: a pending tag and the tag of another
// deck come before anything read afresh, or edits held in those objects would be missed.
void DeckLoad::chooseTag() {
  std::shared_ptr<CID3v2Tag> tag = findPendingTag(file_);
  // One tag object per file: a deck that holds the same file shares its tag, so edits made on
  // either deck reach the one object that is written back.
  for (int other = 0; other < 5 && !tag; ++other) {
    // The marker is checked as well, because a deck whose load failed can still hold an old tag.
    const auto& t = players[static_cast<size_t>(other)].tag;
    if (other != deck_ && t && players[static_cast<size_t>(other)].loadedMarker != 0 && t->file == file_) tag = t;
  }
  if (!tag && d_.isCueTrack) {
    tag = std::make_shared<CID3v2Tag>();
    getCueTrackTag(d_.cueSheet, *tag, cueTrackNumber_);
  }
  if (!tag && (endsWithCi(file_, ".cda") || file_.startsWith(QLatin1String("cd::")))) {
    tag = tagCache().getTagByFilename(file_);
    if (!tag) tag = getTagFromFile(file_);
  }
  // For these files the cache is asked before the file; the line below reads the file if the cache
  // has nothing.
  if (!tag && (endsWithCi(file_, ".wma") || !settings.saveTags)) tag = tagCache().getTagByFilename(file_);
  if (!tag) tag = getTagFromFile(file_);
  d_.tag = tag;
  step_ = QStringLiteral("After TagLoad");

  if (d_.isCueTrack && cueTrackFound_) {
    // The sheet's track starts are derived data: adding them is no edit of the tag.
    const bool wasChanged = tag->changed;
    std::string etco = tag->getFrameText("ETCO");
    for (size_t i = 1; i < d_.cueSheet.tracks.size(); ++i) {
      const int start = d_.cueSheet.tracks[i].startMs;
      // Neighbouring tracks get different event kinds: 1 and 3 odd, 2 and 4 even. A negative start
      // is left out, as the cast would turn it into a huge time.
      if (start >= 0) etco = etcoAddEvent(etco, i % 2 == 1 ? kEtcoCueTrackOdd : kEtcoCueTrackEven, static_cast<std::uint32_t>(start));
    }
    tag->setFrame("ETCO", etco);
    tag->changed = wasChanged;
  }
}

// The name handed to the engine: "cd::<drive>:<n>" becomes the drive's track file <drive>/TrackNN.cda.
QString DeckLoad::engineName() const {
  if (!file_.startsWith(QLatin1String("cd::"))) return file_;
  const QString rest = file_.mid(4);
  // The last colon parts drive and track, so a drive with a colon of its own stays whole: cd::D::7
  // becomes D:/Track07.cda. Without a colon the track number is 0.
  const qsizetype colon = rest.lastIndexOf(u':');
  const QString drive = colon < 0 ? rest : rest.left(colon);
  const int track = colon < 0 ? 0 : intValOf(rest.mid(colon + 1));
  return drive + QStringLiteral("/Track") + QStringLiteral("%1").arg(track, 2, 10, QLatin1Char('0')) +
         QStringLiteral(".cda");
}

void DeckLoad::setUpPlayer() {
  rate_ = deckEngine().dsp_asio_getSampleRate();
  // An MP3 with a Xing header gets the accurate mode even when the option is off.
  accurate_ = settings.accurateMp3Time || d_.hasXingHeader ? 1 : 0;
  // Live recording is tested first, because chooseSource has given such a file the streamed or
  // whole-file kind too.
  if (liveRecording_) loadLiveRecording();
  else if (d_.sourceKind == kSourceStreamed) loadStreaming();
  else if (d_.sourceKind == kSourceLineInput) loadLineInput();
  else loadWholeFile();
}

// Makes a player without a file whose empty buffer the engine fills from the input.
void DeckLoad::loadLiveRecording() {
  d_.loadedMarker = kLoadedMarker;
  d_.fileSampleRate = rate_;
  prepare(deck_, kFileLevel);
  deckEngine().dsp_asio_setPlayer(deck_, QString(), resamplerTaps, 0, settings.monoOutput ? 1.0 : 0.0, 0);
  // At 4 bytes a frame this is room for 900 seconds: at 44100 Hz 158760000 bytes, or 39690000
  // frames.
  const int bytes = rate_ * 3600;
  const int largest = rememberBufferSize(d_, bytes);
  d_.recentBufferSizes[5] = bytes;
  d_.bufferSize = largest;
  deckEngine().dsp_asio_setPlayerBuffer(deck_, d_.bufferSize);
  setParam(kParamLength, bytes / 4);
  setParam(kParamFramesLoaded, 0);
  // Length and rate have to be set before readRateAndLength, which asks the engine for both.
  setParam(kParamFileRate, rate_);
  readRateAndLength();
  setParam(kParamOutputRate, rate_);
  // Comes last, when buffer, length and rate are in place for the recording.
  deckEngine().dsp_asio_setLiveRecording(deck_, liveRecordingInput(file_), 0);
}

void DeckLoad::loadStreaming() {
  d_.loadedMarker = kLoadedMarker;
  // The buffer grows to two thirds of memoryPerStream but does not shrink: a setting of 3000000
  // asks for at least 2000000 bytes, handed on as 500000 frames.
  d_.bufferSize = std::max(d_.bufferSize, static_cast<int>(std::lround(settings.memoryPerStream * 2.0 / 3.0)));
  prepare(deck_, kFileLevel);
  const int result = deckEngine().dsp_asio_setPlayer2(deck_, d_.bufferSize / 4, resamplerTaps, engineName(), 0,
                                                      static_cast<int>(accurate_));
  // Here anything but 0 is an error, while the whole-file call in loadWholeFile reports failure by
  // a result of 0 or less.
  if (result != 0) {
    reportError(QStringLiteral("Error loading streaming song! \nError code: ") + QString::number(result),
                QStringLiteral("loadSong"), OnNo::Abandon);
    // Sends run() to notLoaded.
    d_.loadedMarker = 0;
    return;
  }
  finishFilePlayer();
  readRateAndLength();
}

void DeckLoad::loadLineInput() {
  const QString& device = settings.inputDevice[static_cast<size_t>(lineChannel_)];
  if (!isAsioName(device)) return;
  prepare(lineChannel_, settings.vinylGain[static_cast<size_t>(deck_ >= 2 ? 0 : deck_)]);
  d_.fileSampleRate = rate_;
  d_.loadedMarker = kLoadedMarker;
}

// Opens the file to learn its decoded size and then gives the player a buffer for it. A track over
// the memory limit, or a buffer the engine refuses, goes to streaming instead.
void DeckLoad::loadWholeFile() {
  d_.loadedMarker = kLoadedMarker;
  if (!isAsioName(settings.outputDriver)) {
    deckEngine().dsp_asio_setSamplerate(settings.sampleRate);
    rate_ = deckEngine().dsp_asio_getSampleRate();  // the player's output rate is the engine's new rate
  }
  prepare(deck_, kFileLevel);
  const double result = deckEngine().dsp_asio_setPlayer(deck_, engineName(), resamplerTaps, 0,
                                                        settings.monoOutput ? 1.0 : 0.0, static_cast<int>(accurate_));
  if (result <= 0) {
    d_.loadedMarker = 0;
    reportError(QStringLiteral("Error loading song! ") + file_ + QStringLiteral("\nError code: ") +
                    QString::number(std::llround(result)),
                QStringLiteral("loadSong"), OnNo::Abandon);
    return;
  }
  // Compared while still a double, before the cast to int, which could not hold a very large size.
  if (result > settings.asioMaxMemory) return fallBackToStreaming();
  const int size = static_cast<int>(result);
  // rememberBufferSize shifts the list, so a copy is needed to put it back if the engine refuses
  // the buffer. Otherwise the refused try would cost the list its oldest size.
  std::array<int, 6> before = d_.recentBufferSizes;
  const int largest = rememberBufferSize(d_, size);
  if (deckEngine().dsp_asio_setPlayerBuffer(deck_, largest) < 0) {
    d_.recentBufferSizes = before;
    return fallBackToStreaming();
  }
  // Stores the track's own size, not the larger buffer: a long track's size then leaves the list
  // after six more loads and the buffer can shrink again.
  d_.recentBufferSizes[5] = size;
  d_.bufferSize = largest;
  readRateAndLength();
  setParam(kParamOutputRate, rate_);
  setParam(kParamCpuBudget, settings.asioCpuLoad);
  setParam(kParamSharedLoadingThread, 1);
  deckEngine().trackLoading_SetPriority(settings.trackLoadingPriority);
  deckEngine().dsp_asio_setLiveRecording(deck_, -1, 0);
}

// Starts the load over with streaming forced. loadStreaming never comes back here, so the nesting
// stops at one level.
void DeckLoad::fallBackToStreaming() {
  deckEngine().dsp_asio_closePlayer(deck_, 0);
  d_.loadedMarker = 0;
  // A cue-sheet track loads again from its own name, so the sheet is read again.
  if (d_.isCueTrack) d_.fileName = cueTrackFileName(d_.cueSheet.path, cueTrackNumber_);
  fellBack_ = true;
  LoadSong(deck_, 1, noFocus_ ? 1 : 0);
}

// Brings the deck's state in line with the new track. The order matters: effects first, then
// tempo, then length and the tag's events, and the gain last, since later steps use what earlier
// ones set.
void DeckLoad::afterLoad() {
  const bool line = d_.sourceKind == kSourceLineInput;
  if (!line) setParam(kParamGainFollowsSpeed, settings.adaptVolumeWithPitch ? 1 : 0);
  // An implausible rate is replaced, because the deck's time and ramp sums divide by it or
  // multiply with it.
  if (d_.fileSampleRate <= 1000) d_.fileSampleRate = 44100;
  setUpEffects();

  const size_t i = static_cast<size_t>(deck_);
  detectedBpm[i] = 0;
  detectorConfidence[i] = 0;
  bpmDetection[i].analysed = false;
  if (line) {
    deckEngine().dsp_setParameter(deck_, kFxBeatDetection, 5, settings.bpmAlternativeMethod ? 1 : 0, 0);
  } else {
    if (settings.calculateBpm) {
      // The comb before the switch: a new player's pass would begin with the comb's default.
      setParam(5, settings.bpmAlternativeMethod ? 1 : 0, 1);
      setParam(kParamBeatAnalysis, 1);
    } else {
      setParam(kParamBeatAnalysis, 0);
    }
    if (std::lround(param(kParamDetailBlocks)) != settings.waveformStripesPerSecond)
      setParam(kParamDetailBlocks, settings.waveformStripesPerSecond);
  }
  SetEffectPFL(-2);
  ExitLoop(deck_);
  d_.loopInSetByUser = false;
  refreshVrx1TimeDisplay(deck_);

  d_.bpmConfidence = 0;
  const double tagBpm = d_.tag ? d_.tag->getBPM() : 0.0;
  if (tagBpm > 0) {
    d_.bpm = static_cast<float>(tagBpm);
    d_.bpmFromTag = true;
  } else {
    // Without a tempo in the tag the deck keeps the one of its last track, unless that is below 2.
    if (d_.bpm < 2) d_.bpm = 50;
    d_.bpmFromTag = false;
  }
  d_.bpmConfirmed = false;
  // A live source has no tempo of its own in a tag. Clearing the flag also makes pitchOnLoad drop
  // the pitch match.
  if (line || liveRecording_) d_.bpmFromTag = false;
  bpmDetection[i].detectorSettled = false;
  // The values as loaded, next to the cleared detector flags: nothing found for the previous track
  // carries over to this one.
  bpmDetection[i].bpmAtLoad = d_.bpm;
  bpmDetection[i].lockedByDetector = false;
  bpmDetection[i].estimateTaken = false;
  bpmDetection[i].tagBpmAtLoad = d_.tag ? d_.tag->getFrameText("TBPM") : std::string();
  step_ = QStringLiteral("After Load after bpmreset");

  d_.lengthMs = GetSongLength(deck_);
  // A length of 0 or less becomes 1000 ms, so the bitrate below and later users have something to
  // divide by.
  if (d_.lengthMs <= 0) d_.lengthMs = 1000;
  const double size = GetSongSize(deck_);
  if (line) {
    // 32 bits a frame: 44100 Hz gives 1411 kbit/s.
    d_.bitrateKbps = static_cast<int>(std::lround(rate_ / 1000.0 * 32));
  } else if (d_.lengthMs > 1000) {
    // Whole seconds are enough here, and more than 1000 ms means at least 1, so the division
    // holds. 8000000 bytes over 200 seconds give 320 kbit/s.
    const long long seconds = std::llround(d_.lengthMs) / 1000;
    d_.bitrateKbps = static_cast<int>(std::llround(size / static_cast<double>(seconds) * 8) / 1000);
  } else if (d_.lengthMs > 0) {
    d_.bitrateKbps = static_cast<int>(std::llround(size / (d_.lengthMs / 1000.0) * 8) / 1000);
  }

  step_ = QStringLiteral("After Load before cuepoint");
  restoreTrackData();

  step_ = QStringLiteral("Before ReplayGain");
  applyGain();

  if (settings.drawWaveform) deckEngine().tc_getWaveForm(deck_, file_);
  if (d_.tag) replaceGenreNumber(*d_.tag);
  setDeckTitle(deck_, QString());
  if (frmTagEditor::Visible()) frmTagEditor::UpdateStuff();
  // Decks that followed this one as their sync master lose it, since its track is now another; -1
  // means no master.
  for (int other = 0; other < 4; ++other)
    if (players[static_cast<size_t>(other)].syncMaster == deck_) players[static_cast<size_t>(other)].syncMaster = -1;
}

void DeckLoad::setUpEffects() {
  step_ = QStringLiteral("After Load before initdsp");
  DeckEngine& e = deckEngine();
  // Fast loading acts for all decks and is set on deck 0.
  deckEngine().dsp_asio_setPlayerParameter(0, kParamFastLoading, settings.speedLoading ? 1 : 0, 0, 0);
  setParam(kParamOverviewColours, settings.multiColouredOverview ? 1 : 0);
  setParam(kParamDetailColours, settings.multiColouredDetail ? 1 : 0);
  for (int id : {kFxEqualiser, kFxLimiter, kFxFlanger, kFxEcho, kFxGapper, kFxFilter, kFxTempoControl}) {
    const int index = deckEffectIndex[static_cast<size_t>(deck_)][static_cast<size_t>(id)];
    // Index 0 again means that the deck lacks the effect.
    if (index == 0) continue;
    SetEffectParameter(deck_, index, 0.0f, QString());
    // Only a filter that is already on is switched, so loading a track turns no filter on.
    if (id == kFxFilter && deckEffects[static_cast<size_t>(index)].enabled)
      SwitchEffect(deckEffects[static_cast<size_t>(index)], 1);
  }
  e.dsp_setmonoeffects(settings.monoOutput && settings.outputMode != 2 ? 1 : 0);

  step_ = QStringLiteral("After Load middle initdsp");
  // The deck's own limiter effect stays on either way; the option decides its parameter 9 and the
  // limiter at index -1.
  e.dsp_setEffectState(deck_, kFxLimiter, 1);
  if (settings.limiter) {
    e.dsp_setParameter(deck_, kFxLimiter, 9, 1, 0);
    e.dsp_setParameter(deck_, kFxLimiter, 8, 0, 0);
    e.dsp_setEffectState(-1, kFxLimiter, 1);
  } else {
    e.dsp_setParameter(deck_, kFxLimiter, 9, 0, 0);
    e.dsp_setEffectState(-1, kFxLimiter, 0);
  }
  e.dsp_setEffectState(deck_, kFxDcFilter, 0);
  e.dsp_setEffectState(-1, kFxDcFilter, settings.dcFilter ? 1 : 0);

  const bool line = d_.sourceKind == kSourceLineInput;
  // A line input needs this effect for its tempo even when no spectrum is drawn, because afterLoad
  // asks for the player's beat analysis only with other sources.
  if (settings.drawSpectrum || (settings.calculateBpm && line)) {
    e.dsp_setEffectState(deck_, kFxSpectrum, 1);
    if (line) {
      e.dsp_setParameter(deck_, kFxSpectrum, 1, 2, 0);
      e.dsp_setParameter(deck_, kFxSpectrum, 4, 1, 0);
      e.dsp_setParameter(deck_, kFxBeatDetection, 4, 1, 0);
    } else {
      e.dsp_setParameter(deck_, kFxSpectrum, 1, 1, 0);
      e.dsp_setParameter(deck_, kFxSpectrum, 4, 0, 0);
    }
  } else {
    e.dsp_setEffectState(deck_, kFxSpectrum, 0);
  }
}

void DeckLoad::restoreTrackData() {
  // Cleared before the tag's events are read, so that a track without a stored cue point does not
  // inherit the last one.
  d_.cuePointMs = 0;
  d_.selectedHotCue = -1;
  readTrackEvents(d_, d_.tag ? d_.tag->getFrameText("ETCO") : std::string());
  // Sent after readTrackEvents, which fills the grid from the tag.
  SendBeatGrid(deck_);
  d_.autoCueDone = false;
  d_.audioEndFound = false;
  // A first hot cue at 0 does not count as one, and the deck then stays at its start.
  if (d_.hotCues[0] > 0 && settings.selectFirstCueOnLoad) {
    d_.autoCueDone = true;
    SetSongPosition(deck_, d_.hotCues[0]);
  }
}

// Picks one of four ways: no automatic gain, the fixed gain of a line input, the gain stored in
// the tag, or measuring the track. A stored gain and a running measurement exclude each other, so
// the measurement is switched off where a value is used.
void DeckLoad::applyGain() {
  d_.gainFactor = 1.0;
  d_.replayGainApplied = false;
  const bool line = d_.sourceKind == kSourceLineInput;
  const std::string rgad = d_.tag ? d_.tag->getFrameText("RGAD") : std::string();
  const int realtime = settings.replayGainRealtime ? 1 : 0;
  if ((!settings.autoGain && !line) || d_.autoGainControl) {
    // Only the amplification left by a line input is taken back. After any other source the deck
    // keeps the one it has.
    if (oldKind_ == kSourceLineInput && !d_.autoGainControl) setDeckAmplification(deck_, 1.0);
    setParam(kParamReplayGainCalc, 0);
  } else if (line) {
    if (settings.riaaCorrection) {
      setDeckAmplification(deck_, 1.0);
    } else {
      const double gain = settings.vinylGain[static_cast<size_t>(deck_ >= 2 ? 1 : deck_)];
      setDeckAmplification(deck_, gain);
      d_.gainFactor = gain;
    }
    // Marks the gain as settled, as there is no track to measure.
    d_.replayGainApplied = true;
  } else if (!rgad.empty()) {
    double peak = 0, trackGain = 0, albumGain = 0;
    decodeRGAD(rgad, peak, trackGain, albumGain);
    // A peak or track gain of 0 counts as not stored, and the track is measured if the option
    // allows it.
    if (peak == 0 || trackGain == 0) {
      setParam(kParamReplayGainCalc, realtime);
    } else {
      SetGain(deck_, trackGain, peak);
      setParam(kParamReplayGainCalc, 0);
    }
  } else {
    setDeckAmplification(deck_, 1.0);
    setParam(kParamReplayGainCalc, realtime);
  }
}

// Tries the tempo match first and then judges it by the pitch that came out. SetPitch leaves its
// result in d_.pitch, so the first call has to come before the test.
void DeckLoad::pitchOnLoad(float previousPitch) {
  const bool absoluteFaders = !settings.relativePitchSlider && absolutePitchFadersConnected();
  if (settings.disableAutoBpmMatching) {
    SetPitch(deck_, absoluteFaders ? 0 : 2);
    d_.syncMaster = -1;
    return;
  }
  const size_t i = static_cast<size_t>(deck_);
  // Vinyl control is stopped around the pitch changes and started again afterwards with the same
  // kind; each way through the code below has to reach that restart.
  const bool pauseVinyl = vinylActive[i] && settings.superRelativeMode[i];
  if (pauseVinyl) stopVinylControl(deck_);
  SetPitch(deck_, 1);
  // A match that needs 6 percent or more is given up: from 125 to 128 BPM takes 2.4 and stays,
  // from 120 to 128 takes 6.7 and goes. So is one based on a tempo that is not from the tag, or
  // one during automix with hardly any fade.
  const bool drop = std::fabs(d_.pitch) >= 6 || !d_.bpmFromTag || (settings.automixActive && settings.automixFadeTime <= 0.1f);
  if (drop) {
    // With absolute faders the pitch from before the load is handed back, as the fader has not
    // moved.
    if (absoluteFaders) SetPitch(deck_, 3, false, 0, previousPitch);
    else SetPitch(deck_, 2);
  } else {
    SetPitch(deck_, 1);
    SetPitch(deck_, 1, true);
  }
  if (pauseVinyl) startVinylControl(deck_, deck_, vinylKind[i]);
}

// Why a file did not load, in the user's words: a name that reached the program garbled (bytes
// that are no text in the system's encoding) finds no file, though the file may well be there.
QString whyNotLoaded(const QString& file) {
  if (file.contains(QChar::ReplacementCharacter)) return QStringLiteral("its name cannot be read");
  // The questions go from general to particular, so the first that fails names the cause; a file
  // that passes all of them was refused for its content.
  const QFileInfo info(file);
  if (!info.exists()) return QStringLiteral("no such file");
  if (!info.isFile()) return QStringLiteral("not a file");
  if (!info.isReadable()) return QStringLiteral("no permission to read it");
  return QStringLiteral("not a sound file the program can play");
}

void DeckLoad::notLoaded() {
  // A line input has no file to examine. Its load gives up when the input device is not an ASIO
  // one.
  const QString why = d_.sourceKind == kSourceLineInput ? QStringLiteral("its input is no ASIO device") : whyNotLoaded(file_);
  writeLog(QStringLiteral("Error opening ") + file_ + QStringLiteral(": ") + why);
  if (frmTagEditor::Visible()) frmTagEditor::Unload();
  setDeckTitle(deck_, QStringLiteral("Error opening stream (") + file_ + QStringLiteral("): ") + why);
  // The previous track's cue points, loops and grid must not reach this file's tag.
  clearTrackData(d_);
  // Nothing plays: the deck takes the next track handed to the program.
  d_.paused = true;
}

}  // namespace

void LoadSong(int deck, int stream, int noFocus) {
  if (deck < 0 || deck > 3) return;
  // Stands outside the try block, so that the handler can still ask it for step and file.
  DeckLoad load(deck, stream != 0, noFocus != 0);
  try {
    load.run();
  } catch (...) {
    // No abandons this load only: the deck is left as the failure left it.
    reportError(currentErrorDescription(), load.failureLocation(), OnNo::Abandon);
  }
}

}  // namespace turnova
