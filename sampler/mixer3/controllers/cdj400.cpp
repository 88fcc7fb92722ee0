// The CDJ-400: the device list, connect and disconnect, button edges, and the LED and display
// report.
#include "controllers/cdj400.h"

#include <cmath>
#include <memory>

#include "controllers/controller_helpers.h"
#include "controllers/hid_model_window.h"
#include "shell/switches.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"
#include "tags/id3v2_tag.h"

namespace turnova::frmCDJ400 {
namespace {

std::unique_ptr<State> windowState;
HidModelWindow* theWindow = nullptr;

constexpr int kDeck = 0;
// Report bit and button, in the order a report is read.
constexpr int kInputBits[][2] = {{15, 0},  {14, 1},  {12, 3},  {13, 2},  {23, 13}, {22, 14}, {10, 5},  {11, 4},
                                 {21, 12}, {18, 10}, {19, 11}, {33, 9},  {36, 8},  {35, 7},  {30, 23}, {31, 22},
                                 {38, 21}, {27, 15}, {26, 16}, {56, 17}, {57, 18}, {58, 19}, {59, 20}};
// Output bits count as 8 * byte + bit: 52 is byte 6, bit 4, mask 0x10.
constexpr int kLoopActiveBit = 44, kLoopInBit = 45, kCueBit = 46, kPlayBit = 47;
constexpr int kRange16Bit = 52, kRange10Bit = 53, kRange6Bit = 54, kMasterTempoBit = 55, kJogModeBit = 62;

std::size_t at(int v) { return static_cast<std::size_t>(v); }

// Writes the report when it differs from what the unit last took; the copy follows a write
// that went out, so a refused one is tried again.
void sendIfChanged() {
  State& s = state();
  // While disconnected, changes simply stay in output; Connect makes sent differ, so they go out
  // with the first report afterwards.
  if (s.output == s.sent || !cdjConnected) return;
  if (connection().send(s.output)) s.sent = s.output;
}

void startupReport() {
  std::array<std::uint8_t, 38> r{};
  r[1] = 0x45;
  r[2] = 0x43;
  // Fills bytes 3 to 30 with 1 to 28. Byte 10 receives 8 here and is replaced below, so that
  // assignment has to follow the loop.
  for (int i = 1; i <= 0x1C; ++i) r[at(2 + i)] = static_cast<std::uint8_t>(i);
  r[10] = 0xFF;  // where the CDMP700 takes 08
  r[31] = 0x02;
  r[32] = 0x29;
  connection().send(r);
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() {
  // Disconnect comes before the reset because blanking the display goes through state(), which
  // would otherwise create a new State and leave loaded() true after the unload.
  if (cdjConnected) Disconnect();
  windowState.reset();
  connection().chooseDevice(QString());
}

HidConnection& connection() {
  static HidConnection c;
  return c;
}



void Connect() {
  if (cdjConnected) Disconnect();
  State& s = state();
  if (!connection().openChosen(kLayout, kDefaultVendorId, kDefaultProductId, &handleCuedMessages)) return;
  writeLog(QStringLiteral("inputReportDataLength: %1 - outputReportDataLength: %2")
               .arg(connection().inputLength())
               .arg(connection().outputLength()));
  startupReport();
  // The unit shows what the start-up left: the whole report goes out at the first frame.
  s.sent.fill(0xFF);
  // Set only once the device is open and the start-up report has been sent. Until then
  // handleCuedMessages and sendIfChanged return early, and a failed open leaves the flag false.
  cdjConnected = true;
}

void Disconnect() {
  if (!cdjConnected) return;
  // The blanks must be written while cdjConnected is still true, since sendIfChanged drops
  // everything once it is false.
  connection().closeBlanking([] {
    showDisplayText(0, 0, QString());
    showDisplayText(0, 1, QString());
  });
  cdjConnected = false;
}

void handleCuedMessages() {
  if (!cdjConnected) return;
  connection().drain([](std::span<const std::uint8_t> report) { decodeReport(report); });
}

// A report is a snapshot of the buttons, not an event, so every mapped bit leads to a press or
// release call. The held flags filter out repeats: if bit 15 stays set over two reports, button 0
// acts on the first only.
void decodeReport(std::span<const std::uint8_t> report) {
  for (const auto& [bit, button] : kInputBits) {
    if (isReportBitSet(report, bit))
      buttonPress(0, button);
    else
      buttonRelease(0, button);
  }
}

void buttonPress(int, int button) {
  State& s = state();
  if (button < 0 || button >= kButtons || s.held[at(button)]) return;
  // Recorded even for buttons without a press action, because buttonRelease ignores a button that
  // is not marked held; button 9 depends on this.
  s.held[at(button)] = true;
  DeckState& d = players[kDeck];
  switch (button) {
    case 0: SetPause(kDeck, -1); break;
    case 1: StopSong(kDeck, true); break;
    case 7: skinPressButton(0, kValueEffectonoff, QStringLiteral("tempocontrol"), kDeck); break;
    case 8:
      // Steps to the next larger range and wraps: 6, 10, 16, 100, then 6 again. A value between
      // steps moves up to the next one, so 8 becomes 10.
      d.pitchRange = d.pitchRange < 6 ? 6 : d.pitchRange < 10 ? 10 : d.pitchRange < 16 ? 16 : d.pitchRange < 100 ? 100 : 6;
      break;
    case 10: MultiplyLoopLength(kDeck, 0.5f); break;
    case 11: MultiplyLoopLength(kDeck, 2.0f); break;
    case 12: ExitLoop(kDeck); break;
    case 13:
      // Both loop points are left alone while a loop is active; button 12 has to exit it before
      // new ones can be set.
      if (!IsLoopActive(kDeck)) SetLoopIn(kDeck, false, false);
      break;
    case 14:
      if (!IsLoopActive(kDeck)) SetLoopOut(kDeck, true, false, true);
      break;
    default: break;
  }
}

void buttonRelease(int, int button) {
  State& s = state();
  if (button < 0 || button >= kButtons || !s.held[at(button)]) return;
  s.held[at(button)] = false;
  DeckState& d = players[kDeck];
  switch (button) {
    case 1: CueRelease(kDeck); break;
    // Toggles between 0 and 1; any other mode also goes to 0.
    case 9: d.discMode = d.discMode == 0 ? 1 : 0; break;
    default: break;
  }
}

void showDisplayText(int, int, const QString& text) {
  State& s = state();
  // Padding keeps the index below in range for short or empty text and overwrites the rest of a
  // longer earlier title: "Home" is followed by six spaces.
  const QString shown = text.left(14).leftJustified(14, QLatin1Char(' '));
  for (int i = 1; i <= 10; ++i) s.output[at(25 + i)] = toCp1252(shown[i - 1]);
  sendIfChanged();
}

// Recomputes the LED bits and title from the deck on each call and leaves it to sendIfChanged to
// decide whether anything is written, so calling it with nothing new costs no report.
void updateLeds() {
  if (!cdjConnected) return;
  State& s = state();
  const DeckState& d = players[kDeck];
  bool changed = false;
  const std::span<std::uint8_t> out(s.output);
  setReportBit(out, kPlayBit, changed, getLedState(kDeck, kValuePlay));
  setReportBit(out, kCueBit, changed, getLedState(kDeck, kValueCue));
  setReportBit(out, kLoopInBit, changed, d.loopInSetByUser);
  setReportBit(out, kLoopActiveBit, changed, IsLoopActive(kDeck));
  // The range LEDs need an exact match, so at 100 all three are dark.
  setReportBit(out, kRange16Bit, changed, d.pitchRange == 16);
  setReportBit(out, kRange10Bit, changed, d.pitchRange == 10);
  setReportBit(out, kRange6Bit, changed, d.pitchRange == 6);
  const double now = roundHalfEven(exactTimeMs());
  // Mode 1 lights steadily, 0 is dark, and other modes blink once a second: at 2300 ms the
  // remainder 300 is lit, at 2700 ms the remainder 700 is dark.
  setReportBit(out, kJogModeBit, changed,
               d.discMode == 1 || (d.discMode != 0 && std::fmod(now, 1000) < 500));
  setReportBit(out, kMasterTempoBit, changed,
               skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), value_engine::mainSkinWindow(), kDeck));
  QString text = QStringLiteral("    Turnova   ");
  if (d.tag && d.loadedMarker == kLoadedMarker) text = QString::fromStdString(d.tag->getFrameID3v2("TIT2"));
  showDisplayText(0, 0, text);  // sends the LEDs' changes with the display's
  // Does nothing if the display's send succeeded; after a refused write it is a second try.
  sendIfChanged();
}

// Walks from byte 1, bit 0 to byte 38, bit 7, then starts over. Bits are only added here, so
// earlier ones stay lit unless updateLeds or the display text rewrites them. The first call logs
// bit 8, the ninth bit 16, the same numbering as the LED constants.
void testNextBit() {
  if (!cdjConnected) return;
  State& s = state();
  if (s.testByte == 0) s.testByte = 1;
  s.output[at(s.testByte)] |= static_cast<std::uint8_t>(1 << s.testBit);
  sendIfChanged();
  writeLog(QStringLiteral("Bit %1 enabled").arg(s.testBit + 8 * s.testByte));
  if (++s.testBit > 7) {
    s.testBit = 0;
    if (++s.testByte > kReportBytes - 1) s.testByte = 0;
  }
}

HidModelWindow& window() {
  if (!theWindow)
    theWindow = new HidModelWindow({"Pioneer CDJ-400", &cdjConnected, &useCDJ400, &connection, &Connect, &Disconnect, &unloadWindow, &testNextBit});
  return *theWindow;
}

void unloadWindow() {
  unloadControllerWindow(theWindow);
  unload();
}

}  // namespace turnova::frmCDJ400
