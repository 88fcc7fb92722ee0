// Buttons of a hostile skin, clicked as a user would: build/bin/turnova-fe with a copy of its
// default skin whose main window carries buttons with numbers out of every range, words where
// numbers belong, a path out of the effects folder, a player of 99, a 64 KB specifier and a named
// command line of 10,000 words, on an X server of the test's own and its output on a private
// JACK dummy server. Deck 1 plays a tone meanwhile; an independent JACK client records the
// master. Nothing crashes (CI runs this check in the address and undefined-behaviour build too,
// where any report fails it), the tone goes on without a gap, the decks' values read back finite
// and inside their ranges, and no file outside the effects folder becomes the video effect.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/judged_pace.h"

namespace {

using namespace turnova::testing;

// The program under test: this build's, or that of the build folder TNV_FE_BIN_DIR names (CI
// points it at the address-checked build's).
const QString kBin = qEnvironmentVariableIsEmpty("TNV_FE_BIN_DIR") ? QString::fromUtf8(TNV_BIN_DIR)
                                                                   : qEnvironmentVariable("TNV_FE_BIN_DIR");
constexpr int kRate = 48000;

QString keptVariable(const QString& config, const QString& name) {
  const QRegularExpression re(QStringLiteral("<VARIABLE><NAME>%1</NAME><VALUE>([^<]*)</VALUE></VARIABLE>").arg(name));
  const QRegularExpressionMatch m = re.match(config);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
}

// The longest run of silence in the left channel between two frames, and where it began.
size_t longestSilence(const std::vector<float>& left, size_t from, size_t to, size_t* began = nullptr) {
  size_t longest = 0, run = 0;
  for (size_t i = from; i < to && i < left.size(); ++i) {
    run = std::abs(left[i]) > 0.01f ? 0 : run + 1;
    if (run > longest && began) *began = i + 1 - run;
    longest = std::max(longest, run);
  }
  return longest;
}

struct HostileButton {
  const char* value;
  QByteArray specifier;
  const char* player;  // empty: the window's
};

TEST(FrontEndHostileActionsOnXvfb, HostileButtonsLeaveTheDecksInRangeAndTheSoundGoingOn) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox");
  FrontEndOnXvfb run("tnvfehostile");
  ASSERT_TRUE(run.ready()) << run.problem();
  const std::string& name = run.jackName;
  ProgramHome& home = run.home;
  QProcessEnvironment& env = run.env;
  QProcess& fe = run.fe;
  const QString skins = dataFolder(home) + QStringLiteral("/skins");
  ASSERT_TRUE(QDir().mkpath(skins));

  QByteArray words;
  for (int i = 0; i < 9999; ++i) words += " 1e309";
  const std::vector<HostileButton> buttons = {
      {"loop", "1e309", ""},
      {"loop", "-4", ""},
      {"cuepoint", "-5", ""},
      {"cuepoint", "100000", ""},
      {"pitch_up", "abc", ""},
      {"seekfwd", "2|nan", ""},
      {"lineinput", "from99", ""},
      {"videoeffect", "../../x.ps", ""},
      {"pitch_up", "", "99"},
      {"loop", QByteArray(65536, '4'), ""},
      {"keyboard", "fx_eq_mid_up" + words, ""},
      {"keyboard", "cue_left -99999999999", ""},
  };
  QByteArray added;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const HostileButton& b = buttons[i];
    const int left = 20 + 30 * static_cast<int>(i % 9), top = 380 + 40 * static_cast<int>(i / 9);
    added += "<object><name>hostile" + QByteArray::number(static_cast<int>(i)) + "</name><type>button</type><value>" +
             b.value + "</value>" + (*b.player ? QByteArray("<player>") + b.player + "</player>" : QByteArray()) +
             "<position><x>" + QByteArray::number(left) + "</x><y>" + QByteArray::number(top) +
             "</y><width>24</width><height>24</height></position><valuespecifier>" + b.specifier +
             "</valuespecifier><drawtype>4</drawtype><left-action>default</left-action>"
             "<additionalpic_1><file>play</file></additionalpic_1></object>\n";
  }
  QByteArray skin = fileText(QString::fromUtf8(TNV_SOURCE_PATH("/data/frontend/skins/orvane.xml"))).toUtf8();
  ASSERT_FALSE(skin.isEmpty());
  skin.replace("</main>", added + "</main>");
  ASSERT_TRUE(writeWhole(skins + QStringLiteral("/hostile.xml"), skin));
  ASSERT_TRUE(QFile::link(kBin + QStringLiteral("/frontend/skins/orvane"), skins + QStringLiteral("/hostile")));
  // A file the path out of support/effects would name, were it followed: the data folder's.
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/x.ps"), "not an effect"));
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/config.xml"),
                         QStringLiteral("<TURNOVACONFIG>\n<SKIN>hostile</SKIN>\n<OUTPUTDEVICE0>ASIO - %1</OUTPUTDEVICE0>\n"
                                        "<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n</TURNOVACONFIG>\n")
                             .arg(QString::fromStdString(name))
                             .toUtf8()));
  // What the decks read once the buttons have been clicked, kept in config.xml at quit: copied by
  // a trigger on deck 1's cue-store button, which the check clicks after the last hostile button,
  // and the library window hidden once the copy is done.
  QByteArray script = "addtrigger clicked 1 bool cuerec,,0 \"";
  for (int deck = 0; deck < 4; ++deck)
    for (const char* word : {"pitch", "pitchrange", "loop", "timeelapsed"}) {
      const QByteArray var = QByteArray(word) + QByteArray::number(deck);
      script += "setvar2 " + var + " " + word + " " + QByteArray::number(deck) + " value\\nsetpersistent " + var + "\\n";
    }
  script += "setvar2 effectfile videoeffect 0 text\\nsetpersistent effectfile\\nclick showwindow,playlist\"\n";
  ASSERT_TRUE(writeWhole(dataFolder(home) + QStringLiteral("/startup.tnvscript"), script));
  const QString song = home.root() + QStringLiteral("/tone.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(kRate),
                                              QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                              QStringLiteral("16"), song, QStringLiteral("synth"), QStringLiteral("120"),
                                              QStringLiteral("sine"), QStringLiteral("1000")}));

  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {song}));
  ASSERT_TRUE(run.showsMainWindow(180000)) << fe.readAll().toStdString();
  // The library window shows with the skin; the trigger's last line hides it again.
  ASSERT_FALSE(shownWindow(run.display(), QStringLiteral("playlist"), 180000).isNull());
  ASSERT_TRUE(waitFor([&] { return frontEndLog(home).contains(QStringLiteral("Loaded ") + song); }, 180000))
      << frontEndLog(home).toStdString();

  tnv::testing::JackRecorder listener(name, 1, static_cast<size_t>(kRate) * 180);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(waitFor([&] { return listener.connect("Turnova:out_1", 0); }, 30000));
  listener.record(true);
  // Deck 1 plays (its window stands at 0,0), then every hostile button of the main window
  // (at 480,0) is clicked.
  ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("174"),
                            QStringLiteral("click"), QStringLiteral("1")}));
  ASSERT_TRUE(waitFor([&] { return longestSilence(listener.channel(0), listener.frames() - kRate / 10,
                                                  listener.frames()) < 100 && listener.frames() > kRate; },
                      30000));
  const size_t playing = listener.frames();
  std::vector<size_t> clickedAt;
  for (size_t i = 0; i < buttons.size(); ++i) {
    clickedAt.push_back(listener.frames());
    const int cx = 480 + 20 + 30 * static_cast<int>(i % 9) + 12, cy = 380 + 40 * static_cast<int>(i / 9) + 12;
    ASSERT_TRUE(xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(cx), QString::number(cy),
                              QStringLiteral("click"), QStringLiteral("1")}));
    QThread::msleep(150);
  }
  const size_t clicked = listener.frames();
  ASSERT_TRUE(waitFor([&] { return listener.frames() > clicked + kRate * 2; }, 30000));
  size_t silent = 0;
  const size_t gap = longestSilence(listener.channel(0), playing, listener.frames(), &silent);
  std::printf("the longest silence while the buttons were clicked: %zu frames\n", gap);
  std::string after = "none";
  for (size_t i = 0; i < clickedAt.size(); ++i)
    if (clickedAt[i] <= silent) after = std::string(buttons[i].value) + " " + buttons[i].specifier.left(20).toStdString();
  // A period or two lost to a busy machine is not a stop; the stopped or jumping deck this
  // catches was silent for most of a second. A cue button stops the deck until the next play
  // button: in the instrumented builds, which take the clicks seconds late, the sound must come
  // back within five seconds.
  const size_t longestGap = tnv::testing::kJudgePace ? static_cast<size_t>(kRate / 20) : static_cast<size_t>(kRate * 5);
  EXPECT_LT(gap, longestGap) << "the tone stopped after the button " << after << "\n" << frontEndLog(home).toStdString();

  // Deck 1's cue-store button (146..182 x 196..220) comes after every hostile click: the
  // trigger's lines read the decks once the program has handled them all, however late a loaded
  // machine takes them.
  ASSERT_TRUE(clickOn(env, 164, 208));
  ASSERT_TRUE(waitFor([&] { return !windowShown(run.display(), QStringLiteral("playlist")); }, 120000))
      << "the start-up script's trigger did not run\n" << frontEndLog(home).toStdString();
  EXPECT_EQ(fe.state(), QProcess::Running) << fe.readAll().toStdString();
  ASSERT_TRUE(quitAnsweringYes(env, fe, 120000));
  const QString output = QString::fromUtf8(fe.readAll());
  EXPECT_EQ(fe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fe.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("runtime error:"))) << output.toStdString();
  EXPECT_FALSE(output.contains(QStringLiteral("Sanitizer"))) << output.toStdString();

  const QString config = fileText(dataFolder(home) + QStringLiteral("/config.xml"));
  EXPECT_FALSE(config.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << config.toStdString();
  EXPECT_FALSE(config.contains(QStringLiteral("inf"), Qt::CaseInsensitive)) << config.toStdString();
  struct Bound {
    const char* word;
    double low, high;
  };
  for (int deck = 0; deck < 4; ++deck)
    for (const Bound& b : {Bound{"pitch", -100, 100}, Bound{"pitchrange", 0, 100}, Bound{"loop", 0, 1024},
                           Bound{"timeelapsed", 0, 121000}}) {
      const QString var = QString::fromLatin1(b.word) + QString::number(deck);
      bool number = false;
      const double v = keptVariable(config, var).toDouble(&number);
      EXPECT_TRUE(number && std::isfinite(v) && v >= b.low && v <= b.high)
          << var.toStdString() << " = " << keptVariable(config, var).toStdString();
    }
  EXPECT_FALSE(keptVariable(config, QStringLiteral("effectfile")).contains(QStringLiteral("x.ps")))
      << keptVariable(config, QStringLiteral("effectfile")).toStdString();
}

}  // namespace
