// Short choices in a popup list that come back as a second action: a tab of the window's second
// tab group, the tag editor's genre, the broadcast's bit rate (and connecting it), and the song
// store buyer's country from support/countries.lst.
//
// Threads: the window thread only.
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// In kbps, in the order the popup shows them. They limit only the menu: a "bitrate:" specifier is
// not checked against this list.
constexpr int kBitRates[] = {64, 96, 128, 160, 192, 256};

}  // namespace

// The rows of a country list text: "Name CC" a line, CR LF or LF; lines under three characters
// are skipped.
std::vector<TurnovaSkinInterface::PopupRow> TurnovaSkinInterface::countryRows(const std::string& text) {
  std::vector<TurnovaSkinInterface::PopupRow> rows;
  for (std::string line : split(text, "\n")) {
    // Removing the CR first makes both line endings give the same row, and trimming puts the code
    // at the very end, where it is cut by position.
    line = trim(replaceAll(line, "\r", ""));
    // Also keeps the size - 3 below from wrapping round.
    if (line.size() < 3) continue;
    // "France FR" has 9 characters: the first 6 give "France", the last 2 give "FR", and the one
    // between is dropped unread. The row then carries "country:France++FR".
    const std::string name = trim(line.substr(0, line.size() - 3));
    const std::string code = trim(line.substr(line.size() - 2));
    rows.push_back({name, "country:" + name + "++" + code, false, false});
  }
  return rows;
}

// True means the action is finished here, even if nothing could be done; false leaves the value to
// other handlers. Each picker works in two passes: a plain specifier opens the list, and the
// chosen row's specifier comes back through this same switch. The object must not be null.
bool TurnovaSkinInterface::runPickerAction(SkinObject* object, float x, float y, int valueId, int player,
                                           SkinWindow* window) {
  if (!owner) return false;
  const std::string& spec = object->valueSpecifier;
  FrontEndSettings* options = owner->application ? &owner->application->settings : nullptr;
  switch (valueId) {
    case kValueModeMenu: {
      SkinWindow* w = window ? window : object->window;
      if (!w) return true;  // run by name: no window, no tabs
      std::vector<PopupRow> rows;
      // With fewer than two groups there is nothing to list, and the popup is opened with no rows.
      if (w->tabGroups.size() >= 2)
        for (const auto& tab : w->tabGroups[1]->tabs) {
          // The window's name goes in front of the tab's, and the same text serves both as the
          // row's specifier and to ask whether that tab is the current one.
          const std::string choice = w->name + ":" + tab->name;
          rows.push_back({tab->name, choice, getState(kValueTabSelect, choice, player, w), false});
        }
      openPopupList(object, x, y, player, "TabSelect", rows);
      return true;
    }
    case fe::kTageditfield: {
      // The second pass is tested first: "TCON:House" came from a row, and the text after its
      // 5-character prefix is written to the field.
      if (hasPrefix(spec, "TCON:")) {
        std::string field = "TCON";
        setText(fe::kTageditfield, field, player, spec.substr(5));
        return true;
      }
      if (spec != "TCON") return false;  // the tag editor's other fields are its own
      const std::string current = getText(fe::kTageditfield, "TCON", player);
      std::vector<PopupRow> rows;
      int currentRow = -1;
      if (skin)
        for (const SkinColor& genre : skin->genreColors) {
          // The row is not added yet, so the present size is the index it will get.
          if (genre.name == current) currentRow = static_cast<int>(rows.size());
          PopupRow row{genre.name, "TCON:" + genre.name, false, false};
          row.textColor = genre.color;
          rows.push_back(row);
        }
      if (const auto genres = id3GenreList())
        for (const std::string& name : *genres) {
          // A genre found in both lists is marked here, because the later match replaces the
          // earlier one.
          if (name == current) currentRow = static_cast<int>(rows.size());
          rows.push_back({name, "TCON:" + name, false, false});
        }
      if (currentRow >= 0) rows[static_cast<std::size_t>(currentRow)].current = true;
      openPopupList(object, x, y, player, "TagEditField", rows);
      // The list can be looked up only once the popup is open. Selecting the current genre and
      // scrolling to it matters because the two lists together can be long.
      if (SkinListBox* list = popupListBox(); list && currentRow >= 0)
        if (SkinListItem* row = list->item(currentRow)) {
          list->selectItem(row, false);
          list->ensureVisible(row);
        }
      return true;
    }
    case fe::kShoutcast:
      // One command both connects and disconnects, depending on whether a recording is running.
      if (equalsNoCase(spec, "connect")) {
        if (owner->isRecording())
          owner->stopRecording();
        else
          owner->startRecording("shoutcast");
      } else if (spec == "bitrate") {
        std::vector<PopupRow> rows;
        for (int rate : kBitRates)
          rows.push_back({intToString(rate) + " kbps", "bitrate:" + intToString(rate), false, false});
        openPopupList(object, x, y, player, "ShoutCast", rows);
      } else if (spec == "format") {
        openPopupList(object, x, y, player, "ShoutCast",
                      {{"MP3", "format:mp3", false, false}, {"Ogg Vorbis", "format:ogg", false, false}});
      } else if (hasPrefix(spec, "format:")) {
        const std::string format = broadcastFormat(spec.substr(7));
        // The choice is kept twice: in the settings when there is an application, and in the
        // server description in any case. The bit rate below does the same.
        if (options) options->shoutcastFormat = format;
        owner->broadcastServer.format = format;
      } else if (hasPrefix(spec, "bitrate:")) {
        const int rate = toInt(spec.substr(8));
        if (options) options->shoutcastBitrate = rate;
        owner->broadcastServer.bitrate = rate;
      }
      // Unknown specifiers are also reported as handled.
      return true;
    case fe::kPurchasesongdetails:
      if (hasPrefix(spec, "country:")) {
        // Drops the 8-character prefix, so "country:France++FR" is stored as "France++FR", name
        // and code together.
        if (options) options->purchaseCountry = spec.substr(8);
        return true;
      }
      if (equalsNoCase(spec, "country")) {
        const std::string file = joinPath(owner->applicationFolder, "support/countries.lst");
        // Without the folder or the list file no popup opens, yet the action still counts as
        // handled.
        if (owner->applicationFolder.empty() || !pathExists(file)) return true;
        openPopupList(object, x, y, player, "PurchaseSongDetails", countryRows(readFileToString(file)));
        return true;
      }
      return false;  // the song store's own fields
    default:
      return false;
  }
}

}  // namespace deckcore
