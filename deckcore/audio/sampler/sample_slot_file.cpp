// Sample-slot files: a slot's settings as eleven "KEY",value lines, and a captured sample
// stored beside them as n+1.wav.
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "audio/sampler/sampler.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Both fields are quoted, so LOOPSAMPLE with true becomes "LOOPSAMPLE","true" and a newline. The
// value is copied in as it stands, with no escaping.
std::string quotedLine(const char* key, const std::string& value) {
  return std::string("\"") + key + "\",\"" + value + "\"\n";
}

std::string plainLine(const char* key, const std::string& value) {
  return std::string("\"") + key + "\"," + value + "\n";
}

// Writes beside the file first; the file is replaced only by a complete copy.
bool replaceFile(const std::string& path, const std::string& text) { return writeFileAtomically(path, text); }

}  // namespace

// The number is one above the slot index: slot 0 with the slot file sets/a.ini uses sets/1.wav.
// Saving and loading both take the name from here, so they agree on it.
std::string Sampler::storedSampleFile(int n, const std::string& slotFile) {
  return joinPath(getFolderPath(slotFile), std::to_string(n + 1) + ".wav");
}

bool Sampler::saveSlotFile(int n, const std::string& file) {
  if (n < 0 || n >= kSlots) return false;
  // Built before the store, which reloads the slot from the stored file: the lines keep where
  // the sample came from.
  std::string text;
  // SOURCEFILE must stay the first line. On reading, it may call loadSample, which resets the loop
  // points and makes the player and equaliser that the later lines set.
  text += quotedLine("SOURCEFILE", sourceFile(n));
  text += quotedLine("LOOPSAMPLE", getParameter(n, 8, 0) > 0.5 ? "true" : "false");
  text += plainLine("VOLUME", doubleToStringFixed(getVolume(n), 4));
  text += plainLine("VOLUME_CUE", doubleToStringFixed(getCueVolume(n), 4));
  text += plainLine("OUTPUTCHANNEL", std::to_string(getOutputChannel(n)));
  text += plainLine("OUTPUTTOPLAYER", std::to_string(getOutputToPlayer(n)));
  text += plainLine("EQ_LOW", doubleToStringFixed(getEq(n, 0), 4));
  text += plainLine("EQ_MID", doubleToStringFixed(getEq(n, 3), 4));
  text += plainLine("EQ_HIGH", doubleToStringFixed(getEq(n, 6), 4));
  text += plainLine("SOURCELOOP_START", doubleToStringFixed(loopStart(n), 4));
  text += plainLine("SOURCELOOP_END", doubleToStringFixed(loopEnd(n), 4));
  // A successful store leaves the slot streaming the new file and no longer created, so saving
  // again does not write the sample again. A failed store returns before the settings file is
  // touched.
  if (isCreated(n) && !storeToDisk(n, storedSampleFile(n, file), 0)) return false;
  return replaceFile(file, text);
}

void Sampler::loadSlotFile(int n, const std::string& file) {
  if (n < 0 || n >= kSlots) return;
  const std::string stored = storedSampleFile(n, file);
  const bool hasStored = fileOrFolderExists(stored);
  // A stored sample takes precedence; the SOURCEFILE line then supplies only the name. It is
  // loaded before the lines are read because setParameter and setEq do nothing on a slot without a
  // player or equaliser.
  if (hasStored) loadSample(n, stored);
  std::string source = stored;
  for (std::string line : split(readFileToString(file), "\n")) {
    std::erase(line, '\r');
    const auto parts = splitQuoted(line, ",", "\"", true);
    if (parts.size() != 2) continue;
    const std::string& key = parts[0];
    const std::string& value = parts[1];
    if (key == "SOURCEFILE") {
      if (!hasStored) loadSample(n, value);
      source = value;
    } else if (key == "LOOPSAMPLE") {
      setParameter(n, 8, toBool(value) ? 1.0 : 0.0, 0.0);
    } else if (key == "VOLUME") {
      setMainVolume(n, toDouble(value));
    } else if (key == "VOLUME_CUE") {
      setCueVolume(n, toDouble(value));
    } else if (key == "OUTPUTCHANNEL") {
      setOutputChannel(n, toInt(value));
    } else if (key == "OUTPUTTOPLAYER") {
      setOutputToPlayer(n, toInt(value));
    } else if (key == "EQ_LOW") {
      setEq(n, 0, toDouble(value));
    } else if (key == "EQ_MID") {
      setEq(n, 3, toDouble(value));
    } else if (key == "EQ_HIGH") {
      setEq(n, 6, toDouble(value));
    } else if (key == "SOURCELOOP_START") {
      // Each loop line changes one end and passes the other back unchanged, so the two lines may
      // come in either order.
      setLoopPoints(n, toDouble(value), loopEnd(n));
    } else if (key == "SOURCELOOP_END") {
      setLoopPoints(n, loopStart(n), toDouble(value));
    }
  }
  // loadSample has set the source to the path it opened. This puts back the name read from the
  // file, or the stored path when no SOURCEFILE line was read.
  setSourceFile(n, source);
}

}  // namespace deckcore
