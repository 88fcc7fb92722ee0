/*
 * Stands in for the sampler engine as long as the object lives, by registering itself on
 * construction. Setters log their call and most also store the value in a map, from which the
 * matching getters answer, so a test can check either the calls or the resulting state. Values
 * never set read as 0, and tests may fill the public maps directly to script an answer.
 */
#include "sampler/fake_sampler_engine.h"

#include <algorithm>

#include "decks/engine_call_line.h"

namespace turnova::testing {

FakeSamplerEngine::FakeSamplerEngine() { setSamplerEngine(this); }
// Puts null back whatever was registered before, so two of these should not overlap: the end of
// one also unregisters the other.
FakeSamplerEngine::~FakeSamplerEngine() { setSamplerEngine(nullptr); }

template <typename... A>
void FakeSamplerEngine::record(const char* name, const A&... args) {
  log << callLine(name, args...);
}

// Empties the log as it reads it, so each call returns only what was logged since the previous
// one.
QStringList FakeSamplerEngine::takeLog() {
  QStringList out;
  out.swap(log);
  return out;
}

QStringList FakeSamplerEngine::callsTo(const QString& name) const {
  QStringList out;
  // The bracket makes the name match whole: "sampler_Set" does not find "sampler_SetVolume(".
  for (const QString& line : log)
    if (line.startsWith(name + u'(')) out << line;
  return out;
}

double FakeSamplerEngine::parameter(int slot, int id) const {
  const auto it = parameters.find({slot, id});
  return it == parameters.end() ? 0.0 : it->second;
}

void FakeSamplerEngine::sampler_Init(double sampleRate) { record("sampler_Init", sampleRate); }
void FakeSamplerEngine::sampler_LoadSample(int slot, const QString& path) { record("sampler_LoadSample", slot, path); }
void FakeSamplerEngine::sampler_SetParameter(int slot, int id, double value, double extra) {
  record("sampler_SetParameter", slot, id, value, extra);
  parameters[{slot, id}] = value;
}
double FakeSamplerEngine::sampler_GetParameter(int slot, int id, int index) {
  // Parameter 10 is answered per stripe from `overview`, so a value stored through
  // sampler_SetParameter with id 10 is not what comes back here.
  if (id == 10) {
    const auto it = overview.find({slot, index});
    return it == overview.end() ? 0.0 : it->second;
  }
  return parameter(slot, id);
}
double FakeSamplerEngine::sampler_GetBPMParameter(int slot, int id) {
  if (id != 0) return 0.0;
  const auto it = detectedBpm.find(slot);
  return it == detectedBpm.end() ? 0.0 : it->second;
}
void FakeSamplerEngine::sampler_SetEQParameter(int slot, int index, double value) {
  record("sampler_SetEQParameter", slot, index, value);
  eq[{slot, index}] = value;
}
double FakeSamplerEngine::sampler_GetEQParameter(int slot, int index) {
  const auto it = eq.find({slot, index});
  return it == eq.end() ? 0.0 : it->second;
}
void FakeSamplerEngine::sampler_SetVolume(int slot, int pair, double value) {
  record("sampler_SetVolume", slot, pair, value);
  // A negative pair addresses the cue volume and leaves the output pair alone: (0, -1, 0.5) sets
  // cue 0.5, while (0, 2, 0.7) sets main 0.7 and pair 2.
  if (pair < 0) {
    cueVolume[slot] = value;
  } else {
    mainVolume[slot] = value;
    outputPair[slot] = pair;
  }
}
// Any `which` from 0 up answers the main volume, 2 included.
double FakeSamplerEngine::sampler_GetVolume(int slot, int which) {
  return which < 0 ? cueVolume[slot] : mainVolume[slot];
}
void FakeSamplerEngine::sampler_CreateFromPlayer(int slot, int deck, double firstFrame, double endFrame) {
  record("sampler_CreateFromPlayer", slot, deck, firstFrame, endFrame);
}
int FakeSamplerEngine::sampler_StoreToDisk(int slot, const QString& path, int offset) {
  record("sampler_StoreToDisk", slot, path, offset);
  return storeToDisk ? storeToDisk(slot, path, offset) : 0;
}
void FakeSamplerEngine::vLineStraightSimple(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2,
                                            tnv::gdi::Colour colour) {
  ++fills;
  // FillRect leaves out the right and bottom edges, so a line from (5, 0) to (5, 10) would have no
  // width; moving x2 to 6 makes it one pixel wide.
  if (x2 == x1) ++x2;
  if (y2 == y1) ++y2;
  const tnv::gdi::Rect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  tnv::gdi::HBRUSH brush = tnv::gdi::CreateSolidBrush(colour);
  tnv::gdi::FillRect(dc, &r, brush);
  tnv::gdi::DeleteObject(brush);
}

}  // namespace turnova::testing
