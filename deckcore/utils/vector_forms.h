#pragma once
// Whether the render loops take their AVX2+FMA forms. Each such loop has a baseline form that
// every x86-64 runs, with the same results; the vector form is chosen once, where the
// processor has both AVX2 and FMA. TNV_VECTOR_BASELINE=1 in the environment at load makes
// every loop take its baseline form, so that the baselines are checked on any machine.

namespace deckcore {

// The processor has AVX2 and FMA (what tests ask before running a vector form directly).
bool processorRunsAvx2Fma();
// The loops take their vector forms: the processor runs them and the baseline is not asked for.
bool vectorFormsRun();

}  // namespace deckcore
