/*
 * Replaces the value engine and the deck operations with fakes for the tests of the skin's
 * actions. Commands such as SetPitch or skinSetValue are written to neighbourCalls() and change
 * nothing else, while readings come from the ActionFakes fields and leave no note. A test
 * therefore resets the fakes, fills in the readings it needs, runs an action and compares the
 * list. A command does not alter later readings; the test must change the field itself.
 */
#include "skin/action_test_support.h"

#include <stdexcept>

#include "decks/deck_operations.h"
#include "skin/value_engine.h"

namespace turnova {

using testing::fakes;
using testing::noted;

namespace {
void note(const QString& call) { neighbourCalls() << call; }
// Uses find, so that reading an unset key gives 0 without adding an entry.
double lookup(const std::map<std::pair<int, QString>, double>& m, int id, const QString& spec) {
  const auto it = m.find({id, spec});
  return it == m.end() ? 0.0 : it->second;
}
}  // namespace

// Built on first call, so it can be used during static initialisation too.
testing::ActionFakes& testing::fakes() {
  static ActionFakes f;
  return f;
}
void testing::resetActionFakes() {
  // Assigns over the one object, so references taken earlier stay valid and show the defaults.
  fakes() = ActionFakes{};
  neighbourCalls().clear();
}
// Seven digits hide the noise of float arguments: 0.1f widened to double still reads 0.1. From
// 10000000 on the exponent form appears, so 12345678 reads 1.234568e+07.
QString testing::noted(double value) { return QString::number(value, 'g', 7); }

// ---- value engine ----
namespace {
class FakeValues final : public SkinValueAccess {
 public:
  double getValueRel(ValueId id, const QString& spec, int) override {
    // Throws before the lookup, so the values set in the map do not matter while the flag is on.
    if (fakes().failRelativeReads) throw std::runtime_error("Division by zero");
    return lookup(fakes().relative, id, spec);
  }
  void setValueRel(ValueId id, const QString& spec, double position, int player) override {
    note(QStringLiteral("skinSetValueRel(%1,%2,%3,%4)").arg(id).arg(spec, noted(position)).arg(player));
  }
  void resetValue(ValueId id, const QString& spec, int player) override {
    note(QStringLiteral("skinResetValue(%1,%2,%3)").arg(id).arg(spec).arg(player));
  }
  // Minimum and value both read 0 when unset, so an effect's "kill" takes its reset branch unless
  // the test sets them apart.
  double getMin(ValueId id, const QString& spec, int) override { return lookup(fakes().minimums, id, spec); }
  double getValue(ValueId id, const QString& spec, int) override { return lookup(fakes().values, id, spec); }
  // Goes by player alone; a player without a text gets an empty one, which the map then keeps.
  QString getText(ValueId, const QString&, int player, const QString&) override { return fakes().keyTexts[player]; }
  bool getState(ValueId, const QString&, CSkinWindow&, int) override { return fakes().tempoControlOn; }
  void setValue(ValueId id, const QString& spec, double value, int player) override {
    note(QStringLiteral("skinSetValue(%1,%2,%3,%4)").arg(id).arg(spec, noted(value)).arg(player));
  }
};

// ---- deck operations ----
class FakeDeckActions final : public DeckActions {
 public:
  int IsStopped(int) override { return fakes().stopped; }
  double GetSongPosition(int) override { return fakes().songPosition; }
  float GetBPM(int, bool, bool) override { return fakes().bpm; }
  void SetSongPosition(int deck, double ms) override {
    note(QStringLiteral("SetSongPosition(%1,%2)").arg(deck).arg(noted(ms)));
  }
  void SetPause(int deck, int mode) override { note(QStringLiteral("SetPause(%1,%2)").arg(deck).arg(mode)); }
  void SetJogMode(int deck, int mode, double value, int flag) override {
    note(QStringLiteral("SetJogMode(%1,%2,%3,%4)").arg(deck).arg(mode).arg(noted(value)).arg(flag));
  }
  void SetPitch(int deck, int mode, bool glide, int ramp, double value, int source) override {
    // Flags are written as 0 or 1: a gliding SetPitch of deck 0 with mode 2, ramp 0, value 0 and
    // source -1 reads SetPitch(0,2,1,0,0,-1).
    note(QStringLiteral("SetPitch(%1,%2,%3,%4,%5,%6)")
             .arg(deck)
             .arg(mode)
             .arg(int(glide))
             .arg(ramp)
             .arg(noted(value))
             .arg(source));
  }
  void BeatSync(int deck) override { note(QStringLiteral("BeatSync(%1)").arg(deck)); }
  void CueRelease(int deck) override { note(QStringLiteral("CueRelease(%1)").arg(deck)); }
  void CyclePitchRange(int deck, bool down) override {
    note(QStringLiteral("CyclePitchRange(%1,%2)").arg(deck).arg(int(down)));
  }
  void TapBPM(int deck, bool beatOnly) override { note(QStringLiteral("TapBPM(%1,%2)").arg(deck).arg(int(beatOnly))); }
  void MoveLoop(int deck, float amount, bool backward) override {
    note(QStringLiteral("MoveLoop(%1,%2,%3)").arg(deck).arg(noted(amount)).arg(int(backward)));
  }
  void ChangeLoopLength(int deck, float amount, bool shorter) override {
    note(QStringLiteral("ChangeLoopLength(%1,%2,%3)").arg(deck).arg(noted(amount)).arg(int(shorter)));
  }
};

// Installed for the whole test program before any test runs.
struct Installed {
  FakeValues values;
  FakeDeckActions actions;
  // Both members are constructed before this body runs, so the pointers handed over refer to
  // complete objects, which last until the program ends.
  Installed() {
    setSkinValueAccess(&values);
    setDeckActions(&actions);
  }
} installed;
}  // namespace

}  // namespace turnova
