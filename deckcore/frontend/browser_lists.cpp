// The browser's list boxes: the file list, playlist list and folder tree of each tab and the two
// controller set-up lists, made for the skin's list objects with their columns, formats, fonts,
// icons and widths; the tab settings kept in config.xml.
//
// Threads: the window thread. The boxes are owned by their skin objects; the tabs only point at
// them, and forgetBrowserBoxes drops them (the refill thread stopped first) on every relayout.
#include <algorithm>
#include <cmath>

#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_font.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "utils/imaging/picture.h"
#include "utils/text.h"

namespace deckcore {

namespace {

bool isBrowserValue(int valueId) {
  return valueId == kValueFiles || valueId == kValuePlaylist || valueId == kValueFolders ||
         valueId == kValueFoldersAndCases;
}

// The skin window's icon slot for index k of a list's set, and the picture name in its place.
struct IconRole {
  SkinIcon slot;
  const char* name;
};
constexpr IconRole kFileIcons[9] = {
    {kIconFile, "file"},          {kIconFileNew, "file_new"},
    {kIconFileHot, "file_hot"},   {kIconFileLink, "file_lnk"},
    {kIconFilePlayed, "file_played"}, {kIconFileKaraoke, "file"},
    {kIconFileKaraokePlayed, "file_played"}, {kIconFileVideo, "file"},
    {kIconFileVideoPlayed, "file_played"}};
constexpr IconRole kTreeIcons[9] = {
    {kIconFolderClosed, "folder_closed"},     {kIconFolderOpen, "folder_open"},
    {kIconFolderAutoplay, "folder_autoplay"}, {kIconSmartlistClosed, "folder_closed"},
    {kIconSmartlistOpen, "folder_open"},      {kIconSmartlistAutoplay, "folder_autoplay"},
    {kIconPlaylistClosed, "folder_closed"},   {kIconPlaylistOpen, "folder_open"},
    {kIconPlaylistAutoplay, "folder_autoplay"}};

// "a///b": main and right formats; a text without "///" sets the main one only.
void setFormats(SkinListBox& list, const std::string& format) {
  const std::size_t split = format.find("///");
  if (split == std::string::npos) {
    list.mainFormat = format;
    return;
  }
  list.mainFormat = format.substr(0, split);
  list.rightFormat = format.substr(split + 3);
}

}  // namespace

SkinListBox* Turnova::createBrowserListBox(SkinObject* object, int player, const SkinRect& rect) {
  if (!browserReady || !object || !skinSurface || !application) return nullptr;
  const int tabIndex = player >= 0 && player < 4 ? player : 0;
  BrowserTab& tab = browserTabs[tabIndex];
  SkinObjectState& slot = object->states[static_cast<std::size_t>(tabIndex)];
  const int valueId = object->valueId;
  const PlaylistColumns& columns = application->columns;

  if (valueId == fe::kMididevices || valueId == fe::kHidobjects) {
    SkinListBox*& shared = valueId == fe::kMididevices ? controllerList : hidObjectList;
    if (slot.listBox) return slot.listBox.get();
    SkinWindow* window = object->window;
    if (window && !window->scrollPictures[2] && skin)
      if (SkinWindow* playlist = skin->getWindow("playlist")) window->scrollPictures = playlist->scrollPictures;
    auto list = std::make_unique<SkinListBox>(skinSurface, object, rect);
    if (valueId == fe::kMididevices) {
      list->setColumns({"DeviceName", "ConfigName", "Connected", "DeviceNumber"});
      list->mainFormat = "%[1]";
      list->rightFormat = "%[2]-[%[3]]";
    } else {
      list->setColumns({"Bytes", "Type", "Value", "ValueSpecifier", "Player"});
      list->mainFormat = "%[2]-%[1]";
      list->rightFormat = "%[3]-%[4]-%[5]";
    }
    if (skin) {
      list->setFont(skin->getFont("default"));
      list->setBoldFont(skin->getFont("defaultbold"));
    }
    // The application-wide box moves to this object: the one it had before goes with its owner.
    shared = list.get();
    slot.listBox = std::move(list);
    if (valueId == fe::kMididevices)
      fillControllerList();
    else
      fillHidObjectList();
    return shared;
  }
  if (!isBrowserValue(valueId)) return nullptr;

  SkinListBox*& existing = valueId == kValueFiles      ? tab.fileList
                           : valueId == kValuePlaylist ? tab.playlistList
                                                       : tab.folderTree;
  if (existing) return existing;

  auto made = std::make_unique<SkinListBox>(skinSurface, object, rect);
  SkinListBox* list = made.get();
  slot.listBox = std::move(made);  // an earlier box of the object goes here
  existing = list;

  if (valueId == kValueFolders || valueId == kValueFoldersAndCases) {
    list->setColumns({"Name", "Path"});
    loadBrowserIcons(valueId, object->window, tabIndex);
    fillFolderTree(tabIndex);
    return list;
  }

  const bool files = valueId == kValueFiles;
  list->onDrawListInfo = &Turnova::drawListInfo;  // its context is the listing each fill sets
  list->onGetPicture = &Turnova::getListPicture;
  list->pictureContext = this;
  list->onDrawItemInfo = &Turnova::drawTrackInfo;
  list->itemInfoContext = this;

  // Loaded columns only, counted among themselves.
  std::vector<const PlaylistColumn*> loaded;
  for (const PlaylistColumn& c : columns.columns)
    if (c.load) loaded.push_back(&c);
  std::vector<std::string> names;
  for (const PlaylistColumn* c : loaded) names.push_back(c->name);
  list->setColumns(names);
  const auto shown = [&](const PlaylistColumn* c) {
    return files ? c->visibleInFileList[tabIndex] : c->visibleInPlaylistList[tabIndex];
  };
  for (std::size_t k = 0; k < loaded.size(); ++k) list->setColumnVisible(static_cast<int>(k), shown(loaded[k]));

  list->searchColumn = 2;
  setFormats(*list, files ? columns.browserFormat : columns.playlistFormat);
  loadBrowserIcons(valueId, object->window, tabIndex);
  list->columnMode = columnMode;
  list->pictureMode = sidePictureMode;

  const std::string& widths = files ? tab.fileColumnWidths : tab.playlistColumnWidths;
  list->loadColumnWidths(widths);
  if (widths.empty()) {
    // Default widths from each visible column's sample text in the object's font.
    Picture measuring;
    measuring.allocate(1, 1);
    const float room = rect.width - 30;
    for (std::size_t k = 0; k < loaded.size(); ++k) {
      if (!shown(loaded[k]) || loaded[k]->defaultLength.empty() || room <= 0) continue;
      float w = 0, h = 0;
      skinSurface->measureText(&measuring, loaded[k]->defaultLength, &w, &h, object->font);
      list->setColumnWidth(static_cast<int>(k), w / room);
    }
    list->normalizeColumnWidths();
  }

  if (files)
    refreshFileList(tabIndex);
  else
    fillPlaylistList(tabIndex);
  return list;
}

void Turnova::loadBrowserIcons(int valueId, SkinWindow* window, int tabIndex) {
  if (tabIndex < 0 || tabIndex > 3) return;
  BrowserTab& tab = browserTabs[tabIndex];
  const bool tree = valueId == kValueFolders || valueId == kValueFoldersAndCases;
  SkinListBox* list = valueId == kValueFiles ? tab.fileList : valueId == kValuePlaylist ? tab.playlistList : tab.folderTree;
  if (!list) return;
  const IconRole* roles = tree ? kTreeIcons : kFileIcons;
  list->icons.assign(9, nullptr);
  for (int k = 0; k < 9; ++k) {
    SkinImageRef* area = window ? window->icons[static_cast<std::size_t>(roles[k].slot)] : nullptr;
    list->icons[static_cast<std::size_t>(k)] = getSkinPicture(area ? window : nullptr, area, roles[k].name);
  }
  if (!window) return;
  SkinFont* normal = window->listFont;
  SkinFont* bold = window->listSelectedFont;
  if (valueId == kValuePlaylist && playlistFontSizeInc != 0) {
    // Each font grows from its height before the increment, so a second box never grows it twice.
    for (SkinFont* font : {normal, bold}) {
      if (!font) continue;
      if (font == normal && playlistFont != font) {
        playlistFont = font;
        playlistFontHeight = font->height;
      }
      const float base = font == playlistFont ? playlistFontHeight : font->originalHeight;
      const float step = playlistFontSizeInc;
      font->height = base < 0 ? base - step : base + step;
      font->recreate();
    }
  }
  if (normal) list->setFont(normal);
  if (bold) list->setBoldFont(bold);
}

bool Turnova::isBrowserListBox(const SkinListBox* list) const {
  if (!list) return false;
  for (const BrowserTab& tab : browserTabs)
    if (list == tab.fileList || list == tab.playlistList) return true;
  return false;
}

SkinListBox* Turnova::getTabList(int tab, int listValueId) {
  if (tab < 0 || tab > 3) return nullptr;
  BrowserTab& t = browserTabs[tab];
  switch (listValueId) {
    case kValueFiles: return t.fileList;
    case kValuePlaylist: return t.playlistList;
    case kValueFolders:
    case kValueFoldersAndCases: return t.folderTree;
    default: return nullptr;
  }
}

SkinListBox* Turnova::getKeyboardListBox() {
  // Only a box the browser still holds: the keyboard list may name one a relayout dropped.
  for (const BrowserTab& tab : browserTabs)
    if (keyboardList && (keyboardList == tab.fileList || keyboardList == tab.playlistList ||
                         keyboardList == tab.folderTree))
      return keyboardList;
  return nullptr;
}

void Turnova::forgetBrowserBoxes() {
  stopBrowserRefill();
  // The boxes of the skin shown now are dropped from their objects; pointers into a skin that
  // is gone are only compared, never followed.
  std::vector<const SkinListBox*> ours;
  for (BrowserTab& tab : browserTabs) {
    ours.insert(ours.end(), {tab.fileList, tab.playlistList, tab.folderTree});
    tab.fileList = tab.playlistList = tab.folderTree = nullptr;
    tab.fileListWaiting = tab.playlistListWaiting = false;
    tab.fillSerial.fetch_add(1);
  }
  ours.insert(ours.end(), {controllerList, hidObjectList});
  controllerList = hidObjectList = nullptr;
  keyboardList = nullptr;
  {
    std::lock_guard<std::mutex> hold(browserRefill_.handOverLock);
    browserRefill_.handOver.clear();
  }
  browserRefill_.delivering.clear();
  browserRefill_.deliveredOfFront = 0;
  if (!skin) return;
  for (const auto& window : skin->windows)
    for (const auto& group : window->tabGroups)
      for (const auto& skinTab : group->tabs)
        for (const auto& object : skinTab->objects)
          for (SkinObjectState& state : object->states)
            if (state.listBox && std::find(ours.begin(), ours.end(), state.listBox.get()) != ours.end())
              state.listBox.reset();
}

void Turnova::takeBrowserSettings() {
  const FrontEndSettings& s = application->settings;
  for (int t = 0; t < 4; ++t) {
    BrowserTab& tab = browserTabs[t];
    tab.fileColumnWidths = s.tabs[t].fileListColumns;
    tab.playlistColumnWidths = s.tabs[t].playlistColumns;
    tab.sortOrder = s.tabs[t].sortOrder.empty() ? "TPE1" : s.tabs[t].sortOrder;
    tab.currentFolder = s.tabs[t].currentFolder.empty() ? s.tabs[0].currentFolder : s.tabs[t].currentFolder;
    tab.currentPlaylist = s.tabs[t].currentPlaylist.empty() ? s.tabs[0].currentPlaylist : s.tabs[t].currentPlaylist;
  }
  browserTabs[0].folderHistory = s.folderHistory;
  favoriteFolders = s.favoriteFolders;
  folderOpenCloseMode = s.folderOpenCloseMode;
  columnMode = s.columnMode;
  sidePictureMode = s.sidePictureMode;
  playlistFontSizeInc = s.playlistFontSizeInc;
  playlistsFolder = application->playlistsFolder + "/";
  purchasesFolder = s.purchaseOutputDir;
}

void Turnova::giveBrowserSettings() {
  FrontEndSettings& s = application->settings;
  for (int t = 0; t < 4; ++t) {
    BrowserTab& tab = browserTabs[t];
    BrowserTabSettings& out = s.tabs[t];
    out.hasFileList = tab.fileList != nullptr;
    out.hasPlaylistList = tab.playlistList != nullptr;
    // Boxes belong to the skin's objects: without a skin they may be gone already.
    if (skin && tab.fileList) tab.fileColumnWidths = tab.fileList->saveColumnWidths();
    if (skin && tab.playlistList) tab.playlistColumnWidths = tab.playlistList->saveColumnWidths();
    out.fileListColumns = tab.fileColumnWidths;
    out.playlistColumns = tab.playlistColumnWidths;
    out.sortOrder = tab.sortOrder;
    out.currentFolder = tab.currentFolder;
    out.currentPlaylist = tab.currentPlaylist;
  }
  s.folderHistory = browserTabs[0].folderHistory;
  s.favoriteFolders = favoriteFolders;
  s.folderOpenCloseMode = folderOpenCloseMode;
  s.columnMode = columnMode;
  s.sidePictureMode = sidePictureMode;
  s.playlistFontSizeInc = playlistFontSizeInc;
}

}  // namespace deckcore
