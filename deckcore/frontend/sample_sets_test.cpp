// Sample sets, finished tasks, the purchases database, the track preview on slot 7 and the
// history archive, on a whole application over temporary folders.
#include <ctime>
#include <thread>

#include "frontend/file_actions_test_support.h"

namespace deckcore {
namespace {

using test::FileActionsFixture;
namespace fs = std::filesystem;

using SampleSets = FileActionsFixture;

// Saving handles all eight slots in one pass: a filled slot writes its file and an empty one
// deletes its own two. One folder mixing both kinds therefore covers both branches.
TEST_F(SampleSets, SavingWritesTheLoadedSlotsAndDeletesOnlyTheEmptySlotsFiles) {
  // The sampler counts slots from 0 and the files count from 1, so slots 0 and 2 must come out as
  // 1.ini and 3.ini.
  ASSERT_GE(sampler().loadSample(0, tone("first.wav", 1)), 0);
  ASSERT_GE(sampler().loadSample(2, tone("second.wav", 1)), 0);
  const std::string set = a().dataFolder + "/samplesets/party";
  fs::create_directories(set);
  // The numbered leftovers belong to slots that are empty here, some as .ini and some as .wav.
  // notes.txt belongs to no slot, so its survival shows that files are deleted by name and the
  // folder is not cleared.
  for (const char* stale : {"2.ini", "2.wav", "4.ini", "5.ini", "6.wav", "7.ini", "8.wav", "notes.txt"})
    std::ofstream(set + "/" + stale) << "old";
  ASSERT_TRUE(app->saveSampleSet(set));
  for (const char* kept : {"1.ini", "3.ini", "notes.txt"}) EXPECT_TRUE(fs::exists(set + "/" + std::string(kept))) << kept;
  for (const char* gone : {"2.ini", "2.wav", "4.ini", "5.ini", "6.wav", "7.ini", "8.wav"})
    EXPECT_FALSE(fs::exists(set + "/" + std::string(gone))) << gone;
  EXPECT_EQ(a().settings.sampleSet, set);
  // A folder stepping up is refused before anything is written or deleted.
  fs::create_directories(a().dataFolder + "/x");
  // Slot 1 is empty and slot 0 is filled, so following the path would delete this 2.ini and write
  // a 1.ini beside it. The two checks after the call look for just those effects.
  std::ofstream(a().dataFolder + "/x/2.ini") << "mine";
  // The path names a folder that exists, so the refusal can only come from its ".." part.
  EXPECT_FALSE(app->saveSampleSet(a().dataFolder + "/samplesets/../x"));
  EXPECT_TRUE(fs::exists(a().dataFolder + "/x/2.ini"));
  EXPECT_FALSE(fs::exists(a().dataFolder + "/x/1.ini"));
}

TEST_F(SampleSets, LoadingASetEmptiesTheSlotsWithoutFilesAndRefusesUnknownAndSteppingNames) {
  // A set holding only 2.ini.
  fs::create_directories(a().dataFolder + "/samplesets");
  const std::string only = a().dataFolder + "/samplesets/only2";
  ASSERT_GE(sampler().loadSample(1, tone("two.wav", 1)), 0);
  // The folder does not exist yet, so this also covers the save making it.
  ASSERT_TRUE(app->saveSampleSet(only));
  ASSERT_TRUE(fs::exists(only + "/2.ini"));
  ASSERT_FALSE(fs::exists(only + "/1.ini"));
  // Emptied again so that slot 1 can only be filled later by reading 2.ini.
  sampler().unloadSample(1);
  // These slots are filled so that finding them empty later proves that loading the set unloaded
  // them.
  for (int n : {0, 2, 5, 7}) ASSERT_GE(sampler().loadSample(n, tone("s" + std::to_string(n) + ".wav", 1)), 0);

  a().settings.sampleSet = "/before";
  // "nosuch" is a valid name without a folder, while the other three fail as names, for a
  // separator or for being "..".
  for (const std::string bad : {"nosuch", "../x", "a/b", ".."}) {
    // With this folder in place "../x" would lead somewhere real, so it is refused for its form
    // and not for a missing target.
    fs::create_directories(a().dataFolder + "/x");
    EXPECT_FALSE(app->loadSampleSet(bad)) << bad;
    // The setting and the slots change only after the folder was found, so a refused name leaves
    // both as they were.
    EXPECT_EQ(a().settings.sampleSet, "/before") << bad;
    EXPECT_FALSE(sampler().sourceFile(0).empty()) << bad;
  }
  // A bare name is not an absolute path, so it is looked up below "samplesets"; the setting then
  // holds the full path and not the name.
  ASSERT_TRUE(app->loadSampleSet("only2"));
  EXPECT_EQ(a().settings.sampleSet, only);
  EXPECT_FALSE(sampler().sourceFile(1).empty());
  for (int n : {0, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(sampler().sourceFile(n).empty()) << n;
}

TEST_F(SampleSets, PurchasesBindKeysAndNamesAndUpdateTheirRow) {
  const std::string db = a().dataFolder + "/vidnest.db";
  // The quotes, semicolon and SQL words would change a statement built by joining strings. They
  // come back unchanged only if keys and paths are passed as bound values.
  const struct {
    std::string key, path;
  } rows[] = {{"vidnest:1", "/music/O'Brien.mp4"}, {"vidnest:2' OR '1'='1", "/music/plain.mp4"},
              {"vidnest:3", "/music/a \"b\" ; DROP TABLE purchases.mp4"}};
  for (const auto& r : rows) app->addPurchase(r.path, r.key);
  for (const auto& r : rows) EXPECT_EQ(app->getPurchasedFile(r.key), r.path) << r.key;
  EXPECT_EQ(app->getPurchasedFile("vidnest:9"), "");
  // A key that is already stored gets its file name replaced, so the count below stays at 3 after
  // four calls.
  app->addPurchase("/music/new.mp4", "vidnest:1");
  EXPECT_EQ(app->getPurchasedFile("vidnest:1"), "/music/new.mp4");
  EXPECT_EQ(sql(db, "SELECT COUNT(*) FROM purchases"), "3\n");
  // Within an SQL literal a quote is written twice, so this asks for the second row's key exactly
  // as it was given.
  EXPECT_EQ(sql(db, "SELECT filename FROM purchases WHERE key='vidnest:2'' OR ''1''=''1'"), "/music/plain.mp4\n");
}

TEST_F(SampleSets, AFinishedDownloadIsHandledOnTheWindowThreadAndStoresEachId) {
  const std::string db = a().dataFolder + "/vidnest.db";
  BackgroundTask task;
  task.kind = kTaskVidNestDownload;
  // Two ids, with the tag in both letter cases. The first has a suffix after a colon, which is not
  // part of the key: "12:abc" is stored as vidnest:12.
  task.source = "<id>12:abc</id><ID>34</ID>";
  task.destination = media + "/video.mp4";
  task.done = true;
  // The callback runs on another thread, as a real worker's would, and the join makes sure it has
  // returned before the database is looked at.
  std::thread worker([&] { Turnova::taskFinishedCallback(task, app.get()); });
  worker.join();
  EXPECT_EQ(app->getPurchasedFile("vidnest:12"), "");  // not before the window thread's tick
  app->tick();
  EXPECT_EQ(sql(db, "SELECT key, filename FROM purchases ORDER BY key"),
            "vidnest:12|" + task.destination + "\nvidnest:34|" + task.destination + "\n");

  // A failed one is logged, a converted song queues its analysis at the overview's size.
  task.failed = true;
  // The message below repeats the number with the same blank and dash, so the log must mask the
  // text as the setting holds it.
  a().settings.purchaseCreditCardNumber = "4111 1111-1111 1111";
  app->purchaseSecurityCode = "737";
  task.message = "The purchase failed: card 4111 1111-1111 1111 code 737 refused";
  app->onTaskFinished(task);
  const std::string log = test::readBytes(a().dataFolder + "/log_dx.txt");
  EXPECT_NE(log.find("The purchase failed: card **** code **** refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("4111"), std::string::npos);
  const std::string converted = tone("converted.wav", 1);
  // The fraction is dropped and not rounded: 321.7 gives 321 stripes in the queued analysis.
  app->largestOverviewSize = 321.7f;
  BackgroundTask conversion;
  conversion.kind = kTaskConvertSong;
  conversion.destination = converted;
  conversion.done = true;
  app->onTaskFinished(conversion);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].kind, kTaskAnalyzeSong);
  EXPECT_EQ(tasks[0].source, converted);
  EXPECT_EQ(tasks[0].settings, "<nbstripes>321</nbstripes>");
}

TEST_F(SampleSets, ADownloadedTimecodeArchiveExtractsNothingOutsideTheVinylControlFolder) {
  const std::string folder = a().vinylControlFolder;
  fs::create_directories(folder);
  const std::string zip = folder + "/codes.zip";
  const std::string script = root + "/zip.py";
  // The script writes four members: one stepping up, one with an absolute path, one symbolic link
  // (the Unix mode sits in the upper 16 bits of external_attr) and one plain file. Only the last
  // may be unpacked.
  std::ofstream(script) << R"PY(
import sys, zipfile, stat
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('../evil.txt', 'up')
    z.writestr('/tmp/w97b-abs-evil.txt', 'absolute')
    link = zipfile.ZipInfo('link.dat')
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(link, '/etc/passwd')
    z.writestr('good.dat', 'code')
)PY";
  ASSERT_TRUE(test::run("python3 '" + script + "' '" + zip + "'"));
  BackgroundTask task;
  task.kind = kTaskGenericDownload;
  task.destination = zip;
  task.done = true;
  app->onTaskFinished(task);
  // Refused members do not stop the rest: the plain one comes last and is still written.
  EXPECT_EQ(test::readBytes(folder + "/good.dat"), "code");
  EXPECT_FALSE(fs::exists(a().dataFolder + "/evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/w97b-abs-evil.txt"));
  EXPECT_FALSE(fs::is_symlink(folder + "/link.dat"));
  // The archive is deleted after unpacking even though some of its members were refused.
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_NE(test::readBytes(a().dataFolder + "/log_dx.txt").find("codes.zip: some members were refused"),
            std::string::npos);
  // An archive outside the vinylcontrol folder is left alone.
  const std::string other = media + "/other.zip";
  ASSERT_TRUE(test::run("python3 '" + script + "' '" + other + "'"));
  // Only the destination differs from the first run, so the folder alone decides whether an
  // archive is unpacked.
  task.destination = other;
  app->onTaskFinished(task);
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(fs::exists(media + "/good.dat"));
}

TEST_F(SampleSets, ThePreviewPlaysOnSlotSevenInTheHeadphonesOrOnTheFirstIdleDeck) {
  const std::string song = tone("preview.wav", 5);
  app->previewTrack(song);
  // Parameter 0 acts as a playing flag, read as on above 0.5 and off below it.
  EXPECT_GT(sampler().getParameter(7, 0, 0), 0.5);
  // Without the external mixer the preview is heard in the headphones only: main volume 0, cue
  // volume 1.
  EXPECT_EQ(sampler().getVolume(7), 0.0);
  EXPECT_EQ(sampler().getCueVolume(7), 1.0);
  app->previewTrack(song);  // the same file again stops it
  EXPECT_LT(sampler().getParameter(7, 0, 0), 0.5);

  // +10 s near the end of a 5 s sample goes back to the start.
  const double length = sampler().getParameter(7, 2, 0);
  // Positions count sample frames, 44100 to the second, so this is a tenth of a second before the
  // end and a jump of 10 s passes it.
  sampler().setParameter(7, 1, length - 4410, 0);
  app->skipPreview(10);
  EXPECT_EQ(sampler().getParameter(7, 1, 0), 0.0);
  // From 1 s a skip of 2 s lands on 3 s, inside the 5 s sample, so the position is 3 * 44100 =
  // 132300 within one frame.
  sampler().setParameter(7, 1, 44100, 0);
  app->skipPreview(2);
  EXPECT_NEAR(sampler().getParameter(7, 1, 0), 3 * 44100, 1);

  // With the external mixer: the first configured idle deck from 3 down; none, silent.
  app->useExternalMixer = true;
  // A first output channel of -1 marks a deck as not configured; all are cleared so that only the
  // two set next can be picked.
  for (DeckSettings& routing : app->audioRouting) routing.outputChannels[0] = -1;
  app->audioRouting[2].outputChannels[0] = 4;
  app->audioRouting[1].outputChannels[0] = 2;
  app->previewTrack(song);
  EXPECT_EQ(sampler().getOutputChannel(7), 2);
  // On a mixer channel the levels are the reverse of the headphone case: full volume and no cue.
  EXPECT_EQ(sampler().getVolume(7), 1.0);
  EXPECT_EQ(sampler().getCueVolume(7), 0.0);
  // Stopped first, because asking for the song that is already playing would only stop it.
  app->stopPreview();
  for (DeckSettings& routing : app->audioRouting) routing.outputChannels[0] = -1;
  app->previewTrack(song);
  EXPECT_EQ(sampler().getVolume(7), 0.0);
  EXPECT_EQ(sampler().getCueVolume(7), 0.0);
}

TEST_F(SampleSets, HistoryListsOlderThanFortyFiveDaysMoveIntoTheirYearAndMonth) {
  const std::string logs = a().historyFolder;
  const int64_t now = 1710000000;
  // The lambda needs no capture, since a constant integer with a constant initializer can be read
  // inside it directly.
  app->archiveClock = [] { return now; };
  char recent[16];
  const std::time_t twentyDaysAgo = static_cast<std::time_t>(now - 20 * 86400);
  // The name is built from the fixed clock, 20 days back and so within the 45 days. Its 12
  // characters and the final NUL fit the 16 bytes.
  std::strftime(recent, sizeof recent, "%y-%m-%d.m3u", std::localtime(&twentyDaysAgo));
  // One list is far too old, one is recent, and one has a name that is no date and must stay
  // whatever its digits.
  for (const auto& name : {std::string("10-01-05.m3u"), std::string(recent), std::string("notes-10.m3u")})
    std::ofstream(logs + "/" + name) << "#EXTM3U\n";
  app->archiveHistory();
  EXPECT_TRUE(fs::exists(logs + "/2010/01/10-01-05.m3u"));
  EXPECT_FALSE(fs::exists(logs + "/10-01-05.m3u"));
  EXPECT_TRUE(fs::exists(logs + "/" + recent));
  EXPECT_TRUE(fs::exists(logs + "/notes-10.m3u"));
}

}  // namespace
}  // namespace deckcore
