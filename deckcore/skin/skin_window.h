#pragma once
// A window of the skin: its presets and tab groups, its pictures, size and minimum size, and for
// each player index its place and visibility; the colours, fonts and pictures its list boxes
// take, the edge objects of its frame and the icons of file lists.
//
// Threads: built and rescaled by a load job (one thread at a time for one window); afterwards
// the thread that runs the skin windows only.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "skin/skin_color.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window_state.h"

namespace deckcore {

class Picture;
class Skin;
class SkinFont;
class SkinInterface;

// The file-list icon slots.
enum SkinIcon : int {
  kIconFile,
  kIconFileNew,
  kIconFileHot,
  kIconFileLink,
  kIconFilePlayed,
  kIconFileKaraoke,
  kIconFileKaraokePlayed,
  kIconFileVideo,
  kIconFileVideoPlayed,
  kIconFolderClosed,
  kIconFolderOpen,
  kIconFolderAutoplay,
  kIconPlaylistOpen,
  kIconPlaylistClosed,
  kIconPlaylistAutoplay,
  kIconSmartlistOpen,
  kIconSmartlistClosed,
  kIconSmartlistAutoplay,
  kSkinIconCount
};

// The list colours of a window, in slot order.
enum SkinListColor : int {
  kListBackground,
  kListBackground2,
  kListSide,
  kListFont,
  kListSelectedFont,
  kListSelectedBack,
  kListHeaderBack,
  kListScrollbar,
  kListScrollbarPressed,
  kSkinListColorCount
};

class SkinWindow {
 public:
  // An empty window (popup windows and tests fill it themselves).
  SkinWindow() = default;
  // Builds the window from its definition; an empty name takes the definition's name element.
  SkinWindow(Skin* skin, const std::string& definition, const std::string& name);
  static std::unique_ptr<SkinWindow> fromDefinition(Skin* skin, const std::string& definition);
  // The window of a panel skin's layout text, its pictures cut from the sheet file of the skin
  // folder; buildPanelSkin fills an empty window so.
  static std::unique_ptr<SkinWindow> fromPanelSkin(Skin* skin, const std::string& layout, const std::string& sheetName,
                                                  const std::string& windowName);
  void buildPanelSkin(Skin* skin, const std::string& layout, const std::string& sheetName);
  // The file-list icons of the icon elements (with their fallbacks), when the text has any.
  void readIcons(const std::string& text, std::string& lower);
  virtual ~SkinWindow();

  // Sets the window size (each at least 1) and lays every object of every tab out again.
  // Allocates nothing.
  void setSize(float newWidth, float newHeight);
  // Brings the geometry from the layout scale to the new one.
  void setScale(double newScale);
  // Marks the window for redraw for the player index, and with allActionObjects every action
  // object on its current tabs.
  void invalidate(int player, bool allActionObjects);
  // The state of a player index, none outside 0..3.
  SkinWindowState* state(int player);

  // Draws the showing of the slot into its back buffer: with changes-only drawing, only what
  // changed (the background restored under it) unless the size changed or a redraw was asked
  // for. False when nothing was drawn.
  bool draw(Picture* target, int slot);
  // Mouse events of a showing, at window pixels (divided by the display scale here). Every
  // object under the point gets them, bottom first; the object pressed keeps the moves and gets
  // the release wherever the mouse is. Buttons 1 left, 2 right, 3 middle, 4 double click;
  // modifier bits 1 Shift, 2 Control, 4 Alt.
  void mouseDown(int slot, float x, float y, int button, int keyFlags);
  void mouseMove(int slot, float x, float y, int heldButton, int keyFlags);
  void mouseUp(int slot, float x, float y, int button, int keyFlags);
  void mouseWheel(float x, float y, int zero, float notches, int slot);
  // A key (virtual-key code, 0 for typed text) or typed text (UTF-8) for the active window's
  // focused object.
  void keyInput(bool released, int keyCode, int slot, const std::string& text);
  // Files dropped at a window point; "player" and "fx" windows keep a full-window drop box.
  void dropFiles(const std::vector<std::string>& files, float x, float y, int slot);
  // The tooltip of the first object under the point (layout units) that has one.
  std::string getTooltip(float x, float y, int slot) const;
  SkinInterface* surface() const;
  SkinTabGroup* addTabGroup(std::unique_ptr<SkinTabGroup> group);
  // The first object or tab of that name (exact case), group by group, tab by tab.
  SkinObject* findObject(const std::string& objectName) const;
  SkinTab* findTab(const std::string& tabName) const;
  // The tab groups and sizes, for the skin state, and back.
  std::string saveState() const;
  void loadState(const std::string& text);

  std::string name;
  Skin* skin = nullptr;
  std::vector<std::unique_ptr<SkinObject>> presets;
  std::vector<std::unique_ptr<SkinTabGroup>> tabGroups;
  double zoom = 1;  // the display scale: screen pixels per layout unit
  float width = 1, height = 1;
  float minWidth = 1, minHeight = 1;  // a resize drag stops here
  // State pictures, in the skin's picture cache.
  Picture* background = nullptr;
  Picture* selected = nullptr;
  Picture* active = nullptr;
  Picture* mouseover = nullptr;
  std::unique_ptr<SkinColor> backgroundColor;  // fills the window without a background picture
  std::array<SkinWindowState, 4> states;
  std::array<SkinObject*, 4> focusedObject{};
  std::array<SkinObject*, 4> savedFocusedObject{};
  double layoutScale = 1;  // the skin scale the geometry is laid out at
  // Icon slots; several may share one reference, kept once in iconRefs.
  std::array<SkinImageRef*, kSkinIconCount> icons{};
  std::vector<std::unique_ptr<SkinImageRef>> iconRefs;
  std::array<std::unique_ptr<SkinColor>, kSkinListColorCount> listColors;
  SkinFont* listFont = nullptr;          // owned by the skin
  SkinFont* listSelectedFont = nullptr;  // owned by the skin
  // Scroll-bar arrows: up, up selected, down, down selected.
  std::array<Picture*, 4> scrollPictures{};
  bool caption = false;
  long loadOrder = 0;  // the window's place in the skin's list
  bool openMark = false;
  SkinObject* firstObject = nullptr;
};

// The action an object runs for a button (1 left, 2 right, 3 middle, 4 double click).
int actionForButton(int button, const SkinObject* object);

}  // namespace deckcore
