// A file handed to another program's window through the engine's export, as the main program
// binds it (by name in libdeckcore.so): on an X server of the test's own, a window of another
// process that takes file drops receives the file's URL as text/uri-list and the export answers
// 1; a window that takes no drops, and a window id that names none, get nothing and 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "deckcore/files.h"
#include "shell/deckcore_binding.h"
#include "shell/program_test_support.h"
#include "tests/support/build_paths.h"

TNV_DECKCORE_IMPORT(dragFileToWindows)

namespace turnova {
namespace {

using testing::waitFor;

const QString kTargetWindow = QString::fromUtf8(TNV_DROP_TARGET);

// The window's id as the export takes it: an X window id, from xwininfo's hexadecimal form.
void* windowHandle(const QString& id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id.toULong(nullptr, 16))); }

TEST(DragFileToWindowsOnXvfb, AWindowThatTakesDropsGetsTheFilesUrlAndOneThatTakesNoneGetsNothing) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo")
  testing::ProgramHome home;
  ASSERT_TRUE(home.valid());
  testing::XvfbServer xvfb(QStringLiteral("640x480"));
  ASSERT_FALSE(xvfb.display().isEmpty());
  // The drop is made on this process's own connection to the display.
  ::setenv("DISPLAY", xvfb.display().toLocal8Bit().constData(), 1);
  const QString track = home.root() + QStringLiteral("/Set List/01 Intro & Co.wav");
  ASSERT_TRUE(QDir().mkpath(home.root() + QStringLiteral("/Set List")));
  {
    QFile f(track);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  const struct {
    const char* title;
    bool takesDrops;
  } cases[] = {{"DropTarget", true}, {"NoDrops", false}};
  for (const auto& c : cases) {
    QProcess target;
    target.setProcessEnvironment(home.environment(xvfb.display()));
    target.start(kTargetWindow, c.takesDrops ? QStringList{QString::fromLatin1(c.title)}
                                             : QStringList{QString::fromLatin1(c.title), QStringLiteral("refuse")});
    ASSERT_TRUE(target.waitForStarted(10000));
    testing::StopProgram stop{target};
    std::optional<testing::WindowPlace> window;
    ASSERT_TRUE(waitFor(
        [&] {
          const auto all = testing::topLevelWindows(xvfb.display());
          const auto w = all.find(QString::fromLatin1(c.title));
          if (w == all.end() || !w->second.viewable) return false;
          window = w->second;
          return true;
        },
        30000))
        << c.title << " not shown";
    const int answer = dc::dragFileToWindows(windowHandle(window->id), track.toUtf8().constData());
    if (c.takesDrops) {
      EXPECT_EQ(answer, 1);
      QByteArray printed;
      EXPECT_TRUE(waitFor(
          [&] {
            target.waitForReadyRead(50);
            printed += target.readAllStandardOutput();
            return printed.contains("\n");
          },
          20000));
      EXPECT_EQ(printed, "dropped " + track.toUtf8() + "\n");
    } else {
      EXPECT_EQ(answer, 0);
      target.waitForReadyRead(200);
      EXPECT_TRUE(target.readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(target.state(), QProcess::Running);
  }
  // An id no window has: 0, and this process goes on.
  EXPECT_EQ(dc::dragFileToWindows(reinterpret_cast<void*>(std::uintptr_t{0x7ffffff}), track.toUtf8().constData()), 0);
}

}  // namespace
}  // namespace turnova
