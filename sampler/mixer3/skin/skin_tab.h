#pragma once
// The pages of a skin window. A tab group shows one of its tabs per window instance and keeps a
// tab order (which tab each tab-select position opens); a tab holds objects in drawing order.
// Built while the window loads; afterwards only current tabs and tab orders change.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "skin/skin_object.h"

namespace turnova {

class CSkinWindow;

class CSkinTab {
 public:
  QString name;  // as written
  bool isDefault = false;  // current when the window loads

  // Object i (1..count, drawn in that order); none within spare room; RangeError outside.
  const std::shared_ptr<CSkinObject>& getObj(int i) const;
  int getNbObjs() const { return count; }
  void addObj(std::shared_ptr<CSkinObject> obj);
  // Room for nbObj objects; the count is unchanged.
  void prepareObjs(int nbObj);
  // Reads one object element's content, appends it and sets its layout links.
  void addObjFromXML(const QString& objText, const std::vector<std::shared_ptr<CSkinObject>>& presets, int stateInfos,
                     CSkinWindow& window);

 private:
  std::vector<std::shared_ptr<CSkinObject>> objs{nullptr};
  int count = 0;

  std::int16_t linkTarget(const QString& link) const;
};

class CSkinTabGroup {
 public:
  static constexpr int kInstances = 5;

  void addTab(std::shared_ptr<CSkinTab> tab);
  int getNbTabs() const { return static_cast<int>(tabs.size()) - 1; }
  const std::shared_ptr<CSkinTab>& getTab(int i) const;  // RangeError outside 0..n
  int getCurTab(int instance) const;                     // RangeError outside 0..4
  int getCurTab() const { return getCurTab(0); }         // of the first instance
  const std::shared_ptr<CSkinTab>& getCurrentTab(int instance) const;
  // Tabs outside 1..n are ignored.
  void setCurTab(int instance, int ctab);
  int getTabOrder(int i) const;  // RangeError outside 0..n
  void setTabOrder(int i, int tab);  // any number; a missing tab just never shows

  // The tab orders and the current tab of every instance as text, and restoring them; a
  // restored current tab presses the onload objects of the instance's tab on window.
  QString getTabOrderXML() const;
  void initTabOrderFromXML(QString& xml, CSkinWindow& window);

 private:
  std::vector<std::shared_ptr<CSkinTab>> tabs{nullptr};
  std::array<std::int32_t, kInstances> curTabs{};
  std::vector<std::int32_t> tabOrder{0};
};

}  // namespace turnova
