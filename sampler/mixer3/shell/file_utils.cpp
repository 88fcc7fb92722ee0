/*
 * Answers questions about paths, special folders and processors by reading the file system, and
 * asks the prompter for a folder. Paths whose last part holds a wildcard go through a directory
 * listing, while plain ones are asked of QFileInfo directly. The registry lookup maps a
 * lower-cased key and value name onto /sys and /proc/cpuinfo below a chosen root, with small
 * parsers that pick one processor's block out of the text. Failures come back as empty text or
 * false.
 */
#include "shell/file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "platform/forms/prompter.h"
#include "platform/system/special_folders.h"

namespace turnova {
namespace {

// Callers pass only the part after the last slash, so a wildcard in a folder name is taken
// literally.
bool hasWildcard(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

// Splits the path at its last slash: "a*" is looked up in ".", "/a*" in "/" and "/x/a*" in "/x".
// Hidden must be asked for or names with a leading dot would be left out. QDir compares without
// regard to case here, as CaseSensitive is not among the filters.
bool anyMatch(const QString& path, QDir::Filters kinds) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
  const QString pattern = path.mid(slash + 1);
  return !QDir(folder).entryList({pattern}, kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// Reads at most 1 MiB (1 << 20 bytes). A file that cannot be opened gives empty text, the same as
// an empty file, so callers check the parsed value instead.
QString readSmallText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(1 << 20)) : QString();
}

// The "key: value" lines of one processor's block in /proc/cpuinfo.
QString cpuinfoField(const QString& cpuinfo, int processor, const QString& key) {
  // Holds the number from the latest "processor" line. Starting at -1 keeps lines ahead of the
  // first block from matching a real processor.
  int current = -1;
  for (const QString& line : cpuinfo.split(u'\n')) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) continue;
    const QString k = line.left(colon).trimmed();
    const QString v = line.mid(colon + 1).trimmed();
    if (k == QLatin1String("processor")) current = v.toInt();
    else if (current == processor && k == key) return v;
  }
  return {};
}

bool hasProcessorBlock(const QString& cpuinfo, int processor) {
  for (const QString& line : cpuinfo.split(u'\n')) {
    const qsizetype colon = line.indexOf(u':');
    if (colon > 0 && line.left(colon).trimmed() == QLatin1String("processor") &&
        line.mid(colon + 1).trimmed() == QString::number(processor))
      return true;
  }
  return false;
}

}  // namespace

bool fileExists(const QString& path) {
  if (path.isEmpty()) return false;
  if (hasWildcard(path.mid(path.lastIndexOf(u'/') + 1))) return anyMatch(path, QDir::Files);
  const QFileInfo info(path);
  // Anything that exists and is not a directory counts, and links are followed, so a link to a
  // folder is not a file.
  return info.exists() && !info.isDir();
}

bool folderExists(const QString& path) {
  if (path.isEmpty()) return false;
  if (hasWildcard(path.mid(path.lastIndexOf(u'/') + 1))) return anyMatch(path, QDir::Files | QDir::Dirs);
  return QFileInfo::exists(path);
}

QString getSpecialFolder(int csidl) {
  if (csidl == 12) csidl = 5;
  const QString path = QString::fromStdString(tnv::platform::specialFolderPath(csidl));
  if (path.isEmpty()) return {};
  return path.endsWith(u'/') ? path : path + u'/';
}

QString getRegistryValue(std::uint32_t rootKey, const QString& subKey, const QString& valueName) {
  return getRegistryValueUnder(QStringLiteral("/"), rootKey, subKey, valueName);
}

QString getRegistryValueUnder(const QString& fsRoot, std::uint32_t rootKey, const QString& subKey,
                              const QString& valueName) {
  static const QString processorKey = QStringLiteral("hardware\\description\\system\\centralprocessor\\");
  // Key and value names are compared in lower case, as registry names ignore case. The prefix ends
  // in a backslash, so what remains must be just the processor number; "0\x" fails the conversion
  // and gives empty text.
  const QString key = subKey.toLower();
  if (rootKey != HKEY_LOCAL_MACHINE || !key.startsWith(processorKey)) return {};
  bool ok = false;
  const int n = key.mid(processorKey.size()).toInt(&ok);
  if (!ok || n < 0) return {};
  // Drops the trailing slash so that the absolute paths below can be appended: "/" becomes empty
  // text and "/tmp/r/" becomes "/tmp/r".
  const QString root = fsRoot.endsWith(u'/') ? fsRoot.chopped(1) : fsRoot;
  const QString cpuDir = root + QStringLiteral("/sys/devices/system/cpu/cpu%1").arg(n);
  const QString cpuinfo = readSmallText(root + QStringLiteral("/proc/cpuinfo"));
  // Either source is enough to prove that the processor exists, so a system lacking one of them
  // still gets answers.
  if (!QFileInfo(cpuDir).isDir() && !hasProcessorBlock(cpuinfo, n)) return {};
  const QString name = valueName.toLower();
  if (name == QLatin1String("~mhz")) {
    // The sysfs file holds kHz, hence the division by 1000. A missing file reads as empty text,
    // which clears ok and leads to the cpuinfo value, already in MHz.
    double mhz = readSmallText(cpuDir + QStringLiteral("/cpufreq/cpuinfo_max_freq")).trimmed().toDouble(&ok) / 1000.0;
    if (!ok || mhz <= 0) mhz = cpuinfoField(cpuinfo, n, QStringLiteral("cpu MHz")).toDouble(&ok);
    if (!ok || mhz <= 0) return {};
    // Rounds to whole MHz before the hex conversion: 1800000 kHz becomes 1800 and "&h708", and
    // 2560.4 MHz becomes 2560 and "&hA00".
    return QStringLiteral("&h") + QString::number(static_cast<qulonglong>(std::lround(mhz)), 16).toUpper();
  }
  if (name == QLatin1String("processornamestring")) return cpuinfoField(cpuinfo, n, QStringLiteral("model name"));
  return {};
}

QString browseForFolder(const QString& title) {
  tnv::platform::FileDialogRequest request;
  request.title = title.toStdString();
  const auto chosen = tnv::platform::prompter().chooseFolder(request);
  return chosen ? QString::fromStdString(*chosen) : QString();
}

}  // namespace turnova
