/*
 * Holds the objects of a skin page and the pages of a tab group, both numbered from 1 with an
 * empty slot 0. An object is read from its element, appended, and only then linked, by number, to
 * objects already in its tab. A group keeps a current tab for each window instance, and its tab
 * order grows with its tabs.
 */
#include "skin/skin_tab.h"

#include "skin/skin_errors.h"
#include "skin/tag_text.h"

namespace turnova {

const std::shared_ptr<CSkinObject>& CSkinTab::getObj(int i) const { return checkedAt(objs, i); }

void CSkinTab::addObj(std::shared_ptr<CSkinObject> obj) {
  ++count;
  // Slots made by prepareObjs are filled first; the list grows only when none is left.
  if (static_cast<int>(objs.size()) - 1 < count) objs.resize(static_cast<std::size_t>(count) + 1);
  objs[static_cast<std::size_t>(count)] = std::move(obj);
}

void CSkinTab::prepareObjs(int nbObj) {
  if (static_cast<int>(objs.size()) - 1 < nbObj) objs.resize(static_cast<std::size_t>(nbObj) + 1);
}

std::int16_t CSkinTab::linkTarget(const QString& link) const {
  // The first exact match wins, and 0 means none. Objects that come later in the file are not
  // there yet, so they cannot be linked to.
  for (int i = 1; i <= count; ++i)
    if (objs[static_cast<std::size_t>(i)] && objs[static_cast<std::size_t>(i)]->name == link) return static_cast<std::int16_t>(i);
  return 0;
}

void CSkinTab::addObjFromXML(const QString& objText, const std::vector<std::shared_ptr<CSkinObject>>& presets,
                             int stateInfos, CSkinWindow& window) {
  QString objLcase = lowerCaseCopy(objText);
  auto obj = std::make_shared<CSkinObject>();
  obj->initFromXML(objText, presets, stateInfos, window, objLcase);
  // Appended before the links are worked out, so count is this object's own number below.
  addObj(obj);

  QString text = objText;
  QString position = getXMLTag(text, QStringLiteral("position"));
  if (!position.isEmpty()) {
    const QString side = QStringLiteral("side");
    // Link words are matched in their exact case; "Side" is an object's name.
    const auto link = [&](const char* key, bool leftEdge) -> std::int16_t {
      const QString v = getXMLTag(position, QString::fromLatin1(key));
      if (v.isEmpty()) return 0;
      if (v == side) return -1;
      if (leftEdge && v == QLatin1String("rightside")) return -2;
      // The third object links to 2; the first has none before it and links to the side, -1.
      if (leftEdge && v == QLatin1String("previous")) return count - 1 == 0 ? -1 : static_cast<std::int16_t>(count - 1);
      return linkTarget(v);
    };
    obj->linkLeft = link("linkleft", true);
    obj->linkRight = link("linkright", false);
    obj->linkTop = link("linktop", false);
    obj->linkBottom = link("linkbottom", false);
  }
  // Drawn under all others; links already computed keep their numbers.
  if (parseYesNo(getXMLTag(text, QStringLiteral("movetobottom")), false)) std::swap(objs[1], objs[static_cast<std::size_t>(count)]);
}

void CSkinTabGroup::addTab(std::shared_ptr<CSkinTab> tab) {
  // Read before the move, which leaves tab empty.
  const bool isDefault = tab->isDefault;
  tabs.push_back(std::move(tab));
  const int n = getNbTabs();
  tabOrder.push_back(n);
  // The first tab becomes current everywhere; after that only a default tab takes over, and the
  // last default wins.
  for (auto& cur : curTabs)
    if (isDefault || cur < 1) cur = n;
}

const std::shared_ptr<CSkinTab>& CSkinTabGroup::getTab(int i) const { return checkedAt(tabs, i); }

int CSkinTabGroup::getCurTab(int instance) const { return checkedAt(curTabs, instance); }

// A group without tabs has current tab 0, which gives the empty slot.
const std::shared_ptr<CSkinTab>& CSkinTabGroup::getCurrentTab(int instance) const { return getTab(getCurTab(instance)); }

void CSkinTabGroup::setCurTab(int instance, int ctab) {
  std::int32_t& cur = checkedAt(curTabs, instance);
  if (ctab >= 1 && ctab <= getNbTabs()) cur = ctab;
}

int CSkinTabGroup::getTabOrder(int i) const { return checkedAt(tabOrder, i); }

void CSkinTabGroup::setTabOrder(int i, int tab) { checkedAt(tabOrder, i) = tab; }

}  // namespace turnova
