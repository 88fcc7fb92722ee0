// The sampler's buttons, dropped files, the library file actions and the store actions through
// the front end's dispatcher, on a whole application over temporary folders.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "deckcore/timebase.h"
#include "frontend/file_actions_test_support.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

using test::FileActionsFixture;
namespace fs = std::filesystem;

using SamplerActions = FileActionsFixture;
using DroppedFiles = FileActionsFixture;
using FileActions = FileActionsFixture;

// Drives the sampler through the same dispatcher the skin buttons use, then reads the state back
// from the sampler itself. The last argument of press is the slot for "play" and the deck for
// "createfromdeck", whose slot is the digit after the colon.
TEST_F(SamplerActions, TransportCueAndFillingFromADeck) {
  ASSERT_GE(sampler().loadSample(0, tone("slot.wav", 2)), 0);
  // Three presses, not two: the third shows that a slot stopped by the second can be started
  // again.
  for (const double expected : {1.0, 0.0, 1.0}) {
    press(fe::kSampler, "play", 0);
    EXPECT_EQ(sampler().getParameter(0, 0, 0), expected);
  }
  // A cue volume of 0.005 counts as off, so the first press raises it to the remembered level,
  // 0.8; the second press starts from 0.8 and goes to 0.
  deck(0).lastCueLevel = 0.8;
  sampler().setCueVolume(0, 0.005);
  press(fe::kSampler, "volume_cue", 0);
  EXPECT_DOUBLE_EQ(sampler().getCueVolume(0), 0.8);
  press(fe::kSampler, "volume_cue", 0);
  EXPECT_EQ(sampler().getCueVolume(0), 0.0);
  press(fe::kSampler, "loop_sample", 0);
  EXPECT_EQ(sampler().getParameter(0, 8, 0), 1.0);

  // A deck without a track: createfromdeck changes nothing; createfromloop leaves the record.
  press(fe::kSampler, "createfromdeck:3", 1);
  press(fe::kSampler, "createfromloop:3", 1);
  EXPECT_TRUE(sampler().sourceFile(3).empty());
  // With a track: the slot takes it and its tag; a bad slot digit or deck does nothing.
  const std::string song = tone("song.wav", 3);
  deck(1).loadTrack(song, true, false);
  ASSERT_TRUE(deck(1).tag);
  press(fe::kSampler, "createfromdeck:3", 1);
  EXPECT_EQ(sampler().sourceFile(3), song);
  // This compares pointers: the slot must share the deck's tag object, not hold an equal copy.
  EXPECT_EQ(app->samplerTags[3], deck(1).tag);
  // Slots run from 0 to 7 and decks from 0 to 3, so slot 8 and deck 4 are each the first number
  // past the end.
  press(fe::kSampler, "createfromdeck:8", 1);
  press(fe::kSampler, "createfromdeck:4", 4);
  EXPECT_TRUE(sampler().sourceFile(4).empty());
}

// Covers matching from both ends: first the popup that offers the sources, then the speed that a
// chosen source gives the slot. Slot 4 is empty when the list is opened, so the rows are the two
// playing decks and the two filled slots.
TEST_F(SamplerActions, TheMatchListAndMatchingToADeckOrASlot) {
  const std::string song = tone("song.wav", 3);
  for (int d : {0, 2}) {
    deck(d).loadTrack(song, true, false);
    deck(d).bpm = 120 + d;
    deck(d).setEngineParameter(kPlayerPlayState, 1, 0);
  }
  ASSERT_GE(sampler().loadSample(0, tone("a.wav", 1)), 0);
  ASSERT_GE(sampler().loadSample(5, tone("b.wav", 1)), 0);
  popupList();
  press(fe::kSampler, "match", 4);
  const std::vector<std::string> rows = popupTexts();
  ASSERT_EQ(rows.size(), 4u);
  const char* prefixes[] = {"Match to player #1 (", "Match to player #3 (", "Match to sampler slot #1 (",
                            "Match to sampler slot #6 ("};
  // The row texts count from 1 while the code counts from 0: decks 0 and 2 read as #1 and #3,
  // slots 0 and 5 as #1 and #6.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].rfind(prefixes[i], 0), 0u) << rows[i];
    EXPECT_EQ(rows[i].substr(rows[i].size() - 5), " bpm)") << rows[i];
  }
  // Column 2 carries the command a chosen row sends, with the numbers counted from 0 again: a bare
  // number is a deck, an S before it marks a sampler slot.
  EXPECT_EQ(popupList()->items[1]->getText(2), "match:02");
  EXPECT_EQ(popupList()->items[3]->getText(2), "match:S05");

  // A slot whose tempo is not detected (a plain tone) is never matched, whatever the source.
  ASSERT_GE(sampler().loadSample(4, tone("c.wav", 1)), 0);
  // Two sources that exist, then a deck and a slot out of range, then text without a usable
  // number. The speed, parameter 5, has to stay at 1.0 after each.
  for (const std::string spec : {"match:02", "match:S00", "match:07", "match:S09", "match:xx", "match:S"}) {
    press(fe::kSampler, spec, 4);
    EXPECT_EQ(sampler().getParameter(4, 5, 0), 1.0) << spec;
  }

  // Click tracks whose tempo the slots detect as they play (rendered here block by block, the
  // decoding thread analysing what it decoded): slot 4 at 100 bpm matched to deck 2 plays at
  // the deck's tempo over 100; slot 3 at 90 bpm matched to slot 4 takes slot 4's tempo as it
  // plays, over 90.
  ASSERT_GE(sampler().loadSample(4, clickTrack("c100.wav", 100)), 0);
  ASSERT_GE(sampler().loadSample(3, clickTrack("c90.wav", 90)), 0);
  for (int n : {3, 4}) {
    sampler().setParameter(n, 6, 1, 0);  // beat analysis on
    press(fe::kSampler, "play", n);
  }
  std::vector<float> mainL(512), mainR(512), cueL(512), cueR(512);
  // A tempo above 10 bpm is taken as detected; both slots must have one, since the second match
  // divides one by the other.
  auto detected = [&] { return sampler().getBeatParameter(4, 0) > 10 && sampler().getBeatParameter(3, 0) > 10; };
  // At most 44100 * 15 / 512 = 1291 blocks, about 15 seconds of sound at 44100 Hz. The sleep gives
  // the decoding thread time to keep up; if no tempo is found the loop still ends, and the range
  // checks below fail.
  for (int block = 0; block < 44100 * 15 / 512 && !detected(); ++block) {
    sampler().renderBlock(mainL.data(), mainR.data(), cueL.data(), cueR.data(), 512);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Read before either match, so that the expected speeds rest on the tempos the slots had
  // beforehand.
  const double own4 = sampler().getBeatParameter(4, 0), own3 = sampler().getBeatParameter(3, 0);
  ASSERT_NEAR(own4, 100, 1);
  ASSERT_NEAR(own3, 90, 1);
  // The deck's tempo is read back instead of taken as the 122 set above, and must be plausible
  // before it is used in a ratio.
  const double deckTempo = deck(2).getBpm(true);
  ASSERT_GT(deckTempo, 10);
  press(fe::kSampler, "match:02", 4);
  // With a deck at 122 bpm and a slot detected at 100, the speed would be 1.22; the check allows
  // one percent either way.
  const double speed4 = sampler().getParameter(4, 5, 0);
  EXPECT_NEAR(speed4, deckTempo / own4, 0.01 * speed4);
  EXPECT_GT(std::abs(speed4 - 1), 0.1);  // a real change of speed
  press(fe::kSampler, "match:S04", 3);
  // The source counts at the tempo it plays, not its own: with slot 4 at 100 * 1.22 = 122 bpm,
  // slot 3 at 90 would get 122 / 90 = 1.356, not 100 / 90 = 1.111.
  EXPECT_NEAR(sampler().getParameter(3, 5, 0), own4 * speed4 / own3, 1e-6);
}

// Saving takes two steps: the press only opens an input box, and the typed name, put in place of
// %value%, completes the command that saves. Slots 0 to 7 are written as 1.ini to 8.ini, so all
// eight are filled first.
TEST_F(SamplerActions, SavingASetAsksForItsNameAndWritesEverySlot) {
  for (int n = 0; n < 8; ++n) ASSERT_GE(sampler().loadSample(n, tone("s" + std::to_string(n) + ".wav", 1)), 0);
  const std::string sets = a().dataFolder + "/samplesets";
  a().settings.sampleSet = sets + "/party";
  press(fe::kSampler, "savesampleset", 0);
  ASSERT_EQ(surface->inputBoxes.size(), 1u);
  EXPECT_EQ(surface->inputBoxes[0][0], "savesampleset:" + sets + "/%value%");
  EXPECT_EQ(surface->inputBoxes[0][1], "Enter name of the sampleset");
  // The name offered is the last part of the current set's path.
  EXPECT_EQ(surface->inputBoxes[0][2], "party");
  surface->applyInputBoxResult("party");
  for (int n = 1; n <= 8; ++n) EXPECT_TRUE(fs::exists(sets + "/party/" + std::to_string(n) + ".ini")) << n;
  // A typed name stepping out of the sets is refused.
  press(fe::kSampler, "savesampleset", 0);
  // Joined to the sets folder, this name would lead one level up, to "escaped" in the data folder,
  // which is the path checked next.
  surface->applyInputBoxResult("../escaped");
  EXPECT_FALSE(fs::exists(a().dataFolder + "/escaped"));
  // The sets popup marks the current one; choosing loads it.
  popupList();
  press(fe::kSampler, "loadsampleset", 0);
  // A single row also shows that the refused name left no set behind.
  ASSERT_EQ(popupTexts(), std::vector<std::string>{"party"});
  EXPECT_EQ(popupList()->getCurrentIndex(), 0);
  press(fe::kSampler, "loadsamplesetonstartup", 0);
  EXPECT_TRUE(a().settings.loadSampleSetOnStartup);
}

// The two kinds of file take different ways: a mapping is copied only after a question is
// answered, while a recognised code file is installed at once and reported by a message. Both
// names have upper-case extensions, so matching must ignore case.
TEST_F(DroppedFiles, ControllerMappingsAndCodeFilesAreInstalledOnlyAsAsked) {
  const std::string mapping = media + "/MyController.XML";
  std::ofstream(mapping) << "<device><name>x</name></device><descriptor>y</descriptor>";
  SkinObject box;
  box.valueId = fe::kDropbox;
  // The third argument is the player the drop box belongs to, here deck 0.
  surface->filesDropped(&box, {mapping}, 0, 1, 1);
  const std::string destination = a().dataFolder + "/devices/MyController.XML";
  ASSERT_EQ(surface->questions.size(), 1u);
  // The question carries the action to run on Yes and its specifier, a "source||destination" pair
  // that the copy action splits. Sending both through press below plays the part of the user's
  // Yes.
  EXPECT_EQ(std::get<0>(surface->questions[0]), fe::kCopyfile);
  EXPECT_EQ(std::get<2>(surface->questions[0]), "Do you want to install this controller mapping? (MyController.XML)");
  EXPECT_FALSE(fs::exists(destination));
  // Yes runs the copy action.
  press(fe::kCopyfile, std::get<1>(surface->questions[0]));
  EXPECT_EQ(test::readBytes(destination), test::readBytes(mapping));
  // The mapping is now in place, so the same drop has to ask about overwriting instead.
  surface->filesDropped(&box, {mapping}, 0, 1, 1);
  EXPECT_EQ(std::get<2>(surface->questions[1]), "Do you want to overwrite this controller mapping? (MyController.XML)");
  // A mapping already in the data folder is ignored.
  surface->filesDropped(&box, {destination}, 0, 1, 1);
  EXPECT_EQ(surface->questions.size(), 2u);

  const std::string code = media + "/SSL_Binary.DAT", other = media + "/other.dat";
  std::ofstream(code) << "code";
  std::ofstream(other) << "other";
  // The answer is set before the drop, ready for the message that the installation shows.
  prompter.answer(tnv::platform::PromptAnswer::Ok);
  surface->filesDropped(&box, {code, other}, 0, 1, 1);
  // The file arrives under its lower-case name, whatever the case of the dropped one. The other
  // .dat file has a name that is not recognised, so it is neither copied nor reported.
  EXPECT_EQ(test::readBytes(a().vinylControlFolder + "/ssl_binary.dat"), "code");
  EXPECT_FALSE(fs::exists(a().vinylControlFolder + "/other.dat"));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "ssl_binary.dat installed.");
  EXPECT_EQ(prompter.asked()[0].caption, "Installed VC plugin");
}

// A track dragged from one deck to another carries its playing state along, unlike a plain file
// drop. The 20 second song leaves room for a loop from 4 to 6 seconds with the position, 5
// seconds, inside it.
TEST_F(DroppedFiles, ADeckDroppedOnAnotherHandsOverItsLoopPlaceAndSpeedButNotOnItself) {
  const std::string song = tone("song.wav", 20), other = tone("other.wav", 3);
  deck(0).loadTrack(song, true, false);
  deck(1).loadTrack(other, true, false);
  const double rate = 44100;
  // Loop points are in sample frames, 4 * 44100 = 176400 and 6 * 44100 = 264600, whereas the
  // position is in milliseconds.
  deck(0).setEngineParameter(kPlayerLoopIn, 4 * rate, 0);
  deck(0).setEngineParameter(kPlayerLoopOut, 6 * rate, 0);
  deck(0).setEngineParameter(kPlayerLoopOn, 1, 0);
  deck(0).setPositionMs(false, 5000);
  deck(0).setSpeed(1.05, true);
  deck(0).setEngineParameter(kPlayerPlayState, 1, 0);

  SkinObject source, box;
  source.actions[0] = 4;  // dragtrack
  box.valueId = fe::kDropbox;
  // Starting the drag notes deck 0 as the source; without it the drops below would be ordinary
  // files with no state to hand over.
  surface->beginDrag(&source, 0, {song});
  surface->filesDropped(&box, {song}, 0, 1, 1);  // onto itself
  // Had the drop reloaded the track, the deck would have lost its place at 5000 ms.
  EXPECT_NEAR(deck(0).getPositionMs(), 5000, 1);
  surface->filesDropped(&box, {song}, 1, 1, 1);
  ASSERT_TRUE(deck(1).tag);
  EXPECT_EQ(deck(1).tag->path, song);
  for (int id : {kPlayerLoopIn, kPlayerLoopOut, kPlayerLoopOn})
    EXPECT_EQ(deck(1).getEngineParameter(id), deck(0).getEngineParameter(id)) << id;
  // The places may differ by one block of 512 frames, 1000 * 512 / 44100 = 11.6 ms.
  EXPECT_NEAR(deck(1).getPositionMs(), deck(0).getPositionMs(), 1000.0 * 512 / rate);
  EXPECT_DOUBLE_EQ(deck(1).getSpeed(true), 1.05);
  EXPECT_GT(deck(1).getEngineParameter(kPlayerPlayState), 0.5);

  // A karaoke archive (a .cdg and its song) dropped on a deck loads as karaoke.
  const std::string mp3 = media + "/song.mp3", zip = media + "/song.zip", script = root + "/karaoke.py";
  ASSERT_TRUE(test::run("lame --quiet -b 128 '" + other + "' '" + mp3 + "'"));
  // CD+G graphics come as 24-byte packets, 300 a second, so 24 * 300 * 3 bytes are three seconds
  // of empty graphics, as long as the song beside them.
  std::ofstream(script) << "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    z.writestr('song.cdg', bytes(24 * 300 * 3))\n"
                           "    z.write(sys.argv[2], 'song.mp3')\n";
  ASSERT_TRUE(test::run("python3 '" + script + "' '" + zip + "' '" + mp3 + "'"));
  // Ends the drag from deck 0, so that the archive counts as a plain file.
  surface->dragging = false;
  surface->filesDropped(&box, {zip}, 3, 1, 1);
  EXPECT_EQ(deck(3).playerKind, 4);
  EXPECT_TRUE(deck(3).sourceLoaded) << deck(3).loadError;

  // A sampler drop box loads the slot of its player.
  box.valueSpecifier = "Sampler";
  surface->dragging = false;
  // For a sampler box the player number is the slot, so 6 is valid here although there are only
  // four decks.
  surface->filesDropped(&box, {other}, 6, 1, 1);
  EXPECT_EQ(sampler().sourceFile(6), other);
}

// Checks the tasks that reach the queue, not the work they describe. Pressing analyse twice for
// one file must give two tasks, as a repeated request is not dropped.
TEST_F(FileActions, AnalyseAlwaysQueuesAndConvertAndBuyBuildTheirTasks) {
  app->largestOverviewSize = 640;
  press(fe::kAnalyse, "/music/a.mp3");
  press(fe::kAnalyse, "/music/a.mp3");
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[1].kind, kTaskAnalyzeSong);
  EXPECT_EQ(tasks[1].settings, "<nbstripes>640</nbstripes>");
  tasks.clear();

  // One task per source: the folder and the extension come from the destination, the name from the
  // source. So "/out/x.flac" gives one.flac and two.flac, and the "x" is not used.
  press(fe::kConverttrack, "<src>/music/one.mp3</src><src>/music/two.wav</src><dstpath>/out/x.flac</dstpath>");
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].kind, kTaskConvertSong);
  EXPECT_EQ(tasks[0].destination, "/out/one.flac");
  EXPECT_EQ(tasks[1].source, "/music/two.wav");
  EXPECT_EQ(tasks[1].destination, "/out/two.flac");
  // Without a destination nothing is queued; a folder dialog opens, and its result replaces
  // %value% in the same command.
  press(fe::kConverttrack, "<src>/music/one.mp3</src>");
  ASSERT_EQ(surface->fileDialogs.size(), 1u);
  EXPECT_EQ(surface->fileDialogs[0][1], "<src>/music/one.mp3</src><dstpath>%value%</dstpath>");
  EXPECT_EQ(surface->fileDialogs[0][2], "Select destination folder");
  tasks.clear();

  press(fe::kPurchasesongdetails, "outputdir:/music/bought");
  EXPECT_EQ(a().settings.purchaseOutputDir, "/music/bought");
  // A city that holds markup must arrive escaped, or it would close its own element and add a
  // country to the settings.
  a().settings.purchaseCity = "</PURCHASE_CITY><PURCHASE_COUNTRY>XX";
  // The first press names the shop and the song, and "buy" then queues that choice, so these four
  // presses make two tasks.
  press(fe::kDownloadsong, "medianet:77");
  press(fe::kDownloadsong, "buy");
  press(fe::kDownloadsong, "vidnest:12");
  press(fe::kDownloadsong, "buy");
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].kind, kTaskMediaNetDownload);
  EXPECT_EQ(tasks[0].source, "<ID>77</ID>");
  EXPECT_EQ(tasks[0].destination, "/music/bought");
  EXPECT_NE(tasks[0].settings.find("<PURCHASE_CITY>&lt;/PURCHASE_CITY&gt;&lt;PURCHASE_COUNTRY&gt;XX</PURCHASE_CITY>"),
            std::string::npos);
  EXPECT_EQ(tasks[1].kind, kTaskVidNestDownload);
}

// A streaming deck has its file open, so the move unloads it, moves the file and loads it again,
// restoring speed, place and play state. When the move fails the deck must come back on the old
// path.
TEST_F(FileActions, MovingAStreamingDeckReopensItAtItsPlaceAndNeverReplacesATarget) {
  const std::string song = tone("song.wav", 30), moved = media + "/sub/moved.wav";
  fs::create_directories(media + "/sub");
  deck(1).loadTrack(song, true, true);
  ASSERT_EQ(deck(1).playerKind, 2);
  deck(1).setSpeed(1.1, true);
  deck(1).setPositionMs(false, 10000);
  deck(1).setEngineParameter(kPlayerPlayState, 1, 0);
  const double before = timeGetExactTime();
  press(fe::kMovefile, song + "||" + moved);
  const double took = timeGetExactTime() - before;
  ASSERT_TRUE(deck(1).tag);
  EXPECT_EQ(deck(1).tag->path, moved);
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_FALSE(fs::exists(song));
  EXPECT_GE(deck(1).getPositionMs(), 10000 - 50);
  // A playing deck returns where it would have been by now. If the move took 200 ms at speed 1.1,
  // that is up to 10220 ms, plus 50 ms of tolerance.
  EXPECT_LE(deck(1).getPositionMs(), 10000 + took * 1.1 + 50);
  EXPECT_DOUBLE_EQ(deck(1).getSpeed(true), 1.1);
  EXPECT_GT(deck(1).getEngineParameter(kPlayerPlayState), 0.5);

  // Paused: back at its place, paused. An existing target stays; the deck reopens the source.
  deck(1).setEngineParameter(kPlayerPlayState, 0, 0);
  deck(1).setPositionMs(false, 7000);
  const std::string taken = media + "/taken.wav";
  std::ofstream(taken) << "keep";
  press(fe::kMovefile, moved + "||" + taken);
  EXPECT_EQ(test::readBytes(taken), "keep");
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_EQ(deck(1).tag->path, moved);
  // A paused deck gets its noted position back with no elapsed time added.
  EXPECT_NEAR(deck(1).getPositionMs(), 7000, 50);
  EXPECT_LT(deck(1).getEngineParameter(kPlayerPlayState), 0.5);

  // Names holding "||" move; the same path does nothing; a single path asks where to.
  const std::string odd = media + "/a||b.wav", odder = media + "/sub/c||d.wav";
  fs::copy_file(moved, odd);
  // Only a "||" followed by "/" separates the two paths. Those before "b.wav" and "d.wav" do not
  // qualify, which leaves one place to split.
  press(fe::kMovefile, odd + "||" + odder);
  EXPECT_TRUE(fs::exists(odder));
  EXPECT_FALSE(fs::exists(odd));
  press(fe::kMovefile, odder + "||" + odder);
  EXPECT_TRUE(fs::exists(odder));
  // The specifier is itself an existing file, so it is taken whole and not split, and the dialog
  // is asked for a destination.
  press(fe::kMovefile, odder);
  ASSERT_EQ(surface->fileDialogs.size(), 1u);
  EXPECT_EQ(surface->fileDialogs[0][1], odder + "||%value%");
  EXPECT_EQ(surface->fileDialogs[0][2], "Move file...");
  EXPECT_EQ(surface->fileDialogs[0][3], "c||d.wav");
  EXPECT_EQ(surface->fileDialogs[0][4], media + "/sub/");
  EXPECT_EQ(surface->fileDialogs[0][6], "wav files|*.wav");
}

// Follows one move through everything that refers to the file: a deck holding it in memory, two
// decks streaming it, the wait list and the tag cache.
TEST_F(FileActions, AMoveFromATmpfsCopiesLeavesAMemoryDeckPlayingAndTheWaitListAndCacheFollow) {
  // The source on a tmpfs (/dev/shm), the target on the test's own file system.
  char shm[] = "/dev/shm/tnv-move-XXXXXX";
  struct stat shmStat {}, diskStat {};
  if (!::mkdtemp(shm)) GTEST_SKIP() << "no /dev/shm to move from";
  // The deleter removes the temporary folder on every way out, including a failed assertion or the
  // skip below. The pointer refers to the local array, so nothing is freed.
  const std::unique_ptr<char, void (*)(char*)> cleanUp(shm, [](char* p) { fs::remove_all(p); });
  ASSERT_EQ(::stat(shm, &shmStat), 0);
  ASSERT_EQ(::stat(media.c_str(), &diskStat), 0);
  // On a single file system a rename would be enough, and the copy between two systems would not
  // be exercised.
  if (shmStat.st_dev == diskStat.st_dev) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  const std::string source = std::string(shm) + "/held.wav", moved = media + "/sub/held.wav";
  fs::copy_file(tone("to-hold.wav", 20), source);
  fs::create_directories(media + "/sub");
  const std::string bytes = test::readBytes(source);

  // The wait list holds the track between two others, with a singer.
  const std::string first = tone("first.wav", 1), last = tone("last.wav", 1);
  const std::string waitlist = a().playlistsFolder + "/waitlist.m3u";
  fs::create_directories(a().playlistsFolder);
  std::ofstream(waitlist) << first << "\n#EXTTNV: <singer>Ann</singer>\n" << source << "\n" << last << "\n";

  // Deck 0 holds the whole track in memory and plays; decks 1 and 3 stream it.
  deck(0).loadTrack(source, true, false);
  ASSERT_EQ(deck(0).playerKind, 1);
  Player* held = deck(0).currentPlayer.load();
  ASSERT_TRUE(held);
  // The move lets a memory deck play on only if its last stripe is done; otherwise it is unloaded
  // like a streaming one. The count must be above 0, because with no stripes yet even a last
  // stripe of -1 would satisfy the comparison.
  ASSERT_TRUE(test::waitFor([&] {
    const WaveformStore& store = held->waveformStore();
    return store.getStripeCount() > 0 && store.getLastStripe() >= store.getStripeCount() - 1;
  }));
  deck(0).setEngineParameter(kPlayerPlayState, 1, 0);
  for (int d : {1, 3}) {
    deck(d).loadTrack(source, true, true);
    ASSERT_EQ(deck(d).playerKind, 2);
    // Deck 1 stands at 5000 ms and deck 3 at 7000, so places swapped between them would show.
    deck(d).setPositionMs(false, 4000 + 1000 * d);
  }
  // The cache must know the file beforehand, or the check on its row at the end would not show a
  // rename.
  ASSERT_EQ(sql(a().dataFolder + "/tagcache.db", "SELECT COUNT(*) FROM files WHERE name='" + source + "'"), "1\n");

  press(fe::kMovefile, source + "||" + moved);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(test::readBytes(moved), bytes);
  // The memory deck kept its player and plays on, naming the new path.
  EXPECT_EQ(deck(0).currentPlayer.load(), held);
  EXPECT_GT(deck(0).getEngineParameter(kPlayerPlayState), 0.5);
  ASSERT_TRUE(deck(0).tag);
  EXPECT_EQ(deck(0).tag->path, moved);
  // Both streaming decks reopened from the new path at their places.
  for (int d : {1, 3}) {
    ASSERT_TRUE(deck(d).tag) << d;
    EXPECT_EQ(deck(d).tag->path, moved) << d;
    EXPECT_NEAR(deck(d).getPositionMs(), 4000 + 1000 * d, 50) << d;
  }
  // The wait list names the new path in the same place with its singer; the cache's row moved.
  EXPECT_EQ(test::readBytes(waitlist), first + "\n#EXTTNV: <singer>Ann</singer>\n" + moved + "\n" + last + "\n");
  // The pattern fits the old path as well as the new one, so a single line of output proves the
  // row was renamed, not added beside the old.
  EXPECT_EQ(sql(a().dataFolder + "/tagcache.db", "SELECT name FROM files WHERE name LIKE '%/held.wav'"), moved + "\n");
}

// Deleting stops the deck first, then puts the file in the trash folder with its info record, from
// where it can be restored.
TEST_F(FileActions, DeletingTrashesTheFileUnloadsItsDeckAndMovesATabToItsFolder) {
  const std::string song = tone("gone.wav", 2);
  deck(2).loadTrack(song, true, false);
  deck(2).setEngineParameter(kPlayerPlayState, 1, 0);
  ASSERT_GT(deck(2).getEngineParameter(kPlayerPlayState), 0.5);
  // Only the path is compared, so a sound file can serve as the tab's playlist here.
  a().settings.tabs[1].currentPlaylist = song;
  press(fe::kDeletefile, song);
  EXPECT_FALSE(fs::exists(song));
  const std::string trash = root + "/home/data/Trash";
  EXPECT_TRUE(fs::exists(trash + "/files/gone.wav"));
  EXPECT_NE(test::readBytes(trash + "/info/gone.wav.trashinfo").find("[Trash Info]"), std::string::npos);
  EXPECT_LT(deck(2).getEngineParameter(kPlayerPlayState), 0.5);  // stopped and closed
  EXPECT_EQ(a().settings.tabs[1].currentPlaylist, media + "/");

  // Copying replaces the target once the copy is whole.
  const std::string from = tone("from.wav", 1), to = media + "/to.wav";
  std::ofstream(to) << "old";
  // Unlike a move, which leaves an existing target alone, a copy replaces it.
  press(fe::kCopyfile, from + "||" + to);
  EXPECT_EQ(test::readBytes(to), test::readBytes(from));
}

}  // namespace
}  // namespace deckcore
