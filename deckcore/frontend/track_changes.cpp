// What the front end tells about the music it plays: the track-change check of every frame,
// the cue sheet beside a running recording, the now-playing text, and the tag of a file that
// every deck and list of this run shares.
//
// Threads: the window thread only.
#include <cstdio>
#include <ctime>

#include "audio/recorder/recorder.h"
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "platform/system/file_writer.h"
#include "utils/files.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Quotes and line breaks of tag texts would break a cue sheet's lines apart.
std::string cueText(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"')
      out += '\'';
    else if (c != '\r' && c != '\n')
      out += c;
  }
  return out;
}

std::string padded(long value) {
  std::string s = std::to_string(value);
  return s.size() < 2 ? "0" + s : s;
}

// The FILE type cue readers know for the recording's format.
const char* cueFileType(const std::string& path) {
  const std::string lower = toLower(path);
  auto endsWith = [&](const char* e) {
    const std::string ending(e);
    return lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0;
  };
  if (endsWith(".wav") || endsWith(".wave")) return "WAVE";
  if (endsWith(".flac")) return "FLAC";
  if (endsWith(".aif") || endsWith(".aiff")) return "AIFF";
  if (endsWith(".ogg")) return "OGG";
  return "MP3";
}

}  // namespace

std::string Turnova::cueSheetPath(const std::string& recordingPath) {
  const size_t n = recordingPath.size();
  if (n >= 5 && recordingPath[n - 5] == '.') return recordingPath.substr(0, n - 4) + "cue";
  if (n >= 3) return recordingPath.substr(0, n - 3) + "cue";
  return recordingPath + ".cue";
}

std::string Turnova::cueIndexTime(double recordedMs) {
  const long s = static_cast<long>(recordedMs / 1000);
  return padded(s / 60) + ":" + padded(s % 60) + ":00";
}

void Turnova::onTrackChange() {
  const double now = clock();
  if (now - lastTrackCheckTime < 2000) return;
  lastTrackCheckTime = now;
  // Whether the track last shown to the desktop is still heard.
  if (nowPlayingPlays && application && application->settings.msnStatusUpdates && !lastReportedPath.empty()) {
    bool heard = false;
    for (TurnovaPlayer* deck : players)
      if (deck && deck->tag && deck->tag->path == lastReportedPath && deck->getEngineParameter(0) > 0.5) heard = true;
    nowPlayingPlays(heard);
  }
  for (int d = 0; d < 4; ++d) {
    TurnovaPlayer* deck = players[d];
    TurnovaPlayer* other = players[d == 0 ? 1 : 0];
    if (!deck || !other || !deck->tag) continue;
    if (deck->getEngineParameter(0) <= 0.5 || deck->volume <= 0) continue;
    if (!(deck->getMainGain() > other->getMainGain() || other->getEngineParameter(0) < 0.5)) continue;
    const std::string& path = deck->tag->path;
    if (path == lastReportedPath || path == reportedPathBefore) continue;
    reportedPathBefore = lastReportedPath;
    lastReportedPath = path;
    const bool nowPlaying = application ? application->settings.msnStatusUpdates : false;
    if (nowPlaying)
      sendNowPlaying(deck->tag->getFrameText("TPE1"), deck->tag->getFrameText("TALB"), deck->tag->getFrameText("TIT2"),
                     true);
    Recorder* recorder = getActiveRecorder();
    if (!recorder || !isRecording()) continue;
    // A new recording starts a new sheet.
    if (recorder->path() != cueRecordingPath) {
      cueRecordingPath = recorder->path();
      cueTrackCount = 0;
    }
    const std::string sheet = cueSheetPath(recorder->path());
    FILE* f = tnv::platform::openStreamForWriting(
        sheet, cueTrackCount == 0 ? tnv::platform::WriteOpen::Truncate : tnv::platform::WriteOpen::Append);
    if (!f) {
      writeLog("Cannot write the cue sheet " + sheet);
      continue;
    }
    std::string text;
    std::string index = "00:00:00";
    if (cueTrackCount == 0) {
      if (!cuePerformer.empty()) text += "PERFORMER \"" + cueText(cuePerformer) + "\"\n";
      text += "TITLE \"" + std::to_string(static_cast<long long>(std::time(nullptr))) + "\"\n";
      const size_t slash = recorder->path().find_last_of('/');
      const std::string name = slash == std::string::npos ? recorder->path() : recorder->path().substr(slash + 1);
      text += "FILE \"" + cueText(name) + "\" " + cueFileType(recorder->path()) + "\n";
    } else {
      index = cueIndexTime(recorder->getParameter(4));
    }
    ++cueTrackCount;
    text += "  TRACK " + padded(cueTrackCount) + " AUDIO\n";
    text += "    TITLE \"" + cueText(deck->tag->getFrameText("TIT2")) + "\"\n";
    text += "    PERFORMER \"" + cueText(deck->tag->getFrameText("TPE1")) + "\"\n";
    text += "    INDEX 01 " + index + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

void Turnova::sendNowPlaying(const std::string& artist, const std::string& album, const std::string& title,
                             bool enabled) {
  if (nowPlayingShown) nowPlayingShown(artist, title, enabled);
  // No instant-messenger windows exist on Linux: the messenger's text goes to the sink, which is
  // none in the program.
  if (!nowPlayingSink) return;
  const std::string s("\\0");
  const std::string format = "{0} - {1} (Powered by " + titleText + ")";
  std::string text = s + "Music" + s + (enabled ? "1" : "0") + s + format + s + artist + s + title + s + album + s +
                     std::string(1, '\0') + s + std::string(1, '\0');
  if (text.size() > 255 && !album.empty())
    text = s + "Music" + s + (enabled ? "1" : "0") + s + format + s + artist + s + title + s + s +
           std::string(1, '\0') + s + std::string(1, '\0');
  nowPlayingSink(text);
}

std::shared_ptr<CID3v2Tag> Turnova::getCachedTag(const std::string& path) {
  if (!application) return nullptr;
  // Exactly the same path: two files differing in case are two files here.
  for (const auto& t : application->tags)
    if (t && t->path == path) return t;
  if (!pathExists(path)) return nullptr;
  std::shared_ptr<CID3v2Tag> tag = application->tagCache ? application->tagCache->getTag(path) : nullptr;
  if (!tag) {
    tag = std::make_shared<CID3v2Tag>();
    if (!(application->tagCache && application->tagCache->getStoredTag(path, *tag))) tag->readFromFile(path);
    tag->path = path;
  }
  // Taken fresh, it holds no edit of this run: the end of the run must not rewrite a file only
  // because it was loaded.
  tag->changed = false;
  application->tags.push_back(tag);
  return tag;
}

}  // namespace deckcore
