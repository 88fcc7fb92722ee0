#include "sampler/sample_sets.h"

#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "sampler/sampler_test_support.h"
#include "sampler/sampler_window.h"
#include "tags/tag_cache.h"
#include "ordinary_user.h"

namespace turnova {
namespace {

using namespace slot_parameter;
using testing::readAll;
using tnv::platform::PromptAnswer;

// The prompter is handed over by address, so TearDown takes it back before the fixture's member is
// destroyed. The window is unloaded first, while a prompter is still in place for whatever it may
// ask on closing.
class SampleSetTest : public testing::SamplerTest {
 protected:
  void SetUp() override {
    SamplerTest::SetUp();
    tnv::platform::setPrompter(&prompter);
    settings.masterVolume = 1.0;
    // The overwrite test expects this name to be still empty after its refused saves, so it has to
    // start empty.
    settings.sampleSetName.clear();
    // The engine's store writes a small file, as the real one writes the slot's audio.
    sampler.storeToDisk = [](int slot, const QString& path, int) {
      // A path that cannot be opened gives -1, the same result the failed-save test uses for a
      // recorder that cannot start.
      QFile f(path);
      if (!f.open(QIODevice::WriteOnly)) return -1;
      f.write("RIFF" + QByteArray::number(slot));
      return 0;
    };
  }
  void TearDown() override {
    unloadSamplerWindow();
    tnv::platform::setPrompter(nullptr);
    SamplerTest::TearDown();
  }
  // Slot 0 a loaded file, slot 2 a capture from deck 1.
  void fillSlots() {
    // The two equaliser values are chosen for their text form: 1e-6 is written with an exponent
    // (1E-06) and -0.25 without its leading zero (-.25). The deck's file name and loop parameters
    // must be in place before CreateFromLoop, which copies them at that moment and captures only
    // when kLoopOn reads 1.
    frmSampler2& w = samplerWindow();
    CSample& a = sample(0);
    a.LoadSample("/music/one.wav");
    a.setMainVolume(0.75);
    a.setCueVolume(0);
    sampler.eq[{0, 0}] = 1e-6;
    sampler.eq[{0, 2}] = -0.25;
    players[1].fileName = "/music/deck two.mp3";
    engine.parameters[{1, kLoopOn, 0}] = 1;
    engine.parameters[{1, kLoopIn, 0}] = 1000;
    engine.parameters[{1, kLoopOut, 0}] = 89200;
    sample(2).CreateFromLoop(1);
    w.row(2).chkLoopSample->setSelected(true);
  }
  // Sorted by name so that a test can compare with a fixed list; a folder that does not exist
  // gives an empty list.
  QStringList setFiles(const QString& name) const {
    return QDir(sampleSetFolder(name)).entryList(QDir::Files, QDir::Name);
  }

  tnv::platform::ScriptedPrompter prompter;
};

TEST_F(SampleSetTest, SavedSetHoldsTheSlotFilesInTheirFormat) {
  fillSlots();
  prompter.answerInput(true, "live");
  samplerWindow().btnSaveSampleset_Click();
  // File numbers are one above the slot: slot 0 gives 1.ini, slot 2 gives 3.ini and 3.wav. Slot 0
  // has no wav because it plays an ordinary file, not a capture.
  EXPECT_EQ(setFiles("live"), (QStringList{"1.ini", "3.ini", "3.wav"}));
  const QByteArray golden =
      "\"SOURCEFILE\",\"/music/one.wav\"\r\n"
      "\"LOOPSAMPLE\",\"FALSE\"\r\n"
      "\"VOLUME\",.75\r\n"
      "\"VOLUME_CUE\",0\r\n"
      "\"VOLUME_2\",.75\r\n"
      "\"EQ_LOW\",1E-06\r\n"
      "\"EQ_MID\",0\r\n"
      "\"EQ_HIGH\",-.25\r\n"
      "\"OUTPUTCHANNEL\",0\r\n"
      "\"SOURCELOOP_START\",0\r\n"
      "\"SOURCELOOP_END\",0\r\n";
  EXPECT_EQ(readAll(sampleSetFolder("live") + "1.ini"), golden);
  const QByteArray three = readAll(sampleSetFolder("live") + "3.ini");
  EXPECT_TRUE(three.contains("\"SOURCEFILE\",\"/music/deck two.mp3\"\r\n\"LOOPSAMPLE\",\"TRUE\"\r\n")) << three.data();
  EXPECT_TRUE(three.endsWith("\"SOURCELOOP_START\",1000\r\n\"SOURCELOOP_END\",89200\r\n")) << three.data();
  // The whole list is compared, so a store call for slot 0 as well would fail here.
  EXPECT_EQ(sampler.callsTo("sampler_StoreToDisk"),
            QStringList{"sampler_StoreToDisk(2, " + sampleSetFolder("live") + "3.wav, 0)"});
  EXPECT_EQ(settings.sampleSetName, "live");
  EXPECT_EQ(samplerWindow().windowTitle(), "Sampler - live");
  // LoadSample and CreateFromLoop both set this flag; the save has to clear it.
  EXPECT_FALSE(sample(0).changed || sample(2).changed);
}

TEST_F(SampleSetTest, LoadingBringsTheCaptureBackAndLeavesOtherSlotsAlone) {
  fillSlots();
  // saveSampleSet is called directly here, without the name prompt, so the test makes the folder
  // itself.
  QDir().mkpath(sampleSetFolder("live"));
  ASSERT_TRUE(samplerWindow().saveSampleSet("live"));
  // The reader makes a tag for whatever path it is asked for and records that path, so the later
  // check on Tag->file can tell the deck's file from the set's 3.wav.
  setTagFileReader([](const QString& path) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = path;
    tag->setFrame("TPE1", "Artist");
    tag->setFrame("TIT2", "Title");
    return tag;
  });
  for (int i = 0; i < 3; ++i) sample(i).CloseSample();
  // The set has no 2.ini, so slot 1 must keep its file and go on playing through the load.
  sample(1).LoadSample("/music/playing.wav");
  sampler.parameters[{1, kPlayState}] = 1;
  // CloseSample leaves isLoop as it was. Without this line the check after the load would pass
  // even if the load never set it.
  sample(2).isLoop = false;
  // Empties the log of the set-up's own calls; the LoadSample for slot 1 above would otherwise
  // trip the "(1," check, which looks for calls whose first argument is slot 1.
  sampler.takeLog();
  samplerSysMenClick("SAMPLER_LOADSET", "live");
  for (const QString& call : sampler.log) EXPECT_FALSE(call.contains("(1,")) << call.toStdString();
  EXPECT_EQ(sample(1).file, "/music/playing.wav");
  EXPECT_EQ(sampler.parameter(1, kPlayState), 1);
  const CSample& capture = sample(2);
  EXPECT_TRUE(capture.isLoop);
  EXPECT_EQ(capture.file, "/music/deck two.mp3");
  // A restored capture has two paths: file still names the deck's track, while the audio comes
  // from the set's own wav.
  EXPECT_EQ(capture.audioFile, sampleSetFolder("live") + "3.wav");
  EXPECT_EQ(capture.Tag->file, "/music/deck two.mp3");
  EXPECT_EQ(capture.srcLoopEnd, 89200);
  EXPECT_TRUE(sampler.log.contains("sampler_LoadSample(2, " + sampleSetFolder("live") + "3.wav)"));
  EXPECT_EQ(sampler.parameter(2, kRepeat), 1);  // the Loop Sample box's click
  EXPECT_EQ(sample(0).file, "/music/one.wav");
  EXPECT_EQ(sample(0).getMainVolume(), 0.75);
  EXPECT_EQ((sampler.eq[{0, 0}]), 1e-6);
  EXPECT_EQ((sampler.eq[{0, 2}]), -0.25);
  EXPECT_FALSE(capture.changed);
  EXPECT_EQ(settings.sampleSetName, "live");
}

// The queue gives seven prompts: "../x" and its message (0, 1), "a/b" and its message (2, 3),
// "old" and the overwrite question answered No (4, 5), then the name prompt again (6), where the
// empty name ends the asking.
TEST_F(SampleSetTest, SavePromptAsksBeforeOverwritingAndRefusesNamesOutsideTheSets) {
  fillSlots();
  QDir().mkpath(sampleSetFolder("old"));
  // Where "../x" would land if it were joined to the sets folder unchecked.
  const QString outside = QFileInfo(sampleSetsFolder()).path() + "/x";
  prompter.answerInput(true, "../x");
  prompter.answer(PromptAnswer::Ok);
  prompter.answerInput(true, "a/b");
  prompter.answer(PromptAnswer::Ok);
  prompter.answerInput(true, "old");
  prompter.answer(PromptAnswer::No);
  prompter.answerInput(true, "");
  samplerWindow().btnSaveSampleset_Click();
  const auto asked = prompter.asked();
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[5].text, "This sampleset already exists. Are you sure you want to overwrite it?");
  EXPECT_EQ(asked[5].caption, "Sampleset old already exists");
  EXPECT_EQ(asked[6].text, "Enter name for sample set...");
  EXPECT_EQ(prompter.unanswered(), 0);
  EXPECT_FALSE(QFileInfo::exists(outside));
  EXPECT_FALSE(QFileInfo::exists(sampleSetsFolder() + "/a"));
  EXPECT_TRUE(setFiles("old").isEmpty());
  EXPECT_TRUE(settings.sampleSetName.isEmpty());

  // Yes overwrites; a name read from the settings file is checked the same way.
  prompter.answerInput(true, "old");
  prompter.answer(PromptAnswer::Yes);
  samplerWindow().btnSaveSampleset_Click();
  EXPECT_EQ(setFiles("old"), (QStringList{"1.ini", "3.ini", "3.wav"}));
  samplerSysMenClick("SAMPLER_LOADSET", "../old");
  EXPECT_EQ(settings.sampleSetName, "old");
  EXPECT_TRUE(logTexts().last().startsWith("Error: (SAMPLER_LOADSET:../old): ")) << logTexts().last().toStdString();
}

TEST_F(SampleSetTest, SavingOverASetRemovesTheFilesOfSlotsNowEmpty) {
  fillSlots();
  QDir().mkpath(sampleSetFolder("s"));
  ASSERT_TRUE(samplerWindow().saveSampleSet("s"));
  // Slot 2 now has no file, so the second save has to delete both 3.ini and 3.wav left by the
  // first.
  sample(2).CloseSample();
  sample(0).LoadSample("/music/other.wav");
  ASSERT_TRUE(samplerWindow().saveSampleSet("s"));
  EXPECT_EQ(setFiles("s"), QStringList{"1.ini"});
}

TEST_F(SampleSetTest, AFailedSaveIsReportedAndKeepsTheOldFiles) {
  fillSlots();
  QDir().mkpath(sampleSetFolder("s"));
  ASSERT_TRUE(samplerWindow().saveSampleSet("s"));
  const QByteArray oldIni = readAll(sampleSetFolder("s") + "1.ini");
  // Set after the first save, which stored "s" here; a failed save must not put its own name in.
  // The volume change below makes a rewritten 1.ini differ from the old bytes (.5 instead of .75).
  settings.sampleSetName = "before";
  sample(0).setMainVolume(0.5);
  sampler.storeToDisk = [](int, const QString&, int) { return -1; };  // the recorder cannot start
  prompter.answer(PromptAnswer::Ok);
  EXPECT_FALSE(samplerWindow().saveSampleSet("s"));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_TRUE(prompter.asked()[0].text.find("could not be saved") != std::string::npos);
  EXPECT_EQ(readAll(sampleSetFolder("s") + "1.ini"), oldIni);
  EXPECT_EQ(setFiles("s"), (QStringList{"1.ini", "3.ini", "3.wav"}));
  EXPECT_EQ(settings.sampleSetName, "before");
}

TEST_F(SampleSetTest, ReadOnlySetFolderReportsTheFailure) {
  // The superuser is not held back by permission bits, so the save would succeed there and the
  // test would prove nothing.
  TNV_RUN_AS_ORDINARY_USER();
  fillSlots();
  QDir().mkpath(sampleSetFolder("ro"));
  ASSERT_TRUE(samplerWindow().saveSampleSet("ro"));
  const QByteArray oldIni = readAll(sampleSetFolder("ro") + "1.ini");
  sample(0).setMainVolume(0.5);
  QFile::setPermissions(sampleSetFolder("ro"), QFile::ReadOwner | QFile::ExeOwner);
  prompter.answer(PromptAnswer::Ok);
  EXPECT_FALSE(samplerWindow().saveSampleSet("ro"));
  // Write permission is given back so that the folder's files can be removed afterwards.
  QFile::setPermissions(sampleSetFolder("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(readAll(sampleSetFolder("ro") + "1.ini"), oldIni);
}

TEST_F(SampleSetTest, LoadPopupListsTheSetFolders) {
  samplerWindow().btnLoadSampleset_Click();
  auto captions = [] {
    QStringList out;
    for (const PopupMenuItem& item : lastShownPopupMenu().items) out << item.caption + "|" + item.category;
    return out;
  };
  // The text after the bar is the category; the "none yet" entry has an empty one.
  EXPECT_EQ(captions(), (QStringList{"Clear Sampleset|SAMPLER_CLEARSET", "No Sample Sets saved yet|"}));
  QDir().mkpath(sampleSetFolder("b"));
  // A plain file beside the set folders must not appear in the menu.
  QFile(sampleSetsFolder() + "/file.txt").open(QIODevice::WriteOnly);
  samplerWindow().btnLoadSampleset_Click();
  EXPECT_EQ(captions(), (QStringList{"Clear Sampleset|SAMPLER_CLEARSET", "b|SAMPLER_LOADSET"}));
  EXPECT_EQ(lastShownPopupMenu().x, -1);
}

TEST_F(SampleSetTest, SlotFileReaderTakesAnyNumberFormAndSkipsOtherKeys) {
  // Five lines give four entries: "garbage" has no key and value and drops out, while the unknown
  // key OTHER is kept as entry 2, which puts EQ_LOW at index 3. The text also mixes CR LF with a
  // bare LF and has quotes inside a quoted path, which must survive.
  const auto entries = readSampleSlotFileEntries(
      "\"SOURCEFILE\",\"/m/a \"q\".wav\"\r\n\"VOLUME\",.75\n\"OTHER\",3\r\ngarbage\r\n\"EQ_LOW\",-2.5E-1\r\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].second, "/m/a \"q\".wav");
  EXPECT_EQ(sampleSlotNumber(entries[1].second), 0.75);
  EXPECT_EQ(sampleSlotNumber(entries[3].second), -0.25);
  EXPECT_EQ(sampleSlotNumber("abc"), 0);
  // "x..y" would stay inside the sets folder but is refused too, as two dots in a row are barred
  // anywhere in a name.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "x..y"}) EXPECT_FALSE(isValidSampleSetName(bad)) << bad;
  EXPECT_TRUE(isValidSampleSetName("live set 2"));
}

}  // namespace
}  // namespace turnova
