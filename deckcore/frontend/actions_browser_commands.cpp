// The named commands of the browser's lists: the wait list shown, added to and taken from,
// adding to the tab's playlist, the tag editor of a row and the colour tags of tracks.
//
// Threads: the window thread.
#include <fcntl.h>
#include <unistd.h>

#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/file_writer.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"

namespace deckcore {

namespace {

// The list is one of the browser tabs' playlist or file lists (folder trees: withTrees).
bool isTabList(Turnova& app, SkinListBox* list, bool withTrees) {
  // The keyboard list can be null when no list has the focus, so null simply counts as "not a tab
  // list".
  if (!list) return false;
  for (const BrowserTab& tab : app.browserTabs)
    if (list == tab.playlistList || list == tab.fileList || (withTrees && list == tab.folderTree)) return true;
  return false;
}

}  // namespace

// Returns true once the word is one of these commands, even when nothing could be done, for
// example with no selection or no playlists folder. False is left for an unknown word or a missing
// owner.
bool TurnovaSkinInterface::runBrowserCommand(const std::string& word, double number, int player) {
  if (!owner) return false;
  // A player outside 0..3 works on tab 0. The tag editor below still gets the player as it was
  // passed.
  const int tabIndex = player >= 0 && player < 4 ? player : 0;
  BrowserTab& tab = owner->browserTab(tabIndex);
  TagCache* cache = owner->application ? owner->application->tagCache.get() : nullptr;
  // Joined without a separator, so the folder path must end in one. An empty folder path leaves
  // the bare file name, which is what the next test recognises.
  const std::string waitlist = owner->playlistsFolderPath() + "waitlist.m3u";
  SkinListBox* keyboard = owner->keyboardList;
  if (word == "pl_waitlist") {
    if (waitlist == "waitlist.m3u") return true;  // no playlists folder
    // The command is a toggle: with the wait list already shown it goes back through the history
    // from its end, skipping wait list entries. A history of A, B, wait list returns to B; one
    // holding nothing else leaves the folder as it is.
    if (tab.currentFolder == waitlist) {
      for (auto entry = tab.folderHistory.rbegin(); entry != tab.folderHistory.rend(); ++entry)
        if (*entry != waitlist) {
          owner->changeFolder(tabIndex, *entry);
          break;
        }
      return true;
    }
    // Opened for appending and closed without a write, so tracks already in the wait list stay.
    // The folder is changed even if the open fails.
    if (const int file = tnv::platform::openFileForWriting(waitlist, tnv::platform::WriteOpen::Append, 0644); file >= 0)
      ::close(file);
    owner->changeFolder(tabIndex, waitlist);
    return true;
  }
  if (word == "pl_waitlist_add" || word == "pl_playlist_add" || word == "pl_waitlist_remove") {
    const bool toWaitlist = word != "pl_playlist_add";
    TagCacheDirectory* target = nullptr;
    if (toWaitlist) {
      target = cache ? cache->getFolder(waitlist, false, false, false, 1) : nullptr;
    } else {
      // A tab without a playlist listing of its own falls back to that of the first tab.
      target = tab.playlistListing ? tab.playlistListing : owner->browserTabs[0].playlistListing;
    }
    // Folder trees are accepted as a source here, unlike for the tag editor below. Without a tag
    // cache the wait list has no target and the command ends here.
    if (!target || !isTabList(*owner, keyboard, true) || keyboard->getNbSelected() == 0) return true;
    for (SkinListItem* row : keyboard->selectedItems()) {
      const std::string file = row ? row->findColumnText("FileName") : std::string();
      if (file.empty()) continue;
      // Removing needs only the file name, while adding needs the file's tag from the cache; a
      // file without one is skipped.
      if (word == "pl_waitlist_remove") target->removeEntry(file, -1);
      else if (std::shared_ptr<CID3v2Tag> tag = cache ? cache->getTag(file) : nullptr) target->addTag(tag);
    }
    // Several tabs may show the changed list, and one tab may show it in both its lists, so both
    // tests run for each tab. It is matched by listing or by path.
    for (int t = 0; t < 4; ++t) {
      BrowserTab& other = owner->browserTabs[t];
      if (other.fileListing == target || other.currentFolder == target->path) owner->refreshFileList(t);
      if (other.playlistListing == target || other.currentPlaylist == target->path) {
        owner->fillPlaylistList(t);
        if (word == "pl_playlist_add" && other.playlistList && other.playlistList->itemCount() > 0)
          other.playlistList->ensureVisible(other.playlistList->item(other.playlistList->itemCount() - 1));
      }
    }
    return true;
  }
  if (word == "pl_edit") {
    if (!isTabList(*owner, keyboard, false) || keyboard->getNbSelected() == 0) return true;
    // Only the first selected row is edited; the count tested above guarantees that it exists.
    const std::string file = keyboard->getSelected(0)->findColumnText("FileName");
    if (file.empty()) return true;
    executeActionByName(fe::kOpentageditor, file, player, 0, 1);
    executeActionByName(fe::kOpentageditor, file, player, 1, 1);
    return true;
  }
  if (word == "pl_settrackcolor") {
    if (!keyboard) return true;
    // Numbers from 2 up pick a colour and lower ones clear it: 3 gives index 1, the second colour,
    // while 1 gives -1, which stores an empty name and text colour 0.
    const int index = static_cast<int>(number) - 2;
    const std::vector<SkinColor> none;
    const std::vector<SkinColor>& colours = skin ? skin->songColors : none;
    if (index >= static_cast<int>(colours.size())) return true;
    for (SkinListItem* row : keyboard->selectedItems()) {
      const std::string file = row ? row->findColumnText("FileName") : std::string();
      // A null row has an empty file and so no tag, which is why the row can be used unchecked
      // after the test.
      std::shared_ptr<CID3v2Tag> tag = file.empty() ? nullptr : owner->getCachedTag(file);
      if (!tag) continue;
      tag->setUserText("Color", index >= 0 ? colours[static_cast<size_t>(index)].name : std::string());
      row->textColor = index >= 0 ? colours[static_cast<size_t>(index)].color : 0;
      if (owner->application) owner->application->addTag(tag);
    }
    keyboard->invalidate(false);
    return true;
  }
  return false;
}

}  // namespace deckcore
