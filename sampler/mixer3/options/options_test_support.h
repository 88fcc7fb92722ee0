/*
 * Lets a test drive a real options form while the services behind it are faked. SetUp installs one
 * recording object as both the dialog's services and the deck actions, so calls made through
 * either land in a single list in the order they came. A test scripts the answers it needs, opens
 * the form, works its controls by name, then compares the list and the global settings with what
 * it expects. The globals outlive each test, which is why the fixture copies them first and puts
 * them back at the end.
 */
#pragma once
// The options dialog's tests: a recording stand-in of the services and the deck transport, a
// fake engine, the settings and deck records put back after each test, and helpers that type
// into a control or click a check box as the user would.
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "controls/simple_controls.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "options/options_form.h"
#include "options/options_services.h"
#include "shell/app_globals.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "shell/sound_engine.h"
#include "tags/freedb_lookup.h"
#include "vinyl/vinyl_control.h"

namespace turnova::testing {

class RecordingServices final : public OptionsServices, public DeckActions {
 public:
  // One text per call with its arguments spelled out. A bool prints as 1 or 0, so InitASIO(true)
  // is noted as "InitASIO(1)".
  QStringList calls;
  // Scripted answers.
  QStringList drivers{QString()};
  QStringList audioDevices, recorderDevices;
  QStringList cardDevices;  // the outputs offered in exclusive mode
  // Answers for asioParameter by id; an id with no entry here reads as 0.
  std::map<int, double> facts;
  QList<int> rates;
  bool running = false;
  std::map<QString, bool> connected;
  int itunesPlaylists = 0;
  // One entry per deck, 0 to 3. The transport calls index it directly, so no other deck number may
  // be asked for.
  std::array<bool, 4> stopped{true, true, true, true};
  std::array<double, 4> positions{};

  void closeSoundEngine() override { calls << "closeSoundEngine"; }
  void waitMs(int ms) override { calls << QStringLiteral("waitMs(%1)").arg(ms); }
  void InitSoundEngine() override { calls << "InitSoundEngine"; }
  void InitASIO(bool quiet) override { calls << QStringLiteral("InitASIO(%1)").arg(quiet); }
  void applyAsioChannels(bool quiet) override { calls << QStringLiteral("applyAsioChannels(%1)").arg(quiet); }
  // A load starts the deck afresh, as the real one does.
  void LoadSong(int deck) override {
    calls << QStringLiteral("LoadSong(%1)").arg(deck);
    // Both pitch fields drop to 0, so a SetPitch noted after a load reads "at 0/0" unless the
    // caller has put the pitch back in between.
    players[static_cast<std::size_t>(deck)].pitch = players[static_cast<std::size_t>(deck)].pitchTarget = 0.0f;
  }
  void startVinylControl(int deck, int input, int kind) override {
    calls << QStringLiteral("startVinylControl(%1, %2, %3)").arg(deck).arg(input).arg(kind);
  }
  void stopVinylControl(int deck) override { calls << QStringLiteral("stopVinylControl(%1)").arg(deck); }
  // A deck's track counts as decoded at its place after this many checks (each one noted).
  int checksBeforeDecoded = 0;
  // With checksBeforeDecoded at 2, two calls note "not yet" and return false, and the third
  // returns true without a note. The position asked about is ignored.
  bool decodedAt(int deck, double) override {
    if (checksBeforeDecoded == 0) return true;
    --checksBeforeDecoded;
    calls << QStringLiteral("decodedAt(%1) not yet").arg(deck);
    return false;
  }
  // Neither sleeps nor leaves a note, so a loop that pauses between checks runs through at once.
  void pauseMs(int) override {}
  QStringList asioDriverNames() override { return drivers; }
  // The probes of the devices asked for; the last is still running while `probing` is set.
  int probesAsked = 0;
  bool probing = false;
  // Counted apart from the call list, so a probe does not disturb the order a test compares.
  void probeDevices() override { ++probesAsked; }
  bool devicesProbing() override { return probing; }
  std::optional<QString> audioDeviceName(int d) override {
    // Chosen afresh at each call, so switching settings.exclusiveMode changes the names offered at
    // once. An index past the end gives no name; d must not be negative.
    const QStringList& list = settings.exclusiveMode ? cardDevices : audioDevices;
    return d < list.size() ? std::optional<QString>(list[d]) : std::nullopt;
  }
  std::optional<QString> recorderDeviceName(int d) override {
    return d < recorderDevices.size() ? std::optional<QString>(recorderDevices[d]) : std::nullopt;
  }
  // Looks before reading, because operator[] would add the missing id to the map.
  double asioParameter(int id) override { return facts.count(id) ? facts[id] : 0.0; }
  bool canSampleRate(int rate) override { return rates.contains(rate); }
  bool asioRunning() override { return running; }
  bool startJackControlProgram() override { return false; }
  // Notes the equaliser type found in the settings, which shows whether the caller stored the new
  // type before calling.
  void SetEqualizerFrequencies() override { calls << QStringLiteral("SetEqualizerFrequencies(%1)").arg(settings.eqType); }
  void reapplyEqualizer(int deck) override { calls << QStringLiteral("reapplyEqualizer(%1)").arg(deck); }
  // Mode -1 flips the setting as well as leaving a note, because the Sound page reads
  // cueAfterEffects back after the call to set its check box.
  void SetEffectPFL(int mode) override {
    calls << QStringLiteral("SetEffectPFL(%1)").arg(mode);
    if (mode == -1) settings.cueAfterEffects = !settings.cueAfterEffects;
  }
  void SetCrossfader(float position, bool keep) override { calls << QStringLiteral("SetCrossfader(%1, %2)").arg(position).arg(keep); }
  void setDeckTitle(int deck) override { calls << QStringLiteral("setDeckTitle(%1)").arg(deck); }
  void openInExplorer(const QString& folder) override { calls << QStringLiteral("openInExplorer(%1)").arg(folder); }
  void setColumnMode(bool on) override { calls << QStringLiteral("setColumnMode(%1)").arg(on); }
  void updateGraphicMode() override { calls << "updateGraphicMode"; }
  void applyListFormat(int list, const QString& format) override { calls << QStringLiteral("applyListFormat(%1, %2)").arg(list).arg(format); }
  int iTunesPlaylistCount() override { return itunesPlaylists; }
  void stopinitItunesPlaylists() override { calls << "stopinitItunesPlaylists"; }
  void initItunesPlaylists(const QString& path) override { calls << QStringLiteral("initItunesPlaylists(%1)").arg(path); }
  void openMidiDevices() override { calls << "openMidiDevices"; }
  void closeMidiDevices() override { calls << "closeMidiDevices"; }
  void midiOutClockStart() override { calls << "midiOutClockStart"; }
  void midiOutClockStop() override { calls << "midiOutClockStop"; }
  bool controllerConnected(const QString& form) override { return connected[form]; }
  // Works as a toggle: a click on a connected form disconnects it, and controllerConnected answers
  // accordingly from then on.
  void btnConnect_Click(const QString& form) override {
    calls << QStringLiteral("btnConnect_Click(%1)").arg(form);
    connected[form] = !connected[form];
  }
  void showForm(const QString& form) override { calls << QStringLiteral("show(%1)").arg(form); }
  void hideForm(const QString& form) override { calls << QStringLiteral("hide(%1)").arg(form); }
  void unloadForm(const QString& form) override { calls << QStringLiteral("unload(%1)").arg(form); }
  void showMidiBindingEditor() override { calls << "show(frmMidi)"; }
  void showMidiDeviceSetup(bool refill) override {
    calls << "show(frmMidi2)";
    if (refill) calls << "frmMidi2::enumerateMidiDevices";
  }
  // The deck transport.
  double GetSongPosition(int deck) override { return positions[static_cast<std::size_t>(deck)]; }
  void SetSongPosition(int deck, double ms) override { calls << QStringLiteral("SetSongPosition(%1, %2)").arg(deck).arg(ms); }
  int IsStopped(int deck) override { return stopped[static_cast<std::size_t>(deck)] ? 1 : 0; }
  void SetPause(int deck, int mode) override { calls << QStringLiteral("SetPause(%1, %2)").arg(deck).arg(mode); }
  // Notes the deck's pitch and target as they stand at the call, so a test can tell whether they
  // were restored after a load. The last four arguments are left out of the note.
  void SetPitch(int deck, int mode, bool, int, double, int) override {
    calls << QStringLiteral("SetPitch(%1, %2) at %3/%4")
                 .arg(deck)
                 .arg(mode)
                 .arg(players[static_cast<std::size_t>(deck)].pitch)
                 .arg(players[static_cast<std::size_t>(deck)].pitchTarget);
  }
  // Empties the list as it hands it over, so each call returns only what was noted since the one
  // before.
  QStringList take() {
    QStringList out = calls;
    calls.clear();
    return out;
  }
};

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    savedSettings = settings;
    savedPlayers = players;
    savedServer = cdDatabaseServer;
    savedLookups = cdDatabaseLookups;
    savedSkin = currentSkin;
    startupDone = true;
    soundEngineRunning = false;
    vinylActive = {};
    vinylKind = {};
    setOptionsServices(&services);
    setDeckActions(&services);
  }
  void TearDown() override {
    // The form goes first, while the services are still installed and before the settings its
    // handlers refer to are put back. Deleting null is harmless when a test opened no form.
    delete form;
    setOptionsServices(nullptr);
    setDeckActions(nullptr);
    settings = savedSettings;
    players = savedPlayers;
    cdDatabaseServer = savedServer;
    cdDatabaseLookups = savedLookups;
    currentSkin = savedSkin;
    pendingSkin.clear();
    startupDone = false;
    soundEngineRunning = false;
    vinylActive = {};
  }
  // Replaces a form opened earlier in the test, so control pointers taken from that one are dead
  // afterwards. The fixture keeps ownership.
  OptionsForm& open() {
    delete form;
    form = new OptionsForm();
    form->show();
    return *form;
  }
  // A missing control fails the test but does not stop it: null comes back, and the caller has to
  // check before using it. A form must be open.
  template <typename T>
  T* get(const char* name) {
    T* c = form->control<T>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Replaces the text as typing would, one character at a time, then presses Return.
  void type(const char* name, const QString& text) {
    QLineEdit* box = form->control<QLineEdit>(QString::fromLatin1(name));
    if (!box) {
      auto* combo = get<QComboBox>(name);
      ASSERT_TRUE(combo && combo->isEditable()) << name;
      box = combo->lineEdit();
    }
    // Change handlers see every step on the way: typing 128 over an old text passes through an
    // empty text, "1", "12" and "128".
    box->selectAll();
    box->del();
    for (QChar c : text) box->insert(QString(c));
    // Return makes the box emit editingFinished, which handlers that wait for the end of typing,
    // such as the CD server's, depend on.
    QTest::keyClick(box, Qt::Key_Return);
  }
  void choose(const char* name, const QString& entry) {
    auto* combo = get<QComboBox>(name);
    int at = combo->findText(entry);
    if (at < 0) at = combo->findData(entry);  // an entry by the value it stores
    ASSERT_GE(at, 0) << entry.toStdString();
    combo->setCurrentIndex(at);
    // Setting the index from code does not emit activated, so the signal a user's choice would
    // send is emitted by hand.
    emit combo->activated(at);
  }
  // A left click (or another button's press) on a check box or button.
  void click(const char* name, Qt::MouseButton button = Qt::LeftButton) {
    auto* w = get<QWidget>(name);
    ASSERT_TRUE(w);
    // Five pixels from the left edge at half height, where a check box draws its mark.
    QTest::mouseClick(w, button, Qt::NoModifier, QPoint(5, w->height() / 2));
  }
  bool checked(const char* name) { return get<controls::SimpleCheckBox>(name)->selected(); }

  RecordingServices services;
  FakeEngine engine;
  OptionsForm* form = nullptr;
  Settings savedSettings;
  std::array<DeckState, 5> savedPlayers;
  QString savedServer, savedSkin;
  bool savedLookups = true;
};

}  // namespace turnova::testing
