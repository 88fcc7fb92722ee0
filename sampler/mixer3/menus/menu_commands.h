#pragma once
// The commands of the deck, effect, skin and song menus, one per category, as the dispatcher
// (menu_dispatch.cpp) carries them out. User-interface thread only.
#include "menus/menu_dispatch.h"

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
// song_menus.cpp
void playlistSongClick(const MenuChoice& choice);  // PL_SONG
void browserSongClick(const MenuChoice& choice);   // PLBROWSER
void selectColorClick(const MenuChoice& choice);   // SELECTCOLOR
void selectGenreClick(const MenuChoice& choice);   // SELECTGENRE

}  // namespace turnova
