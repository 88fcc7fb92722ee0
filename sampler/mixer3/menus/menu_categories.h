/*
 * Each text serves twice in menu_dispatch.cpp: as the pattern a table entry compares with an
 * item's category, and as the key that entry's handler is stored under. The three prefix texts
 * accept further characters after them, which reach the handler as part of the whole category; the
 * others must equal the category in full, case included. The order of these constants has no
 * effect at run time, since the dispatcher walks its own table. A new text does nothing until it
 * has both a table entry and a handler.
 */
#pragma once
// The category texts by which the menu dispatcher carries out an item, in the order it tests
// them. Builders put these into their items; handlers are registered under them.
#include <QString>

namespace turnova::menu_category {

inline const QString kSamplerPrefix = QStringLiteral("SAMPLER");  // any case, the sampler window's own
inline const QString kMain = QStringLiteral("MAIN");
inline const QString kAddUrl = QStringLiteral("ADD_URL");
inline const QString kMainVst = QStringLiteral("MAINVST");
inline const QString kFxPreset = QStringLiteral("FX_PRESET");
inline const QString kFxSavePreset = QStringLiteral("FX_SAVEPRESET");
inline const QString kFxLoadPreset = QStringLiteral("FX_LOADPRESET");
inline const QString kPlSong = QStringLiteral("PL_SONG");
inline const QString kPlPls = QStringLiteral("PL_PLS");
inline const QString kPlsOptions = QStringLiteral("PLS_OPTIONS");
inline const QString kPlPlsAction = QStringLiteral("PL_PLS_ACTION");
inline const QString kPlPlsAction2 = QStringLiteral("PL_PLS_ACTION2");
inline const QString kPlMode = QStringLiteral("PLMODE");
inline const QString kPlAdd = QStringLiteral("PL_ADD");
inline const QString kPlPlaylist = QStringLiteral("PL_PLAYLIST");
inline const QString kPlDir = QStringLiteral("PL_DIR");
inline const QString kPlBrowser = QStringLiteral("PLBROWSER");
inline const QString kPlHeaderBr = QStringLiteral("PL_HEADER_BR");
inline const QString kPlHeaderPl = QStringLiteral("PL_HEADER_PL");
inline const QString kSelectColor = QStringLiteral("SELECTCOLOR");
inline const QString kSelectGenre = QStringLiteral("SELECTGENRE");
inline const QString kPlFavDirs = QStringLiteral("PL_FAVDIRS");
inline const QString kPlCustomDir = QStringLiteral("PL_CUSTOM_DIR");
// Differs from the next text only by the final S; the full comparison keeps the two apart.
inline const QString kPlMoveDirs = QStringLiteral("PL_MOVEDIRS");
inline const QString kPlMoveDir = QStringLiteral("PL_MOVEDIR");
inline const QString kPlDrives = QStringLiteral("PL_DRIVES");
inline const QString kPlSort = QStringLiteral("PL_SORT");
inline const QString kCueDefault = QStringLiteral("CUEDEFAULT");
inline const QString kPictures = QStringLiteral("PICTURES");
// Its length is tied to the left(10) in the matcher: a longer text could never match, and a
// shorter one would match only a category with nothing after it.
inline const QString kPlFxBeatsPrefix = QStringLiteral("PLFXBEATS_");  // first ten characters, with case
inline const QString kTabPrefix = QStringLiteral("TAB_");               // any case
inline const QString kPlayerOptions = QStringLiteral("PLAYEROPTIONS");
inline const QString kSkinValue = QStringLiteral("SKINVALUE");
inline const QString kSkinValueSpecifier = QStringLiteral("SKINVALUESPECIFIER");
inline const QString kCustom = QStringLiteral("CUSTOM");
inline const QString kDebug = QStringLiteral("DEBUG");

}  // namespace turnova::menu_category
