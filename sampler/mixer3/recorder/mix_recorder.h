#pragma once
// The mix recorder: the user picks a file and a format, the engine records the master mix (or,
// with the low-latency driver and one output per deck, an input pair) into it, and a cue sheet
// beside the recording gains a track for every song that becomes the loudest playing song.
// Also the now-playing publication, every 2 s, whether or not a recording runs.
// User-interface thread only.
#include <QString>

#include <string>

namespace turnova {

// The engine calls the mix recorder makes; the real one binds deckcore's exports.
class RecorderEngine {
 public:
  virtual ~RecorderEngine() = default;
  // 0 started, 1 already recording, negative on failure.
  virtual int initRecorder(int format, const std::u16string& path, int sampleRate, float quality, int left,
                           int right) = 0;
  virtual void closeRecorder() = 0;
  virtual int getSampleRate() = 0;
  virtual void setMonoRecording(int flag) = 0;
  // Whether the running recording stopped by itself (0 no; see dsp_asio_getRecorderFailure),
  // with "<path>: <reason>" in *why.
  virtual int recorderFailure(QString* why) {
    (void)why;
    return 0;
  }
};
// The engine in force: deckcore's unless another was set (tests); null puts deckcore's back.
RecorderEngine& recorderEngine();
void setRecorderEngine(RecorderEngine* engine);

inline bool recordingActive = false;
inline QString recordFileName;  // the chosen recording, case kept; empty when none is chosen
inline QString recordingFormat;  // "wav", "ogg", "mp3", "flac" or "aiff": the last choice
inline double recordStartTime = 0.0;
inline int cueTrackCount = 0;
inline QString lastCueFile, prevCueFile;
inline double lastCueCheck = 0.0;
inline double lastNowPlayingTime = 0.0;
inline QString lastNowPlayingFile, prevNowPlayingFile;
inline int broadcastActive = 0;  // 666 while a broadcast plug-in runs

// The clock the recorder's times are read from (exactTimeMs unless a test sets another).
inline double (*recorderClock)() = nullptr;

// Asks for the file and the format (save dialog starting in the recordings folder).
void Recorder_New();
// Starts the engine recorder and writes the head of the cue sheet.
void Recorder_Start();
void Recorder_Stop();
// Adds cue-sheet tracks (at most once a second). A recording whose file could not be written
// (a full disk, a file system gone read only, a medium removed) is stopped here: REC goes dark,
// the log and a notice line say "Recording stopped: <path>: <reason>".
void Recorder_DoEvents();
// Publishes the now-playing song (at most every 2 s).
void Recorder_UpdateNowPlaying();

// The recordings folder: dataDir/recordings.
QString recordingsFolder();
// The cue sheet beside a recording: its name with the extension replaced by "cue".
QString cueSheetPath(const QString& recording);

}  // namespace turnova
