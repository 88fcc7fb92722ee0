#include "utils/vector_forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace deckcore;

// The choice is made once, at load, from the environment the process started with; the
// baseline run of this case (TNV_VECTOR_BASELINE=1) checks the other side.
TEST(VectorForms, FollowTheProcessorUnlessTheBaselineIsAskedFor) {
  const char* baseline = std::getenv("TNV_VECTOR_BASELINE");
  if (baseline && std::strcmp(baseline, "1") == 0)
    EXPECT_FALSE(vectorFormsRun());
  else
    EXPECT_EQ(vectorFormsRun(), processorRunsAvx2Fma());
}
