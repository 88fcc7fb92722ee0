#pragma once
// FakeSamplerEngine: a recording double of the engine's sampler for Turnova's tests. Setting
// calls are written to the call log as "name(arg, arg, ...)" (reads are not logged); player
// parameters, EQ gains and volumes are kept per slot and read back, and answers can be
// scripted. Installed for its lifetime in place of deckcore's sampler.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

#include "sampler/sampler_engine.h"

namespace turnova::testing {

class FakeSamplerEngine final : public SamplerEngine {
 public:
  FakeSamplerEngine();
  ~FakeSamplerEngine() override;
  FakeSamplerEngine(const FakeSamplerEngine&) = delete;
  FakeSamplerEngine& operator=(const FakeSamplerEngine&) = delete;

  QStringList log;
  QStringList takeLog();
  QStringList callsTo(const QString& name) const;

  std::map<std::pair<int, int>, double> parameters;  // (slot, id) -> value; writes store too
  std::map<std::pair<int, int>, double> overview;    // (slot, stripe) -> parameter 10
  std::map<std::pair<int, int>, double> eq;          // (slot, band)
  std::map<int, double> mainVolume, cueVolume;
  std::map<int, int> outputPair;
  std::map<int, double> detectedBpm;
  // Answers sampler_StoreToDisk; by default writes nothing and answers 0.
  std::function<int(int slot, const QString& path, int offset)> storeToDisk;
  int fills = 0;  // vLineStraightSimple calls

  void sampler_Init(double sampleRate) override;
  void sampler_LoadSample(int slot, const QString& path) override;
  void sampler_SetParameter(int slot, int id, double value, double extra) override;
  double sampler_GetParameter(int slot, int id, int index) override;
  double sampler_GetBPMParameter(int slot, int id) override;
  void sampler_SetEQParameter(int slot, int index, double value) override;
  double sampler_GetEQParameter(int slot, int index) override;
  void sampler_SetVolume(int slot, int pair, double value) override;
  double sampler_GetVolume(int slot, int which) override;
  void sampler_CreateFromPlayer(int slot, int deck, double firstFrame, double endFrame) override;
  int sampler_StoreToDisk(int slot, const QString& path, int offset) override;
  // Fills through the drawing layer itself.
  void vLineStraightSimple(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour) override;

  double parameter(int slot, int id) const;

 private:
  template <typename... A>
  void record(const char* name, const A&... args);
};

}  // namespace turnova::testing
