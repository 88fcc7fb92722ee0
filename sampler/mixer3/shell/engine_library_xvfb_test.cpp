// The program itself, started as a child process on an Xvfb server of the test's own with
// temporary XDG folders and the null output, with a settings file that names an iTunes library
// file and turns "Get length when browsing" and the full log on: it binds every engine import
// at start, and the engine reads the library file (watched through inotify, apart from the
// program). The lengths a listing shows are checked in the start-up's own tests, since nothing
// of the program lists a folder on its own yet.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "../../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// A file that cannot be opened reads as empty, which lets the wait loop below ask for the log
// before the program has created it.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens and reads of one file, as the kernel reports them to a watcher of the test.
class FileReads {
 public:
  // Non-blocking, so that the read in poll fails instead of waiting once no events are left. The
  // file must exist by now, because the watch is set on the file itself. IN_CLOSE_NOWRITE reports
  // the closing of a descriptor that was opened for reading only.
  explicit FileReads(const QString& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE);
  }
  ~FileReads() {
    if (fd_ >= 0) close(fd_);
  }
  // Collects what happened since the last call.
  void poll() {
    // Aligned for inotify_event, because the bytes are read through a pointer of that type.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // One read can return several events, and the kernel delivers whole ones only. Should
    // inotify_init1 have failed, the read on -1 fails too and the flags stay false.
    while ((n = read(fd_, buffer, sizeof buffer)) > 0)
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        opened |= (e->mask & IN_OPEN) != 0;
        read_ |= (e->mask & IN_ACCESS) != 0;
        closed |= (e->mask & IN_CLOSE_NOWRITE) != 0;
        // Events vary in size: len counts the name bytes that follow the fixed part.
        p += sizeof(inotify_event) + e->len;
      }
  }
  // The flags add up over all calls of poll and are never reset.
  bool opened = false, read_ = false, closed = false;

 private:
  int fd_;
};

TEST(EngineLibraryOnXvfb, StartBindsEveryImportAndReadsTheItunesLibraryNamedInTheSettings) {
  for (const char* tool : {"Xvfb", "sox"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) TNV_SKIP_UNLESS_CI() << tool << " is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  for (const char* sub : {"config", "data", "cache", "runtime", "music"}) ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(sub)));
  // The XDG rules ask for a runtime folder that its owner alone can access.
  QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString track = root + QStringLiteral("/music/tone.wav");
  QProcess sox;
  sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                     QStringLiteral("2"), track, QStringLiteral("synth"), QStringLiteral("3"),
                                     QStringLiteral("sine"), QStringLiteral("440")});
  ASSERT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0);

  const QString library = root + QStringLiteral("/music/iTunes Music Library.xml");
  QFile xml(library);
  ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
  // One track, number 5, in one playlist, number 77. The track's location is not the path of the
  // tone made above; the test checks that the library file is read, not what becomes of its
  // entries.
  xml.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>Tracks</key>\n\t<dict>\n\t\t<key>5</key>\n\t\t<dict>\n"
            "\t\t\t<key>Track ID</key><integer>5</integer>\n"
            "\t\t\t<key>Location</key><string>file://localhost/music/tone.wav</string>\n\t\t</dict>\n\t</dict>\n"
            "\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>Name</key><string>Warm Up</string>\n"
            "\t\t\t<key>Playlist ID</key><integer>77</integer>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n"
            "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>\n"
            "\t\t\t</array>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n");
  xml.close();

  // Every item written: the null output, no stored skin, and the library options.
  const Settings saved = settings;
  const QString savedSkin = currentSkin;
  const int savedInterval = frameInterval;
  // djIniText writes out the globals, so the test fills them for the child's file and puts its own
  // values back right after.
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - Null output");
  frameInterval = 25;
  settings.graphicsFrameInterval = frameInterval;
  settings.getLengthWhenBrowsing = true;
  settings.readItunesPlaylists = true;
  settings.itunesLibraryFile = library;
  currentSkin.clear();
  const QByteArray ini = djIniText();
  settings = saved;
  currentSkin = savedSkin;
  frameInterval = savedInterval;
  // Lies under root/data, which the child gets as XDG_DATA_HOME below; the user part of the path
  // comes from the program's own helpers.
  const QString userFolder = root + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  ASSERT_TRUE(QDir().mkpath(userFolder));
  QFile iniFile(userFolder + QStringLiteral("/dj.ini"));
  ASSERT_TRUE(iniFile.open(QIODevice::WriteOnly));
  iniFile.write(ini);
  iniFile.close();

  QProcess xvfb;
  // With -displayfd 1 the server picks a free display number itself and prints it on its standard
  // output. -noreset keeps it from resetting when its last client leaves.
  xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                      QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
  ASSERT_TRUE(xvfb.waitForStarted(5000));
  // The number may arrive in pieces, so it is complete only at the newline; ten seconds of silence
  // end the wait.
  QByteArray number;
  while (!number.contains('\n') && xvfb.waitForReadyRead(10000)) number += xvfb.readAllStandardOutput();
  ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";

  // Created after the library is written and before the program starts, so the events seen are not
  // those of the test's own writing.
  FileReads reads(library);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Gives XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME, but XDG_RUNTIME_DIR, each set to the
  // lower-case folder made above, such as root/config.
  for (const char* xdg : {"CONFIG", "DATA", "CACHE", "RUNTIME"})
    env.insert(QStringLiteral("XDG_%1_%2").arg(QLatin1String(xdg), QLatin1String(std::strcmp(xdg, "RUNTIME") ? "HOME" : "DIR")),
               root + u'/' + QString::fromLatin1(xdg).toLower());
  env.insert(QStringLiteral("HOME"), root);
  env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
  program.setProcessEnvironment(env);
  // Error output is merged in, so the message of a failed match below shows both streams.
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {track, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString logPath = root + QStringLiteral("/data/Turnova/log.txt");
  QElapsedTimer waited;
  waited.start();
  // Ends after 90 seconds, when the program exits, or when both signs have been seen. The log line
  // and the closing of the library file are awaited together, since either may come first.
  while (waited.elapsed() < 90000 && program.state() == QProcess::Running) {
    QThread::msleep(200);
    reads.poll();
    if (readAll(logPath).contains("Ready for use.") && reads.closed) break;
  }
  // Read before the kill, and the checks follow once both children have been told to stop, so a
  // failed check does not cut the shutdown short.
  const QString log = QString::fromUtf8(readAll(logPath));
  program.kill();
  program.waitForFinished(10000);
  xvfb.terminate();
  xvfb.waitForFinished(5000);

  const QRegularExpression bound(QStringLiteral("Engine library: (\\d+) functions bound"));
  const auto m = bound.match(log);
  ASSERT_TRUE(m.hasMatch()) << log.toStdString() << "\nprogram output:\n" << program.readAll().toStdString();
  // A lower bound and not the exact count, so adding an import does not break the test.
  EXPECT_GT(m.captured(1).toInt(), 100);
  EXPECT_TRUE(log.contains(QStringLiteral("Ready for use.")));
  EXPECT_TRUE(reads.opened && reads.read_ && reads.closed) << "the library file was not read";
  std::printf("%s; the iTunes library file was opened, read and closed\n", m.captured(0).toUtf8().constData());
}

}  // namespace
}  // namespace turnova
