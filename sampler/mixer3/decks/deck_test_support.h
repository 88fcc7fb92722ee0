#pragma once
// Shared set-up of the deck tests: fresh records, settings, tag lists and playlist window, the
// engine stand-in, a simulated clock and a log folder whose lines the tests read back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_state.h"
#include "decks/etco_frame.h"
#include "decks/fake_engine.h"
#include "effects/deck_effects.h"
#include "effects/lfo.h"
#include "library/playlist_window.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "shell/switches.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(" | ").toStdString() << '}'; }

namespace turnova::testing {

class DeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    for (DeckState& d : players) d = DeckState{};
    for (int d = 0; d < 4; ++d) players[static_cast<size_t>(d)].tag = std::make_shared<CID3v2Tag>();
    settings = Settings{};
    DSP_Init();
    for (int d = 0; d < 4; ++d) InitLFO(lfos[static_cast<size_t>(d)], d);
    settings.asioMaxMemory = 50 * 1000 * 1000;
    settings.memoryPerStream = 30 * 1000 * 1000;
    settings.asioCpuLoad = 60.0f;
    pendingTags.clear();
    appTagCache.reset();
    frmPlaylist::LB1().ClearList();
    frmPlaylist::LB2().ClearList();
    frmPlaylist::CurrentPlaylist.clear();
    frmPlaylist::CurrentPath.clear();
    vinylActive.fill(false);
    lineInReplacedVinyl.fill(false);
    setTagFileReader({});
    programFolder = dir.path() + "/program";
    playlistsDir = dir.path() + "/playlists";
    QDir().mkpath(programFolder);
    QDir().mkpath(playlistsDir);
    logAll = true;
    settings.askOnError = false;
    setLogFolder(dir.path());
  }
  void TearDown() override { setLogFolder(QString()); }

  // The texts of the log lines written since the start of the test.
  QStringList logTexts() const {
    const QStringList lines = QString::fromUtf8(readAll(dir.path() + "/log.txt")).split("\r\n");
    QStringList texts;
    for (int i = 1; i < lines.size(); i += 2) texts << lines[i];
    return texts;
  }
  // A file of the given size under the test folder.
  QString makeFile(const QString& name, qint64 size = 1000) {
    const QString path = dir.path() + u'/' + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(size, 'x'));
    return path;
  }
  // The engine answers for a loaded file of that length at that rate.
  void scriptTrack(int deck, double seconds, double rate = 44100) {
    engine.parameters[{deck, 4, 0}] = rate;
    engine.parameters[{deck, 2, 0}] = seconds * rate;
  }

  QTemporaryDir dir;
  FakeEngine engine;
  SimulatedExactClock clock{1000000.0};
  ScopedExactClock scopedClock{clock};
};

}  // namespace turnova::testing
