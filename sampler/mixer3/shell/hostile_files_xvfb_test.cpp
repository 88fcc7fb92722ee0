// Hostile files and folders through the program itself: turnova on an Xvfb of the test's own
// with temporary XDG folders and the null output.
//
// Names of millions of characters and a skin whose background scales below a pixel: the program
// runs from a program folder of the test's own (its files linked, and beside the default skin a
// skin "tall" drawn for 3840x2400, whose background is one pixel and one of whose pictures has a
// name of 10 MB). mididevices.cfg names a device of 10 MB and a playlist holds a path of 10 MB;
// the list is opened from the command line and again by a second start, which hands it to the
// running program. The program gets ready and shows its windows, keeps its memory, and ends in
// order when its main window is closed.
//
// Tables far longer than their formats need (MIDI devices, list columns, skin objects, key
// layout pairs, a slot's source name, the serial map) and FIFOs in the place of settings files:
// each is cut or refused with one logged line, and the start stays short.
//
// A settings folder that cannot be written: the start says so, naming the folder and why,
// without holding anything up; the shutdown names the file it could not write and why.
//
// Settings files, a playlist and the tag database that are links to a FIFO and to a device
// node (made in the test's own folder; a FIFO in its place where the test may not make nodes):
// the program starts and ends, each is left as it was with the refusal logged, and the links
// that end at regular files (dj.ini, a playlist) are written through and stay links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <functional>
#include <map>

#include "../../../tests/support/database_lock_holder.h"
#include "../../../tests/support/ordinary_user.h"
#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"

namespace turnova {
namespace {

using testing::waitFor;

// The program's folder: the test program's own, also when it runs from a mirror as nobody.
const QString kBinDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
const qsizetype kHugeName = 10 * 1024 * 1024;

bool writeWhole(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readWhole(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first start's settings on the null output, with the skin of the name and what `more`
// sets.
QByteArray settingsWithSkin(const QString& skin, const std::function<void()>& more = {}) {
  const testing::ProcessSettingsKept kept;
  testing::chooseFirstStartOnNullOutput(false);
  currentSkin = skin;
  if (more) more();
  return djIniText();
}

// Resident memory of the process in MB (0 when unknown).
qint64 residentMb(qint64 pid) {
  for (const QByteArray& line : readWhole(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
  return 0;
}

class HostileFilesOnXvfb : public ::testing::Test, protected testing::ProgramOnXvfb {
 protected:
  void SetUp() override { TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool") }

  // The window manager's close of the main window.
  bool closeMainWindow() {
    QProcess close;
    close.setProcessEnvironment(program.processEnvironment());
    close.start(kBinDir + QStringLiteral("/turnova_send_window_close"), {QStringLiteral("Turnova")});
    return close.waitForFinished(30000) && close.exitCode() == 0;
  }
  bool endedWithStatusZero() {
    return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
  }
  QString log() const { return home.logText(); }
  // The log without its lines of missing pictures, for a failure's message.
  std::string logShown() const {
    QStringList lines = log().split(QStringLiteral("\r\n"));
    lines.removeIf([](const QString& l) { return l.startsWith(QStringLiteral("Warning: File not found")) || l.startsWith(QStringLiteral("--- ")); });
    return lines.join(u'\n').right(4000).toStdString();
  }
};

// A program folder whose files are the build's, linked, with a skin of the name beside the
// default one: the default skin's text as `edit` changes it (false when it does not apply),
// over copies of the default skin's pictures and a one-pixel picture "dot". Files of
// `ownSettings` join the links of the program's settings folder.
bool makeProgramFolder(const QString& folder, const QString& skinName, const std::function<bool(QByteArray&)>& edit,
                       const std::map<QString, QByteArray>& ownSettings = {}) {
  const QString skins = folder + QStringLiteral("/skins");
  if (!QDir().mkpath(skins + u'/' + skinName)) return false;
  for (const QString& name : QDir(kBinDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    if (name == u"turnova" || name == u"skins" || (name == u"settings" && !ownSettings.empty())) continue;
    if (!QFile::link(kBinDir + u'/' + name, folder + u'/' + name)) return false;
  }
  if (!ownSettings.empty()) {
    const QString settingsFolder = folder + QStringLiteral("/settings");
    if (!QDir().mkpath(settingsFolder)) return false;
    for (const QString& name : QDir(kBinDir + QStringLiteral("/settings")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      if (!QFile::link(kBinDir + QStringLiteral("/settings/") + name, settingsFolder + u'/' + name)) return false;
    for (const auto& [name, bytes] : ownSettings)
      if (!writeWhole(settingsFolder + u'/' + name, bytes)) return false;
  }
  for (const QString& name : QDir(kBinDir + QStringLiteral("/skins")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
    if (!QFile::link(kBinDir + QStringLiteral("/skins/") + name, skins + u'/' + name)) return false;
  const QString pictures = kBinDir + QStringLiteral("/skins/orvane");
  for (const QString& name : QDir(pictures).entryList(QDir::Files))  // copies: a skin's links are not followed
    if (!QFile::copy(pictures + u'/' + name, skins + u'/' + skinName + u'/' + name)) return false;
  QImage dot(1, 1, QImage::Format_RGB32);
  dot.fill(Qt::darkGray);
  if (!dot.save(skins + u'/' + skinName + QStringLiteral("/dot.png"))) return false;
  QByteArray skin = readWhole(kBinDir + QStringLiteral("/skins/orvane.xml"));
  return edit(skin) && writeWhole(skins + u'/' + skinName + QStringLiteral(".xml"), skin) &&
         QFile::copy(kBinDir + QStringLiteral("/turnova"), folder + QStringLiteral("/turnova"));
}

// The skin "tall": the default skin's text drawn for 3840x2400, with a one-pixel background and
// a picture name of 10 MB.
bool makeTallSkin(QByteArray& skin) {
  const QByteArray general = "<resolution-width>1280</resolution-width><resolution-height>800</resolution-height>"
                             "<background>backdrop</background>";
  const QByteArray element = "<elements><picture>meter</picture>";
  if (!skin.contains(general) || !skin.contains(element)) return false;
  skin.replace(general, "<resolution-width>3840</resolution-width><resolution-height>2400</resolution-height>"
                        "<background>dot</background>");
  skin.replace(element, "<elements><picture>" + QByteArray(kHugeName, 'p') + "</picture>");
  return true;
}

TEST_F(HostileFilesOnXvfb, TenMegabyteNamesAndAOnePixelBackgroundLeaveTheProgramDrawingAndAlive) {
  ASSERT_TRUE(home.valid());
  const QString programDir = home.root() + QStringLiteral("/program");
  ASSERT_TRUE(makeProgramFolder(programDir, QStringLiteral("tall"), makeTallSkin));
  ASSERT_TRUE(home.writeSettings(settingsWithSkin(QStringLiteral("tall"))));
  const QByteArray hugeDevice(kHugeName, 'd');
  ASSERT_TRUE(writeWhole(home.root() + QStringLiteral("/data/Turnova/settings/mididevices.cfg"),
                         "\"IN\",\"" + hugeDevice + "\",#TRUE#,#FALSE#,0,0,\"fader.xml\",\"Reserved 3\",\"Reserved 4\"\r\n"));
  const QByteArray list = "/music/" + QByteArray(kHugeName, 'x') + "/track.mp3\r\nnot here.mp3\r\n";
  const QString firstList = home.root() + QStringLiteral("/first.m3u"), secondList = home.root() + QStringLiteral("/second.m3u");
  ASSERT_TRUE(writeWhole(firstList, list) && writeWhole(secondList, list));
  ASSERT_TRUE(startXvfb());

  testing::StopProgram stop{program};
  program.start(programDir + QStringLiteral("/turnova"), {firstList, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("Ready for use.")) && shown("Turnova") && shown("Deck 1"); },
                      120000))
      << titles().toStdString() << logShown() << program.readAll().right(3000).toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Initializing Skin - tall")));
  // The device's record is skipped with its length; no line shows the name whole.
  EXPECT_TRUE(log().contains(QStringLiteral("mididevices.cfg: a record with a name of %1 characters skipped").arg(kHugeName)))
      << log().right(3000).toStdString();
  EXPECT_LT(log().size(), kHugeName);

  // A second start hands the other list to the running program and ends.
  QProcess second;
  second.setProcessEnvironment(program.processEnvironment());
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(programDir + QStringLiteral("/turnova"), {secondList});
  ASSERT_TRUE(second.waitForFinished(60000)) << "the second start did not end";
  EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
  ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("Command line handed over: ") + secondList); }, 60000))
      << log().right(3000).toStdString();

  // Still drawing, within its memory, and ending in order when asked.
  EXPECT_TRUE(shown("Turnova") && shown("Deck 1")) << titles().toStdString();
  const qint64 resident = residentMb(program.processId());
  EXPECT_LT(resident, 1000) << "MB resident after the lists";
  ASSERT_TRUE(closeMainWindow());
  EXPECT_TRUE(endedWithStatusZero()) << log().right(3000).toStdString() << program.readAll().right(3000).toStdString();
  EXPECT_TRUE(readWhole(home.userFolder() + QStringLiteral("/dj.ini")).contains("tall"));
  EXPECT_LT(log().indexOf(QStringLiteral("Command line handed over: ")), log().indexOf(QStringLiteral("Saving configuration...")));
}

// Tables of a length no DJ keeps: each is cut to a count that fits its format with one line
// giving the count dropped, the files the program keeps are left as they were, and the start
// stays short (before, the key layout alone held it 39 s and the device table 8 minutes).
TEST_F(HostileFilesOnXvfb, LongTablesAreCutToTheirBoundsWithOneLineEachAndTheStartStaysShort) {
  ASSERT_TRUE(home.valid());
  const int kRecords = 100000, kRows = 200000, kBound = 256;
  const QByteArray layout = QByteArray("a,b\r\n").repeated(kRows);
  QByteArray buttons;
  for (int i = 0; i < kRecords; ++i)
    buttons += "<object><name>b" + QByteArray::number(i) + "</name><type>button</type><value>keyboard</value>"
               "<position><x>1</x><y>1</y><width>4</width><height>4</height></position></object>";
  const auto manyButtons = [&](QByteArray& skin) {
    if (!skin.contains("</playlist>")) return false;
    skin.replace("</playlist>", buttons + "</playlist>");
    return true;
  };
  const QString programDir = home.root() + QStringLiteral("/program");
  ASSERT_TRUE(makeProgramFolder(programDir, QStringLiteral("many"), manyButtons, {{QStringLiteral("long.keymap"), layout}}));
  ASSERT_TRUE(home.writeSettings(settingsWithSkin(QStringLiteral("many"), [] {
    settings.keyboardLayout = QStringLiteral("long");
    settings.sampleSetName = QStringLiteral("long");
    settings.loadSampleSetOnStartup = true;
    settings.useKrp2 = true;
    settings.useMidi = true;
  })));
  const QString settingsFolder = home.root() + QStringLiteral("/data/Turnova/settings");
  QByteArray devices;
  for (int i = 0; i < kRecords; ++i)
    devices += "\"IN\",\"absent " + QByteArray::number(i) + "\",#TRUE#,#FALSE#,0,0,\"Reserved 2\",\"Reserved 3\",\"Reserved 4\"\r\n";
  ASSERT_TRUE(writeWhole(settingsFolder + QStringLiteral("/mididevices.cfg"), devices));
  const QByteArray columns = QByteArray("\"1\",\"1\",\"1\",\"c\",\"f\",\"normal\"\r\n").repeated(kRows);
  ASSERT_TRUE(writeWhole(home.userFolder() + QStringLiteral("/playlistcolumns3.cfg"), columns));
  const QString slotFolder = home.userFolder() + QStringLiteral("/samplesets/long");
  const qsizetype kSourceName = 60000;
  ASSERT_TRUE(QDir().mkpath(slotFolder) &&
              writeWhole(slotFolder + QStringLiteral("/1.ini"), "\"SOURCEFILE\",\"/" + QByteArray(kSourceName - 1, 'n') + "\"\r\n"));
  ASSERT_TRUE(writeWhole(settingsFolder + QStringLiteral("/serialports.cfg"), "1=/dev/" + QByteArray(kHugeName, 's') + "\n"));
  // Files read at start whose readers stalled on a FIFO.
  for (const char* name : {"/actionmap.cfg", "/playlist2.cfg"})
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.userFolder() + QLatin1String(name)).constData(), 0600), 0);
  const QString list = home.root() + QStringLiteral("/handed.m3u");
  ASSERT_TRUE(writeWhole(list, "not here.mp3\r\n"));
  ASSERT_TRUE(startXvfb());

  testing::StopProgram stop{program};
  program.start(programDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("Ready for use.")) && shown("Turnova"); }, 120000))
      << titles().toStdString() << logShown() << program.readAll().right(3000).toStdString();
  const QString logged = log();
  const QString dropped = QStringLiteral("past the first %1").arg(kBound);
  for (const QString& line :
       {QStringLiteral("mididevices.cfg: %1 records %2 dropped").arg(kRecords - kBound).arg(dropped),
        QStringLiteral("Warning: %1 more MIDI devices not found").arg(kBound - 8),
        QStringLiteral("playlistcolumns3.cfg: %1 rows %2 dropped").arg(kRows - kBound).arg(dropped),
        QStringLiteral("long.keymap: %1 pairs %2 dropped").arg(kRows - kBound).arg(dropped),
        QStringLiteral("objects of a tab past the first 4096 dropped"),
        QStringLiteral("buttons and texts of the playlist window %1 of each dropped").arg(dropped),
        QStringLiteral("1.ini: a source name of %1 characters skipped").arg(kSourceName),
        QStringLiteral("serialports.cfg not read: larger than 1048576 bytes"),
        QStringLiteral("actionmap.cfg. Possibly due to older file format (Error:not a regular file)"),
        QStringLiteral("playlist2.cfg not applied: cannot read %1/playlist2.cfg: not a regular file").arg(home.userFolder())})
    EXPECT_EQ(logged.count(line), 1) << line.toStdString() << "\n" << logShown();
  EXPECT_EQ(logged.count(QStringLiteral("MIDI device not found (")), 8);
  EXPECT_LT(logged.size(), 1 << 20);

  // Answering: a second start hands a list over; within its memory; ending in order.
  QProcess second;
  second.setProcessEnvironment(program.processEnvironment());
  second.start(programDir + QStringLiteral("/turnova"), {list});
  ASSERT_TRUE(second.waitForFinished(60000)) << "the second start did not end";
  ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("Command line handed over: ") + list); }, 60000))
      << log().right(3000).toStdString();
  EXPECT_LT(residentMb(program.processId()), 1000) << "MB resident";
  ASSERT_TRUE(closeMainWindow());
  // The FIFO in playlist2.cfg's place is not written over: the exit names it in its message.
  ASSERT_TRUE(waitFor([&] { return shown("Error in ExitApp").has_value(); }, 60000)) << titles().toStdString() << logShown();
  const auto box = shown("Error in ExitApp");
  ASSERT_TRUE(box.has_value());
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", box->id}) && xdotool({"key", "Return"}));
  EXPECT_TRUE(endedWithStatusZero()) << log().right(3000).toStdString() << program.readAll().right(3000).toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Not written: %1/playlist2.cfg: is a FIFO").arg(home.userFolder()))) << logShown();
  for (const char* name : {"/actionmap.cfg", "/playlist2.cfg"}) {
    struct stat st;
    EXPECT_TRUE(::lstat(QFile::encodeName(home.userFolder() + QLatin1String(name)).constData(), &st) == 0 && S_ISFIFO(st.st_mode))
        << name << " is no FIFO any more";
  }
  EXPECT_TRUE(log().contains(QStringLiteral("mididevices.cfg kept as it was")));
  EXPECT_EQ(readWhole(settingsFolder + QStringLiteral("/mididevices.cfg")), devices);
  EXPECT_EQ(readWhole(home.userFolder() + QStringLiteral("/playlistcolumns3.cfg")), columns);
}

TEST_F(HostileFilesOnXvfb, AReadOnlySettingsFolderIsToldAtStartAndTheFileNamedAtExit) {
  TNV_RUN_AS_ORDINARY_USER();
  ASSERT_TRUE(home.valid());
  const QByteArray settings = settingsWithSkin(QString());
  ASSERT_TRUE(home.writeSettings(settings));
  const QString settingsFolder = home.root() + QStringLiteral("/data/Turnova/settings");
  for (const char* sub : {"/fxpresets", "/playlists"}) ASSERT_TRUE(QDir().mkpath(home.userFolder() + QLatin1String(sub)));
  const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
  const QFile::Permissions writable = readOnly | QFile::WriteOwner;
  ASSERT_TRUE(QFile::setPermissions(home.userFolder(), readOnly) && QFile::setPermissions(settingsFolder, readOnly));
  struct Writable {
    QString a, b;
    QFile::Permissions p;
    ~Writable() { QFile::setPermissions(a, p), QFile::setPermissions(b, p); }
  } putBack{home.userFolder(), settingsFolder, writable};
  ASSERT_TRUE(startXvfb());
  testing::StopProgram stop{program};

  // At start: the warning names each folder with its reason, and the start goes on under it.
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << log().right(3000).toStdString();
  EXPECT_TRUE(waitFor([&] { return shown("Settings not saved").has_value(); }, 30000)) << titles().toStdString();
  const QString logged = log();
  for (const QString& folder : {settingsFolder, home.userFolder()})
    EXPECT_TRUE(logged.contains(folder + QStringLiteral(" ("))) << folder.toStdString() << "\n"
                                                                 << logged.right(3000).toStdString();
  EXPECT_TRUE(logged.contains(QStringLiteral("Warning: Settings changed now will not be saved")));

  // At exit: the file that could not be written, with why, in the log and in the one message.
  ASSERT_TRUE(closeMainWindow());
  ASSERT_TRUE(waitFor([&] { return shown("Error in ExitApp").has_value(); }, 60000))
      << titles().toStdString() << log().right(3000).toStdString();
  const QString told = QStringLiteral("An error occurred in ExitApp(before saveini): Could not write ") + home.userFolder() +
                       QStringLiteral("/dj.ini (");
  EXPECT_TRUE(log().contains(told)) << log().right(3000).toStdString();
  EXPECT_FALSE(log().contains(QStringLiteral("occured")));
  const auto box = shown("Error in ExitApp");
  ASSERT_TRUE(box.has_value());
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", box->id}) && xdotool({"key", "Return"}));
  EXPECT_TRUE(endedWithStatusZero()) << log().right(3000).toStdString();
  EXPECT_EQ(readWhole(home.userFolder() + QStringLiteral("/dj.ini")), settings) << "the old settings file was kept";
}

// The music library's database held in an exclusive transaction by another program (sqlite3)
// all through the start: the program gets ready and shows its windows while the lock is still
// held, says in a notice line that the library is in use and by which file, and opens it in the
// background once the lock goes (its tables are then made in the file).
TEST_F(HostileFilesOnXvfb, ALibraryLockedByAnotherProgramLetsTheStartThroughAndOpensOnceFree) {
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(home.writeSettings(settingsWithSkin(QString())));
  const QString db = home.userFolder() + QStringLiteral("/tagcache2.db");
  tnv::testing::DatabaseLockHolder other(db);
  ASSERT_TRUE(other.held()) << "sqlite3 did not take the lock";
  const auto tables = [&] {
    QProcess look;
    look.start(QStringLiteral("sqlite3"), {db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")});
    look.waitForFinished(30000);
    return QString::fromUtf8(look.readAllStandardOutput());
  };
  ASSERT_TRUE(startXvfb());
  testing::StopProgram stop{program};
  QElapsedTimer started;
  started.start();
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << "the start waits for the lock\n" << log().right(3000).toStdString();
  std::printf("[figure] ready with the library locked after %lld ms\n", static_cast<long long>(started.elapsed()));
  ASSERT_TRUE(other.running());
  const QString inUse = QStringLiteral("Music library is in use by another program: ") + db;
  EXPECT_TRUE(waitFor([&] { return shown(inUse).has_value(); }, 30000)) << titles().toStdString();
  EXPECT_FALSE(tables().contains(QStringLiteral("files"))) << "the library was opened through the lock";

  ASSERT_TRUE(other.release());
  EXPECT_TRUE(waitFor([&] { return shown(QStringLiteral("Music library opened: ") + db).has_value(); }, 60000))
      << titles().toStdString();
  EXPECT_TRUE(tables().contains(QStringLiteral("files"))) << "the library's tables were not made once it was free";
  ASSERT_TRUE(closeMainWindow());
  EXPECT_TRUE(endedWithStatusZero()) << log().right(3000).toStdString();
}

// A node of the test's own in its folder: a character device (the null device's numbers) when
// the test may make one, else a FIFO; `device` says which.
bool makeSpecialFile(const QString& path, bool* device) {
  const QByteArray name = QFile::encodeName(path);
  *device = ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  return *device || ::mkfifo(name.constData(), 0600) == 0;
}

// What the file is, without following a link: 'c', 'p', 'l' (link), 'f' or '-' (missing).
char kindOf(const QString& path) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return '-';
  return S_ISCHR(st.st_mode) ? 'c' : S_ISFIFO(st.st_mode) ? 'p' : S_ISLNK(st.st_mode) ? 'l' : S_ISREG(st.st_mode) ? 'f' : '?';
}

TEST_F(HostileFilesOnXvfb, LinksToSpecialFilesAreLeftAsTheyWereAndLinksToFilesWrittenThrough) {
  ASSERT_TRUE(home.valid());
  const QString special = home.root() + QStringLiteral("/special");
  const QString real = home.root() + QStringLiteral("/real");
  ASSERT_TRUE(QDir().mkpath(special) && QDir().mkpath(real) && QDir().mkpath(home.userFolder() + QStringLiteral("/playlists")));
  bool device = false;
  const QString node = special + QStringLiteral("/node"), fifo = special + QStringLiteral("/fifo");
  ASSERT_TRUE(makeSpecialFile(node, &device));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const char nodeKind = device ? 'c' : 'p';
  // The settings and the list window's settings through links to the node and the FIFO, the
  // library's database through a link to the FIFO, a playlist through a link to the node.
  const QString user = home.userFolder();
  const std::map<QString, QString> refused{{user + QStringLiteral("/playlist2.cfg"), node},
                                           {user + QStringLiteral("/playlistcolumns3.cfg"), fifo},
                                           {user + QStringLiteral("/tagcache2.db"), fifo},
                                           {user + QStringLiteral("/playlists/node.m3u"), node}};
  for (const auto& [link, target] : refused) ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
  // A DJ's own links to regular files: dj.ini and a playlist kept elsewhere.
  const QByteArray settings = settingsWithSkin(QString());
  ASSERT_TRUE(writeWhole(real + QStringLiteral("/dj.ini"), settings));
  ASSERT_TRUE(QFile::link(real + QStringLiteral("/dj.ini"), user + QStringLiteral("/dj.ini")));
  const auto inode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t settingsBefore = inode(real + QStringLiteral("/dj.ini"));
  const QString track = home.root() + QStringLiteral("/not here.mp3");
  ASSERT_TRUE(writeWhole(real + QStringLiteral("/set.m3u"), QFile::encodeName(track) + "\r\n"));
  const QString list = user + QStringLiteral("/playlists/set.m3u");
  ASSERT_TRUE(QFile::link(real + QStringLiteral("/set.m3u"), list));
  ASSERT_TRUE(startXvfb());
  testing::StopProgram stop{program};
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall"), list});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("Command line opened.")) && shown("Turnova"); }, 90000))
      << titles().toStdString() << logShown();
  ASSERT_TRUE(closeMainWindow());
  // The exit names, in its one message, what it could not write.
  ASSERT_TRUE(waitFor([&] { return shown("Error in ExitApp").has_value(); }, 60000)) << titles().toStdString() << logShown();
  const auto box = shown("Error in ExitApp");
  ASSERT_TRUE(box.has_value());
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", box->id}) && xdotool({"key", "Return"}));
  EXPECT_TRUE(endedWithStatusZero()) << logShown();

  const QString logged = log();
  EXPECT_TRUE(logged.contains(QStringLiteral("Could not write %1/playlist2.cfg (is a link to %2").arg(user, node))) << logShown();
  for (const auto& [link, target] : refused) {
    EXPECT_EQ(kindOf(link), 'l') << link.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target) << link.toStdString();
  }
  EXPECT_EQ(kindOf(node), nodeKind) << "the node was replaced";
  EXPECT_EQ(kindOf(fifo), 'p') << "the FIFO was replaced";
  const QString nodeReason = device ? QStringLiteral("a character device") : QStringLiteral("a FIFO");
  for (const QString& line :
       {QStringLiteral("Not written: %1/playlist2.cfg: is a link to %2, which is %3").arg(user, node, nodeReason),
        QStringLiteral("Not written: %1/tagcache2.db: is a link to %2, which is a FIFO").arg(user, fifo)})
    EXPECT_TRUE(logged.contains(line)) << line.toStdString() << "\n" << logShown();
  // Written through: the links stay, their files hold what the program wrote.
  EXPECT_EQ(kindOf(user + QStringLiteral("/dj.ini")), 'l');
  EXPECT_EQ(kindOf(real + QStringLiteral("/dj.ini")), 'f');
  EXPECT_NE(inode(real + QStringLiteral("/dj.ini")), settingsBefore) << "dj.ini was not written through its link";
  EXPECT_EQ(kindOf(list), 'l');
  EXPECT_TRUE(readWhole(real + QStringLiteral("/set.m3u")).contains(QFile::encodeName(track)));
  EXPECT_EQ(QDir(user).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tnv-")), QStringList());
}

}  // namespace
}  // namespace turnova
