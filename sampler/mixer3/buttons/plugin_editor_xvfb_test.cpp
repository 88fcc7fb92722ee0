// The plug-in slot buttons on a real X11 screen (Xvfb, started here) with the engine itself and
// its test plug-ins: a plug-in loaded through the file dialog shows its own editor inside the
// deck's plug-in window, sized from the editor's rectangle, and the next press closes it; a
// plug-in without an editor says so. Sizes, titles and the editor's window are read back from
// the X server.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "deckcore/output.h"
#include "decks/deck_engine.h"
#include "decks/deck_state.h"
#include "effects/vst_window.h"
#include "platform/forms/prompter.h"
#include "shell/deckcore_binding.h"
#include "shell/settings.h"
#include "tests/support/xvfb_application.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

TNV_DECKCORE_IMPORT(dsp_asio_create)
TNV_DECKCORE_IMPORT(dsp_asio_destroy)

namespace turnova {
namespace {

std::string plugin(const char* name) { return std::string(TNV_BIN_PATH("/plugins/")) + name + ".so"; }

// What xwininfo says of a window: its title and how many windows it holds.
struct XTree {
  QString title;
  int children = -1;
};

XTree treeOf(QWidget* w) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(w->winId())});
  p.waitForFinished(5000);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  XTree tree;
  const auto title = QRegularExpression(QStringLiteral("xwininfo: Window id: \\S+ \"([^\"]*)\"")).match(out);
  if (title.hasMatch()) tree.title = title.captured(1);
  const auto children = QRegularExpression(QStringLiteral("\\n\\s*(\\d+) child(ren)?[.:]")).match(out);
  if (children.hasMatch()) tree.children = children.captured(1).toInt();
  return tree;
}

// The plug-in's editor is a client of its own on the server: its window comes and goes on
// the server's time, so the check is repeated (a bounded number of times) until it holds.
template <class Check>
bool eventually(Check check) {
  for (int i = 0; i < 200; ++i) {
    if (check()) return true;
    testing::XvfbApplication::settle();
    QThread::msleep(10);
  }
  return check();
}

class PluginEditorOnXvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb = new testing::XvfbApplication("1280x1024");
    if (!xvfb->available()) return;
    setDeckcoreFolder(TNV_BIN_DIR);
    engineStarted = dc::dsp_asio_create("Null output") == 0;
  }
  static void TearDownTestSuite() {
    for (frmVST*& w : vstForms) {
      delete w;
      w = nullptr;
    }
    if (engineStarted) dc::dsp_asio_destroy();
    delete xvfb;
  }
  void SetUp() override {
    if (!xvfb->available()) TNV_SKIP_UNLESS_CI() << "no Xvfb";
    ASSERT_TRUE(engineStarted);
    for (DeckState& d : players) d = DeckState{};
    settings = Settings{};
  }
  // A press of the button through the dispatcher, as a skin click makes it.
  static void press(int valueId, const char* specifier, int player) {
    skinPressButton(0, valueId, QString::fromLatin1(specifier), player);
    testing::XvfbApplication::settle();
  }
  void load(const char* slot, const char* name) {
    prompter.answerFile(plugin(name));
    press(kValueEffectvstload, slot, 0);
    ASSERT_TRUE(deckEngine().dsp_getVSTLoadError(0, 100 + QByteArray(slot).toInt()).isEmpty());
  }

  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
  static inline testing::XvfbApplication* xvfb = nullptr;
  static inline bool engineStarted = false;
};

TEST_F(PluginEditorOnXvfb, EditorOpensInAWindowOfItsRectangleAndTheNextPressClosesIt) {
  load("0", "tnv_test_vst_editor");
  const std::array<int, 4> rect = deckEngine().dsp_VSTgetGUIRect(0, 100);
  ASSERT_GT(rect[2], 0);
  ASSERT_GT(rect[3], 0);

  press(kValueEffectvstshow, "0", 0);
  ASSERT_TRUE(vstForms[0]);
  QWidget* window = vstForms[0];
  ASSERT_TRUE(eventually([&] { return testing::readBack(window).mapped && treeOf(window).children == 1; }));
  const testing::XRect shown = testing::readBack(window);
  EXPECT_EQ(shown.width, rect[2] + 8);
  EXPECT_EQ(shown.height, rect[3] + 20);
  EXPECT_EQ(treeOf(window).title, QStringLiteral("VST Effect window 0"));
  for (const auto& asked : prompter.asked()) EXPECT_NE(asked.kind, "message") << asked.text;

  press(kValueEffectvstshow, "0", 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(eventually([&] { return !testing::readBack(window).mapped && treeOf(window).children == 0; }))
      << "the editor's window is gone and the window is unmapped";

  // Shown again, the editor is back inside it.
  press(kValueEffectvstshow, "0", 0);
  EXPECT_TRUE(eventually([&] { return testing::readBack(window).mapped && treeOf(window).children == 1; }));
  press(kValueEffectvstshow, "0", 0);
  EXPECT_TRUE(eventually([&] { return !testing::readBack(window).mapped; }));
}

TEST_F(PluginEditorOnXvfb, APluginWithoutAnEditorSaysSoAndShowsNoWindow) {
  load("1", "tnv_test_vst");
  press(kValueEffectvstshow, "1", 0);
  const auto asked = prompter.asked();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().kind, "message");
  EXPECT_EQ(asked.back().text, "Effect has no editor!");
  EXPECT_TRUE(!vstForms[0] || !vstForms[0]->isVisible());
}

}  // namespace
}  // namespace turnova
