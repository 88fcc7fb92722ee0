// The tag-cache exports: a host that loads libdeckcore.so by its path and browses a folder,
// and tags read and written through the exports.
#include "deckcore/tag_cache.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "audio/loading/track_loading.h"
#include "audio/loading/waveform_store.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "deckcore/deck.h"
#include "deckcore/strings.h"
#include "library/cache/library_test_support.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using test::runCommand;
using test::waitFor;
using test::writeTaggedMp3;

// The lookup puts " T " before each name and a newline after it, so tcf_getTag is not satisfied by
// tcf_getTagOrder, nor tct_getFrame by tct_getFrameTXXX.
const char* const kExportNames[] = {
    "tc_init",          "tc_setOptions",   "tc_destroy",       "tc_buildTagCache",       "tc_getFolder",
    "tc_getTag",        "tc_getWaveForm",  "tc_setWaveForm",   "tc_getNbFoldersInQueue", "tcf_getNbTags",
    "tcf_getTag",       "tcf_getNbFolders", "tcf_getFolder",   "tcf_getNbFiles",         "tcf_getFile",
    "tcf_getTagOrder",  "tcf_getProgress", "tct_getFileName",  "tct_getFrame",           "tct_setFrame",
    "tct_getFrameTXXX", "tct_getDaysSinceCreation", "tct_getFileSize", "tct_ensureComplete", "tct_writeTag"};

// Linux keeps one directory under /proc/self/task for each live thread, so the count includes the
// calling thread.
int threadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Turns each byte into one UTF-16 unit, which is right for ASCII only; a multi-byte UTF-8
// character would fall apart into several units.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Engine-held text as the main program reads it: through getVBStringFromTString.
template <class Get>
std::string textOf(Get get, decltype(&getVBStringFromTString) toWide) {
  // Starts at -1 so that a getter which never writes the length can be told from one that reports
  // 0.
  int32_t length = -1;
  const char* handle = get(&length);
  // A null handle must come with length 0 and reads as "". A null handle with another length, or a
  // real handle with length 0, comes back as "<bad>" and fails the comparison.
  if (handle == nullptr || length == 0) return length == 0 && handle == nullptr ? "" : "<bad>";
  std::u16string buffer(static_cast<size_t>(length), u'\0');
  // The buffer starts with one unit per byte, which is enough because UTF-8 never takes fewer
  // bytes than UTF-16 takes units; the returned count then cuts it to the text.
  buffer.resize(static_cast<size_t>(toWide(handle, length, buffer.data(), length, 0)));
  return std::string(buffer.begin(), buffer.end());
}

TEST(TagCacheExports, HostLoadsTheLibraryAndBrowsesAFolder) {
  test::ScratchDir dir;
  const std::string music = dir / "music/";
  std::filesystem::create_directories(music + "Live");
  for (const char* title : {"Alpha", "Beta", "Gamma"}) writeTaggedMp3(music + title + ".mp3", {{"TIT2", title}});
  std::set<std::string> reference;
  // A second, independent tag reader supplies the expected titles, so a mistake shared by the
  // engine and the test helpers would still show. The output ends in a newline, and the empty
  // piece this can leave is skipped below.
  for (const auto& line : split(test::python("import mutagen, glob, sys\n"
                                             "for f in glob.glob(sys.argv[1] + '*.mp3'):\n"
                                             "    print(mutagen.File(f)['TIT2'].text[0])",
                                             "'" + music + "'"),
                                "\n")) {
    if (!line.empty()) reference.insert(line);
  }
  // Stops here if the Python script printed nothing or too little; the later comparison of titles
  // would have no sound reference.
  ASSERT_EQ(reference.size(), 3u);

  const std::string library = std::string(TNV_BIN_DIR) + "/libdeckcore.so";
  const std::string symbols = runCommand("nm -D --defined-only '" + library + "'");
  for (const char* name : kExportNames) EXPECT_NE(symbols.find(std::string(" T ") + name + "\n"), std::string::npos) << name;

  // Taken before the library is loaded, so threads started by loading it or by tc_init count
  // against the check at the end.
  const int threadsBefore = threadCount();
  // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not in
  // a later call. RTLD_LOCAL keeps its symbols out of the global scope.
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
// The local pointer shadows the function of the same name that is linked into the test, so the
// calls below go into the loaded library and its own state. Its type comes from the header's
// declaration.
#define TNV_BIND(name) auto name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name))
  TNV_BIND(tc_init);
  TNV_BIND(tc_setOptions);
  TNV_BIND(tc_destroy);
  TNV_BIND(tc_getFolder);
  TNV_BIND(tcf_getProgress);
  TNV_BIND(tcf_getNbTags);
  TNV_BIND(tcf_getTag);
  TNV_BIND(tcf_getNbFolders);
  TNV_BIND(tcf_getFolder);
  TNV_BIND(tct_getFrame);
  TNV_BIND(getVBStringFromTString);
#undef TNV_BIND
  testing::internal::CaptureStdout();
  const std::u16string db = wide(dir / "tagcache2.db"), genres = wide(std::string(TNV_BIN_DIR) + "/ID3genre.txt");
  // The database path goes in with its length, the genre path with -1, where the closing null is
  // the one mark of its end.
  EXPECT_EQ(tc_init(db.c_str(), static_cast<int32_t>(db.size()), genres.c_str(), -1), 1);
  EXPECT_NE(tc_setOptions(0, 0), nullptr);
  const std::u16string path = wide(music);
  void* folder = tc_getFolder(path.c_str(), static_cast<int32_t>(path.size()), -1, 0, 0);
  ASSERT_NE(folder, nullptr);
  // The tags are counted and read only once progress has reached 1, because the listing may still
  // be growing before that.
  ASSERT_TRUE(waitFor([&] { return tcf_getProgress(folder) >= 1; }));
  std::set<std::string> titles;
  for (int i = 0; i < tcf_getNbTags(folder); ++i) {
    void* tag = tcf_getTag(folder, i);
    // The handle comes from the loaded library, so it is decoded by that library's
    // getVBStringFromTString, the local pointer bound above.
    titles.insert(textOf([&](int32_t* n) { return tct_getFrame(tag, "TIT2", n); }, getVBStringFromTString));
    int32_t length = -1;
    // A frame the file does not have gives null and also sets the length to 0; the -1 shows that
    // it was really written.
    EXPECT_EQ(tct_getFrame(tag, "TXYZ", &length), nullptr);
    EXPECT_EQ(length, 0);
  }
  EXPECT_EQ(titles, reference);
  ASSERT_EQ(tcf_getNbFolders(folder), 1);
  int32_t length = 0;
  const char* live = tcf_getFolder(folder, 0, &length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(textOf([&](int32_t* n) { return tcf_getFolder(folder, 0, n); }, getVBStringFromTString), "Live");
  (void)live;
  // Comes before dlclose, since a thread still running would lose its code when the library is
  // unmapped. The threads are counted right after it without waiting, so they must have ended by
  // the time it returns.
  tc_destroy();
  testing::internal::GetCapturedStdout();
#ifdef TNV_SANITIZED
  // The race detector starts a background thread of its own once the program has threads.
  EXPECT_LE(threadCount(), threadsBefore + 1);
#else
  EXPECT_EQ(threadCount(), threadsBefore);
#endif
  dlclose(lib);
}

// Runs each test on the exports linked into the test program, with a fresh engine and a database
// in its own scratch folder. The tests cast tag handles to CID3v2Tag to reach what the exports do
// not offer.
class TagsThroughExports : public testing::Test {
 protected:
  void SetUp() override {
    // Capturing starts before tc_init so that what the engine prints while starting is held back
    // too.
    testing::internal::CaptureStdout();
    music = dir / "music/";
    std::filesystem::create_directory(music);
    const std::u16string db = wide(dir / "tagcache2.db");
    ASSERT_EQ(tc_init(db.c_str(), -1, nullptr, 0), 1);
  }
  void TearDown() override {
    // The engine stops before the capture ends, so its last output is caught as well. googletest
    // calls TearDown even after a failed assertion in SetUp, which keeps the capture paired.
    tc_destroy();
    const std::string printed = testing::internal::GetCapturedStdout();
    // What the engine printed is shown only for a failed test.
    if (HasFailure()) std::fputs(printed.c_str(), stdout);
  }
  void* tag(const std::string& path) {
    const std::u16string p = wide(path);
    return tc_getTag(p.c_str(), static_cast<int32_t>(p.size()));
  }
  // Builds the text from the reported length and not from a closing null. A missing frame reads as
  // "", so tests that care about null call tct_getFrame directly.
  static std::string frame(void* t, const char* id) {
    int32_t length = 0;
    const char* text = tct_getFrame(t, id, &length);
    return text != nullptr ? std::string(text, static_cast<size_t>(length)) : "";
  }

  test::ScratchDir dir;
  std::string music;
};

TEST_F(TagsThroughExports, FramesAreSetWrittenAndRemoved) {
  const std::string song = music + "song.mp3", other = music + "other.mp3";
  writeTaggedMp3(song, {{"TIT2", "Old"}, {"TPE1", "Someone"}});
  writeTaggedMp3(other, {{"TIT2", "Other"}});
  void* t = tag(song);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(frame(t, "TIT2"), "Old");
  // The accented letter is one unit in UTF-16 but two bytes in UTF-8, so the search in the mid3v2
  // output below also checks the conversion.
  const std::u16string title = u"Nouvelle \u00e9t\u00e9";
  EXPECT_EQ(tct_setFrame(t, "TIT2", title.c_str(), -1), 1);
  tct_writeTag(t);
  EXPECT_NE(runCommand("mid3v2 -l '" + song + "'").find("TIT2=Nouvelle \u00e9t\u00e9"), std::string::npos);
  // An empty text removes the frame: the getter returns null at once, and after the write the file
  // no longer holds TPE1. The null length pointer on the next line shows that a caller may leave
  // the length out.
  tct_setFrame(t, "TPE1", u"", 0);
  EXPECT_EQ(tct_getFrame(t, "TPE1", nullptr), nullptr);
  tct_writeTag(t);
  EXPECT_EQ(runCommand("mid3v2 -l '" + song + "'").find("TPE1="), std::string::npos);

  // An unchanged tag leaves its file alone.
  test::setModifiedTime(other, 1600000000);
  void* unchanged = tag(other);
  tct_writeTag(unchanged);
  EXPECT_EQ(getFileModifiedTime(other), 1600000000);
  // The handle stays the same tag.
  EXPECT_EQ(tag(song), t);
  int32_t length = 0;
  // This string is built without the length, so the name must be null-terminated as well as
  // counted.
  EXPECT_EQ(std::string(tct_getFileName(t, &length)), song);
  EXPECT_EQ(length, static_cast<int32_t>(song.size()));
}

TEST_F(TagsThroughExports, UserTextsShareOneBuffer) {
  const std::string song = music + "song.mp3";
  writeTaggedMp3(song, {{"TIT2", "x"}});
  void* t = tag(song);
  // The void pointer handed out by tc_getTag is the CID3v2Tag itself, which lets the test set user
  // texts.
  auto* model = static_cast<CID3v2Tag*>(t);
  model->setUserText("MOOD", "calm");
  model->setUserText("KEY", "8A");
  model->setUserText("EMPTY", "");
  int32_t first = 0, second = 0, empty = -1;
  const char* a = tct_getFrameTXXX(t, "MOOD", &first);
  const char* b = tct_getFrameTXXX(t, "KEY", &second);
  // Both calls return the same address, so the second text replaces the first. A caller has to
  // copy a text before asking for the next one, and only b is read here.
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::string(b, static_cast<size_t>(second)), "8A");
  // A user text that exists but is empty looks to the caller like a missing frame: null with
  // length 0.
  EXPECT_EQ(tct_getFrameTXXX(t, "EMPTY", &empty), nullptr);
  EXPECT_EQ(empty, 0);
}

// As common taggers write it: UTF-16 with a byte-order mark before each text and a closing null.
TEST_F(TagsThroughExports, AUserTextInUtf16WithMarksAndAClosingNullReadsAsItsTextAlone) {
  // Writes the little-endian mark FF FE, then each ASCII letter followed by a zero byte, so "M"
  // becomes 4D 00.
  const auto utf16 = [](const std::string& ascii) {
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  // The length is given because a string built from the bare literal would end at its first null
  // and be empty.
  const std::string nul16("\0\0", 2);
  const std::string song = music + "song.mp3";
  writeTaggedMp3(song, {{"TIT2", "x"}},
                 test::frame3("TXXX", "\x01" + utf16("MOOD") + nul16 + utf16("calm") + nul16));
  int32_t length = -1;
  const char* text = tct_getFrameTXXX(tag(song), "MOOD", &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "calm");
}

TEST_F(TagsThroughExports, DaysSinceCreationCountFromTheModificationWithoutABirthTime) {
  const std::string song = music + "song.mp3";
  writeTaggedMp3(song, {{"TIT2", "x"}});
  auto* model = static_cast<CID3v2Tag*>(tag(song));
  model->createdTime = 0;
  // 36 hours are 1.5 days, so the expected 1 shows that whole days are counted and the rest is
  // dropped; rounding to the nearest day would give 2.
  model->modifiedTime = static_cast<int64_t>(std::time(nullptr)) - 36 * 3600;
  EXPECT_EQ(tct_getDaysSinceCreation(model), 1);
  // Fixes the width of the exported return value at 8 bytes. sizeof does not evaluate its operand,
  // so nothing is called with null.
  static_assert(sizeof(tct_getDaysSinceCreation(nullptr)) == 8);
}

// A listing hands out each file's size from its record, read from the files on the first
// listing and from the database rows once the engine starts again.
TEST_F(TagsThroughExports, FileSizesComeFromTheRecordsOfAListingReadOrFilledFromTheDatabase) {
  writeTaggedMp3(music + "short.mp3", {{"TIT2", "short"}});
  // The 5000-character frame makes the two sizes differ, so sizes swapped between records cannot
  // pass unnoticed.
  writeTaggedMp3(music + "long.mp3", {{"TIT2", "long"}, {"TIT3", std::string(5000, 'x')}});
  std::map<std::string, int64_t> expected;
  for (const char* name : {"short.mp3", "long.mp3"})
    expected[music + name] = static_cast<int64_t>(std::filesystem::file_size(music + name));
  ASSERT_NE(expected[music + "short.mp3"], expected[music + "long.mp3"]);
  const std::u16string path = wide(music);
  for (int start = 0; start < 2; ++start) {
    if (start == 1) {
      // Stopping the engine and opening the same database again makes the second pass start from
      // stored rows. Handles from the first pass are not used again; the folder is asked for anew.
      tc_destroy();
      const std::u16string db = wide(dir / "tagcache2.db");
      ASSERT_EQ(tc_init(db.c_str(), -1, nullptr, 0), 1);
    }
    void* folder = tc_getFolder(path.c_str(), static_cast<int32_t>(path.size()), -1, 0, 0);
    ASSERT_TRUE(waitFor([&] { return tcf_getProgress(folder) >= 1; }));
    std::map<std::string, int64_t> sizes;
    for (int i = 0; i < tcf_getNbTags(folder); ++i) {
      void* t = tcf_getTag(folder, i);
      int32_t length = 0;
      const char* name = tct_getFileName(t, &length);
      sizes[std::string(name, static_cast<size_t>(length))] = tct_getFileSize(t);
    }
    // Comparing whole maps also catches a file that is missing from the listing or listed in
    // excess.
    EXPECT_EQ(sizes, expected) << "start " << start;
  }
  EXPECT_EQ(tct_getFileSize(nullptr), 0);
}

// Decks on the engine alone (no output opened): a tone analysed on deck 0 is stored and
// restored into deck 1; a deck with nothing loaded stores nothing.
TEST_F(TagsThroughExports, WaveformsMoveBetweenDecksThroughTheStore) {
  // Decks and track loading are state of the whole process, so what an earlier test may have left
  // is cleared before the decks are made.
  setTrackLoadingOption(false);
  if (trackLoadingRuns()) stopTrackLoading();
  resetEngineState();
  const std::string tone = music + "tone.wav";
  // Makes four seconds of a tone rising from 80 to 7000 Hz that fades out over the last two, so
  // both the peaks and the bands vary along the track.
  const std::string make = "sox -n -D -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 80:7000 fade 0 4 2";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::u16string path = wide(tone);
  ASSERT_NE(tag(tone), nullptr);  // the file has its row
  dsp_asio_initPlayer(1, -1, 0, 0.0);
  // Comes before deck 0 stores anything, so the 0 expected on the next line can only mean that the
  // empty deck wrote nothing.
  tc_setWaveForm(path.c_str(), -1, 1, nullptr);
  EXPECT_EQ(tc_getWaveForm(path.c_str(), -1, 1), 0);
  dsp_asio_setPlayer(1, u"", 0, 35, 0, 0.0, 0);
  ASSERT_NE(getPlayerByIndex(1), nullptr);

  dsp_asio_initPlayer(0, -1, 0, 0.0);
  dsp_asio_setPlayer(0, u"", 0, 35, 0, 0.0, 0);
  dsp_asio_setPlayerParameter(0, 6, 1.0, 0, 0);
  dsp_asio_setPlayerParameter(0, 46, 1.0, 0, 0);
  dsp_asio_setPlayerParameter(0, 47, 1.0, 0, 0);
  const double bytes = dsp_asio_setPlayer(0, path.data(), static_cast<int>(path.size()), 35, 0, 0.0, 0);
  ASSERT_GT(bytes, 0);
  ASSERT_EQ(dsp_asio_setPlayerBuffer(0, static_cast<int64_t>(bytes)), 0);
  // Polls until the value falls to 0; the upper bound on the rounds keeps a stuck analysis from
  // hanging the test.
  for (int i = 0; i < 1000000 && dsp_asio_getPlayerParameter(0, 28, 0, 0) > 0; ++i) {
  }
  tc_setWaveForm(path.c_str(), -1, 0, nullptr);
  const int stripes = static_cast<int>(dsp_asio_getPlayerParameter(0, 51, 0, 0));
  ASSERT_EQ(tc_getWaveForm(path.c_str(), -1, 1), stripes);
  WaveformStore& from = getPlayerByIndex(0)->waveformStore();
  WaveformStore& to = getPlayerByIndex(1)->waveformStore();
  // One step of a 0 to 255 scale, about 0.0039, plus a little for float rounding: a restored value
  // may be off by that much.
  constexpr double kStep = 1.0 / 255 + 1e-6;
  int shaped = 0;
  for (int i = 0; i < stripes; ++i) {
    const double peak = dsp_asio_getPlayerParameter(0, 10, 0, i);
    EXPECT_NEAR(dsp_asio_getPlayerParameter(1, 10, 0, i), peak, kStep) << i;
    if (peak > 0.1 && peak < 0.9) ++shaped;
    float a[3] = {}, b[3] = {};
    from.getStripeBands(i, &a[0], &a[1], &a[2]);
    to.getStripeBands(i, &b[0], &b[1], &b[2]);
    for (int band = 0; band < 3; ++band) EXPECT_NEAR(b[band], a[band], kStep) << i << " " << band;
  }
  EXPECT_GT(shaped, 0);  // the fades give more than silence and full stripes
  for (int n : {0, 1}) {
    // The fixture's TearDown ends only the tag cache, so both decks are closed, freed of their
    // buffers and destroyed here.
    dsp_asio_closePlayer(n, 1);
    dsp_asio_setPlayerBuffer(n, 0);
    dsp_asio_destroyPlayer(n);
  }
}

}  // namespace
}  // namespace deckcore
