/*
 * Builds a skin window from the text of its section and then presses its onload objects. The plain
 * keys are read first; then the "tabs" sections are cut out, so that the remaining text forms the
 * single tab of group 0 and each section a group from 1 on. Presets are read before any tab,
 * because objects are built from them. Tab names in tab-select objects are turned into numbers
 * once all groups exist, and the onload objects run last.
 */
#include "skin/skin_window.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>

#include "shell/log.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/skin_zoom.h"
#include "skin/tag_text.h"

namespace turnova {
namespace {

// Calls visit with the content of every element `name` (lower case) of text in order, each
// search starting after the previous element.
void forEachElement(QString& text, const QString& name, const std::function<void(const QString&)>& visit) {
  QString lower;
  int start = 1;
  for (;;) {
    // Reset on each turn, so it stays negative when nothing more is found. The end is told by this
    // and not by empty content, so an empty element is still visited.
    int next = -1;
    const QString content = getNextXMLTag(text, name, false, start, next, lower);
    if (next < 0) return;
    visit(content);
    start = next;
  }
}

}  // namespace

int countOccurrences(const QString& text, const QString& what) {
  // An empty search text would match without moving forward, and the loop below would not end.
  if (what.isEmpty()) return 0;
  int n = 0;
  // Matches do not overlap: "aa" is counted once in "aaa".
  for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + what.size())) ++n;
  return n;
}

CSkinWindow::CSkinWindow() = default;

// Changes xml: the "tabs" sections are gone from it afterwards.
void CSkinWindow::LoadWindow(QString& xml, CSkin& skinP, int stateInfos) {
  QString lower = lowerCaseCopy(xml);
  const auto key = [&](const QString& k) {
    int next = 0;
    return getNextXMLTag(xml, k, false, 1, next, lower);
  };
  skin = &skinP;
  // One record more than stateInfos: 4 gives records 0 to 4, and a negative number still gives
  // record 0.
  stateData.assign(static_cast<std::size_t>(std::max(stateInfos, 0)) + 1, {});
  initialized = true;

  name = key(QStringLiteral("name"));
  const std::pair<const char*, std::shared_ptr<CPicture>*> pictures[] = {
      {"background", &background}, {"selected", &selected}, {"active", &active}, {"mouseover", &mouseover}};
  // A picture that is not named leaves its field as it was.
  for (const auto& [k, field] : pictures)
    if (const QString pic = key(QString::fromLatin1(k)); !pic.isEmpty()) *field = skin->LoadPic3(pic, skin->baseDir, false);

  // Case and surrounding blanks do not matter; a missing or unknown word gives 0.
  const QString mode = lowerCaseCopy(key(QStringLiteral("drawmode"))).trimmed();
  drawMode = mode == QLatin1String("minimal")          ? 2
             : mode == QLatin1String("fastergraphics") ? 3
             : mode == QLatin1String("forcenormal")    ? 1
                                                       : 0;

  for (int n = 1; n <= 4; ++n) {
    // The elements are numbered from 1 and the array from 0, so startposition_1 is read back with
    // index 0.
    StartPosition& start = startPositions[static_cast<std::size_t>(n - 1)];
    QString placement = key(QStringLiteral("startposition_%1").arg(n));
    if (placement.isEmpty()) {
      start.x = start.y = -1;
      continue;
    }
    // A missing child stays negative after the zoom, so it still reads as not given.
    const auto zoomed = [&](const char* k) {
      // With a zoom of 1.5, a written 100 becomes 150.
      return toInt32(leadingNumber(getXMLTag(placement, QString::fromLatin1(k), false, QStringLiteral("-1"))) * skinZoom);
    };
    start.x = zoomed("x");
    start.y = zoomed("y");
    start.width = zoomed("width");
    start.height = zoomed("height");
  }

  std::vector<QString> tabTexts;
  // Each call removes the section it returns, so the next call finds the following one.
  for (QString t = getXMLTag(xml, QStringLiteral("tabs"), true); !t.isEmpty(); t = getXMLTag(xml, QStringLiteral("tabs"), true))
    tabTexts.push_back(t);
  // The cuts have shortened xml, so the lower-case copy that key searches must be made again to
  // match it.
  lower = lowerCaseCopy(xml);

  QString presetsText = key(QStringLiteral("presets"));
  forEachElement(presetsText, QStringLiteral("preset"), [&](const QString& p) { addPresetFromXML(p, stateInfos); });

  tabGroups.assign(1, std::make_shared<CSkinTabGroup>());
  // The added element stands ahead of the window's own text, so the lookup of "default" meets it
  // first and this tab becomes current.
  addTabFromXML(QStringLiteral("<default>yes</default>") + xml, *tabGroups[0], stateInfos);
  for (QString& text : tabTexts) {
    auto group = std::make_shared<CSkinTabGroup>();
    forEachElement(text, QStringLiteral("tab"), [&](const QString& t) { addTabFromXML(t, *group, stateInfos); });
    tabGroups.push_back(group);
  }

  // Needs every group in place, because an object may name a tab of a later group.
  rewriteTabSelectSpecifiers();
  runOnloadObjects();
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void CSkinWindow::addPresetFromXML(const QString& presetText, int stateInfos) {
  auto preset = std::make_shared<CSkinObject>();
  QString lcase;
  preset->initFromXML(presetText, presets, stateInfos, *this, lcase);
  // Added after it has been read, so a preset can build on earlier presets but not on itself.
  presets.push_back(preset);
}

void CSkinWindow::addTabFromXML(const QString& tabText, CSkinTabGroup& group, int stateInfos) {
  QString text = tabText;
  auto tab = std::make_shared<CSkinTab>();
  tab->name = getXMLTag(text, QStringLiteral("name"));
  tab->isDefault = parseYesNo(getXMLTag(text, QStringLiteral("default")), false);
  // Objects link to each other by a 16-bit number and are drawn and hit-tested one by one: a
  // tab holds a few hundred; those past the bound are dropped with one line.
  constexpr int kMaxTabObjects = 4096;
  // Only reserves room. The tab's object count stays 0 here, and addObj still grows the list if
  // more objects turn up than were counted.
  tab->prepareObjs(std::min(kMaxTabObjects, countOccurrences(lowerCaseCopy(text), QStringLiteral("<object>"))));
  int dropped = 0;
  forEachElement(text, QStringLiteral("object"), [&](const QString& o) {
    if (tab->getNbObjs() == kMaxTabObjects)
      ++dropped;
    else
      tab->addObjFromXML(o, presets, stateInfos, *this);
  });
  if (dropped > 0)
    writeLog(QStringLiteral("Warning: skin: %1 objects of a tab past the first %2 dropped").arg(dropped).arg(kMaxTabObjects),
             true);
  group.addTab(tab);
}

// A tab-select object may name its tab; it becomes "position | group", the form the action
// dispatcher reads. The last matching tab of any group 1..n wins.
void CSkinWindow::rewriteTabSelectSpecifiers() {
  for (const auto& group : tabGroups) {
    for (int t = 1; t <= group->getNbTabs(); ++t) {
      const CSkinTab& tab = *group->getTab(t);
      for (int o = 1; o <= tab.getNbObjs(); ++o) {
        CSkinObject& obj = *tab.getObj(o);
        // A specifier that is already a number is kept as it is.
        if (obj.value != kValueTabselect || isNumber(obj.valueSpecifier)) continue;
        const QString wanted = lowerCaseCopy(obj.valueSpecifier);
        QString rewritten;
        // Starts at 1, so the window's own page in group 0 is not a target. A name that matches
        // the second tab of group 1 becomes "2 | 1"; one that matches nothing stays as written.
        for (int g = 1; g <= getNbTabGroups(); ++g)
          for (int k = 1; k <= tabGroups[static_cast<std::size_t>(g)]->getNbTabs(); ++k)
            if (lowerCaseCopy(tabGroups[static_cast<std::size_t>(g)]->getTab(k)->name) == wanted)
              rewritten = QStringLiteral("%1 | %2").arg(k).arg(g);
        if (!rewritten.isEmpty()) obj.valueSpecifier = rewritten;
      }
    }
  }
}

// Onload objects act once per window instance, press then release. Only instances that have a
// state record take part: the main window's objects have instance 0 only.
void CSkinWindow::runOnloadObjects() {
  for (const auto& group : tabGroups) {
    const auto& shown = group->getCurrentTab(0);
    // A "tabs" section without any tab leaves its group with no current tab.
    if (!shown) continue;
    for (int r = 1; r <= shown->getNbObjs(); ++r) {
      const auto& onload = shown->getObj(r);
      if (!onload || onload->objtype != kTypeOnLoad) continue;
      // Instances run from 0 to 4 at most; an object with a single state record is pressed for
      // instance 0 only.
      const int last = std::min(4, onload->getNbStateInfos() - 1);
      for (int j = 0; j <= last; ++j) {
        // Each instance has its own current tab, looked up anew because a press may have changed
        // it. The object pressed is number r of that tab, which can be shorter than the first
        // instance's.
        const auto& tab = group->getCurrentTab(j);
        if (!tab || r > tab->getNbObjs() || !tab->getObj(r)) continue;
        CSkinObject& obj = *tab->getObj(r);
        skinObjectAction(obj, 0, 0, 1, 0, false, *this, j);
        skinObjectAction(obj, 0, 0, 1, 0, true, *this, j);
      }
    }
  }
}

const std::shared_ptr<CSkinTabGroup>& CSkinWindow::getTabGroup(int i) const { return checkedAt(tabGroups, i); }

// The index counts from 0, and -1 in both values means the skin gave no position.
void CSkinWindow::getStartPos(int i, std::int32_t& x, std::int32_t& y) const {
  const StartPosition& p = checkedAt(startPositions, i);
  x = p.x;
  y = p.y;
}

void CSkinWindow::getStartSize(int i, std::int32_t& width, std::int32_t& height) const {
  const StartPosition& p = checkedAt(startPositions, i);
  width = p.width;
  height = p.height;
}

CSkinWindowStateData& CSkinWindow::getStateInfo(int i) { return checkedAt(stateData, i); }

}  // namespace turnova
