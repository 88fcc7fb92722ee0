// The script engine's share of a frame: resuming deferred runs and polling triggers with 200
// scripts (four deferred player slots each, none due yet) and 100 triggers on an unchanged
// value, beside the same two jobs over empty tables; a 1,000-line run and a status-line query
// (the query a skin button bound to a script makes at every draw), beside an empty run.
#include <benchmark/benchmark.h>

#include "shell/exact_time.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"

namespace turnova {
namespace {

void fillFrameTables() {
  clearScriptTables();
  const double later = exactTimeMs() + 1e9;
  for (int i = 0; i < 200; ++i) {
    const int index = loadScript(QStringLiteral("script:setvar s%1 1").arg(i));
    for (int slot = 0; slot < 4; ++slot) {
      ScriptSlot& s = scripts[static_cast<size_t>(index)].runs[static_cast<size_t>(slot)];
      s.runCount = 1;
      s.resumeLine = 1;
      s.wakeTime = later;
    }
  }
  for (int i = 0; i < 100; ++i) {
    ScriptTrigger t;
    t.name = QStringLiteral("t%1").arg(i);
    t.valueId = kValueVolumeMaster;
    t.kind = 1;
    t.scriptText = QStringLiteral("setvar fired 1");
    scriptTriggers.push_back(t);
  }
  pollScriptTriggers();  // the triggers take the present value
}

void BM_ScriptFrame_200Scripts100Triggers(benchmark::State& state) {
  fillFrameTables();
  for (auto _ : state) {
    scriptsWaiting = true;
    resumeWaitingScripts();
    pollScriptTriggers();
  }
  clearScriptTables();
}
BENCHMARK(BM_ScriptFrame_200Scripts100Triggers)->Unit(benchmark::kMicrosecond);

void BM_ScriptFrame_Empty(benchmark::State& state) {
  clearScriptTables();
  for (auto _ : state) {
    scriptsWaiting = true;
    resumeWaitingScripts();
    pollScriptTriggers();
  }
}
BENCHMARK(BM_ScriptFrame_Empty)->Unit(benchmark::kMicrosecond);

void BM_Run_1000Lines(benchmark::State& state) {
  clearScriptTables();
  QString text = QStringLiteral("script:");
  for (int i = 0; i < 1000; ++i) text += QStringLiteral("setvar v%1 %2\\n").arg(i % 20).arg(i);
  for (auto _ : state) runScript(text, false, 0, false, true, 0, 0, 0, false, ScriptOrigin::User);
  clearScriptTables();
}
BENCHMARK(BM_Run_1000Lines)->Unit(benchmark::kMicrosecond);

void BM_Run_Empty(benchmark::State& state) {
  clearScriptTables();
  for (auto _ : state) runScript(QStringLiteral("script:"), false, 0, false, true, 0, 0, 0, false, ScriptOrigin::User);
}
BENCHMARK(BM_Run_Empty)->Unit(benchmark::kMicrosecond);

void BM_StatusLine(benchmark::State& state) {
  clearScriptTables();
  const QString text = QStringLiteral("script:setvar a 1\\nstatus volume_master 0");
  for (auto _ : state)
    benchmark::DoNotOptimize(runScript(text, false, 0, true, false, 0, 0, 0, true, ScriptOrigin::Skin));
}
BENCHMARK(BM_StatusLine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace turnova
