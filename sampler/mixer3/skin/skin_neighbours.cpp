#include "skin/skin_neighbours.h"

#include "shell/pending_neighbours.h"
#include "skin/skin.h"

// Weak until their own units land: each call is only noted, naming a skin window by its kind.
namespace turnova {
namespace {

QString windowName(const CSkinWindow& w) {
  if (!appSkin) return QStringLiteral("?");
  if (&w == &appSkin->Main) return QStringLiteral("main");
  if (&w == &appSkin->player) return QStringLiteral("player");
  if (&w == &appSkin->fx) return QStringLiteral("fx");
  if (&w == &appSkin->playlist) return QStringLiteral("playlist");
  return w.name;
}

void note(const char* routine, const CSkinWindow& w, std::initializer_list<int> numbers) {
  QString call = QString::fromLatin1(routine) + u'(' + windowName(w);
  for (int n : numbers) call += u',' + QString::number(n);
  neighbourCalls() << call + u')';
}

}  // namespace

[[gnu::weak]] void skinMouseDown(CSkinWindow& w, int x, int y, int button, int shift, QWidget*, int instance) {
  note("skinMouseDown", w, {x, y, button, shift, instance});
}
[[gnu::weak]] void skinMouseMove(CSkinWindow& w, int x, int y, int button, int shift, int instance) {
  note("skinMouseMove", w, {x, y, button, shift, instance});
}
[[gnu::weak]] void skinMouseUp(CSkinWindow& w, int x, int y, int button, int shift, int instance) {
  note("skinMouseUp", w, {x, y, button, shift, instance});
}
[[gnu::weak]] void skinMouseDblClick(CSkinWindow& w, int x, int y, int button, int shift, QWidget*, int instance) {
  note("skinMouseDblClick", w, {x, y, button, shift, instance});
}
[[gnu::weak]] void skinMouseWheelMove(CSkinWindow& w, int x, int y, int steps, int keyState, int instance) {
  note("skinMouseWheelMove", w, {x, y, steps, keyState, instance});
}
[[gnu::weak]] void runScriptFromSkin(const QString& file, const std::array<int, 10>& a) {
  QString call = QStringLiteral("runScriptFromSkin(") + file;
  for (int n : a) call += u',' + QString::number(n);
  neighbourCalls() << call + u')';
}

namespace frmPlaylist {
[[gnu::weak]] void updateMode() { neighbourCalls() << QStringLiteral("frmPlaylist::updateMode()"); }
[[gnu::weak]] void hideUnusedControls() { neighbourCalls() << QStringLiteral("frmPlaylist::hideUnusedControls()"); }
[[gnu::weak]] void moveControls() { neighbourCalls() << QStringLiteral("frmPlaylist::moveControls()"); }
[[gnu::weak]] void ChangeDirList(const QString& path, int mode) {
  neighbourCalls() << QStringLiteral("frmPlaylist::ChangeDirList(%1,%2)").arg(path).arg(mode);
}
}  // namespace frmPlaylist

}  // namespace turnova
