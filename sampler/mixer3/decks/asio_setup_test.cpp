/*
 * Tests the driver set-up in two ways: asioSlotChannels as a plain calculation on the settings,
 * and InitASIO against the real driver list and a JACK server started for the test. The code under
 * test works on globals, so the fixture resets them before each test and closes the driver after
 * it. Warnings go to a scripted prompter, whose list of questions shows how often the user would
 * have been told.
 */
#include "decks/asio_setup.h"

#include <gtest/gtest.h>

#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/forms/prompter.h"
#include "shell/log.h"
#include "shell/settings.h"

namespace turnova {
namespace {

class AsioSetup : public ::testing::Test {
 protected:
  // The settings, the players and the last shown failure outlive a test. A driver name left in
  // lastAsioFailure would silence the warning that a later test counts.
  void SetUp() override {
    settings = Settings{};
    settings.sampleRate = 44100;
    lastAsioFailure.clear();
    for (DeckState& p : players) p = DeckState{};
  }
  // Also runs when an ASSERT ends a test early, so an open driver does not leak into the next one;
  // with none open it does nothing.
  void TearDown() override { CloseASIO(); }
  tnv::platform::ScriptedPrompter prompter;
  // Declared after the prompter it refers to, so it is destroyed first.
  tnv::platform::ScopedPrompter scoped{prompter};
};

TEST_F(AsioSetup, ChannelPairsFallBackWhereTheDeviceHasNoSuchChannel) {
  struct Case {
    const char* input;
    const char* output;
    int slot;
    AsioSlotChannels want;
  };
  // All cases run against 2 inputs and 2 outputs. In the first, outputs 2 and 3 are both at or
  // beyond the count, so slot 0 falls back to 0/1 with the flag set. An unassigned -1 is below any
  // count and passes through without it.
  const Case cases[] = {
      {"0/1", "2/3", 0, {0, 1, 0, 1, true}},
      {"0/1", "2/3", 1, {0, 1, -1, -1, false}},  // the headphone pair's default on a stereo device
      {"0/1", "4/5", 1, {0, 1, -1, -1, true}},
      {"", "0/1", 2, {-1, -1, 0, 1, false}},     // no "/": not assigned
      {"4/5", "1/0", 3, {0, 1, 1, 0, true}},
      {"0.6/1.4", "x", 0, {1, 1, -1, -1, false}},  // numbers rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    settings.inputAsioChannels[c.slot] = QString::fromLatin1(c.input);
    settings.outputAsioChannels[c.slot] = QString::fromLatin1(c.output);
    const AsioSlotChannels got = asioSlotChannels(c.slot, 2, 2);
    EXPECT_EQ(got.inLeft, c.want.inLeft);
    EXPECT_EQ(got.inRight, c.want.inRight);
    EXPECT_EQ(got.outLeft, c.want.outLeft);
    EXPECT_EQ(got.outRight, c.want.outRight);
    EXPECT_EQ(got.beyondDevice, c.want.beyondDevice);
  }
  // Slot 1 without an input pair takes slot 0's.
  settings.inputAsioChannels = {QStringLiteral("0/1"), QString(), QString(), QString()};
  const AsioSlotChannels slot1 = asioSlotChannels(1, 2, 2);
  EXPECT_EQ(slot1.inLeft, 0);
  EXPECT_EQ(slot1.inRight, 1);
}

TEST_F(AsioSetup, TheDriverListNamesTheEngineDriversAfterAnEmptyPlace) {
  QStringList names;
  getAsioDriverNames(names);
  // The empty place and the null output make two entries even when no JACK server runs.
  ASSERT_GE(names.size(), 2);
  EXPECT_TRUE(names[0].isEmpty());
  EXPECT_EQ(names.last(), QStringLiteral("Null output"));
}

TEST_F(AsioSetup, AMissingDriverIsToldOnceAndATooLongNameIsNeitherOpenedNorShown) {
  settings.outputDriver = QStringLiteral("ASIO - Gone Card");
  InitASIO(false);
  // The second call finds the name in lastAsioFailure and returns before the warning.
  InitASIO(false);
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text,
            "The device ASIO - Gone Card was not found anymore and could not be initialized.");
  EXPECT_EQ(prompter.asked()[0].caption, "Turnova");
  EXPECT_FALSE(asioOpen);

  // 33 bytes is one more than the engine takes, so InitASIO returns before it lists the drivers
  // and the count of questions stays at 1.
  settings.outputDriver = QStringLiteral("ASIO - ") + QString(33, u'x');
  InitASIO(false);
  EXPECT_EQ(prompter.asked().size(), 1u);
  EXPECT_FALSE(asioOpen);

  settings.outputDriver = QStringLiteral("DirectSound");  // not a low-latency driver: nothing
  InitASIO(false);
  EXPECT_FALSE(asioOpen);
}

TEST_F(AsioSetup, OpensTheJackServerAtItsRateAndWarnsOnceAboutChannelsBeyondIt) {
  // The rate differs from the 44100 set in SetUp, so the later check can tell that it was read
  // back.
  tnv::testing::JackTestServer server(256, 48000);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  QStringList names;
  getAsioDriverNames(names);
  const QString jackName = QStringLiteral("JACK (%1)").arg(QString::fromStdString(server.name()));
  ASSERT_TRUE(names.contains(jackName)) << names.join(u',').toStdString();

  settings.outputDriver = QStringLiteral("ASIO - ") + jackName;
  // Past the client's two output pairs (a server of two playback ports still gives it two).
  settings.outputAsioChannels = {QStringLiteral("4/5"), QStringLiteral("4/5"), QString(), QString()};
  settings.inputAsioChannels = {QStringLiteral("0/1"), QString(), QString(), QString()};
  testing::FakeEngine engine;
  // Deck 0 has an input pair and deck 2 has none, so only the second should lose its line input.
  for (int deck : {0, 2}) {  // decks on line input
    players[deck].sourceKind = kSourceLineInput;
    players[deck].loadedMarker = 666;
    players[deck].fileName = QStringLiteral("input.ogg");
  }
  InitASIO(false);
  ASSERT_TRUE(asioOpen);
  EXPECT_EQ(lastLogLine, QStringLiteral("ASIO initialized successfully"));
  EXPECT_EQ(settings.sampleRate, 48000);  // the server's rate wins
  // InitASIO sends the channels twice, quietly before opening and again afterwards. Slots 0 and 1
  // are both out of range, yet the flag is gathered over all slots and shown once.
  ASSERT_EQ(prompter.asked().size(), 1u);  // one warning after all slots
  EXPECT_EQ(prompter.asked()[0].caption, "ASIO warning");
  // Slots 2 and 3 have no input pair: line input ends on those decks.
  EXPECT_EQ(players[0].sourceKind, kSourceLineInput);
  EXPECT_EQ(players[2].sourceKind, kSourceWholeFile);
  EXPECT_TRUE(players[2].fileName.isEmpty());

  // A second start while open only sends the channels again.
  InitASIO(true);
  EXPECT_TRUE(asioOpen);
  EXPECT_EQ(prompter.asked().size(), 1u);
  CloseASIO();
  EXPECT_FALSE(asioOpen);
}

}  // namespace
}  // namespace turnova
