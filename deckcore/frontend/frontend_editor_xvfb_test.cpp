// The plug-in editor object on a real X server: the test plug-in with an editor, loaded into
// deck 1's first plug-in slot, opens its editor as a child of the skin window's own X11 window,
// which takes the editor's size, and draws its red rectangle there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/special_objects.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "skin/skin_window_state.h"
#include "utils/imaging/picture.h"
#include "../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"
#include "tests/support/xvfb_server.h"

namespace {

// Waits at most 20 seconds and returns standard output only. A tool that cannot start gives an
// empty string, so a failure shows up in the caller's text check.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(20000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(FrontEndEditorOnXvfb, ThePluginEditorLivesInItsSkinWindow) {
  for (const char* tool : {"Xvfb", "xwininfo", "import"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << "missing " << tool;
  const tnv::testing::XvfbServer x(QStringLiteral("800x600"));
  ASSERT_FALSE(x.display().isEmpty());
  // Both variables must be set before the QApplication is built, since it picks its platform
  // plug-in and connects to the display in its constructor.
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  // QApplication keeps referring to argc and argv, so they are locals that outlive it.
  char name[] = "editor_test";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  QWidget host;
  host.resize(400, 300);
  host.show();
  for (int n = 0; n < 50; ++n) qapp.processEvents();

  using namespace deckcore;
  Turnova app;
  FrontEndSettings settings;
  app.settings = &settings;
  TurnovaSkinInterface surface(&app);
  app.skinSurface = &surface;
  SkinWindow window;
  // The host widget stands in for the skin window's native window in state 0, the state drawObject
  // is called with below.
  window.states[0].nativeWindow = &host;
  SkinObject editor;
  editor.type = kTypeSpecial;
  editor.valueId = fe::kVsteditor;
  editor.valueSpecifier = "0";
  editor.rect.right = editor.rect.width = 400;
  editor.rect.bottom = editor.rect.height = 300;
  editor.window = &window;
  EffectGroup& chain = *app.players[0]->effects;
  chain.loadPlugin(100, std::string(TNV_BIN_DIR) + "/plugins/tnv_test_vst_editor.so");
  VstEffect* plugin = chain.getPluginSlot(100);
  ASSERT_NE(plugin, nullptr) << chain.lastPluginError(100);
  Picture target;
  target.allocate(400, 300);
  for (int frame = 0; frame < 3; ++frame) {
    // The flag is raised before each of the three frames, and events are handled after each, so
    // window changes from one frame are processed before the next.
    editor.states[0].needsRedraw = true;
    surface.drawObject(&target, &editor, 0, &window);
    qapp.processEvents();
  }
  ASSERT_TRUE(plugin->isEditorOpen());
  const std::int16_t* rect = plugin->getEditorRect();
  // The rectangle's order is top, left, bottom, right: width is element 3 minus element 1, height
  // is element 2 minus element 0.
  EXPECT_EQ(window.width, rect[3] - rect[1]);
  EXPECT_EQ(window.height, rect[2] - rect[0]);

  const QString id = QString::number(host.winId());
  EXPECT_TRUE(run(QStringLiteral("xwininfo"), {QStringLiteral("-display"), x.display(), QStringLiteral("-children"),
                                               QStringLiteral("-id"), id})
                  .contains(QStringLiteral("1 child")));
  // The plug-in draws from its own connection; a loaded machine may take a while to show it.
  QString pixel;
  // Each try captures the single pixel at x 50, y 30 of the host window as text with 8-bit colour.
  // The loop ends at the first red one or after 100 tries, leaving the last output for the failure
  // message.
  for (int attempt = 0; attempt < 100 && !pixel.contains(QStringLiteral("#FF0000")); ++attempt) {
    qapp.processEvents();
    pixel = run(QStringLiteral("import"), {QStringLiteral("-display"), x.display(), QStringLiteral("-window"), id,
                                          QStringLiteral("-crop"), QStringLiteral("1x1+50+30"),
                                          QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("txt:-")});
  }
  EXPECT_TRUE(pixel.contains(QStringLiteral("#FF0000"))) << pixel.toStdString();
  // The editor closes while the plug-in is still in its slot and the host window, its parent,
  // still exists.
  plugin->closeEditor();
  chain.loadPlugin(100, "");
}

}  // namespace
