#pragma once
// For the checks of the playlist window through the program: a tagged WAV file (the program
// reads its rows' artist and title from the file's LIST INFO chunk) and the window's place as
// the X server has it.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>
#include <cmath>

#include "shell/program_test_support.h"

namespace turnova::testing {

// The start-up script that shows the playlist window, in the user folder: the program is
// started with "-script:showpl.txt".
inline bool writeShowPlaylistScript(const ProgramHome& home) {
  QFile script(home.userFolder() + QStringLiteral("/showpl.txt"));
  return script.open(QIODevice::WriteOnly) && script.write("click button_showpl\r\n") > 0;
}

// The light pixels of a band of a screenshot (rows drawn in the skin's light text).
inline int brightPixels(const QImage& shot, const QRect& band) {
  int n = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x)
      if (qGray(shot.pixel(x, y)) > 170) ++n;
  return n;
}

// The rows of text at the top of a list and the bright pixels of each: bands of one row's height
// (12 pixels in the default skin) from the list's top, up to the first band without text.
inline std::vector<int> lineWeights(const QImage& shot, const QRect& list) {
  std::vector<int> rows;
  for (int top = list.top(); top + 12 < list.bottom(); top += 12) {
    int n = 0;
    for (int y = top; y < top + 12; ++y)
      for (int x = list.left() + 2; x < list.right() - 20; ++x) n += qGray(shot.pixel(x, y)) > 170 ? 1 : 0;
    if (n < 60) break;  // a row of text holds far more; the list's edges far fewer
    rows.push_back(n);
  }
  return rows;
}

// Two seconds of tone with a LIST INFO chunk holding artist and title (the chunk the
// program's WAV tags are read from), appended after the audio by python.
inline bool makeTaggedWav(const QString& path, const QString& artist, const QString& title) {
  if (!runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                   QStringLiteral("2"), path, QStringLiteral("synth"), QStringLiteral("2"),
                                   QStringLiteral("sine"), QStringLiteral("440")}))
    return false;
  const char* script = R"py(
import struct, sys
path, artist, title = sys.argv[1], sys.argv[2].encode('cp1252'), sys.argv[3].encode('cp1252')
def entry(tag, text):
    text += b'\0'
    if len(text) % 2: text += b'\0'
    return tag + struct.pack('<I', len(text)) + text
info = b'INFO' + entry(b'IART', artist) + entry(b'INAM', title)
data = open(path, 'rb').read()
data += b'LIST' + struct.pack('<I', len(info)) + info
data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
open(path, 'wb').write(data)
)py";
  return runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path, artist, title});
}

// The window's outer place on the screen, by its title; empty when it is not viewable.
inline QRect viewableWindow(const QProcessEnvironment& env, const QString& title) {
  QProcess info;
  info.setProcessEnvironment(env);
  info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
  if (!info.waitForFinished(10000)) return {};
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  if (!text.contains(QStringLiteral("IsViewable"))) return {};
  const auto number = [&](const char* label) {
    const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
    return re.match(text).captured(1).toInt();
  };
  return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// The default skin's three lists on the screen for its playlist window there: LB1 from 60 % of
// the width to 8 pixels before the right edge, LB3 from 8 pixels to 2 before the divider at
// 22 % (6 wide), LB2 from 2 after the divider to 8 before LB1; all from 46 pixels down to 40
// above the bottom.
inline std::array<QRect, 3> orvaneLists(const QRect& window, int dividerLeft = -1) {
  const int w = window.width(), h = window.height();
  const int lb1Left = static_cast<int>(std::nearbyint(60.0 * w / 100));
  if (dividerLeft < 0) dividerLeft = static_cast<int>(std::nearbyint(22.0 * w / 100));
  const int top = 46, height = h - 40 - top, lb2Left = dividerLeft + 6 + 2;
  return {QRect(lb1Left, top, w - 8 - lb1Left, height).translated(window.topLeft()),
          QRect(lb2Left, top, lb1Left - 8 - lb2Left, height).translated(window.topLeft()),
          QRect(8, top, dividerLeft - 2 - 8, height).translated(window.topLeft())};
}

}  // namespace turnova::testing
