// The command words of the playlist window: loading the selected row into a deck, moving
// through the three lists, switching the list the keyboard works, previewing, colouring and
// editing tracks, the wait list and the search field. They follow the deck words in the one
// dispatcher, with its deck choice, parameter and error report. User-interface thread only.
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <cmath>

#include "bindings/command_words.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/list_helpers.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "platform/system/file_writer.h"
#include "shell/shell_windows.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_editor.h"

namespace turnova {
namespace {

using namespace frmPlaylist;

constexpr int kSearchFieldValue = 199;

// With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven(float v) { return static_cast<int>(std::lrint(v)); }
// isHidden tells only the list's own state, so a list in a closed window still counts as shown.
bool shows(CustomListBox& list) { return !list.isHidden(); }

// Any number but 1 and 2 gives LB3, even 0 for no active list, so callers have to check the number
// first.
CustomListBox& listNumber(int n) { return n == 1 ? LB1() : n == 2 ? LB2() : LB3(); }

// A deck number 1 to 4 from the parameter: that deck loaded from the source's selected row.
void loadIntoNumberedDeck(int source, float value) {
  // Decks count from 0 inside, hence n - 1: a value of 2.5 rounds to 2 and loads deck index 1.
  // Outside 1 to 4 nothing is loaded.
  const int n = roundEven(value);
  if (n >= 1 && n <= 4) loadSongFromPlaylist(source, n - 1);
}

void focusPlaylistWindow() {
  if (QWidget* w = frmPlaylistWindow(); w && w->isVisible()) {
    w->activateWindow();
    w->setFocus(Qt::ShortcutFocusReason);
  }
}

// The number and the pointer have to change together, since both stand for the active list. n must
// be 1, 2 or 3.
void makeActive(int n) {
  ActiveListBoxNb = n;
  ActiveListBox = &listNumber(n);
  ActiveListBox->setFocus(Qt::ShortcutFocusReason);
}

void switchActiveList(float value) {
  focusPlaylistWindow();
  // An exact comparison without rounding, so 2.5 chooses no list and ends at the next test.
  if (value == 1 || value == 2 || value == 3) {
    makeActive(static_cast<int>(value));
    return;
  }
  // Other positive values, such as 7, leave the active list alone; 0 and negative values move on
  // to the next list.
  if (value > 0) return;
  int next = 0;
  // List 1 passes over an empty or hidden list 2 and goes to 3. The last branch serves both list 3
  // and the state with no active list (0): it takes list 1 if that is shown with rows, else list 2
  // without testing it.
  if (ActiveListBoxNb == 1) next = LB2().NumberOfItems > 0 && shows(LB2()) ? 2 : 3;
  else if (ActiveListBoxNb == 2) next = 3;
  else next = LB1().NumberOfItems > 0 && shows(LB1()) ? 1 : 2;
  makeActive(next);
}

void selectFirst(CustomListBox& list) {
  // Rows count from 1, so an empty list has no row 1 to select.
  if (list.NumberOfItems < 1) return;
  list.setSelectedItem(1);
  list.SetTopItem(1);
  list.RedrawListbox();
}

void selectLast(CustomListBox& list) {
  const int n = list.NumberOfItems;
  if (n < 1) return;
  list.setSelectedItem(n);
  list.SetTopItem(n);
  list.RedrawListbox();
}

// i is a place within the selection, counted from 1, and not a row; getSelectedItem turns it into
// the row.
QString fileOfSelected(CustomListBox& list, int i) {
  return list.GetItemByColumnName(list.getSelectedItem(i), QStringLiteral("FileName"));
}

// The list the keyboard works when it is the playlist or the file list; null otherwise.
CustomListBox* activeTrackList() {
  return ActiveListBoxNb == 1 || ActiveListBoxNb == 2 ? &listNumber(ActiveListBoxNb) : nullptr;
}

void setTrackColour(float value) {
  CustomListBox* list = activeTrackList();
  if (!list) return;
  const int colours = appSkin ? appSkin->getNbSongColors() : 0;
  // Tested before rounding and before the skin is needed, so even -0.4 opens the menu, once for
  // all selected files together.
  if (value < 0) {
    QStringList files;
    for (int i = 1, n = list->getNbSelectedItems(); i <= n; ++i) files << fileOfSelected(*list, i);
    SysMenPopup_SelectColor(files);
    return;
  }
  const int colour = roundEven(value);
  // With 8 colours 8.5 rounds to 8 and passes, while 9 is dropped. The skin test is needed as
  // well: without a skin the count is 0, and colour 0 would pass the first test and reach a null
  // skin.
  if (colour > colours || !appSkin) return;
  const QString name = appSkin->getSongColor(colour).name;
  for (int i = 1, n = list->getNbSelectedItems(); i <= n; ++i) setSongColor(fileOfSelected(*list, i), name);
}

// The tag cache and CurrentPath know the wait list by this key, while the file functions and
// CurrentPlaylist take the plain path; the two must not be mixed.
QString waitListKey() { return playlistKey(waitlistPlaylist()); }

bool ensureWaitListFile() {
  // The append runs only if the file is missing and carries no bytes, so an existing wait list
  // keeps its content.
  return QFile::exists(waitlistPlaylist()) || tnv::platform::appendFileContents(waitlistPlaylist(), {});
}

void toggleWaitList() {
  ensureWaitListFile();
  // The same word goes both ways: when the wait list is already shown, it returns to the path
  // shown before.
  if (CurrentPath.compare(waitListKey(), Qt::CaseInsensitive) == 0) ChangeDirectory(PreviousPath, 0);
  else ChangeDirectory(waitListKey(), 0);
}

void addToWaitList() {
  ensureWaitListFile();
  const QString key = waitListKey();
  playlistsOpen(waitlistPlaylist(), -2, 0);
  tagCache().getDirectory(key);
  CustomListBox& files = LB2();
  // The tags always go into the cache, but rows are added to LB1 only while it is shown with the
  // wait list; otherwise they would land in another playlist.
  const bool showsWaitList = CurrentPlaylist.compare(waitlistPlaylist(), Qt::CaseInsensitive) == 0 && shows(LB1());
  // The files come from the file list LB2, whichever list is active.
  for (int i = 1, n = files.getNbSelectedItems(); i <= n; ++i) {
    const QString name = fileOfSelected(files, i);
    std::shared_ptr<CID3v2Tag> tag = tagCache().getTagByFilename(name);
    if (!tag) {
      // An unknown file still goes in under its name.
      tag = std::make_shared<CID3v2Tag>();
      tag->file = name;
    }
    tagCache().addTag(tag, key);
    if (showsWaitList) AddMp3ByTag(tag, 1, false, false, 0);
  }
}

void removeFromWaitList() {
  // Unlike adding, removing does not create the file: without one there is nothing to take out.
  if (!QFileInfo::exists(waitlistPlaylist())) return;
  const QString key = waitListKey();
  playlistsOpen(waitlistPlaylist(), -2, 0);
  tagCache().getDirectory(key);
  CustomListBox& files = LB2();
  // The names first: removing rows shifts the selection under the loop.
  QStringList names;
  for (int i = 1, n = files.getNbSelectedItems(); i <= n; ++i) names << fileOfSelected(files, i);
  // Here LB2 is the list that may show the wait list. When it shows another folder, only the cache
  // entry goes and the rows stay.
  const bool showsWaitList = CurrentPath.compare(key, Qt::CaseInsensitive) == 0;
  for (const QString& name : names) {
    tagCache().removeTag(name, key);
    // By name: a removal moves the selection of the rows below it.
    if (const int row = files.GetItemNr(QStringLiteral("FileName"), name); showsWaitList && row > 0) files.RemoveItem(row);
  }
}

// The text box showing the skin's search field, by the tab group, tab and object its Tag names.
bool showsSearchField(const QString& tag) {
  // A Tag of "0/1/3" means tab group 0, tab 1, object 3; parts after the third are ignored.
  const QStringList parts = tag.split(u'/');
  if (parts.size() < 3 || !appSkin) return false;
  // toFloat gives 0 for text that is no number, which is a valid group but is refused below as a
  // tab or object.
  const int g = roundEven(parts[0].toFloat()), t = roundEven(parts[1].toFloat()), o = roundEven(parts[2].toFloat());
  if (g < 0 || t < 0 || o < 0) return false;
  const CSkinWindow& pl = appSkin->playlist;
  // Groups may start at 0, tabs and objects at 1, each up to and including its count. Each range
  // is tested before the lookup and each null before the next step down.
  if (g > pl.getNbTabGroups() || !pl.getTabGroup(g)) return false;
  const auto& group = pl.getTabGroup(g);
  if (t < 1 || t > group->getNbTabs() || !group->getTab(t)) return false;
  if (o < 1 || o > group->getTab(t)->getNbObjs()) return false;
  const auto& obj = group->getTab(t)->getObj(o);
  return obj && obj->value == kSearchFieldValue;
}

void focusSearchField() {
  PlaylistWindowControls& c = frmPlaylist::controls();
  // Starts at 1, so text box 0 is never considered; the first match ends the search.
  for (int i = 1; i <= c.txtText.UBound(); ++i) {
    if (!showsSearchField(c.txtText(i).Tag)) continue;
    // This puts the focus on the window itself, so the field must take it afterwards.
    focusPlaylistWindow();
    if (PlaylistForm* f = form(); f && i < f->textFieldCount()) f->textField(i).setFocus(Qt::ShortcutFocusReason);
    return;
  }
  // Reached when no text box matches, which is also the case without a skin.
  frmSearch::showWindow(QString());
}

void editTrack() {
  CustomListBox* list = activeTrackList();
  // Needs the playlist or the file list active and a selected row; of several selected rows only
  // the first is edited.
  if (!list || list->getNbSelectedItems() < 1) return;
  frmTagEditor::setTag(fileOfSelected(*list, 1));
  frmTagEditor::UpdateStuff();
  frmTagEditor::Show();
}

}  // namespace

// The result tells whether the word belongs here, not whether it did anything: pl_load with 5
// loads nothing and still returns true. Words are compared with case.
bool runPlaylistWord(const QString& word, const QString& parameter, float value, int deck, bool release) {
  // Moving through the lists acts on the press and on the release.
  if (word == u"plbrowse_scrolldown") return LB2().scrollDown2(release, 1.0f), true;
  // The comma runs the call and then returns true. The release is handed on because scrolling
  // lasts from the press until then.
  if (word == u"plbrowse_scrollup") return LB2().scrollUp2(release, 1.0f), true;
  if (word == u"plbrowsefolders_scrolldown") return LB3().scrollDown2(release, 1.0f), true;
  if (word == u"plbrowsefolders_scrollup") return LB3().scrollUp2(release, 1.0f), true;
  if (word == u"pl_scrolldown") return LB1().scrollDown2(release, 1.0f), true;
  if (word == u"pl_scrollup") return LB1().scrollUp2(release, 1.0f), true;
  if (word == u"plbrowseboth_scrollup") return ScrollUpBrowseBoth(release), true;
  if (word == u"plbrowseboth_scrolldown") return ScrollDownBrowseBoth(release), true;
  if (word == u"pl_active_scrollup" || word == u"pl_active_scrolldown") {
    // With no active list the word is still taken as known, but nothing scrolls.
    if (ActiveListBoxNb > 0) handleScroll(word, release, -1);
    return true;
  }
  if (word == u"plbrowse_home") return selectFirst(LB2()), true;
  if (word == u"plbrowse_end") return selectLast(LB2()), true;
  if (word == u"plbrowsefolders_home") return selectFirst(LB3()), true;
  if (word == u"plbrowsefolders_end") return selectLast(LB3()), true;

  // A new press-only word needs both an entry here and a branch below: without the entry it is
  // reported as unknown before its branch is reached, without the branch it is accepted and does
  // nothing.
  static const QStringList pressOnly = {
      QStringLiteral("pl_loadleft"),         QStringLiteral("pl_loadright"),         QStringLiteral("pl_loadfree"),
      QStringLiteral("pl_load"),             QStringLiteral("plbrowse_loadleft"),    QStringLiteral("plbrowse_loadright"),
      QStringLiteral("plbrowse_loadfree"),   QStringLiteral("plbrowse_load"),        QStringLiteral("pl_active_load"),
      QStringLiteral("pl_active_select"),    QStringLiteral("plbrowsefolders_select"), QStringLiteral("plbrowseboth_select"),
      QStringLiteral("pl_active_switch"),    QStringLiteral("pl_settrackcolor"),     QStringLiteral("pl_previewtrack"),
      QStringLiteral("pl_previewtrack_stop"), QStringLiteral("pl_previewtrack_ff"), QStringLiteral("pl_previewtrack_rew"),
      QStringLiteral("pl_addfavouritefolder"), QStringLiteral("pl_waitlist"),        QStringLiteral("pl_waitlist_add"),
      QStringLiteral("pl_waitlist_remove"),  QStringLiteral("pl_edit"),              QStringLiteral("opensearchwindow"),
      QStringLiteral("focussearchfield")};
  if (!pressOnly.contains(word)) return false;
  // The release counts as handled, so a press and its release load or toggle once, not twice.
  if (release) return true;

  if (word == u"pl_loadleft") loadSongFromPlaylist(0, 0);
  else if (word == u"pl_loadright") loadSongFromPlaylist(0, 1);
  else if (word == u"pl_loadfree" || word == u"pl_load") {
    // A positive value names the deck and has no fallback: 5 loads nothing. Otherwise pl_load
    // takes the chosen deck, and pl_loadfree passes -1 to ask for a free one.
    if (value > 0) loadIntoNumberedDeck(0, value);
    else loadSongFromPlaylist(0, word == u"pl_load" ? deck : -1);
  } else if (word == u"plbrowse_loadleft") loadSongFromPlaylist(1, 0);
  else if (word == u"plbrowse_loadright") loadSongFromPlaylist(1, 1);
  else if (word == u"plbrowse_loadfree" || word == u"plbrowse_load") {
    // For the file list the value decides, not the word: 0 asks for a free deck, a negative value
    // takes the chosen one.
    if (value > 0) loadIntoNumberedDeck(1, value);
    else loadSongFromPlaylist(1, value == 0 ? -1 : deck);
  } else if (word == u"pl_active_load" || word == u"pl_active_select") {
    if (ActiveListBoxNb == 1 || ActiveListBoxNb == 2) {
      // List 1 is source 0, the playlist; list 2 is source 1, the file list.
      const int source = ActiveListBoxNb - 1;
      const int n = roundEven(value);
      // A number from 1 to 4 wins over "nowarning". Any other value, 5 included, falls back to the
      // chosen deck, which "nowarning" leaves alone while it plays.
      if (n >= 1 && n <= 4) loadSongFromPlaylist(source, n - 1);
      else if (parameter == u"nowarning" && !players.at(static_cast<std::size_t>(deck)).paused) return true;
      else loadSongFromPlaylist(source, deck);
    } else if (ActiveListBoxNb == 3) {
      LB3_DoubleClick(LB3().getSelectedItem(1));
    }
  } else if (word == u"plbrowsefolders_select") LB3_DoubleClick(LB3().getSelectedItem(1));
  else if (word == u"plbrowseboth_select") SelectBrowseBoth();
  else if (word == u"pl_active_switch") switchActiveList(value);
  else if (word == u"pl_settrackcolor") setTrackColour(value);
  else if (word == u"pl_previewtrack") {
    // With the folder list or no list active there is no track to preview, and the word does
    // nothing.
    if (CustomListBox* list = activeTrackList()) previewTrackStart(fileOfSelected(*list, 1));
  } else if (word == u"pl_previewtrack_stop") previewTrackStop();
  else if (word == u"pl_previewtrack_ff") previewTrackFF(roundEven(value));
  else if (word == u"pl_previewtrack_rew") previewTrackREW(roundEven(value));
  else if (word == u"pl_addfavouritefolder") ChangeDirectory(QStringLiteral("\\\\addfavourite"), 0);
  else if (word == u"pl_waitlist") toggleWaitList();
  else if (word == u"pl_waitlist_add") addToWaitList();
  else if (word == u"pl_waitlist_remove") removeFromWaitList();
  else if (word == u"pl_edit") editTrack();
  else if (word == u"opensearchwindow") frmSearch::showWindow(QString());
  else if (word == u"focussearchfield") focusSearchField();
  return true;
}

}  // namespace turnova
