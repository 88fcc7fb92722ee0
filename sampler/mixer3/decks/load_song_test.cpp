/*
 * Runs LoadSong against a scripted engine and compares the calls it makes, the deck state it
 * leaves in players[] and the lines it logs. A test puts a file name on the deck and sets the
 * engine's replies first, because the load consumes both; only then does it call LoadSong. The
 * cases follow the load's branches: whole file in memory, streaming, live recording, line input,
 * cue sheet track, refusal and empty name. The rest check the deck's title text, first through
 * formatTitle on tags built by hand, then through setDeckTitle with the deck's settings.
 */
#include <QProcess>

#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "shell/deck_titles.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::DeckTest;

// Puts a line break after the last line too, which the expected literals also end with. An empty
// list therefore gives one line break, not an empty string.
QString join(const QStringList& lines) { return lines.join(u'\n') + u'\n'; }

class LoadSongTest : public DeckTest {};

// Compares the full call log as one string, so an added, dropped or reordered call fails it. The
// marker %1 stands in two calls, and the single arg(file) at the end fills both.
TEST_F(LoadSongTest, WholeFileLoadTrace) {
  // The size matters to the bit rate checked below: 160000 bytes are 1280000 bits, which over the
  // scripted 10 s makes 128 kbps, also shown in the title.
  const QString file = makeFile("music/a.mp3", 160000);
  scriptTrack(0, 10);
  players[0].fileName = file;
  LoadSong(0, 0, 1);
  const QString expected = QStringLiteral(
      "dsp_asio_setPlayerParameter(0, 0, 0, 0, 0)\n"
      "dsp_asio_closePlayer(0, 0)\n"
      "dsp_asio_setSamplerate(48000)\n"
      "dsp_asio_initPlayer(0, 0, 0, 60)\n"
      "dsp_asio_setPlayer(0, %1, 32, 0, 0, 0)\n"
      "dsp_asio_setPlayerBuffer(0, 1000000)\n"
      "dsp_asio_setPlayerParameter(0, 3, 48000, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 31, 60, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 34, 1, 0, 0)\n"
      "trackLoading_SetPriority(1)\n"
      "dsp_asio_setLiveRecording(0, -1, 0)\n"
      "dsp_asio_setPlayerParameter(0, 36, 1, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 43, 0, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 46, 0, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 47, 0, 0, 0)\n"
      // every effect of the deck's table re-sent: equaliser, amplifier (with the pan and the
      // volumes), flanger, echo, gapper and filter; the tempo control is off
      "dsp_SetEqualizerParams(0, 0, 180, 0, 2000, 0, 6800, 1)\n"
      "dsp_setParameter(0, 4, 0, 1, 0)\n"
      "dsp_setParameter(0, 4, 2, 1, 0)\n"
      "dsp_setParameter(0, 4, 3, 1, 0)\n"
      "dsp_setMasterToHeadphonesVolume(0)\n"
      "dsp_asio_setVolumes(0, 0, 0, 0.5)\n"
      "dsp_asio_setVolumes(0, 1, 0, 0.5)\n"
      "dsp_asio_setVolumes(0, 2, 0, 0.5)\n"
      "dsp_asio_setVolumes(0, 3, 0, 0.5)\n"
      "dsp_setParameter(0, 9, 1, 0.25, 0)\n"
      "dsp_setParameter(0, 9, 2, 1, 0)\n"
      "dsp_setParameter(0, 9, 3, 40000, 0)\n"
      "dsp_setParameter(0, 9, 4, 0, 0)\n"
      "dsp_setParameter(0, 9, 5, 0, 0)\n"
      "dsp_setParameter(0, 9, 6, 0, 0)\n"
      "dsp_setParameter(0, 9, 7, 0, 0)\n"
      "dsp_SetEchoParams(0, 4410, 0, 1, 5, 20000, 0, 0)\n"
      "dsp_setParameter(0, 8, 8, 0, 0)\n"
      "dsp_setParameter(0, 8, 9, 0, 0)\n"
      "dsp_setParameter(0, 12, 0, 44100, 0)\n"
      "dsp_setParameter(0, 12, 3, 0, 0)\n"
      "dsp_setParameter(0, 12, 1, 0, 0)\n"
      "dsp_setParameter(0, 12, 4, 0, 0)\n"
      "dsp_setParameter(0, 15, 100, 0.5, 0)\n"
      "dsp_setParameter(0, 15, 3, 1, 0)\n"
      "dsp_setmonoeffects(0)\n"
      "dsp_setEffectState(0, 4, 1)\n"
      "dsp_setParameter(0, 4, 9, 0, 0)\n"
      "dsp_setEffectState(-1, 4, 0)\n"
      "dsp_setEffectState(0, 14, 0)\n"
      "dsp_setEffectState(-1, 14, 0)\n"
      "dsp_setEffectState(0, 1, 0)\n"
      "dsp_asio_setPlayerParameter(0, 6, 0, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 20, 40, 0, 0)\n"
      "dsp_setheadphones(0)\n"
      "dsp_asio_setPlayerParameter(0, 52, -1, 0, 0)\n"
      "dsp_asio_setPlayerParameter(0, 25, 0, 0, 0)\n"
      "tc_getWaveForm(0, %1)\n"
      "dsp_asio_setPlayerParameter(0, 5, 1, 0, 0)\n"
      "dsp_setMasterToHeadphonesVolume(0)\n"
      "dsp_asio_setVolumes(0, 0, 0, 0.5)\n"
      "dsp_asio_setVolumes(0, 1, 0, 0.5)\n"
      "dsp_asio_setVolumes(0, 2, 0, 0.5)\n"
      "dsp_asio_setVolumes(0, 3, 0, 0.5)\n"
      "dsp_asio_setPlayerParameter(0, 8, 0, 0, 0)\n").arg(file);
  EXPECT_EQ(join(engine.log), expected);
  // A reference, so the checks below read the deck as the load left it.
  const DeckState& d = players[0];
  EXPECT_EQ(d.loadedMarker, kLoadedMarker);
  EXPECT_EQ(d.sourceKind, kSourceWholeFile);
  EXPECT_EQ(d.bufferSize, 1000000);
  // A whole-file load records its buffer size in entry 5. The test with the refused buffer expects
  // 0 in the same entry.
  EXPECT_EQ(d.recentBufferSizes[5], 1000000);
  // The deck keeps the file's own rate, although the trace above hands 48000 to the engine.
  // Positions sent to the engine depend on this field's rate, as the first-cue test shows.
  EXPECT_EQ(d.fileSampleRate, 44100);
  EXPECT_DOUBLE_EQ(d.lengthMs, 10000);
  EXPECT_EQ(d.bitrateKbps, 128);  // 160000 bytes over 10 s
  EXPECT_EQ(d.bpm, 50);           // no tag BPM and none before
  EXPECT_FALSE(d.bpmFromTag);
  // The real tag reader names an untagged file by its file name.
  EXPECT_EQ(d.trackInfoTitle, QStringLiteral("a.mp3 - 128 kbps"));
  // Nothing is logged but the full log's trace of the deck's gains.
  QStringList logged = logTexts();
  logged.removeIf([](const QString& line) { return line.contains(QStringLiteral(" gains: master ")); });
  EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
}

// When the engine reports more than the memory limit, the whole-file attempt is dropped and the
// same file is opened again as a stream.
TEST_F(LoadSongTest, LoadAboveMaxMemoryStreams) {
  const QString file = makeFile("big.flac");
  scriptTrack(1, 600);
  // One above the limit is the smallest whole step that must leave the whole-file path.
  engine.setPlayerResult[1] = settings.asioMaxMemory + 1.0;
  players[1].fileName = file;
  LoadSong(1, 0, 1);
  // dsp_asio_setPlayerBuffer is in this list although the expected text lacks it: that proves the
  // abandoned attempt never got as far as setting a buffer.
  const QStringList calls = engine.callsTo({"dsp_asio_setPlayer", "dsp_asio_setPlayer2", "dsp_asio_closePlayer",
                                            "dsp_asio_initPlayer", "dsp_asio_setPlayerBuffer"});
  EXPECT_EQ(join(calls), QStringLiteral("dsp_asio_closePlayer(1, 0)\n"
                                        "dsp_asio_initPlayer(1, 1, 0, 60)\n"
                                        "dsp_asio_setPlayer(1, %1, 32, 0, 0, 0)\n"
                                        "dsp_asio_closePlayer(1, 0)\n"
                                        "dsp_asio_closePlayer(1, 0)\n"
                                        "dsp_asio_initPlayer(1, 1, 0, 60)\n"
                                        "dsp_asio_setPlayer2(1, 5000000, 32, %1, 0, 0)\n")
                             .arg(file));
  EXPECT_EQ(players[1].sourceKind, kSourceStreamed);
  // This is four times the 5000000 passed to dsp_asio_setPlayer2, so the field and the call's
  // argument can't be swapped for each other.
  EXPECT_EQ(players[1].bufferSize, 20000000);  // two thirds of memoryPerStream
  EXPECT_EQ(players[1].loadedMarker, kLoadedMarker);
  EXPECT_DOUBLE_EQ(players[1].lengthMs, 600000);
}

// The second way into streaming: the file itself is accepted, but setting its buffer fails with
// -1. The load must recover from that instead of reporting an error.
TEST_F(LoadSongTest, BufferTheEngineCannotAllocateStreams) {
  scriptTrack(0, 10);
  engine.setPlayerBufferResult[0] = -1;
  players[0].fileName = makeFile("x.wav");
  LoadSong(0, 0, 1);
  EXPECT_EQ(players[0].sourceKind, kSourceStreamed);
  // A buffer that was refused must not be entered among the recent sizes.
  EXPECT_EQ(players[0].recentBufferSizes[5], 0);
}

// The name record2.wav in the program folder selects live recording. The test creates no such
// file, and dsp_asio_setPlayer gets an empty name.
TEST_F(LoadSongTest, LiveRecordingName) {
  settings.outputDriver = "ASIO - JACK (default)";
  // The recording's sizes follow from this rate: 900 s at 48000 frames per second are 43200000
  // frames, and the buffer call gets four times that, 172800000.
  engine.sampleRate = 48000;
  players[2].fileName = programFolder + "/record2.wav";
  LoadSong(2, 0, 1);
  // Only the first eleven calls are compared, up to where the recording is set up; later ones may
  // change without failing here.
  EXPECT_EQ(join(engine.takeLog().mid(0, 11)),
            QStringLiteral("dsp_asio_setPlayerParameter(2, 0, 0, 0, 0)\n"
                           "dsp_asio_closePlayer(2, 0)\n"
                           "dsp_asio_initPlayer(2, 2, 0, 60)\n"
                           "dsp_asio_setPlayer(2, , 32, 0, 0, 0)\n"
                           "dsp_asio_setPlayerBuffer(2, 172800000)\n"
                           "dsp_asio_setPlayerParameter(2, 2, 43200000, 0, 0)\n"
                           "dsp_asio_setPlayerParameter(2, 7, 0, 0, 0)\n"
                           "dsp_asio_setPlayerParameter(2, 4, 48000, 0, 0)\n"
                           "dsp_asio_setPlayerParameter(2, 3, 48000, 0, 0)\n"
                           "dsp_asio_setLiveRecording(2, 1, 0)\n"
                           "dsp_asio_setPlayerParameter(2, 36, 1, 0, 0)\n"));
  // A load onto deck index 2 must leave the four-deck mode on.
  EXPECT_TRUE(fourDecks);
  EXPECT_EQ(players[2].loadedMarker, kLoadedMarker);
  EXPECT_DOUBLE_EQ(players[2].lengthMs, 900000);
  EXPECT_FALSE(players[2].bpmFromTag);
}

// A digit from 1 to 4 in the name picks the channel counted from one, so input3.ogg gives channel
// 2 on deck 0 and on deck 3 alike. Without a digit the deck's own index is used, so deck 2 gets
// channel 2. The other endings tried, 0, 5, 9 and x, fall back to channel 0.
TEST_F(LoadSongTest, LineInputNamesChooseTheirChannel) {
  struct Case {
    int deck;
    const char* name;
    int channel;
  };
  for (const Case& c : {Case{2, "input.ogg", 2}, Case{0, "input3.ogg", 2}, Case{3, "input3.ogg", 2},
                        Case{1, "input0.ogg", 0}, Case{1, "input5.ogg", 0}, Case{1, "input9.ogg", 0},
                        Case{1, "inputx.ogg", 0}, Case{0, "input1.ogg", 0}, Case{0, "input4.ogg", 3}}) {
    SCOPED_TRACE(c.name);
    settings.inputDevice.fill("ASIO - JACK (default)");
    // Four different gains, so that reading the wrong entry shows up in the expected call.
    settings.vinylGain = {1.5f, 2.0f, 3.0f, 4.0f};
    // Drops the calls of the previous case; the check below expects exactly one
    // dsp_asio_initPlayer in the log.
    engine.takeLog();
    players[static_cast<size_t>(c.deck)].fileName = c.name;
    LoadSong(c.deck, 0, 1);
    // Decks 2 and 3 take the gain of entry 0, the other two their own: deck 3 expects 1.5 and deck
    // 1 expects 2.
    const float level = settings.vinylGain[static_cast<size_t>(c.deck >= 2 ? 0 : c.deck)];
    EXPECT_EQ(engine.callsTo({"dsp_asio_initPlayer"}),
              QStringList{QStringLiteral("dsp_asio_initPlayer(%1, %2, 0, %3)").arg(c.deck).arg(c.channel).arg(level)});
    EXPECT_EQ(players[static_cast<size_t>(c.deck)].sourceKind, kSourceLineInput);
    // A line input has no file to read, so neither way of opening one may be called.
    EXPECT_TRUE(engine.callsTo({"dsp_asio_setPlayer", "dsp_asio_setPlayer2"}).isEmpty());
  }
  // Without an ASIO input device no player is set up and the load fails.
  settings.inputDevice.fill("Null input");
  // Deck 0 held a line input from the last case; the failed load must leave its marker at 0.
  players[0].fileName = "input.ogg";
  LoadSong(0, 0, 1);
  EXPECT_EQ(players[0].loadedMarker, 0);
  EXPECT_EQ(players[0].trackInfo, QStringLiteral("Error opening stream (input.ogg): its input is no ASIO device"));
}

// A negative reply ends the load, unlike one above the memory limit, which leads to streaming. The
// log gets the numeric code and a readable reason, and the deck shows the reason.
TEST_F(LoadSongTest, RefusedLoadReportsAndShowsTheError) {
  const QString file = makeFile("broken.mp3");
  engine.setPlayerResult[0] = -3;
  players[0].fileName = file;
  LoadSong(0, 0, 1);
  EXPECT_EQ(players[0].loadedMarker, 0);
  EXPECT_EQ(players[0].trackInfo, "Error opening stream (" + file + "): not a sound file the program can play");
  // The error fills the whole title, so no artist may be left beside it.
  EXPECT_EQ(players[0].trackInfoArtist, QString());
  EXPECT_EQ(logTexts(), (QStringList{"ERROR in loadSong: Error loading song! " + file + "\nError code: -3",
                                     "Error opening " + file + ": not a sound file the program can play"}));
  // Stops the test here if the tag is null, since the next line dereferences it.
  ASSERT_TRUE(players[0].tag);
  EXPECT_EQ(players[0].tag->file, file);  // the requested file's tag stays for the editor
}

// Deck indexes 4 and 7, loaded with 0 as the last argument, must return before any engine call,
// even though deck 4 has a file that exists.
TEST_F(LoadSongTest, PreviewDeckAndEmptyName) {
  players[4].fileName = makeFile("p.mp3");
  LoadSong(4, 0, 0);
  EXPECT_TRUE(engine.log.isEmpty());
  LoadSong(7, 0, 0);
  EXPECT_TRUE(engine.log.isEmpty());

  // An empty name still closes the player, so an earlier track can't stay loaded, and the load
  // goes no further. The log was empty until now, so these two calls are all of it.
  players[1].fileName.clear();
  LoadSong(1, 0, 1);
  EXPECT_EQ(join(engine.log), QStringLiteral("dsp_asio_setPlayerParameter(1, 0, 0, 0, 0)\n"
                                             "dsp_asio_closePlayer(1, 0)\n"));
  EXPECT_EQ(players[1].trackInfo, QStringLiteral("No song loaded"));
}

// A tag's BPM wins over the deck's earlier value. Without one, an earlier 90 is kept, while 1.5 is
// not accepted and becomes 50; in both cases bpmFromTag stays false.
TEST_F(LoadSongTest, TagBpmAndGenre) {
  struct Case {
    const char* tbpm;
    float previousBpm;
    float bpm;
    bool fromTag;
  };
  int n = 0;
  for (const Case& c : {Case{"128", 90, 128, true}, Case{"", 90, 90, false}, Case{"", 1.5f, 50, false}}) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->setFrame("TBPM", c.tbpm);
    // The reader refers to this pass's tag, so every pass has to install its own before it loads.
    setTagFileReader([&](const QString& path) {
      tag->file = path;
      return tag;
    });
    players[0].bpm = c.previousBpm;
    players[0].fileName = makeFile(QStringLiteral("t%1.mp3").arg(++n));
    scriptTrack(0, 10);
    LoadSong(0, 0, 1);
    EXPECT_EQ(players[0].bpm, c.bpm) << c.tbpm;
    EXPECT_EQ(players[0].bpmFromTag, c.fromTag) << c.tbpm;
  }
  QFile genres(programFolder + "/ID3genre.txt");
  // The genre names are looked up in the program folder, so the table has to be there before the
  // loads below.
  ASSERT_TRUE(QFile::copy(TNV_SOURCE_PATH("/data/ID3genre.txt"), genres.fileName()));
  // A number is replaced by its name with or without brackets and surrounding blanks. 255, 123 and
  // plain text stay as written.
  for (const auto& [tcon, shown] : {std::pair{"(17)", "Rock"}, {"17", "Rock"}, {" (17) ", "Rock"}, {"(255)", "(255)"},
                                    {"123", "123"}, {"Dub", "Dub"}}) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->setFrame("TCON", tcon);
    // Cleared after setFrame, so that a set flag at the end could only come from the load.
    tag->changed = false;
    setTagFileReader([&](const QString& path) {
      tag->file = path;
      return tag;
    });
    players[0].fileName = makeFile(QStringLiteral("g%1.mp3").arg(++n));
    LoadSong(0, 0, 1);
    // The name is written into the tag itself, yet that must not mark the tag as changed.
    EXPECT_EQ(tag->getFrameText("TCON"), shown) << tcon;
    EXPECT_FALSE(tag->changed) << tcon;
  }
}

TEST_F(LoadSongTest, HotCuesAndSelectFirstCue) {
  auto tag = std::make_shared<CID3v2Tag>();
  // The two 224 events are added with the later one first, but the hot cues must come out in time
  // order. The 227 event at the same 2000 ms goes to the beat grid marks instead.
  tag->setFrame("ETCO", etcoAddEvent(etcoAddEvent(etcoAddEvent(std::string(), 224, 5000), 224, 2000), 227, 2000));
  setTagFileReader([&](const QString& path) {
    tag->file = path;
    return tag;
  });
  settings.selectFirstCueOnLoad = true;
  scriptTrack(0, 10);
  players[0].fileName = makeFile("c.mp3");
  LoadSong(0, 0, 1);
  EXPECT_EQ(players[0].hotCues[0], 2000);
  EXPECT_EQ(players[0].hotCues[1], 5000);
  EXPECT_EQ(players[0].beatGridMarks[0], 2000);
  EXPECT_TRUE(players[0].autoCueDone);
  // The jump to the first cue is counted in frames at the file's rate: 2000 ms x 44100 / 1000 =
  // 88200. The comma in the filter keeps out parameters whose numbers merely begin with 1.
  EXPECT_EQ(engine.log.filter("dsp_asio_setPlayerParameter(0, 1,"),
            QStringList{QStringLiteral("dsp_asio_setPlayerParameter(0, 1, 88200, 0, 0)")});
}

// A three-track sheet over a file of its own.
QString writeSheet(const QString& folder) {
  // Four bytes are enough, because the track's length comes from scriptTrack and not from the
  // audio.
  QFile audio(folder + "/mix.wav");
  audio.open(QIODevice::WriteOnly);
  audio.write("RIFF");
  audio.close();
  QFile cue(folder + "/sheet.cue");
  cue.open(QIODevice::WriteOnly);
  // Index times are minutes:seconds:frames, so the tracks start at 0, 200000 and 410000 ms. The
  // sheet names the audio without a folder, and the load has to find it beside the sheet.
  cue.write("PERFORMER \"DJ\"\r\nTITLE \"The Set\"\r\nFILE \"mix.wav\" WAVE\r\n"
            "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    PERFORMER \"A\"\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"B\"\r\n    INDEX 01 03:20:00\r\n"
            "  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    PERFORMER \"C\"\r\n    INDEX 01 06:50:00\r\n");
  cue.close();
  return folder + "/sheet.cue";
}

// A track is addressed as if the sheet were a folder: sheet.cue/3.cue means track 3 and exists
// nowhere on disk.
TEST_F(LoadSongTest, CueSheetTrack) {
  const QString sheet = writeSheet(dir.path());
  scriptTrack(0, 600);
  players[0].fileName = sheet + "/3.cue";
  LoadSong(0, 0, 1);
  const DeckState& d = players[0];
  EXPECT_TRUE(d.isCueTrack);
  // The deck's name becomes the audio file, so the requested track path survives only in the tag's
  // file.
  EXPECT_EQ(d.fileName, dir.path() + "/mix.wav");
  EXPECT_EQ(d.cueTrackIndex, 3);
  EXPECT_DOUBLE_EQ(d.cuePointMs, 410000);
  EXPECT_EQ(d.tag->file, sheet + "/3.cue");
  EXPECT_EQ(d.tag->getFrameText("TIT2"), "Three");
  const std::string etco = d.tag->getFrameText("ETCO");
  // Track starts alternate between two event kinds: tracks 1 and 3 are the odd kind's entries 0
  // and 1, track 2 is the even kind's entry 0.
  EXPECT_EQ(etcoEventTime(etco, kEtcoCueTrackOdd, 0), 0);
  EXPECT_EQ(etcoEventTime(etco, kEtcoCueTrackEven, 0), 200000);
  EXPECT_EQ(etcoEventTime(etco, kEtcoCueTrackOdd, 1), 410000);
  EXPECT_FALSE(d.tag->changed);
  EXPECT_EQ(d.trackInfoArtist, QStringLiteral("C"));

  // An unknown track number still loads the sheet's audio, but from its start and without track
  // events.
  players[1].fileName = sheet + "/7.cue";  // not on the sheet
  scriptTrack(1, 600);
  LoadSong(1, 0, 1);
  EXPECT_EQ(players[1].fileName, dir.path() + "/mix.wav");
  EXPECT_EQ(players[1].cuePointMs, 0);
  EXPECT_TRUE(players[1].tag->getFrameText("ETCO").empty());
}

// The load replaces the deck's file name with mix.wav, so the second, streamed attempt must still
// arrive at track 2 and its start at 200000 ms.
TEST_F(LoadSongTest, CueSheetTrackTooLargeReadsTheSheetAgainAndStreams) {
  const QString sheet = writeSheet(dir.path());
  scriptTrack(0, 600);
  engine.setPlayerResult[0] = settings.asioMaxMemory + 1.0;
  players[0].fileName = sheet + "/2.cue";
  LoadSong(0, 0, 1);
  EXPECT_EQ(players[0].sourceKind, kSourceStreamed);
  EXPECT_EQ(players[0].cueTrackIndex, 2);
  EXPECT_DOUBLE_EQ(players[0].cuePointMs, 200000);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setPlayer2"}).size(), 1);
}

TEST(DeckTitles, FormatTitleFields) {
  CID3v2Tag tag;
  tag.file = "/music/a.mp3";
  // The zeros after BPM set the decimals: none gives 127, one 127.5 and two 127.46.
  tag.setFrame("TBPM", "127.456");
  // Line breaks and doubled blanks each shrink to one blank, and the break at the end vanishes.
  tag.setFrame("COMM", "first line\r\nsecond  line\nthird\r");
  tag.setFrame("TPE1", "Artist");
  tag.setFrame("TKEY", "Am");
  struct Case {
    const char* format;
    const char* expected;
  };
  // Field names are case-sensitive: %[artist] stays as written although the tag has an artist,
  // just like the unknown %[Nothing].
  for (const Case& c : {Case{"%[BPM]|%[BPM0]|%[BPM00]", "127|127.5|127.46"},
                        Case{"%[Comments]", "first line second line third"},
                        Case{"%[FileNameOnly]", "a.mp3"},
                        Case{"%[CamelotKey]", "8A"},
                        Case{"%[kbps]/%[samplerate]", "320/44100"},
                        Case{"%[Nothing] %[artist]", "%[Nothing] %[artist]"}}) {
    EXPECT_EQ(formatTitle(&tag, c.format, 320, 44100), QString::fromUtf8(c.expected)) << c.format;
  }
  // With no key in the tag, the brackets around the field go too and nothing is left.
  CID3v2Tag noKey;
  EXPECT_EQ(formatTitle(&noKey, "[%[CamelotKey]]", 0, 0), QString());
}

// A track with only some tags: an empty field takes its brackets, joining mark, label and
// separator with it, while filled fields and the format's own text stay as written.
TEST(DeckTitles, EmptyFieldsLeaveNoFillerBehind) {
  // Has brackets, a slash, a label and a unit, so each kind of filler can lose its field.
  const char* kDefault = "%[Title] [%[Album]] - %[Genre]/%[Year] - Comments: %[Comments] - %[kbps] kbps";
  struct Case {
    std::vector<std::pair<const char*, const char*>> frames;
    const char* format;
    // 0 counts as an empty field, which takes the "kbps" after it along.
    int kbps;
    const char* expected;
  };
  // With only a title and 320, the album's brackets, the slash and the "Comments:" label all go,
  // leaving "Song - 320 kbps". If just the year is added, the dash before the genre stays and the
  // slash goes: "Song - 1999 - 320 kbps".
  const Case cases[] = {
      {{{"TIT2", "Song"}}, kDefault, 320, "Song - 320 kbps"},
      {{{"TIT2", "Song"}}, kDefault, 0, "Song"},
      {{}, kDefault, 0, ""},
      {{{"TIT2", "Song"}, {"TALB", "LP"}, {"TCON", "House"}, {"TYER", "1999"}, {"COMM", "nice"}},
       kDefault, 320, "Song [LP] - House/1999 - Comments: nice - 320 kbps"},
      {{{"TIT2", "Song"}, {"TYER", "1999"}}, kDefault, 320, "Song - 1999 - 320 kbps"},
      {{{"TIT2", "Song"}, {"TCON", "House"}}, kDefault, 320, "Song - House - 320 kbps"},
      {{{"TIT2", "Song"}, {"COMM", "nice"}}, kDefault, 320, "Song - Comments: nice - 320 kbps"},
      {{{"TIT2", "Song"}}, "%[Artist] - %[Title]", 0, "Song"},
      {{{"TIT2", "Song"}}, "%[Title] (%[Year])", 0, "Song"},
      {{{"TIT2", "Song"}, {"TPE1", "A"}}, "%[Artist], %[Album], %[Title]", 0, "A, Song"},
      {{{"TIT2", "Song"}}, "Now: %[Title] - %[BPM] BPM", 0, "Now: Song"},
      // No empty field: the format's text exactly as written, doubled blanks and all.
      {{{"TIT2", "Song"}, {"TPE1", "A"}}, "%[Title]  [%[Artist]] - ", 0, "Song  [A] - "},
      {{{"TIT2", "Song"}}, "%[Title] [%[Nothing]] - []", 0, "Song [%[Nothing]] - []"},
      // A value is put in as it stands, never read as a field or split at its blanks.
      {{{"TIT2", "50%[Album] - off"}, {"TALB", "LP"}}, "%[Title]", 0, "50%[Album] - off"},
  };
  for (const Case& c : cases) {
    CID3v2Tag tag;
    for (const auto& [id, text] : c.frames) tag.setFrame(id, text);
    EXPECT_EQ(formatTitle(&tag, QString::fromUtf8(c.format), c.kbps, 0), QString::fromUtf8(c.expected))
        << c.format << " with " << c.frames.size() << " frames";
  }
  // A null tag is allowed and gives empty fields.
  EXPECT_EQ(formatTitle(nullptr, QString::fromUtf8(kDefault), 0, 0), QString());
}

TEST_F(LoadSongTest, DeckTitleFormats) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->setFrame("TPE1", "Artist");
  tag->setFrame("TIT2", "Song");
  tag->setFrame("TXXX:Mood", "calm");
  players[0].tag = tag;
  settings.trackInfoArtistFormat = "%[Artist]";
  settings.trackInfoTitleFormat = "%[Title] (%[Mood])";
  // %[Mood] is no built-in field: this table ties the name to the tag's TXXX:Mood frame.
  frmPlaylist::columnTable = {{QStringLiteral("TXXX:Mood"), QStringLiteral("Mood")}};
  setDeckTitle(0, QString());
  EXPECT_EQ(players[0].trackInfo, QStringLiteral("Artist - Song (calm)"));
  EXPECT_EQ(players[0].trackInfoArtist, QStringLiteral("Artist"));
  // Without an artist format the title stands alone, with no joining dash. The deck's text changes
  // only when setDeckTitle runs again.
  settings.trackInfoArtistFormat.clear();
  setDeckTitle(0, QString());
  EXPECT_EQ(players[0].trackInfo, QStringLiteral("Song (calm)"));
  EXPECT_EQ(players[0].trackInfoArtist, QString());
  // The table isn't part of the fixture's deck, so it is emptied here to keep the entry out of
  // later tests.
  frmPlaylist::columnTable.clear();
}

}  // namespace
}  // namespace turnova
