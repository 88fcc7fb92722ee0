/*
 * Drives a plug-in slot, the effect chain around it and the checks on plug-in files against small
 * plug-in libraries built beside the tests. Most tests follow one path: load a library by its full
 * path, push stereo pairs through one at a time, then compare the samples that come out, or the
 * lines the plug-in wrote to a log, with exact expectations. The log path and other switches
 * travel through environment variables, which belong to the whole process, so a test sets them
 * before the load and clears or restores them afterwards.
 */
#include "effects/vst_effect.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "effects/effect_group.h"
#include "effects/plugin_file.h"
#include "ci_skip.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// The sign takes one of the places, so the limits differ on the two sides: 99999999 still prints
// and 1e8 is "Huge!", while -1e7 already is. Surplus digits are cut, not rounded: 12345678.9 gives
// "12345678.".
TEST(FormatParameterValue, EightCharactersOrHuge) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0.000000"},      {123.456, "123.4560"}, {-1.5, "-1.50000"},   {1e8, "Huge!"},
                        {0.5, "0.500000"},    {0.3, "0.300000"},     {1234567, "1234567."}, {-1e7, "Huge!"},
                        {99999999, "99999999."}, {12345678.9, "12345678."}};
  for (const Case& c : cases) EXPECT_EQ(formatParameterValue(c.value), c.text) << c.value;
  // Four bytes hold three characters and the terminator, so "123.4560" is cut to "123" and still
  // ends properly.
  char small[4];
  formatParameterValue(123.456, small, sizeof small);
  EXPECT_STREQ(small, "123");
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

std::string pluginPath(const char* name) { return std::string(TNV_BIN_DIR) + "/plugins/" + name + ".so"; }

// The call log of the test plug-in, written to a fresh file in a folder of the test's own,
// removed with everything in it at the end of the test.
struct CallLog {
  // Must stay declared before the path: members are initialised in order of declaration, and the
  // path is built from the folder.
  std::string folder = makeFolder();
  std::string path = folder + "/vst_calls_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
  // Tests create the log ahead of their slots, so the variable is set before a load and, locals
  // being destroyed in reverse, the slots are gone before the folder is removed.
  CallLog() { setenv("TNV_VST_LOG", path.c_str(), 1); }
  ~CallLog() {
    unsetenv("TNV_VST_LOG");
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  static std::string makeFolder() {
    std::string pattern = std::string(::testing::TempDir()) + "/tnv_vst_XXXXXX";
    // mkdtemp writes the chosen name over the six X characters in the string's own buffer, so the
    // pattern becomes the result.
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no scratch folder under " << ::testing::TempDir();
    return pattern;
  }
  // Reads the file afresh on each call, so a test sees what was written up to then; a file that
  // does not exist gives an empty list.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
  }
};

// A shared library that is no plug-in: the X11 client library this test links.
std::string ordinarySharedLibrary() {
  // Asks the dynamic linker which file holds the address of a known X11 function, so the path need
  // not be written down for each system. Empty if the lookup finds no file.
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&XOpenDisplay), &info);
  return info.dli_fname ? info.dli_fname : "";
}

// The thread's hash in decimal, the form in which the expected log lines name a thread.
std::string tag(std::thread::id id) { return std::to_string(std::hash<std::thread::id>{}(id)); }

TEST(VstEffect, LoadingOpensSetsUpAndReadsEveryProgramInOrder) {
  CallLog log;
  VstEffect slot(44100);
  ASSERT_TRUE(slot.load(pluginPath("tnv_test_vst"))) << slot.lastError();
  // The slot selects each program in turn to read its name, so the last call must go back to
  // program 0, or the plug-in would start on program 2.
  const std::vector<std::string> expected = {
      "effOpen",           "effSetSampleRate 44100", "effSetBlockSize 16",  "effMainsChanged 1",
      "effSetProgram 0",   "effGetProgramName 0",    "effSetProgram 1",     "effGetProgramName 1",
      "effSetProgram 2",   "effGetProgramName 2",    "effSetProgram 0"};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(slot.getPresetCount(), 3);
  EXPECT_EQ(slot.getPresetName(2), "Wide");
  // The three programs are numbered 0 to 2; an index past the end gives an empty name.
  EXPECT_EQ(slot.getPresetName(3), "");
  char name[64];
  slot.getPluginName(name, sizeof name);
  EXPECT_STREQ(name, "Test Gain");

  VstEffect bare(44100);
  ASSERT_TRUE(bare.load(pluginPath("tnv_test_vst_no_programs")));
  // A plug-in without programs still shows one preset, so callers have an entry to list.
  EXPECT_EQ(bare.getPresetCount(), 1);
  EXPECT_EQ(bare.getPresetName(0), "Default");
}

TEST(VstEffect, FailedLoadsNameTheFileAndLeaveTheSlotPassingAudio) {
  // A slot is made anew for each path, so no failure can lean on the state the one before left
  // behind.
  const std::string cases[] = {pluginPath("tnv_missing"), pluginPath("tnv_test_no_entry"),
                               pluginPath("tnv_test_vst_bad_magic"), ordinarySharedLibrary(),
                               "relative/plugin.so"};
  for (const std::string& path : cases) {
    VstEffect slot(44100);
    EXPECT_FALSE(slot.load(path)) << path;
    EXPECT_FALSE(slot.isLoaded());
    EXPECT_NE(slot.lastError().find(path), std::string::npos) << slot.lastError();
    std::vector<float> out;
    // The delay comes from gathering 16 pairs: 1500 is place 12 of the block 1488 to 1503, the
    // block is ready at 1503, and its place 12 leaves at 1503 + 12 = 1515.
    for (int i = 0; i < 2000; ++i) {
      float l = i == 1500 ? 1000.0f : 0.0f, r = l;
      slot.processSample(l, r, 120, 0);
      out.push_back(l);
    }
    EXPECT_NEAR(out[1515], 1000.0f, 0.5f) << path;  // the wet path, unprocessed, 15 pairs late
  }
}

TEST(VstEffect, ImpulseComesOutDoubledFifteenPairsLateInBlocksOfSixteen) {
  CallLog log;
  VstEffect slot(44100);
  ASSERT_TRUE(slot.load(pluginPath("tnv_test_vst")));
  std::vector<float> out;
  for (int i = 0; i < 3000; ++i) {  // the wet ramp opens over the first few hundred pairs
    // 2003 is place 3 of the block 2000 to 2015, so it is due at 2015 + 3 = 2018. The sign of the
    // right channel is reversed, so a mix-up of the channels would show as -2000.
    float l = i == 2003 ? 1000.0f : 0.0f, r = -l;
    slot.processSample(l, r, 120, 0);
    out.push_back(l);
  }
  EXPECT_NEAR(out[2018], 2000.0f, 0.5f);
  // Starts at 1000, when the ramp is over. The comparison with zero is exact, so an undelayed dry
  // impulse at 2003 would fail here too.
  for (int i = 1000; i < 3000; ++i)
    if (i != 2018) {
      ASSERT_EQ(out[i], 0.0f) << i;
    }
  int blocks = 0;
  for (const std::string& line : log.lines())
    if (line.rfind("process ", 0) == 0) {
      ++blocks;
      EXPECT_EQ(line.substr(0, 11), "process 16 ");
    }
  // Whole blocks only: 187 blocks take 2992 pairs, and the last 8 are still waiting when the run
  // ends.
  EXPECT_EQ(blocks, 3000 / 16);
  // Negative indices address the slot itself and not the plug-in: -1 is its wet/dry mix, here
  // fully wet.
  EXPECT_NEAR(slot.getParameter(-1), 1.0, 0);
  char name[32];
  slot.getParameterName(-1, name, sizeof name);
  EXPECT_STREQ(name, "Wet/Dry");
}

TEST(VstEffect, MidiReachesThePluginOnTheAudioThreadBeforeItsNextBlock) {
  CallLog log;
  EffectGroup chain(44100);
  chain.loadPlugin(100, pluginPath("tnv_test_vst"));
  chain.setEffectState(100, 1);
  // Index -2 carries a MIDI message packed into one number, lowest byte first: 144 + 60 * 256 + 64
  // * 65536 is 4209808, which must arrive as 144, 60, 64. It is sent from the test's thread,
  // before the audio thread exists.
  chain.setParameter(100, -2, 0, 144 + 60 * 256 + 64 * 65536);
  std::thread::id audioId;
  std::thread audio([&] {
    audioId = std::this_thread::get_id();
    // 32 pairs make two blocks, so there is a block for the message to come before.
    for (int i = 0; i < 32; ++i) {
      float l = 0, r = 0;
      chain.processStereo(&l, &r);
    }
  });
  // The join must come before the log and audioId are read: it is what makes the other thread's
  // writes visible here.
  audio.join();
  const auto lines = log.lines();
  auto midi = std::find_if(lines.begin(), lines.end(), [](const std::string& s) { return s.rfind("midi", 0) == 0; });
  ASSERT_NE(midi, lines.end());
  EXPECT_EQ(*midi, "midi 144 60 64 size 24 thread " + tag(audioId));
  // The block has to be the very next line, with nothing dispatched between the message and it.
  ASSERT_NE(midi + 1, lines.end());
  EXPECT_EQ(*(midi + 1), "process 16 thread " + tag(audioId));
}

TEST(VstEffect, HostAnswersEachSlotWithoutReenteringThePlugin) {
  CallLog log;
  setenv("TNV_VST_ASK_HOST", "1", 1);
  std::vector<std::unique_ptr<VstEffect>> slots;
  // Slot 1 runs at 48000 and the others at 44100, so an answer taken from the wrong slot shows in
  // the rate. Slot 16 checks that a seventeenth slot is told apart as well.
  for (int i = 0; i < 17; ++i) slots.push_back(std::make_unique<VstEffect>(i == 1 ? 48000.0f : 44100.0f));
  for (int i : {0, 1, 16}) ASSERT_TRUE(slots[i]->load(pluginPath("tnv_test_vst")));
  // Throws away the lines written by the loads, so that what follows in the log comes from
  // processing alone.
  std::remove(log.path.c_str());
  for (int i : {0, 1, 16}) {
    float l = 0, r = 0;
    // 16 pairs fill exactly one block, so each of the three plug-ins runs, and asks, once.
    for (int k = 0; k < 16; ++k) slots[i]->processSample(l, r, 120, 0);
  }
  unsetenv("TNV_VST_ASK_HOST");
  std::vector<std::string> asked;
  for (const std::string& line : log.lines())
    if (line.rfind("asked", 0) == 0) {
      asked.push_back(line);
    } else {
      EXPECT_EQ(line.rfind("process", 0), 0u) << line;  // nothing dispatched from inside
    }
  const std::vector<std::string> expected = {"asked rate 44100 block 16 signature 4/4 version 2400",
                                             "asked rate 48000 block 16 signature 4/4 version 2400",
                                             "asked rate 44100 block 16 signature 4/4 version 2400"};
  EXPECT_EQ(asked, expected);
  // The version is answered even without a plug-in to ask for it.
  EXPECT_EQ(vstHostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0), 2400);
}

TEST(VstEffect, DspPluginRegistersItsParametersAndProcessesBlocks) {
  VstEffect slot(44100);
  ASSERT_TRUE(slot.load(pluginPath("tnv_test_dsp"))) << slot.lastError();
  ASSERT_EQ(slot.getParameterCount(), 3);
  char name[32];
  slot.getParameterName(1, name, sizeof name);
  EXPECT_STREQ(name, "Reset");
  EXPECT_EQ(slot.getParameter(0), 2.0);
  EXPECT_EQ(slot.getParameter(1), 0.0);  // a trigger registers as 0
  EXPECT_EQ(slot.getPresetName(0), "Default");
  slot.getPluginName(name, sizeof name);
  EXPECT_STREQ(name, "Test DSP");
  std::vector<float> out;
  for (int i = 0; i < 2000; ++i) {
    float l = i == 1500 ? 1000.0f : 0.0f, r = l;
    slot.processSample(l, r, 120, 0);
    out.push_back(l);
  }
  EXPECT_NEAR(out[1515], 2000.0f, 1.0f);
  // 2000 pairs are exactly 125 blocks, with none left over.
  EXPECT_EQ(slot.getParameter(2), 2000 / 16);  // read-only: blocks processed
  slot.setParameter(1, 1.0);                   // trigger: resets the count
  EXPECT_EQ(slot.getParameter(2), 0.0);
  slot.setParameter(0, 0.5);
  EXPECT_EQ(slot.getParameter(0), 0.5);
  slot.getParameterDisplay(0, name, sizeof name);
  // The text shown is the plug-in's own reading of the value, so 0.5 appears as 2048.000.
  EXPECT_STREQ(name, "2048.000");
}

// Searches the kernel's list of this process's mappings for the path, which tells whether the code
// is really in memory and not just whether the slot says so.
bool mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return all.find(path) != std::string::npos;
}

TEST(VstEffect, UnloadingUnmapsTheLibrary) {
  // A plug-in that no other test here loads, so no handle from elsewhere can keep it mapped after
  // the unload.
  const std::string path = pluginPath("tnv_test_vst_no_replacing");
  VstEffect slot(44100);
  ASSERT_TRUE(slot.load(path));
  EXPECT_TRUE(mapped(path));
  slot.unload();
  EXPECT_FALSE(slot.isLoaded());
  EXPECT_FALSE(mapped(path));
}

// A plug-in stuck inside its block: an unload waits for it only so long, then leaves it loaded
// (its code is still running) and says so, instead of hanging the control thread.
TEST(VstEffect, AnUnloadLeavesAPlugInStuckInItsBlockLoadedAndSaysSo) {
  const std::string path = pluginPath("tnv_test_vst_stuck");
  VstEffect slot(44100);
  ASSERT_TRUE(slot.load(path)) << slot.lastError();
  // RTLD_NOLOAD gives a handle to the copy the slot has already loaded, so the two flags found
  // through it are the ones the running plug-in looks at. The flags live inside the library, so
  // the handle is closed only after their last use.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto* hold = static_cast<int*>(dlsym(library, "testHoldInBlock"));
  auto* inBlock = static_cast<int*>(dlsym(library, "testInBlock"));
  ASSERT_TRUE(hold && inBlock);
  __atomic_store_n(hold, 1, __ATOMIC_RELEASE);
  // The last of the kBlock pairs completes the block and enters the plug-in, which then stays
  // there. From here to the join only EXPECT is used: an ASSERT would return early and destroy a
  // running std::thread, which ends the process.
  std::thread audio([&] {
    for (int i = 0; i < VstEffect::kBlock; ++i) {
      float l = 0, r = 0;
      slot.processSample(l, r, 120, 0);
    }
  });
  while (!__atomic_load_n(inBlock, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  slot.unload();  // returns after the bound
  EXPECT_FALSE(slot.isLoaded());
  EXPECT_NE(slot.lastError().find("did not finish its audio block"), std::string::npos) << slot.lastError();
  EXPECT_TRUE(mapped(path));  // still there: the audio thread is running its code
  // Must come before the join, which would otherwise wait for ever on the held block.
  __atomic_store_n(hold, 0, __ATOMIC_RELEASE);
  audio.join();
  dlclose(library);
}

TEST(VstEffect, EditorRectangles) {
  VstEffect none(44100), empty(44100), plain(44100);
  ASSERT_TRUE(empty.load(pluginPath("tnv_test_vst_empty_rect")));
  ASSERT_TRUE(plain.load(pluginPath("tnv_test_vst")));
  // The order is top, left, bottom, right. An editor that reports an empty rectangle gets 600 high
  // by 800 wide, so its window has a size to open with.
  const std::int16_t* r = empty.getEditorRect();
  EXPECT_EQ(r[2], 600);
  EXPECT_EQ(r[3], 800);
  r = plain.getEditorRect();  // no editor
  // Joined with or, the four are zero only if each of them is.
  EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0);
  r = none.getEditorRect();
  EXPECT_EQ(r[2] | r[3], 0);
}

// Under a private Xvfb: the editor opens inside a plain X11 window whose id the slot passes on,
// and the plug-in's red rectangle shows inside it.
TEST(VstEffect, EditorOpensInsideAnX11Window) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "Xvfb started from the race detector's process cannot hand back its display";
#endif
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number itself and writes it to the inherited
    // pipe, so tests running side by side do not collide.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit leaves without running the exit
    // handlers and buffers copied from the parent.
    _exit(127);
  }
  // The parent must give up its own write end, or the read below would never see the end of the
  // pipe when the server dies early.
  close(fds[1]);
  // Xvfb writes the number and the newline in two writes, and dies if the pipe is gone
  // between them: read up to the newline before closing.
  char number[16] = {};
  std::size_t n = 0;
  // Reads at most 15 bytes, so the zeroed array always keeps a terminator.
  while (n < sizeof number - 1 && !memchr(number, '\n', n)) {
    const ssize_t got = read(fds[0], number + n, sizeof number - 1 - n);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  close(fds[0]);
  if (!memchr(number, '\n', n)) {
    // Stops and reaps the child on this path too, so no process stays behind when the test is left
    // early.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    TNV_SKIP_UNLESS_CI() << "Xvfb did not start";
  }
  const std::string display = ":" + std::string(number, strcspn(number, "\n"));
  // The plug-in opens its own connection and finds the private server through this variable, so it
  // must be set before the editor opens.
  setenv("DISPLAY", display.c_str(), 1);
  Display* x = nullptr;
  // 300 tries, 100 ms apart, come to about 30 seconds.
  for (int attempt = 0; attempt < 300 && !x; ++attempt) {  // bounds a hang
    x = XOpenDisplay(display.c_str());
    if (!x) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(x, nullptr) << display;
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 300, 200, 0, 0, 0xffffff);
  XMapWindow(x, window);
  // Waits until the server has handled the requests; without it another connection could use the
  // window id before the window exists.
  XSync(x, False);

  CallLog log;
  VstEffect slot(44100);
  ASSERT_TRUE(slot.load(pluginPath("tnv_test_vst_editor")));
  EXPECT_TRUE(slot.hasEditor());
  slot.openEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
  EXPECT_TRUE(slot.isEditorOpen());
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "effEditOpen " + std::to_string(window)), lines.end());
  // ImageMagick's import takes a single pixel at 50, 30 and prints its colour as text. The
  // window's background is white, so red can only come from something drawn over it.
  const std::string command = "import -display " + display + " -window " + std::to_string(window) +
                              " -crop 1x1+50+30 -depth 8 txt:- 2>/dev/null";
  // The plug-in draws from its own connection; a loaded machine may take a while to show it.
  std::string pixel;
  for (int attempt = 0; attempt < 100 && pixel.find("#FF0000") == std::string::npos; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pixel.clear();
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, p)) pixel += buffer;
      pclose(p);
    }
  }
  EXPECT_NE(pixel.find("#FF0000"), std::string::npos) << pixel;
  // The editor closes while its parent window and the server still exist; the window, the
  // connection and the server follow in that order.
  slot.closeEditor();
  EXPECT_FALSE(slot.isEditorOpen());
  XDestroyWindow(x, window);
  XCloseDisplay(x);
  unsetenv("DISPLAY");
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

std::string shapePath(const char* name) { return std::string(TNV_BIN_DIR) + "/plugins/" + name + ".so"; }

// Calls that need no slot are answered for any caller, also from inside the entry point,
// where real plug-ins ask for the host's version and make nothing when it says 0.
TEST(VstHostCallback, AnswersWhatNeedsNoSlotToAnyCaller) {
  const std::string log = std::string(::testing::TempDir()) + "/vst_entry_answers.log";
  // The name is fixed, so a log left by an earlier run has to go or its first line would be read.
  std::remove(log.c_str());
  setenv("TNV_VST_LOG", log.c_str(), 1);
  setenv("TNV_VST_ASK_HOST", "1", 1);
  VstEffect slot(48000);
  EXPECT_TRUE(slot.load(shapePath("tnv_test_vst"))) << slot.lastError();
  unsetenv("TNV_VST_ASK_HOST");
  unsetenv("TNV_VST_LOG");
  std::ifstream f(log);
  std::string first;
  // The first line is the one written from the entry point, before the load has a finished plug-in
  // to work with.
  std::getline(f, first);
  EXPECT_EQ(first, "entry version 2400 rate 48000 block 16 language 1 canDo 10 tempo 0");

  // An effect that no slot made, standing for a caller the host does not know.
  vst2::AEffect stranger{};
  // Writable arrays, because the callback takes a plain void pointer and a string literal does not
  // convert to one.
  char sendEvents[] = "sendVstEvents", offline[] = "offline";
  struct Case {
    vst2::VstInt32 opcode;
    void* ptr;
    vst2::VstIntPtr answer;
  };
  // The rate is that of the slot made above, although neither caller belongs to it. Questions that
  // do need a slot, such as time and tempo, give 0, and so does a capability asked with a null
  // name.
  const Case cases[] = {{vst2::audioMasterVersion, nullptr, 2400},     {vst2::audioMasterGetSampleRate, nullptr, 48000},
                        {vst2::audioMasterGetBlockSize, nullptr, 16},  {vst2::audioMasterGetLanguage, nullptr, 1},
                        {vst2::audioMasterCanDo, sendEvents, 1},       {vst2::audioMasterCanDo, offline, 0},
                        {vst2::audioMasterCanDo, nullptr, 0},          {vst2::audioMasterGetTime, nullptr, 0},
                        {vst2::audioMasterTempoAt, nullptr, 0},        {vst2::audioMasterGetAutomationState, nullptr, 0}};
  for (vst2::AEffect* caller : {static_cast<vst2::AEffect*>(nullptr), &stranger})
    for (const Case& c : cases)
      EXPECT_EQ(vstHostCallback(caller, c.opcode, 0, 0, c.ptr, 0), c.answer) << c.opcode;
}

// Pairs through a slot holding the plug-in: a left impulse at 1500 and a right one at 1700.
struct ImpulseRun {
  std::vector<float> left, right;
};
// The impulses differ in time and sign, so swapped or mixed channels show. The left one leaves at
// 1515; the right one is place 4 of the block 1696 to 1711 and leaves at 1711 + 4 = 1715. 2000
// pairs are whole blocks, so a second run on the same slot starts on a block's edge.
ImpulseRun impulses(VstEffect& slot) {
  ImpulseRun run;
  for (int i = 0; i < 2000; ++i) {
    float l = i == 1500 ? 1000.0f : 0.0f, r = i == 1700 ? -1000.0f : 0.0f;
    slot.processSample(l, r, 120, 0);
    run.left.push_back(l);
    run.right.push_back(r);
  }
  return run;
}

// Six outputs, four inputs, one in and one out: every declared buffer exists (the sanitizer
// build sees any write past them), the silent inputs stay silent, the extra outputs are not
// heard, and both channels come out doubled.
TEST(VstEffect, EveryChannelShapeRunsBothChannels) {
  for (const char* name : {"tnv_test_vst_six_outputs", "tnv_test_vst_four_inputs", "tnv_test_vst_mono"}) {
    SCOPED_TRACE(name);
    VstEffect slot(44100);
    ASSERT_TRUE(slot.load(shapePath(name))) << slot.lastError();
    const ImpulseRun run = impulses(slot);
    for (int i = 1000; i < 2000; ++i) {
      ASSERT_NEAR(run.left[i], i == 1515 ? 2000.0f : 0.0f, 0.5f) << i;
      ASSERT_NEAR(run.right[i], i == 1715 ? -2000.0f : 0.0f, 0.5f) << i;
    }
    // A parameter reaches every instance of a one-input plug-in.
    slot.setParameter(0, 0.25);
    // At 0.25 the impulse of 1000 comes out as 1000, half of the first run's 2000. Both sides are
    // checked, since a setting that reached one instance only would leave the other channel at
    // 2000.
    const ImpulseRun halved = impulses(slot);
    EXPECT_NEAR(halved.left[1515], 1000.0f, 0.5f);
    EXPECT_NEAR(halved.right[1715], -1000.0f, 0.5f);
  }
}

TEST(VstEffect, AnInstrumentIsRefusedByNameAndTheChainPlaysOn) {
  EffectGroup chain(44100);
  chain.setEffectState(kEffectDcFilter, 0);
  std::atomic<bool> stop{false};
  // Counted on the audio thread and read on this one, hence atomic.
  std::atomic<long> pairs{0}, loud{0};
  std::thread audio([&] {
    for (long i = 0; !stop; ++i) {
      float l = i % 2 ? 8000.0f : -8000.0f, r = l;
      chain.processStereo(&l, &r);
      if (std::fabs(l) > 1000.0f) ++loud;
      ++pairs;
    }
  });
  // Waits until the audio thread has carried that many more pairs, which shows it is still running
  // through a load. There is no time limit, so it may be called only while that thread runs.
  auto after = [&](long more) {
    for (const long seen = pairs.load(); pairs.load() < seen + more;) std::this_thread::yield();
  };
  // The order matters: a good plug-in follows a refused one, so the old error must be cleared, and
  // the list ends on an instrument, so the final count is taken with the slot refused.
  for (const char* name : {"tnv_test_vst_six_outputs", "tnv_test_vst_instrument", "tnv_test_vst_four_inputs",
                           "tnv_test_vst_mono", "tnv_test_vst_instrument"}) {
    chain.loadPlugin(100, shapePath(name));
    chain.setEffectState(100, 1);
    const std::string error = chain.lastPluginError(100);
    if (std::strstr(name, "instrument")) {
      EXPECT_NE(error.find("\"Test Organ\" is an instrument"), std::string::npos) << error;
      EXPECT_NE(error.find(shapePath(name)), std::string::npos) << error;
      EXPECT_FALSE(chain.getPluginSlot(100)->isLoaded());
    } else {
      EXPECT_EQ(error, "");
    }
    after(20000);
  }
  // Counted from here, after the last refusal, so loud pairs from the earlier plug-ins cannot
  // satisfy the check.
  const long before = loud.load();
  after(20000);
  stop = true;
  audio.join();
  EXPECT_GT(loud.load(), before) << "the chain still carries the deck";
}

// A private folder of the test's own holding a copy of a test plug-in.
struct PluginFolder {
  std::string dir;
  PluginFolder() {
    std::string pattern = std::string(::testing::TempDir()) + "/vst_folder_XXXXXX";
    // mkdtemp makes the folder with access for its owner alone, which the check on a plug-in's
    // folder relies on.
    dir = mkdtemp(pattern.data()) ? pattern : "";
    std::ifstream in(shapePath("tnv_test_vst"), std::ios::binary);
    std::ofstream out(dir + "/gain.so", std::ios::binary);
    out << in.rdbuf();
  }
  ~PluginFolder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string file(const char* name) const { return dir + "/" + name; }
};

TEST(VstEffect, APluginFileIsCheckedOnItsDescriptorBeforeItLoads) {
  PluginFolder folder;
  ASSERT_FALSE(folder.dir.empty());
  ASSERT_EQ(symlink(folder.file("gain.so").c_str(), folder.file("link.so").c_str()), 0);
  ASSERT_EQ(symlink(folder.file("gone.so").c_str(), folder.file("dangling.so").c_str()), 0);
  VstEffect slot(44100);
  EXPECT_TRUE(slot.load(folder.file("gain.so"))) << slot.lastError();
  // A link, the usual way plug-in folders are kept, loads what it leads to.
  EXPECT_TRUE(slot.load(folder.file("link.so"))) << slot.lastError();

  struct Case {
    const char* what;
    // Each case damages the shared folder and then repairs it, so the next case fails for its own
    // reason only.
    std::function<void()> make, undo;
    const char* path;
    const char* reason;
  };
  const std::string gain = folder.file("gain.so");
  const Case cases[] = {
      {"a link to a file others may write", [&] { chmod(gain.c_str(), 0775); }, [&] { chmod(gain.c_str(), 0755); },
       "link.so", "others may write it"},
      {"a link leading nowhere", [] {}, [] {}, "dangling.so", "its link leads nowhere"},
      {"a file others may write", [&] { chmod(gain.c_str(), 0775); }, [&] { chmod(gain.c_str(), 0755); }, "gain.so",
       "others may write it"},
      {"a folder others may write", [&] { chmod(folder.dir.c_str(), 0777); }, [&] { chmod(folder.dir.c_str(), 0700); },
       "gain.so", "its folder may be changed by another user"},
      {"a folder", [] {}, [] {}, ".", "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_FALSE(slot.load(folder.file(c.path)));
    EXPECT_NE(slot.lastError().find(c.reason), std::string::npos) << slot.lastError();
    // The slot still held link.so when the first case began, so a refused load also takes out the
    // plug-in that was there.
    EXPECT_FALSE(slot.isLoaded());
    c.undo();
  }
  // Only root can give the file to another user.
  if (geteuid() == 0) {
    // Any user other than root will do; the ownership goes back below, before the final load.
    ASSERT_EQ(chown(gain.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(slot.load(gain));
    EXPECT_NE(slot.lastError().find("it belongs to another user"), std::string::npos) << slot.lastError();
    ASSERT_EQ(chown(gain.c_str(), 0, 0), 0);
  }
  // The same file loads again once everything is undone, which shows the refusals came from the
  // changes alone.
  EXPECT_TRUE(slot.load(gain)) << slot.lastError();
}

// A name the caller did not make absolute is refused with a reason, never loaded from the
// working folder.
TEST(VstEffect, ARelativePathIsRefusedWithAReason) {
  for (const char* path : {"gain.so", "./gain.so", "sub/gain.so", ""}) {
    SCOPED_TRACE(path);
    std::string reason;
    // -1 means no descriptor was opened, so there is nothing to close. VstEffect::load treats a
    // relative name differently: it looks for it in the VST folders.
    EXPECT_EQ(openPluginFile(path, reason), -1);
    EXPECT_FALSE(reason.empty());
  }
}

// The file checked is the file loaded: swapping another in its place after the check changes
// nothing, since the loader reads the checked descriptor.
TEST(VstEffect, AFileSwappedAfterItsCheckIsNotWhatLoads) {
  PluginFolder folder;
  ASSERT_FALSE(folder.dir.empty());
  const std::string gain = folder.file("gain.so");
  std::string reason;
  const int fd = openPluginFile(gain, reason);
  ASSERT_GE(fd, 0) << reason;
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // rename.
  std::ofstream(folder.file("swapped.so")) << "not a library";
  ASSERT_EQ(std::rename(folder.file("swapped.so").c_str(), gain.c_str()), 0);
  // The rename replaced only the name; the open descriptor still leads to the first file. It must
  // stay open until dlopen returns, after which the mapping stands without it.
  void* library = dlopen(descriptorName(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  ASSERT_NE(library, nullptr) << dlerror();
  // Finding the entry point proves the original was loaded, since the replacement is only text.
  EXPECT_NE(dlsym(library, "VSTPluginMain"), nullptr);
  dlclose(library);
  // The name, looked up again, finds what is there now, which is refused.
  VstEffect slot(44100);
  EXPECT_FALSE(slot.load(gain));
}

TEST(VstEffect, ARelativeNameIsLookedForInTheVstFolders) {
  PluginFolder folder;
  const char* oldPath = std::getenv("VST_PATH");
  // Copied at once, because setenv may invalidate the pointer getenv returned; after this oldPath
  // only tells whether the variable was set.
  const std::string saved = oldPath ? oldPath : "";
  setenv("VST_PATH", ("relative/ignored:/nowhere/at/all:" + folder.dir).c_str(), 1);
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/dj", 1);
  // Folders from VST_PATH come first, in their order, then the one under HOME, then the system's.
  // The relative entry is dropped, while a folder that does not exist stays in the list.
  const std::vector<std::string> expected = {"/nowhere/at/all",    folder.dir,     "/home/dj/.vst",
                                             "/usr/local/lib/vst", "/usr/lib/vst", "/usr/lib/lxvst"};
  EXPECT_EQ(vstPluginFolders(), expected);
  VstEffect slot(44100);
  EXPECT_TRUE(slot.load("gain.so")) << slot.lastError();
  char name[64];
  slot.getPluginName(name, sizeof name);
  EXPECT_STREQ(name, "Test Gain");
  // Names that climb out of a folder with ".." get the same answer as a missing file, even where
  // the path would lead to one.
  for (const char* outside : {"../gain.so", "missing.so", "sub/../../gain.so"}) {
    EXPECT_FALSE(slot.load(outside)) << outside;
    EXPECT_NE(slot.lastError().find("not found in the VST folders"), std::string::npos) << slot.lastError();
  }
  setenv("HOME", home.c_str(), 1);
  // A variable that was absent is removed again and not left empty, so later tests meet the
  // environment they would have had.
  if (oldPath)
    setenv("VST_PATH", saved.c_str(), 1);
  else
    unsetenv("VST_PATH");
}

}  // namespace
}  // namespace deckcore
