/*
 * Collects processor, memory and system facts from text files below a root folder and publishes
 * them as globals. getPCInfo fills a MachineFacts through readMachineFacts and then copies it out;
 * pcInfoLogLine formats those globals, so before that call it shows their defaults. A file that
 * cannot be opened reads as empty text, which leads to a fallback value rather than an error.
 */
#include "shell/machine_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <exception>

#include "shell/log.h"

namespace turnova {
namespace {

QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.read(1 << 20));
}

// The value of the first "key<blanks>: value" line of a /proc file.
QString procField(const QString& text, const QString& key) {
  for (const QString& line : text.split(u'\n')) {
    const qsizetype colon = line.indexOf(u':');
    // Only the first colon splits the line, so a value may contain colons itself.
    if (colon > 0 && line.left(colon).trimmed() == key) return line.mid(colon + 1).trimmed();
  }
  return {};
}

// Counts a CPU list such as "0-3,6,8-9".
int countCpuList(const QString& list) {
  int count = 0;
  for (const QString& part : list.trimmed().split(u',', Qt::SkipEmptyParts)) {
    const QStringList range = part.split(u'-');
    // okB starts true because a single number has no upper end to parse. "0-3,6,8-9" adds 4, 1 and
    // 2 to give 7; a malformed or reversed part adds nothing.
    bool okA = false, okB = true;
    const int a = range.value(0).toInt(&okA);
    const int b = range.size() > 1 ? range.value(1).toInt(&okB) : a;
    if (okA && okB && b >= a) count += b - a + 1;
  }
  return count;
}

}  // namespace

MachineFacts readMachineFacts(const QString& root) {
  MachineFacts f;
  const QString cpuinfo = readText(root + QStringLiteral("/proc/cpuinfo"));

  bool ok = false;
  // This file holds kHz, so 3600000 becomes 3600 MHz. Without a positive number here, the "cpu
  // MHz" field is tried, and failing that the speed stays 0.
  const double maxKHz =
      readText(root + QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed().toDouble(&ok);
  if (ok && maxKHz > 0) {
    f.cpuMHz = static_cast<int>(std::lround(maxKHz / 1000.0));
  } else {
    const double mhz = procField(cpuinfo, QStringLiteral("cpu MHz")).toDouble(&ok);
    if (ok && mhz > 0) f.cpuMHz = static_cast<int>(std::lround(mhz));
  }

  f.processorCount = countCpuList(readText(root + QStringLiteral("/sys/devices/system/cpu/online")));
  if (f.processorCount < 1) {
    // Only the live root asks the running system; another root gets 1, so a fake tree's result
    // does not depend on the host.
    const long n = root == QStringLiteral("/") ? sysconf(_SC_NPROCESSORS_ONLN) : 1;
    f.processorCount = n > 0 ? static_cast<int>(n) : 1;
  }

  f.processorName = procField(cpuinfo, QStringLiteral("model name"));
  // Each pass halves runs of blanks: four become two, then one.
  for (int pass = 0; pass < 2; ++pass) f.processorName.replace(QStringLiteral("  "), QStringLiteral(" "));

  const QString memTotal = procField(readText(root + QStringLiteral("/proc/meminfo")), QStringLiteral("MemTotal"));
  // The value looks like "16316412 kB"; its first word divided by 1024 gives 15933, rounded down.
  // A missing field gives 0.
  f.ramMB = static_cast<int>(memTotal.section(u' ', 0, 0).toLongLong() / 1024);

  // os-release writes KEY="value", so the equals signs become colons for procField to find the
  // key, and the quotes are removed afterwards.
  QString system = procField(readText(root + QStringLiteral("/etc/os-release")).replace(u'=', u':'),
                             QStringLiteral("PRETTY_NAME"));
  system.remove(u'"');
  if (system.isEmpty()) system = QStringLiteral("Linux");
  utsname u{};
  const QString kernel = root == QStringLiteral("/") && uname(&u) == 0 ? QString::fromLatin1(u.release)
                                                                        : QStringLiteral("unknown");
  f.osVersionText = system + QStringLiteral(" | Version : ") + kernel;
  return f;
}

void getPCInfo() {
  try {
    // Everything is read into a local first, so an exception during reading leaves the globals as
    // they were.
    const MachineFacts f = readMachineFacts(QStringLiteral("/"));
    cpuMHz = f.cpuMHz;
    processorCount = f.processorCount;
    processorName = f.processorName;
    ramMB = f.ramMB;
    osVersionText = f.osVersionText;
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error getting pc info: ") + QString::fromUtf8(e.what()));
  }
}

QString pcInfoLogLine() {
  return QStringLiteral("PCInfo: %1 MB - %2 Mhz - %3 - %4 - %5 cores")
      .arg(ramMB)
      .arg(cpuMHz)
      .arg(osVersionText, processorName)
      .arg(processorCount);
}

}  // namespace turnova
