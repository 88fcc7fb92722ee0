#pragma once
// One window of a skin (main, deck, effect, playlist or extra): its four state pictures (the
// whole window in its normal, selected, mouse-over and active looks), redraw mode, start
// placements, presets, tab groups and one state record per window instance. Built once by
// LoadWindow; afterwards current tabs, tab orders and state records change. UI thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "skin/picture.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"

namespace turnova {

class CSkin;

// The state of one instance of a window (a deck, an extra host, the main window's 0).
struct CSkinWindowStateData {
  bool curUsed = false;  // an object is held by the mouse
  std::int32_t curUse = 0, curUseTabGroup = 0, curUseTab = 0;
  std::int32_t mouseX = 0, mouseY = 0;
  std::int32_t lastMouseButton = 0;  // 1 left, 2 right, 4 middle
  bool Resizing = false;             // dragged by a title-bar object
  std::int32_t touchPadX_Value = 0, touchPadY_Value = 0;
  QString touchPadX_ValueSpecifier, touchPadY_ValueSpecifier;
  std::shared_ptr<CSkinObject> mouseOverObject;
  std::shared_ptr<CPicture> graphWindowBuffer;  // back buffer of the instance's host window
  void* hdc = nullptr;
  bool minimized = false;
};

// Screen pixels after the zoom; a negative value was not given.
struct StartPosition {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

class CSkinWindow {
 public:
  CSkinWindow();

  std::shared_ptr<CPicture> background, selected, mouseover, active;
  QString name;
  int drawMode = 0;  // 0 normal, 1 forcenormal, 2 minimal, 3 fastergraphics
  bool initialized = false;
  CSkin* skin = nullptr;

  // Reads the content of a window element; its "tabs" elements are cut out of xml. stateInfos
  // is the highest window-instance record (objects get one record fewer). Errors of the
  // objects (OverflowError, RangeError) pass to the caller.
  void LoadWindow(QString& xml, CSkin& skinP, int stateInfos);
  // Reads the skin's playlist section into this window and the skin, and styles the playlist
  // window's controls with it at once; an empty section gives every default.
  void LoadPlaylist(const QString& section, CSkin& skinP);
  void LoadDefaultPlaylist(CSkin& skinP);

  // The current tabs and tab orders of the tab groups 1..n as text, and restoring them from
  // such a text (lower-cased in place; each group's element is taken out of it).
  QString getTabOrderXML() const;
  void initTabOrderFromXML(QString& xml);

  // Group 0 holds the window's own objects; getNbTabGroups does not count it.
  const std::shared_ptr<CSkinTabGroup>& getTabGroup(int i) const;  // RangeError outside 0..n
  int getNbTabGroups() const { return static_cast<int>(tabGroups.size()) - 1; }
  // Start placement of instance i (0..4); RangeError outside.
  void getStartPos(int i, std::int32_t& x, std::int32_t& y) const;
  // Of instance 0: index 0 gives x, 1 gives y.
  int getStartPos(int index) const { return index == 0 ? startPositions[0].x : startPositions[0].y; }
  void getStartSize(int i, std::int32_t& width, std::int32_t& height) const;
  CSkinWindowStateData& getStateInfo(int i);  // RangeError outside
  int getNbStateInfos() const { return static_cast<int>(stateData.size()); }
  const std::vector<std::shared_ptr<CSkinObject>>& getPresets() const { return presets; }

 private:
  std::vector<std::shared_ptr<CSkinObject>> presets{nullptr};
  std::vector<std::shared_ptr<CSkinTabGroup>> tabGroups{nullptr};
  std::vector<CSkinWindowStateData> stateData;
  std::array<StartPosition, 5> startPositions{};

  void addPresetFromXML(const QString& presetText, int stateInfos);
  void addTabFromXML(const QString& tabText, CSkinTabGroup& group, int stateInfos);
  void rewriteTabSelectSpecifiers();
  void runOnloadObjects();

  // List icons of the playlist window: the lists of kind 1 or 2 (playlist and file list), 3
  // (folder tree), and the popup menu's list (menuIcon >= 0).
  void loadListIcon(int iconNumber, const CSkinImageRef& ref);
  void loadTreeIcon(int iconNumber, const CSkinImageRef& ref);
  void loadMenuIcon(int iconNumber, const CSkinImageRef& ref);
  void loadIconFromXML(int iconNumber, QString& text, const QString& key, const QString& defaultPic, int kind,
                       int menuIcon);
  void applyPlaylistObject(const CSkinObject& obj, int group, int tab, int index);
};

// Non-overlapping, case-sensitive occurrences of what in text.
int countOccurrences(const QString& text, const QString& what);

}  // namespace turnova
