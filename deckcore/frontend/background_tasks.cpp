// The background worker's local tasks: analysing a song (or queueing the analyses of a folder
// or playlist), converting a song to another format, burning it as an audio-CD track, and a
// tag-cache refresh.
//
// Threads: the worker thread only. The analyser decodes on a thread of its own, polled here;
// the tag cache locks itself.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_set>

#include "audio/analysis/WavoAnalyser.h"
#include "audio/burner/audio_burner.h"
#include "audio/recorder/recorder.h"
#include "frontend/background_worker.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/file_writer.h"
#include "utils/files.h"
#include "utils/modules/AudioDecoder/AudioDecoder.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace fs = std::filesystem;

namespace {

// How long an analysis may go without a frame analysed before it is given up.
constexpr auto kAnalysisStallLimit = std::chrono::seconds(30);

bool isFolderPath(const std::string& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// A name beside the destination that keeps its extension (the recorder chooses the format by
// it) and never collides with another conversion.
std::string temporaryBeside(const std::string& path) {
  static std::atomic<int> counter{0};
  const std::string name = getFileName(path);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  return getFolderPath(path) + "." + name + ".part-" + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + extension;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::exists(b, error) && fs::equivalent(a, b, error)) return true;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, error), error);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, error), error);
  return ca == cb;
}

bool losslessSource(const std::string& path) {
  const std::string lower = toLower(path);
  return hasSuffix(lower, ".wav") || hasSuffix(lower, ".wave") || hasSuffix(lower, ".aif") ||
         hasSuffix(lower, ".aiff") || hasSuffix(lower, ".flac");
}

}  // namespace

void BackgroundTask::analyzeSong() {
  setStatus("Analyzing " + source);
  setFailed(false);
  TagCache* cache = worker->tagCache();
  if (isFolderPath(source) || isPlaylistFile(source)) {
    if (!cache) {
      fail("Tag Cache not set");
      return;
    }
    std::vector<std::string> visited;
    worker->addFolderTasks(this, source, visited);
    return;
  }
  if (!fileOrFolderExists(source)) fail("File " + source + " could not be found!");
  if (cache && cache->logEnabled.load()) cache->writeLog("Analyzing " + source + "\n");

  auto tag = std::make_unique<CID3v2Tag>();
  tag->readFromFile(source);
  tag->path = source;
  auto analyser = std::make_unique<WavoAnalyser>();
  const int32_t opened = analyser->loadSong(source);
  if (opened != 0) {
    fail("Failed to open file " + source + " (Error: " + std::to_string(opened) + ")");
    return;
  }
  const int stripes = toInt(taskSetting(settings, "nbstripes"));
  analyser->setParameter(12, stripes);

  // The analyser's thread ends at the end of the file (or on a read error); the wait ends then,
  // or when it makes no progress for a long time, or when the worker is asked to stop.
  const double startLength = analyser->getParameter(5, 0);
  double bestCounter = -1, bestTempo = 0;
  double lastFrames = -1;
  auto lastMove = std::chrono::steady_clock::now();
  bool stalled = false;
  while (true) {
    const bool running = analyser->threadRunning();
    // No thread (it could not start) or finished: what is left is analysed here.
    if (!running)
      while (!worker->stopRequested() && analyser->process() == 0) {
      }
    const double frames = analyser->getParameter(6, 0);
    const double length = analyser->getParameter(5, 0);
    progress.store(length > 0 ? std::min(1.0, frames / length) : 0.0);
    const double counter = analyser->getParameter(2, 0);
    if (counter >= bestCounter) {
      bestCounter = counter;
      bestTempo = analyser->getParameter(1, 0);
    }
    if (!running) break;
    if (worker->stopRequested()) {
      interrupted = true;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (frames != lastFrames) {
      lastFrames = frames;
      lastMove = now;
    } else if (now - lastMove > kAnalysisStallLimit) {
      stalled = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (worker->stopRequested() && analyser->threadRunning()) {
    interrupted = true;
    return;
  }
  const double frames = analyser->getParameter(6, 0);
  const double rate = analyser->getParameter(7, 0);
  // The decoder's length is exact (a full scan for MP3): stopping clearly before it is a read
  // error, not the end of the song.
  const bool short_ = startLength > 0 && frames + std::max(4096.0, startLength * 0.01) < startLength;
  if (stalled || frames <= 0 || short_) {
    fail("Failed to analyse " + source + (frames <= 0 ? " (no audio)" : " (the analysis stopped early)"));
    analyser->closeSong();
    return;
  }
  setFailed(false);
  setMessage("");

  bool changed = false;
  if (!tag->findFrame("TLEN", false) && rate > 0) {
    tag->setFrame("TLEN", std::to_string(static_cast<int64_t>(frames * 1000.0 / rate)), 3);
    changed = true;
  }
  if (bestCounter >= 99 || (!tag->findFrame("TBPM", false) && bestCounter >= 16)) {
    if (bestTempo > 0) {
      tag->setBpmNumber(bestTempo);
      changed = true;
    }
  }
  const double gain = analyser->getParameter(3, 0);
  if (!tag->findFrame("RGAD", false) && gain != 0) {
    tag->setReplayGain(static_cast<float>(analyser->getParameter(4, 0) / 32767.0), static_cast<float>(gain), 0.0f);
    changed = true;
  }
  if (cache) {
    const int n = static_cast<int>(analyser->getParameter(12, 0));
    TagCache::WaveForm form;
    for (int i = 0; i < n; ++i) {
      float low = 0, mid = 0, high = 0;
      analyser->getStripeBands(i, &low, &mid, &high);
      form.heights += static_cast<char>(TagCache::stripeByte(analyser->getParameter(9, i)));
      form.low += static_cast<char>(TagCache::stripeByte(low));
      form.mid += static_cast<char>(TagCache::stripeByte(mid));
      form.high += static_cast<char>(TagCache::stripeByte(high));
    }
    form.maxHeight = analyser->getParameter(11, 0);
    // The overview is kept in the file's row: a file the library has not listed yet gets it
    // from its folder's listing first.
    if (n > 0) {
      cache->getFolder(getFolderPath(source), false, false, false, 1);
      cache->setWaveForm(form, source, n);
    }
  }
  analyser->closeSong();
  analyser.reset();

  // A file its owner made read-only is left as it is (the tag writer would replace it through
  // a temporary file when its folder is writable): its tag goes to the cache instead.
  const bool writable = ::access(source.c_str(), W_OK) == 0;
  if (changed && !failed && !CID3v2Tag::writesTagsTo(source)) {
    // AIFF, APE and WMA files keep no tags here: the analysis lives in the library alone, which
    // is no failure.
    worker->writeLog("No tag is written to " + source +
                     " (the format keeps none here): its analysis is kept in the library");
    if (cache) cache->storeTag(tag.get());
    return;
  }
  if (changed && !failed && (!writable || !tag->writeToFile(source))) {
    setMessage("Failed to write tag for " + source);
    if (cache) cache->storeTag(tag.get());
    setFailed(true);
  }
}

// Depth first: every sub-folder's tasks, then one analysis per file, then the folder's refresh.
// A folder met twice (a link back up the tree) is passed over.
void TurnovaBackgroundWorker::addFolderTasks(BackgroundTask* task, const std::string& path,
                                             std::vector<std::string>& visited) {
  TagCache* cache = tagCache();
  if (!cache || stopRequested()) return;
  std::error_code error;
  const std::string key =
      isPlaylistFile(path) ? path : fs::weakly_canonical(fs::path(path), error).string();
  for (const std::string& seen : visited)
    if (seen == key) return;
  visited.push_back(key);

  TagCacheDirectory* folder = cache->getFolder(path, false, false, true, 0);
  if (!folder) return;
  std::vector<std::string> subFolders;
  std::vector<std::string> files;
  std::string folderPath;
  {
    std::lock_guard hold(folder->lock);
    subFolders = folder->subFolders;
    for (const auto& tag : folder->tags)
      if (tag) files.push_back(tag->path);
    folderPath = folder->path;
  }
  if (!folderPath.empty() && !isFolderPath(folderPath) && !isPlaylistFile(folderPath)) folderPath += "/";
  const double total = double(subFolders.size() + files.size());
  const std::string destination = task->getDestination();
  for (size_t i = 0; i < subFolders.size(); ++i) {
    addFolderTasks(task, folderPath + subFolders[i] + "/", visited);
    task->progress.store(double(i) / total);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    addTask(kTaskAnalyzeSong, files[i], destination, task->settings);
    task->progress.store(double(i + subFolders.size()) / total);
  }
  addTask(kTaskBuildTagCache, path, destination, "");
}

void BackgroundTask::convertSong() {
  const std::string target = getDestination();
  setStatus("Converting song " + getFileName(source) + " to " + getFileName(target));
  if (target.empty() || sameFile(source, target)) {
    fail("Unable to convert " + source + " onto itself");
    return;
  }
  auto decoder = std::make_unique<AudioDecoder>();
  const int32_t opened = decoder->open(source, false, 0);
  if (opened != 0) {
    fail("Unable to open file " + source + " Error code: " + std::to_string(opened));
    return;
  }
  const std::string temporary = temporaryBeside(target);
  std::unique_ptr<Recorder> recorder(
      Recorder::createForPath(temporary, static_cast<int>(decoder->getSampleRate() + 0.5f), -1.0f));
  if (!recorder || recorder->failed()) {
    recorder.reset();
    deleteFile(temporary, false);
    fail("Unable to open destination file " + target);
    return;
  }
  const int channels = std::max(1, decoder->getChannels());
  const double length = decoder->getLength();
  std::vector<int16_t> block(AudioDecoder::kMaxReadBytes / 2 + 8);
  uint64_t frames = 0;
  while (true) {
    if (worker->stopRequested()) {
      interrupted = true;
      break;
    }
    const int32_t bytes = decoder->read(4096, block.data());
    if (bytes <= 0) break;
    const int count = bytes / (2 * channels);
    const int16_t* s = block.data();
    for (int i = 0; i < count; ++i, s += channels)
      recorder->addSample16(s[0], channels > 1 ? s[1] : s[0]);
    // The rings are drained here, a block at a time, so they never fall a ring behind.
    recorder->process();
    frames += static_cast<uint64_t>(count);
    if (length > 0) progress.store(std::min(1.0, double(frames) / length));
  }
  const bool recorderFailed = recorder->getParameter(9) != 0;
  recorder.reset();
  decoder.reset();
  // A file that ends clearly before its stated length broke off: nothing is kept.
  const bool brokeOff = length > 0 && double(frames) + 1 < length && losslessSource(source);
  if (interrupted || brokeOff || recorderFailed || frames == 0) {
    deleteFile(temporary, false);
    if (!interrupted)
      fail(recorderFailed ? "Unable to write destination file " + target
                          : "Unable to read file " + source + (frames == 0 ? " (no audio)" : " (it breaks off)"));
    return;
  }
  CID3v2Tag tag;
  if (tag.readFromFile(source)) tag.writeToFile(temporary);
  // Renamed over the real file a link names, and never over a device, FIFO or folder.
  std::error_code error;
  std::string refusal;
  if (const auto real = tnv::platform::writeTarget(target, &refusal))
    fs::rename(temporary, *real, error);
  else
    error = std::make_error_code(std::errc::operation_not_permitted);
  if (error) {
    deleteFile(temporary, false);
    fail("Unable to open destination file " + target);
    return;
  }
  setFailed(false);
}

void BackgroundTask::burnCd() {
  setStatus("Burning cd from " + getFileName(source));
  auto& make = worker->options().makeCdWriter;
  auto burner = std::make_unique<AudioBurner>(make ? make() : nullptr);
  const int32_t opened = burner->openTrack(source);
  if (opened != 0) {
    fail("Error opening source " + source + " Error code: " + std::to_string(opened));
    return;
  }
  const int32_t result = burner->burnTrack();
  if (result != 0) {
    fail("Error burning " + source + " Error code: " + std::to_string(result));
    return;
  }
  setFailed(false);
}

void BackgroundTask::buildTagCache() {
  if (TagCache* cache = worker->tagCache()) cache->getFolder(source, true, false, true, 1);
  setFailed(false);
}

}  // namespace deckcore
