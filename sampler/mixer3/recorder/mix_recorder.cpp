/*
 * Carries one recording from the user's choice of file to a closed file with a cue sheet beside
 * it, and publishes the playing song apart from that. Recorder_New leaves the chosen path in
 * recordFileName, Recorder_Start needs that path and sets recordingActive, Recorder_DoEvents has
 * to be called repeatedly to add tracks and notice failures, and Recorder_Stop clears both. Calls
 * to the engine go through recorderEngine() and times through now(), so a test can replace either.
 * The cue sheet and the now-playing text both judge decks with isLoudest, but each remembers its
 * own last two files.
 */
#include "recorder/mix_recorder.h"

#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <stdexcept>

#include "decks/asio_setup.h"
#include "decks/deck_state.h"
#include "deckcore/output.h"
#include "deckcore/recorder.h"
#include "platform/forms/prompter.h"
#include "platform/system/file_writer.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"
#include "platform/window/console_window.h"

TNV_DECKCORE_IMPORT(dsp_asio_initRecorder);
TNV_DECKCORE_IMPORT(dsp_asio_closeRecorder);
TNV_DECKCORE_IMPORT(dsp_asio_getRecorderFailure);
TNV_DECKCORE_IMPORT(dsp_asio_getSampleRate);
TNV_DECKCORE_IMPORT(setMonoRecording);

namespace turnova {
namespace {

using tnv::platform::prompter;
using tnv::platform::PromptAnswer;
using tnv::platform::PromptButtons;
using tnv::platform::PromptIcon;

class DeckcoreRecorderEngine final : public RecorderEngine {
 public:
  int initRecorder(int format, const std::u16string& path, int rate, float quality, int left, int right) override {
    // The length passed along counts UTF-16 units, not bytes or characters.
    return dc::dsp_asio_initRecorder(format, path.c_str(), static_cast<int>(path.size()), rate, quality, left, right);
  }
  void closeRecorder() override { dc::dsp_asio_closeRecorder(); }
  int getSampleRate() override { return dc::dsp_asio_getSampleRate(); }
  void setMonoRecording(int flag) override { dc::setMonoRecording(flag); }
  int recorderFailure(QString* why) override {
    char16_t text[1024];
    const int failure = dc::dsp_asio_getRecorderFailure(text, 1024);
    *why = QString::fromUtf16(text);
    return failure;
  }
};

// Borrowed, never deleted here: whoever sets an engine must set null again before that engine is
// destroyed.
RecorderEngine* engineOverride = nullptr;

// Milliseconds. Every time compared in these functions comes from here, because differences
// between two clocks would mean nothing.
double now() { return recorderClock ? recorderClock() : exactTimeMs(); }

// One row per accepted extension, tying together the remembered format, the engine's number and
// the word that ends the cue sheet's FILE line.
struct FormatChoice {
  const char* extension;  // lower case, without the dot
  const char* formatName;
  int engineFormat;
  const char* cueType;
};
// "aif" and "aiff" share engine format 9 and the name "aiff", so recordingFormat stays one of the
// five names Recorder_New looks up; only the cue type differs.
constexpr FormatChoice kFormats[] = {
    {"wav", "wav", 1, "WAVE"},    {"mp3", "mp3", 2, "MP3"},   {"ogg", "ogg", 3, "OGG"},
    {"aiff", "aiff", 9, "AIFF"},  {"aif", "aiff", 9, "AIF"},  {"flac", "flac", 10, "FLAC"},
};

// The format a file name ends in (compared in lower case), or none.
const FormatChoice* formatOf(const QString& name) {
  const QString lower = name.toLower();
  for (const FormatChoice& f : kFormats)
    if (lower.endsWith(QLatin1String(f.extension))) return &f;
  return nullptr;
}

// Recorder_New asks for an input pair and Recorder_Start parses it under this same condition; if
// the two differed, a pair would be asked for and ignored, or used without being asked.
bool isAsioPerDeck() {
  return settings.outputDriver.startsWith(QLatin1String("ASIO"), Qt::CaseInsensitive) && settings.outputMode == 4;
}

// Quotes and line breaks of tag texts would break the cue sheet's lines apart.
QString cueText(QString text) {
  // The title Say "Hi", a line break, then FILE "evil.wav" WAVE becomes the single harmless text
  // Say 'Hi'FILE 'evil.wav' WAVE.
  text.replace(QLatin1Char('"'), QLatin1Char('\''));
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  return text;
}

// Opens, writes and closes the file on each call, so the sheet is complete on disk up to its
// latest track while the recording still runs. Throws std::runtime_error on any failure.
void appendLines(const QString& path, const QStringList& lines, bool create) {
  std::string why;
  const int fd = tnv::platform::openFileForWriting(QFile::encodeName(path).toStdString(),
                                                   create ? tnv::platform::WriteOpen::Truncate : tnv::platform::WriteOpen::Append,
                                                   0644, &why);
  QFile f;
  // Once this open succeeds the QFile owns the descriptor and closes it on every way out,
  // including the throw below. Until then it must be closed by hand.
  if (fd < 0 || !f.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + why);
  }
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
  // The flush brings a failed write to light here, where it can still be thrown; in the destructor
  // it would be lost.
  if (f.write(bytes) != bytes.size() || !f.flush())
    throw std::runtime_error(("cannot write " + path + ": " + f.errorString()).toStdString());
}

// Without a tag the text is empty, and the cue sheet gets the line with empty quotes rather than
// losing it.
QString frameText(const DeckState& deck, const char* id) {
  return deck.tag ? QString::fromStdString(deck.tag->getFrameText(id)) : QString();
}

// Deck d is the loudest playing deck against its partner (deck 1 for deck 0, else deck 0);
// with `orAsLoud` a deck as loud as its partner counts too.
bool isLoudest(int d, bool orAsLoud = false) {
  // Decks 1, 2 and 3 are each compared with deck 0 alone, so several decks can count at once. With
  // decks 0 and 1 both playing at 0.8, neither counts by default and both do with `orAsLoud`. A
  // gain of 0 does not count even when the partner is paused.
  const DeckState& deck = players[d];
  const DeckState& other = players[d == 0 ? 1 : 0];
  return deck.tag && !deck.paused && deck.mainGain > 0 &&
         (deck.mainGain > other.mainGain || other.paused || (orAsLoud && deck.mainGain == other.mainGain));
}

}  // namespace

RecorderEngine& recorderEngine() {
  static DeckcoreRecorderEngine deckcoreEngine;
  return engineOverride ? *engineOverride : deckcoreEngine;
}

void setRecorderEngine(RecorderEngine* engine) { engineOverride = engine; }

QString recordingsFolder() { return dataDir + QStringLiteral("/recordings"); }

// Looks for a dot five places from the end: "mix.flac" has one, so four letters go and "mix.cue"
// results; "mix.wav" has none there and loses three. The dot itself is kept.
QString cueSheetPath(const QString& recording) {
  const int extension = recording.size() >= 5 && recording[recording.size() - 5] == QLatin1Char('.') ? 4 : 3;
  return recording.left(recording.size() - extension) + QStringLiteral("cue");
}

// Only chooses; nothing is recorded yet. The result is recordFileName, and an error or a refused
// overwrite leaves it empty, which makes Recorder_Start return at once.
void Recorder_New() {
  if (recordingActive) return;
  try {
    tnv::platform::FileDialogRequest request;
    request.title = "Save Recording";
    QDir().mkpath(recordingsFolder());
    request.folder = recordingsFolder().toStdString();
    request.filters = {"Wave Files (*.wav)", "Ogg Files (*.ogg)", "MP3 Files (*.mp3)", "FLAC Files (*.flac)",
                       "AIFF Files (*.aiff)"};
    // Must list the formats in the same order as the filters above. Filter numbers start at 1, so
    // a remembered "flac" at index 3 selects filter 4.
    const QStringList order = {"wav", "ogg", "mp3", "flac", "aiff"};
    if (const int i = static_cast<int>(order.indexOf(recordingFormat)); i >= 0) request.filterIndex = i + 1;
    const std::optional<std::string> chosen = prompter().saveFile(request);
    if (!chosen) return;
    // The name keeps its case: on Linux another case is another file.
    QString name = QString::fromStdString(*chosen);
    // A known extension in the typed name wins over the filter: "mix.flac" under the wave filter
    // is still FLAC. Otherwise the filter supplies one, so "Mix" under filter 3 becomes "Mix.mp3",
    // and an index outside 1 to 5 gives ".mp3".
    if (!formatOf(name)) {
      static const char* const byFilter[] = {".mp3", ".wav", ".ogg", ".mp3", ".flac", ".aiff"};
      const int index = request.chosenFilterIndex;
      name += QLatin1String(index >= 1 && index <= 5 ? byFilter[index] : ".mp3");
    }
    recordFileName = name;
    // Cannot be null here, since a name without a known ending has just been given one.
    recordingFormat = QLatin1String(formatOf(name)->formatName);
    // Asked only after the extension was added, so the question is about the file that will really
    // be written.
    if (QFileInfo::exists(recordFileName) &&
        prompter().message("File already exists, overwrite?", appName.toStdString(), PromptButtons::YesNo,
                           PromptIcon::Question) != PromptAnswer::Yes) {
      recordFileName.clear();
      return;
    }
    recordStartTime = now();
    if (isAsioPerDeck()) {
      const auto answer = prompter().input("ASIO Recording Channel",
                                           "Please specify the ASIO channel from which you want to record",
                                           settings.asioRecordingChannels.toStdString());
      // A cancelled prompt stores an empty text, which Recorder_Start finds to have fewer than two
      // parts and replaces with "0/1".
      settings.asioRecordingChannels = answer.accepted ? QString::fromStdString(answer.text) : QString();
    }
  } catch (...) {
    const QString description = currentErrorDescription();
    recordFileName.clear();
    prompter().message(("An error occured in Recorder_New()\nERROR: 0: " + description).toStdString(), "Error",
                       PromptButtons::Ok, PromptIcon::Critical);
    writeLog("Error in Recorder_New() : 0 : " + description, true);
  }
}

// Needs a name from Recorder_New and no running recording, else does nothing. The cue state is
// reset first, so a song that was already in the last sheet can become track 1 of this one.
void Recorder_Start() {
  if (recordFileName.isEmpty() || recordingActive) return;
  lastCueFile.clear();
  prevCueFile.clear();
  cueTrackCount = 0;
  recordStartTime = now();
  // Stays -1/-1 unless an input pair is to be recorded.
  int left = -1, right = -1;
  if (isAsioPerDeck()) {
    InitASIO(0);
    const QStringList parts = settings.asioRecordingChannels.split(QLatin1Char('/'));
    // "3" has one part and falls back to 0/1, which is also stored and so offered at the next
    // prompt. "4/5" gives left 4 and right 5.
    if (parts.size() < 2) {
      prompter().message("Warning: The recording channel you have specified is invalid. Recording will start from "
                         "channel 0/1",
                         appName.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
      settings.asioRecordingChannels = QStringLiteral("0/1");
      left = 0, right = 1;
    } else {
      // A part that is no number reads as 0, and a fraction is rounded.
      left = static_cast<int>(std::lround(parts[0].trimmed().toDouble()));
      right = static_cast<int>(std::lround(parts[1].trimmed().toDouble()));
    }
  }
  RecorderEngine& engine = recorderEngine();
  // Set before every start, to 0 as well, so a mono flag from an earlier recording does not carry
  // over.
  engine.setMonoRecording(settings.outputMode == 2 ? 1 : 0);
  const FormatChoice* format = formatOf(recordFileName);
  // A name without a known format keeps this -1 and gets the same warning as an engine that
  // refuses to start.
  int result = -1;
  if (format) {
    // The meaning depends on the format: an MP3 bitrate of 160 is passed as 160, an Ogg setting of
    // 5 as 0.5, and the other formats get 0.
    const float quality = format->engineFormat == 2   ? static_cast<float>(settings.mp3RecordingBitrate)
                          : format->engineFormat == 3 ? static_cast<float>(settings.oggRecordingQuality / 10.0)
                                                      : 0.0f;
    result = engine.initRecorder(format->engineFormat, recordFileName.toStdU16String(), engine.getSampleRate(),
                                 quality, left, right);
  }
  // The name is kept on this way out, so Recorder_Start can be called again without a new choice.
  if (result < 0) {
    prompter().message("A problem ocurred trying to start the recording!", appName.toStdString(), PromptButtons::Ok,
                       PromptIcon::Warning);
    return;
  }
  // Written only once the engine has started, so a refused start leaves an older sheet of that
  // name alone. FILE holds the bare file name, which lets recording and sheet be moved together.
  appendLines(cueSheetPath(recordFileName),
              {"PERFORMER \"" + cueText(userName) + "\"",
               "TITLE \"" + QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) + "\"",
               "FILE \"" + cueText(QFileInfo(recordFileName).fileName()) + "\" " + format->cueType},
              true);
  recordingActive = true;
}

void Recorder_DoEvents() {
  guardLog(QStringLiteral("Recorder_DoEvents"), [] {
    QString why;
    // Asked on every call, ahead of the one-second limit below, so a failure is not held back by
    // it.
    if (recorderEngine().recorderFailure(&why) != 0) {
      // The engine finished the file already: what was written before the failure plays.
      Recorder_Stop();
      const QString line = QStringLiteral("Recording stopped: ") + why;
      writeLog(line, true);
      prompter().notify(line.toStdString());
      return;
    }
    if (now() - lastCueCheck < 1000) return;
    lastCueCheck = now();
    // Two decks mixed at one level are both heard: each goes into the sheet, in deck order.
    for (int d = 0; d < 4; ++d) {
      if (!isLoudest(d, true)) continue;
      const DeckState& deck = players[d];
      // Two files are remembered, not one. With songs on decks 0 and 1 at equal level both count
      // as loudest, and a memory of one would let them take turns adding tracks every second. A
      // song can return to the sheet after two others have followed it.
      if (deck.fileName.isEmpty() || deck.fileName == lastCueFile || deck.fileName == prevCueFile) continue;
      prevCueFile = lastCueFile;
      lastCueFile = deck.fileName;
      QString start = QStringLiteral("00:00:00");
      // The first track starts at zero however late its song was noticed, so the sheet covers the
      // recording from its beginning.
      if (cueTrackCount > 0) {
        // Minutes, seconds and frames, with no hour field: 3690 s gives "61:30:00". Frames stay 00
        // because the time is rounded to whole seconds.
        const qint64 s = std::llround((now() - recordStartTime) / 1000.0);
        start = QStringLiteral("%1:%2:00").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
      }
      ++cueTrackCount;
      appendLines(cueSheetPath(recordFileName),
                  {QStringLiteral("  TRACK %1 AUDIO").arg(cueTrackCount, 2, 10, QLatin1Char('0')),
                   "    TITLE \"" + cueText(frameText(deck, "TIT2")) + "\"",
                   "    PERFORMER \"" + cueText(frameText(deck, "TPE1")) + "\"", "    INDEX 01 " + start},
                  false);
    }
  });
}

// A second call does nothing, so Recorder_DoEvents may stop a failed recording before the user
// does. recordingFormat survives for the next dialog, and the sheet needs no closing because
// appendLines closes it each time.
void Recorder_Stop() {
  if (!recordingActive) return;
  // The engine records straight into the chosen file, so no working file is left to rename
  // (renaming one found in the folder could replace this recording with an older one).
  recorderEngine().closeRecorder();
  recordFileName.clear();
  recordingActive = false;
}

void Recorder_UpdateNowPlaying() {
  // The desktop sees the pause of the track last published at once, not only at its next entry.
  bool published = false;
  // One unpaused deck holding the published file is enough, so a song loaded twice still counts as
  // playing when one copy pauses.
  for (int d = 0; d < 4 && !published; ++d)
    published = !lastNowPlayingFile.isEmpty() && players[d].fileName == lastNowPlayingFile && !players[d].paused;
  setNowPlayingPlays(published);
  if (now() - lastNowPlayingTime < 2000) return;
  lastNowPlayingTime = now();
  for (int d = 0; d < 4; ++d) {
    const DeckState& deck = players[d];
    // Uses the strict comparison, unlike the cue sheet: while decks 0 and 1 play at equal gain
    // neither replaces the published song.
    if (deck.fileName.isEmpty() || !isLoudest(d)) continue;
    // The same memory of two files as in the cue sheet keeps a fade back and forth between two
    // songs from publishing them again and again.
    if (deck.fileName != lastNowPlayingFile && deck.fileName != prevNowPlayingFile) {
      prevNowPlayingFile = lastNowPlayingFile;
      lastNowPlayingFile = deck.fileName;
    } else if (!deck.fileName.toLower().endsWith(QLatin1String("cue"))) {
      // Only names ending in "cue" get past this when already published: their texts go out on
      // each pass, so a title that changes under one file name is still shown.
      continue;
    }
    const QString artist = frameText(deck, "TPE1"), title = frameText(deck, "TIT2");
    setMsnNowPlaying(artist, frameText(deck, "TALB"), title, QString(), QStringLiteral("{0} - {1}"), true);
    if (broadcastActive != 0)
      if (auto* console = frmConsole()) console->setWindowTitle(artist + " - " + title);
  }
}

}  // namespace turnova
