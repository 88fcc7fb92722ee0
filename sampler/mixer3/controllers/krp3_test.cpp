// The HID connection and the KRP3, replayed as reports through a fake hidraw tree whose nodes
// are socket pairs and the engine's own HID reader: finding and refusing devices, the start-up
// and closing reports, buttons, jog and slider, and the LED and digit messages written back.
#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

#include <fstream>
#include <set>

#include "controllers/controller_helpers.h"
#include "shell/exact_time.h"
#include "controllers/controllers.h"
#include "controllers/hid_controller_test_support.h"
#include "controllers/krp3.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/log.h"
#include "shell/settings.h"

namespace turnova {
namespace {

using namespace frmKRP3;
using Report = std::vector<std::uint8_t>;
using testing::hidDescriptor;

const Report kStart1 = {0, 0x99, 1, 0, 0, 0};
const Report kStart2 = {0, 0x99, 2, 0, 0, 0};

// One input report as the unit sends it (no id byte: the device has no numbered reports).
Report krp3Report(int deck, std::set<int> pressed, int jog, int pitch) {
  Report r(11, 0);
  r[0] = static_cast<std::uint8_t>(deck);
  for (int byte = 1; byte <= 5; ++byte) r[static_cast<std::size_t>(byte)] = 0xFF;
  for (int n : pressed) r[static_cast<std::size_t>((16 + n) / 8 - 1)] &= static_cast<std::uint8_t>(~(1 << ((16 + n) % 8)));
  r[6] = static_cast<std::uint8_t>(jog);
  r[8] = static_cast<std::uint8_t>(pitch);
  return r;
}

Report message(std::uint32_t m) {
  return {0, static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(m >> 8), static_cast<std::uint8_t>(m), 0, 0};
}

class Krp3 : public testing::HidControllerTest {
 protected:
  void SetUp() override {
    HidControllerTest::SetUp();
    unload();
    resetJogState();
    ::turnova::testing::actionCalls().clear();
  }
  void TearDown() override {
    unload();
    HidControllerTest::TearDown();
  }
  int addUnit() { return hid.addDevice(kVendorId, kProductId, "KRP3", hidDescriptor(11, 5)); }
  void connect() {
    addUnit();
    KRP3_Connect();
    ASSERT_TRUE(krp3Connected);
    received();
    deck.take();
  }
  // The unit sends a report; the drain takes it.
  // The unit sends a report; the drain takes it. The engine never queues a repeat of the
  // last report, so a repeat is not waited for.
  void send(const Report& r) {
    ASSERT_TRUE(hid.deviceSends(0, r));
    if (r == lastSent_) return;
    lastSent_ = r;
    ASSERT_TRUE(drainUntil(connection(), &handleCuedMessages, 1));
  }
  Report lastSent_;
  // A frame's reports.
  std::vector<Report> frame() {
    updateLeds();
    return received();
  }
  static bool contains(const std::vector<Report>& reports, const Report& r) {
    return std::find(reports.begin(), reports.end(), r) != reports.end();
  }
  bool ledLit(int unit, int led) const { return state().ledSent[static_cast<std::size_t>(unit)][static_cast<std::size_t>(led)]; }
};

// ---- the connection ----

TEST_F(Krp3, ReportLengthsCountTheIdByteWhetherTheDescriptorIsNumberedOrNot) {
  addUnit();
  KRP3_Connect();
  ASSERT_TRUE(krp3Connected);
  EXPECT_EQ(connection().inputLength(), 12);
  EXPECT_EQ(connection().outputLength(), 6);
  EXPECT_EQ(received(), (std::vector<Report>{kStart1, kStart2}));
  KRP3_Disconnect();

  // A unit with numbered reports (id 1): the id byte is counted once.
  tnv::testing::FakeHidraw numbered;
  numbered.addDevice(kVendorId, kProductId, "KRP3", hidDescriptor(11, 5, 1));
  setControllerHidSystem(&numbered.system());
  KRP3_Connect();
  ASSERT_TRUE(krp3Connected);
  EXPECT_EQ(connection().inputLength(), 12);
  EXPECT_EQ(connection().outputLength(), 6);
  KRP3_Disconnect();
}

TEST_F(Krp3, TheFirstOfTwoUnitsIsUsedAndTheSecondNeverOpened) {
  hid.addDevice(0x046D, 0xC52B, "Mouse", hidDescriptor(8, 0));
  addUnit();
  addUnit();
  KRP3_Connect();
  ASSERT_TRUE(krp3Connected);
  EXPECT_EQ(received(1).size(), 2u);
  EXPECT_TRUE(received(2).empty());
  // The second unit's node is still the fake's own: nobody took it.
  EXPECT_GE(hid.system().openNode(hid.system().devRoot + "/hidraw2"), 0);
}

TEST_F(Krp3, WithoutAUnitNothingConnectsAndNothingIsLogged) {
  hid.addDevice(0x046D, 0xC52B, "Mouse", hidDescriptor(8, 0));
  lastLogLine = QStringLiteral("before");
  KRP3_Connect();
  EXPECT_FALSE(krp3Connected);
  EXPECT_FALSE(connection().isOpen());
  EXPECT_EQ(lastLogLine, QStringLiteral("before"));
}

TEST_F(Krp3, ConnectWhileConnectedClosesReopensAndStartsAgain) {
  // The fake hands its node out once; a second open gets another descriptor of the same one.
  int kept = -1;
  tnv::platform::HidSystem reopening = hid.system();
  reopening.openNode = [&](const std::string& path) {
    if (kept >= 0) return ::dup(kept);
    const int fd = hid.system().openNode(path);
    kept = fd >= 0 ? ::dup(fd) : -1;
    return fd;
  };
  setControllerHidSystem(&reopening);
  connect();
  state().ledWanted[0][36] = true;
  state().ledSent[0][36] = true;
  KRP3_Connect();
  ASSERT_TRUE(krp3Connected);
  const auto got = received();
  // The closing: every LED with a code dark on both units (37 each), the two commands; then
  // the start-up commands again.
  ASSERT_EQ(got.size(), 2u * 37 + 2 + 2);
  EXPECT_TRUE(contains(got, message(0x700A0B)));
  EXPECT_EQ(got[got.size() - 4], kStart1);
  EXPECT_EQ(got[got.size() - 3], kStart2);
  EXPECT_EQ(got[got.size() - 2], kStart1);
  EXPECT_EQ(got[got.size() - 1], kStart2);
  EXPECT_FALSE(ledLit(0, 36));
  KRP3_Disconnect();
  ::close(kept);
}

TEST_F(Krp3, HostileDevicesAreRefusedWithOneLineNamingThem) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> descriptor;
  };
  const Case cases[] = {
      {"a short input report", hidDescriptor(11 - 8, 5)},
      {"a 64-byte input report", hidDescriptor(63, 5)},
      {"a long output report", hidDescriptor(11, 64)},
      {"a descriptor that cannot be read", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x95}},
  };
  for (const Case& c : cases) {
    tnv::testing::FakeHidraw tree;
    tree.addDevice(kVendorId, kProductId, "Not a KRP3", c.descriptor);
    setControllerHidSystem(&tree.system());
    lastLogLine.clear();
    KRP3_Connect();
    EXPECT_FALSE(krp3Connected) << c.what;
    EXPECT_TRUE(lastLogLine.contains(QStringLiteral("\"Not a KRP3\""))) << c.what << ": " << lastLogLine.toStdString();
    EXPECT_TRUE(lastLogLine.contains(QStringLiteral("hidraw0"))) << c.what;
    EXPECT_TRUE(tree.deviceReceived(0).empty()) << c.what;
  }
}

TEST_F(Krp3, AProgramStartedWhileConnectedHoldsNoNode) {
  // The node is a plain file here, opened as hidraw nodes are.
  tnv::testing::FakeHidraw tree;
  tree.addDevice(kVendorId, kProductId, "KRP3", hidDescriptor(11, 5));
  tnv::platform::HidSystem system = tree.system();
  system.openNode = nullptr;
  const std::string node = system.devRoot + "/hidraw0";
  { std::ofstream(node) << ""; }
  setControllerHidSystem(&system);
  KRP3_Connect();
  ASSERT_TRUE(krp3Connected);
  QProcess child;
  child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
  ASSERT_TRUE(child.waitForFinished(10000));
  const QString fds = QString::fromLocal8Bit(child.readAllStandardOutput());
  EXPECT_FALSE(fds.isEmpty());
  EXPECT_FALSE(fds.contains(QString::fromStdString(node))) << fds.toStdString();
  KRP3_Disconnect();
}

TEST_F(Krp3, AWakeUpWithNothingQueuedReturnsAndEachReportIsTakenOnce) {
  connect();
  const auto before = connection().reportsTaken();
  handleCuedMessages();
  EXPECT_EQ(connection().reportsTaken(), before);
  send(krp3Report(0, {}, 0, 128));
  send(krp3Report(0, {31}, 0, 128));
  EXPECT_EQ(connection().reportsTaken(), before + 2);
}

// ---- input ----

TEST_F(Krp3, AClearedBitIsAPressAndTheFirstReportOnlyFillsTheCaches) {
  connect();
  settings.relativePitchSlider = true;
  players[0].pitchRange = 8;
  send(krp3Report(0, {}, 40, 200));
  // The first report only stores the jog and slider: the relative slider asks for the pitch
  // the deck has.
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPitch(0,3,0)")});
  send(krp3Report(0, {31}, 40, 200));
  EXPECT_EQ(deck.take(), QStringList{QStringLiteral("SetPause(0,-1)")});
  send(krp3Report(0, {}, 40, 200));  // released: play has no release action
  EXPECT_TRUE(deck.take().isEmpty());
  send(krp3Report(1, {30}, 40, 200));  // deck 2's cue, then its release
  send(krp3Report(1, {}, 40, 200));
  const QStringList calls = deck.take();
  ASSERT_FALSE(calls.isEmpty());
  EXPECT_EQ(calls.back(), QStringLiteral("CueRelease(1)"));
  EXPECT_FALSE(calls.contains(QStringLiteral("SetPause(1,-1)")));
}

TEST_F(Krp3, JogBytesBecomeTicksAcrossTheWrap) {
  connect();
  players[0].discMode = 2;  // browsing: the ticks add up in jogStepAccum
  struct Step {
    int from, to;
    double ticks;
  };
  for (const Step s : {Step{62, 2, 1}, Step{40, 45, 5}, Step{5, 63, -1}}) {
    send(krp3Report(0, {}, s.from, 128));
    players[0].jogStepAccum = 0;
    send(krp3Report(0, {}, s.to, 128));
    EXPECT_EQ(players[0].jogStepAccum, s.ticks) << s.from << " -> " << s.to;
  }
}

TEST_F(Krp3, TheAbsoluteSliderPicksThePitchUpBeforeItMovesIt) {
  connect();
  settings.relativePitchSlider = false;
  DeckState& d = players[0];
  d.pitchRange = 8;
  d.pitch = 2;
  auto byteFor = [](double percent) { return static_cast<int>(std::lround((percent / 16 + 127.0 / 255) * 255)); };
  send(krp3Report(0, {}, 0, byteFor(-5)));  // the slider rests at -5 %
  deck.take();
  send(krp3Report(0, {}, 0, byteFor(-4.9)));
  ASSERT_EQ(deck.calls.size(), 1);
  EXPECT_EQ(deck.take()[0], QStringLiteral("SetPitch(0,3,2)")) << "not picked up: the pitch stays";
  send(krp3Report(0, {}, 0, byteFor(1.0)));
  deck.take();
  send(krp3Report(0, {}, 0, byteFor(3.0)));  // jumps over +2 %
  const QStringList calls = deck.take();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].startsWith(QStringLiteral("SetPitch(0,3,3"))) << calls[0].toStdString();
}

TEST_F(Krp3, CrossfadeTimeStepsWithShiftOnTheOtherDeckAndTheAutomixButtonsCanBeOff) {
  connect();
  settings.automixFadeTime = 20;
  noteDown(1, 32);
  noteDown(0, 33);
  EXPECT_FLOAT_EQ(settings.automixFadeTime, 0.1f);
  updateLeds();
  const auto shown = received();
  // Both pitch displays show 0, no tenths: blank blank, 0 blank.
  for (int unit : {0, 1}) {
    EXPECT_TRUE(contains(shown, message(0x800000 | (4 + 6 * unit) << 8 | 0xBB))) << unit;
    EXPECT_TRUE(contains(shown, message(0x800000 | (5 + 6 * unit) << 8 | 0x0B))) << unit;
  }
  advance(2001);
  updateLeds();
  advance(1);
  const auto after = frame();
  EXPECT_TRUE(contains(after, message(0x800000 | 5 << 8 | 0x00))) << "the pitch again, with its tenths";

  noteUp(0, 33);
  noteUp(1, 32);
  settings.krp3NoAutomixButtons = true;
  ::turnova::testing::actionCalls().clear();
  noteDown(0, 23);
  noteDown(0, 33);
  EXPECT_TRUE(::turnova::testing::actionCalls().empty());
  EXPECT_FLOAT_EQ(settings.automixFadeTime, 0.1f);
}

// ---- LEDs and digits ----

TEST_F(Krp3, PitchDigitsAsTheUnitShowsThem) {
  struct Case {
    double x;
    int pair4, pair5;
    bool minus;
  };
  const Case cases[] = {
      {-0.3, 0xBA, 0x03, false}, {12.34, 0xB1, 0x23, false}, {128.0, 0x12, 0x80, false},
      {-12.3, 0xA1, 0x23, false}, {-123.4, 0x12, 0x34, true}, {19.96, 0xB2, 0x00, false},
  };
  for (const Case& c : cases) {
    const PitchDigits d = pitchDigits(c.x, false);
    EXPECT_EQ(d.pair4, c.pair4) << c.x;
    EXPECT_EQ(d.pair5, c.pair5) << c.x;
    EXPECT_EQ(d.minusLed, c.minus) << c.x;
  }
}

TEST_F(Krp3, TimeDigitsOfEachDeckGoToTheOtherUnit) {
  connect();
  for (int d : {0, 1}) {
    players[static_cast<std::size_t>(d)].loadedMarker = kLoadedMarker;
    players[static_cast<std::size_t>(d)].lengthMs = 300000;
    settings.timeDisplayMode[static_cast<std::size_t>(d)] = 0;
  }
  deck.position[1] = 300000 - 205470;  // 3:25.47 remaining
  deck.position[0] = 300000 - 65000;   // 1:05.00
  const auto got = frame();
  EXPECT_TRUE(contains(got, message(0x800103)));
  EXPECT_TRUE(contains(got, message(0x800225)));
  EXPECT_TRUE(contains(got, message(0x800347)));
  EXPECT_TRUE(contains(got, message(0x800701)));
  EXPECT_TRUE(contains(got, message(0x800805)));
  EXPECT_TRUE(contains(got, message(0x800900)));
  EXPECT_TRUE(ledLit(0, 10));
  EXPECT_TRUE(contains(got, message(0x901B0A)));
}

TEST_F(Krp3, AQuietFrameWritesNothingAndARefusedWriteIsTriedAgain) {
  connect();
  players[1].loadedMarker = kLoadedMarker;
  players[1].lengthMs = 300000;
  players[0].loadedMarker = kLoadedMarker;
  players[0].lengthMs = 300000;
  EXPECT_FALSE(frame().empty());
  EXPECT_TRUE(frame().empty()) << "nothing changed";

  // The device stops taking reports: its queue is full.
  int filled = 0;
  while (sendCode(0x990100) && filled < 100000) ++filled;
  ASSERT_LT(filled, 100000);
  deck.position[1] = 1000;
  deck.stopped[1] = 0;
  updateLeds();  // every write refused
  received();    // the device catches up (what it reads now is the filler)
  const auto retried = frame();
  EXPECT_TRUE(contains(retried, message(0x800201))) << "0:01 elapsed, sent again";
  EXPECT_TRUE(contains(retried, message(0x901B00))) << "deck 2 plays: its playing icon on unit 0";
  EXPECT_TRUE(frame().empty());
}

TEST_F(Krp3, HoldingMatchResetsThePitchEveryFrameAfterOneSecond) {
  connect();
  noteDown(0, 5);  // match: a release of matchbpm
  EXPECT_EQ(presses(), QStringList{QStringLiteral("up 136  0")});
  ::turnova::testing::actionCalls().clear();
  updateLeds();
  EXPECT_TRUE(ledLit(0, 27));
  EXPECT_TRUE(presses().isEmpty());
  int resets = 0;
  std::set<bool> states;
  for (int f = 0; f < 30; ++f) {  // 1.02 s .. 1.5 s, a frame every 17 ms
    advance(f == 0 ? 1020 : 17);
    ::turnova::testing::actionCalls().clear();
    updateLeds();
    resets += presses().count(QStringLiteral("up 137  0"));
    states.insert(ledLit(0, 27));
  }
  EXPECT_EQ(resets, 30);
  EXPECT_EQ(states.size(), 2u) << "LED 27 blinks";
  noteUp(0, 5);
  updateLeds();
  EXPECT_FALSE(ledLit(0, 27));
}

TEST_F(Krp3, TheWaitListButtonsAddTheSelectionAndShowTheListsLengthForASecond) {
  connect();
  CustomListBox& list = frmPlaylist::LB2();
  // Without a selection nothing is added and nothing shown.
  list.AddItem({QStringLiteral("/music/1.wav"), QString(), QStringLiteral("T1"), QString()});
  noteDown(0, 2);
  noteDown(0, 0);
  noteUp(0, 0);
  EXPECT_EQ(state().displayOverrideUntil[0], 0);
  for (int n = 2; n <= 3; ++n) list.AddItem({QStringLiteral("/music/%1.wav").arg(n), QString(), QStringLiteral("T%1").arg(n), QString()});
  for (int row = 1; row <= 3; ++row) list.setSelectedItem(row, true);
  noteDown(0, 0);
  noteUp(0, 0);
  noteUp(0, 2);
  EXPECT_EQ(state().displayOverride[0], 3.0f);
  EXPECT_EQ(state().displayOverrideUntil[0] - exactTimeMs(), 1000);
  const PitchDigits three = pitchDigits(3, true);
  const auto shown = frame();
  EXPECT_TRUE(contains(shown, message(0x800000 | 4 << 8 | three.pair4)) ||
              contains(shown, message(0x800000 | 10 << 8 | three.pair4)));
  // A second selection adds on.
  list.setSelectedItem(1);
  noteDown(0, 2);
  noteDown(0, 0);
  EXPECT_EQ(state().displayOverride[0], 4.0f);
}

}  // namespace
}  // namespace turnova
