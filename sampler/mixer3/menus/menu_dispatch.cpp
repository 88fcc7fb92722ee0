// The menu dispatcher's table, in the order the categories are tested.
#include "menus/menu_dispatch.h"

#include <exception>
#include <map>
#include <vector>

#include "menus/debug_menu.h"
#include "menus/main_menu.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "sampler/sampler_window.h"
#include "shell/log.h"

namespace turnova {

namespace {

using namespace menu_category;

// How an entry's text is compared with a category. Exact respects case and allows nothing after
// the text.
enum class Match { Exact, PrefixAnyCase, FirstTenWithCase };

struct Entry {
  Match match;
  QString text;
};

// Built once, on the first call, and constant afterwards. Order matters where two entries could
// accept the same category: the sampler prefix stands first, so it takes any category starting
// with those letters before a later entry is tried.
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries{
      {Match::PrefixAnyCase, kSamplerPrefix},
      {Match::Exact, kMain},
      {Match::Exact, kAddUrl},
      {Match::Exact, kMainVst},
      {Match::Exact, kFxPreset},
      {Match::Exact, kFxSavePreset},
      {Match::Exact, kFxLoadPreset},
      {Match::Exact, kPlSong},
      {Match::Exact, kPlPls},
      {Match::Exact, kPlsOptions},
      {Match::Exact, kPlPlsAction},
      {Match::Exact, kPlPlsAction2},
      {Match::Exact, kPlMode},
      {Match::Exact, kPlAdd},
      {Match::Exact, kPlPlaylist},
      {Match::Exact, kPlDir},
      {Match::Exact, kPlBrowser},
      {Match::Exact, kPlHeaderBr},
      {Match::Exact, kPlHeaderPl},
      {Match::Exact, kSelectColor},
      {Match::Exact, kSelectGenre},
      {Match::Exact, kPlFavDirs},
      {Match::Exact, kPlCustomDir},
      {Match::Exact, kPlMoveDirs},
      {Match::Exact, kPlMoveDir},
      {Match::Exact, kPlDrives},
      {Match::Exact, kPlSort},
      {Match::Exact, kCueDefault},
      {Match::Exact, kPictures},
      {Match::FirstTenWithCase, kPlFxBeatsPrefix},
      {Match::PrefixAnyCase, kTabPrefix},
      {Match::Exact, kPlayerOptions},
      {Match::Exact, kSkinValue},
      {Match::Exact, kSkinValueSpecifier},
      {Match::Exact, kCustom},
      {Match::Exact, kDebug},
  };
  return entries;
}

bool matches(const Entry& e, const QString& category) {
  switch (e.match) {
    case Match::Exact:
      return category == e.text;
    case Match::PrefixAnyCase:
      return category.startsWith(e.text, Qt::CaseInsensitive);
    // PLFXBEATS_01_02 is cut to PLFXBEATS_ and matches, while plfxbeats_01_02 does not. A category
    // shorter than ten characters is compared whole and fails.
    case Match::FirstTenWithCase:
      return category.left(10) == e.text;
  }
  return false;
}

// The handlers, keyed by entry text and not by the category that arrives. The first call fills in
// a default for every table entry, so a handler installed later replaces its default and is not
// overwritten by it.
std::map<QString, MenuHandler>& handlers() {
  static std::map<QString, MenuHandler> map = [] {
    std::map<QString, MenuHandler> m;
    // Looks the window up at each click instead of holding on to it from the time the map is
    // built.
    m[kSamplerPrefix] = [](const MenuChoice& c) {
      samplerWindow().SysMen_Click(c.caption, c.category, c.player, c.button, c.extra);
    };
    m[kMain] = mainMenuClick;
    m[kAddUrl] = addUrlClick;
    m[kDebug] = debugMenuClick;
    m[kMainVst] = mainVstClick;
    // The three preset categories share one handler, which can still tell them apart by the
    // category in the choice.
    m[kFxPreset] = fxPresetClick;
    m[kFxSavePreset] = fxPresetClick;
    m[kFxLoadPreset] = fxPresetClick;
    m[kPlSong] = playlistSongClick;
    m[kPlBrowser] = browserSongClick;
    m[kPlMode] = playlistModeClick;
    m[kPlAdd] = playlistAddClick;
    m[kPlPlaylist] = playlistMenuClick;
    m[kPlSort] = sortMenuClick;
    m[kPlHeaderBr] = columnHeaderClick;
    m[kPlHeaderPl] = columnHeaderClick;
    m[kPlFavDirs] = favouriteFoldersClick;
    m[kPlCustomDir] = customFolderClick;
    m[kPlDrives] = drivesClick;
    m[kPlPls] = recordCaseListClick;
    m[kPlsOptions] = recordCaseOptionsClick;
    m[kPlPlsAction] = recordCaseActionClick;
    m[kPlPlsAction2] = recordCaseActionClick;
    m[kPlDir] = folderTreeMenuClick;
    m[kPlMoveDirs] = moveFileMenuClick;
    m[kPlMoveDir] = moveFolderMenuClick;
    m[kSelectColor] = selectColorClick;
    m[kSelectGenre] = selectGenreClick;
    m[kCueDefault] = cueMenuClick;
    m[kPictures] = picturesMenuClick;
    m[kPlFxBeatsPrefix] = effectBeatsClick;
    m[kTabPrefix] = tabSelectClick;
    m[kPlayerOptions] = playerOptionsClick;
    m[kSkinValue] = skinValueClick;
    m[kSkinValueSpecifier] = skinValueSpecifierClick;
    m[kCustom] = customListClick;
    return m;
  }();
  return map;
}

}  // namespace

// The key must be the entry's exact text, even for entries that ignore case; under any other key
// the handler is stored but never found. Removing a handler does not bring the default back: the
// category still matches its entry and then does nothing.
void setMenuHandler(const QString& entry, MenuHandler handler) {
  if (handler)
    handlers()[entry] = std::move(handler);
  else
    handlers().erase(entry);
}

void SysMen_Click(const QString& clickString, const QString& category, int player, int mouseButton,
                  const QString& extra) {
  for (const Entry& e : table()) {
    if (!matches(e, category)) continue;
    // Searches by the entry's text because a prefix category such as tab_01_02 is not itself a
    // key; it matches TAB_ and finds the handler there.
    const auto it = handlers().find(e.text);
    // A matched entry without a handler ends the search, so no later entry gets the item.
    if (it == handlers().end()) return;
    const MenuHandler handler = it->second;  // a handler may replace its own entry
    try {
      handler(MenuChoice{clickString, category, player, mouseButton, extra});
    } catch (const std::exception& error) {
      // The error goes no further than this log line, so the caller gets no sign that the item
      // failed.
      writeLog(QStringLiteral("Error in SysMen_Click (") + clickString + QStringLiteral(", ") + extra +
                   QStringLiteral("): ") + QString::fromUtf8(error.what()),
               true);
    }
    return;
  }
}

// The short form for direct calls takes the category first and the caption second, the reverse of
// the full form. Both are strings, so the compiler will not notice a swap. Player and button are
// passed as 0 and the extra text is empty.
void SysMen_Click(const QString& category, const QString& caption) {
  SysMen_Click(caption, category, 0, 0, QString());
}

}  // namespace turnova
