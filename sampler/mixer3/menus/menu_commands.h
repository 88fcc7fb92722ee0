#pragma once
// The commands of the deck, effect, skin and song menus, one per category, as the dispatcher
// (menu_dispatch.cpp) carries them out. User-interface thread only.
#include <functional>

#include <vector>

#include "menus/menu_dispatch.h"
#include "platform/system/drives.h"

namespace turnova {

// cue_menus.cpp
void cueMenuClick(const MenuChoice& choice);      // CUEDEFAULT
void picturesMenuClick(const MenuChoice& choice);  // PICTURES
// deck_options_menu.cpp
void playerOptionsClick(const MenuChoice& choice);  // PLAYEROPTIONS
// effect_menus.cpp
void mainVstClick(const MenuChoice& choice);       // MAINVST
void fxPresetClick(const MenuChoice& choice);      // FX_PRESET, FX_SAVEPRESET, FX_LOADPRESET
void effectBeatsClick(const MenuChoice& choice);   // PLFXBEATS_ee_pp
// skin_menus.cpp
void tabSelectClick(const MenuChoice& choice);            // TAB_pp_gg_<window>
void skinValueClick(const MenuChoice& choice);            // SKINVALUE
void skinValueSpecifierClick(const MenuChoice& choice);   // SKINVALUESPECIFIER
void customListClick(const MenuChoice& choice);           // CUSTOM
// column_menus.cpp
void sortMenuClick(const MenuChoice& choice);      // PL_SORT
void columnHeaderClick(const MenuChoice& choice);  // PL_HEADER_BR, PL_HEADER_PL
// folder_menus.cpp
void favouriteFoldersClick(const MenuChoice& choice);  // PL_FAVDIRS
void customFolderClick(const MenuChoice& choice);      // PL_CUSTOM_DIR
void drivesClick(const MenuChoice& choice);            // PL_DRIVES
// The drives the drives menu lists (null: the machine's own).
void setDriveSource(std::function<std::vector<tnv::platform::Drive>()> source);
// playlist_menus.cpp
void playlistModeClick(const MenuChoice& choice);  // PLMODE
void playlistAddClick(const MenuChoice& choice);   // PL_ADD
void playlistMenuClick(const MenuChoice& choice);  // PL_PLAYLIST
// The shuffle's random numbers in [0, 1) (null: the program's own); a step run on the
// user-interface thread after each copied file is shown; whether a copy of a list's files runs.
void setShuffleRandomSource(std::function<double()> source);
void setCopyFilesFrame(std::function<void()> frame);
bool copyFilesRunning();
// record_case_menus.cpp
void recordCaseListClick(const MenuChoice& choice);     // PL_PLS
void recordCaseOptionsClick(const MenuChoice& choice);  // PLS_OPTIONS
void recordCaseActionClick(const MenuChoice& choice);   // PL_PLS_ACTION, PL_PLS_ACTION2
void folderTreeMenuClick(const MenuChoice& choice);     // PL_DIR
// move_menus.cpp
void moveFileMenuClick(const MenuChoice& choice);    // PL_MOVEDIRS
void moveFolderMenuClick(const MenuChoice& choice);  // PL_MOVEDIR
// song_menus.cpp
void playlistSongClick(const MenuChoice& choice);  // PL_SONG
void browserSongClick(const MenuChoice& choice);   // PLBROWSER
void selectColorClick(const MenuChoice& choice);   // SELECTCOLOR
void selectGenreClick(const MenuChoice& choice);   // SELECTGENRE

}  // namespace turnova
