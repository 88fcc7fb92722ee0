/*
 * Checks progress and the default options without a drive: followWrite() walks through a scripted
 * list of states, and its pause callback records the progress after each look.
 */
#include "platform/burn/audio_cd_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tnv::burn;

TEST(AudioCdWriter, ScriptedDriveStatesMoveProgressThroughWritingClosingAndDone) {
  using P = DriveState::Phase;
  const std::vector<DriveState> script = {
      {P::kStarting, 0, 0},   {P::kWriting, 0, 0},     {P::kWriting, 0, 400},   {P::kWriting, 100, 400},
      {P::kWriting, 400, 400}, {P::kClosing, 0, 0},     {P::kWriting, 10, 400},  {P::kIdle, 0, 0},
  };
  // Writing at sector 10 after closing would give 0.02 but stays at 0.9. Idle ends the loop before
  // a pause, so eight states leave seven values.
  const std::vector<double> expected = {0.0, 0.0, 0.0, 0.2, 0.8, 0.9, 0.9};
  std::atomic<double> progress{0.0};
  size_t looks = 0;
  std::vector<double> seen;
  followWrite([&] { return script[looks++]; }, [&] { seen.push_back(progress.load()); }, progress);
  EXPECT_EQ(looks, script.size());
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], expected[i]) << "look " << i;
}

TEST(AudioCdWriter, AsksForARealWriteAndEject) {
  AudioCdWriter writer;
  EXPECT_FALSE(writer.options().simulate);
  EXPECT_TRUE(writer.options().eject);
}
