// The search window and the front-end rules every way of typing a search shares: three or more
// characters search while typing, a text typed while a listing or a search runs is handed to it,
// an emptied text stops the search and brings back what was shown before, and Enter or Search
// searches at once. The window is made once and then only hidden: unloading it puts its controls
// back to their defaults, so a search still running inside one of its handlers never finds its
// controls gone. User-interface thread only.
#include "library/search_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "bindings/virtual_keys.h"
#include "library/browsing.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/text_utils.h"

namespace turnova {

namespace {

constexpr double kDeadSearchMs = 15000;

SearchForm* theForm = nullptr;  // made once, never deleted (see the top)
bool formLoaded = false;
// The window's last search text; it goes with the window when it is unloaded, and serves the
// search field alone when there is no screen for a window.
QString lastSearchText;

QString resultsPlaylist() { return playlistsDir + QStringLiteral("/searchResults.m3u"); }

bool fileListVisible() {
  PlaylistForm* f = frmPlaylist::form();
  return f && f->isVisible() && !f->LB2().isHidden();
}
bool playlistVisible() {
  PlaylistForm* f = frmPlaylist::form();
  return f && f->isVisible() && !f->LB1().isHidden();
}

// The window's choices (the defaults when it is not loaded): the scope and the place of the hits.
struct Choices {
  bool currentPlaylist = false;
  bool playlistChosen = false;
};
Choices choices() {
  if (!theForm || !formLoaded) return {};
  return {theForm->optCurrentPlaylist.selected(), theForm->optPlaylist.selected()};
}

bool hitsToPlaylist(const Choices& c) { return !fileListVisible() || (c.playlistChosen && playlistVisible()); }
bool listingOrSearchRuns() { return !frmPlaylist::CurDirAdding.isEmpty() || frmPlaylist::SearchingFiles; }

void setDefaults(SearchForm& f) {
  f.txtSearchString.clear();
  f.optSongLibrary.setSelected(true);
  f.optCurrentPlaylist.setSelected(false);
  f.optFileBrowser.setSelected(true);
  f.optPlaylist.setSelected(false);
  f.chkSearchWhileTyping.setSelected(settings.searchWhileTyping);
  f.chkSearchAllFields.setSelected(settings.searchAllFields);
}

void searchClicked(const QString& text) {
  using namespace frmPlaylist;
  if (!text.isEmpty()) {
    const Choices c = choices();
    if (theForm) theForm->hide();
    const bool toPlaylist = hitsToPlaylist(c);
    lastSearchText = text;
    if (listingOrSearchRuns()) NewSearchString = text;
    else SearchDirectory(text, c.currentPlaylist, toPlaylist);
    if (PlaylistForm* f = form()) (toPlaylist ? f->LB1() : f->LB2()).setFocus(Qt::OtherFocusReason);
  } else {
    NewSearchString.clear();
  }
  frmSearch::unload();
}

void keyReleased(const QString& text, int keyCode) {
  using namespace frmPlaylist;
  if (keyCode == 13) {
    searchClicked(text);
    return;
  }
  const Choices c = choices();
  if (text != lastSearchText && settings.searchWhileTyping && text.size() > 2) {
    lastSearchText = text;
    if (listingOrSearchRuns()) {
      // A search that has not taken a handed-on text for 15 s is taken as dead: the next key
      // starts a new one.
      if (exactTimeMs() - SearchingFilesStartTime > kDeadSearchMs && !NewSearchString.isEmpty() && SearchingFiles) {
        SearchingFiles = false;
        NewSearchString.clear();
        StopFileSearch = false;
        lastSearchText.clear();
      } else {
        NewSearchString = text;
      }
      return;
    }
    SearchingFiles = true;
    SearchingFilesStartTime = exactTimeMs();
    SearchDirectory(text, c.currentPlaylist, hitsToPlaylist(c));
    return;
  }
  if (!text.isEmpty() || (lastSearchText.isEmpty() && !settings.searchWhileTyping)) return;
  // The user cleared the search.
  NewSearchString.clear();
  lastSearchText.clear();
  if (SearchingFiles) StopFileSearch = true;
  if (c.playlistChosen) {
    if (CurrentPlaylist == resultsPlaylist() && !PlayListToSearch.isEmpty()) playlistsOpen(PlayListToSearch, -1, 0);
  } else if (startsWith(CurrentPath, QStringLiteral("search:"))) {
    ChangeDirectory(PreviousPath, 0);
  }
}

}  // namespace

SearchForm::SearchForm()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmSearch"));
  setWindowTitle(QStringLiteral("Search"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);
  setFixedSize(305, 112);
  txtSearchString.setParent(this);
  txtSearchString.setGeometry(8, 8, 208, 22);
  txtSearchString.setObjectName(QStringLiteral("txtSearchString"));
  cmdSearch.setParent(this);
  cmdSearch.setCaption(QStringLiteral("Search"));
  cmdSearch.setGeometry(222, 7, 75, 24);
  const auto label = [this](QLabel& l, const char* text, int top) {
    l.setParent(this);
    l.setText(QLatin1String(text));
    l.setGeometry(8, top, 50, 17);
  };
  label(Label2, "in :", 40);
  label(Label3, "results:", 62);
  const auto option = [this](controls::SimpleOptionButton& b, const char* caption, int left, int top, int width,
                             controls::SimpleOptionButton& partner) {
    b.setParent(this);
    b.setCaption(QLatin1String(caption));
    b.setGeometry(left, top, width, 18);
    // The host keeps the pairs: choosing one clears its partner.
    b.Click = [&partner] { partner.setSelected(false); };
  };
  option(optSongLibrary, "Song Library", 62, 40, 110, optCurrentPlaylist);
  option(optCurrentPlaylist, "Current Playlist", 176, 40, 121, optSongLibrary);
  option(optFileBrowser, "File Browser", 62, 62, 110, optPlaylist);
  option(optPlaylist, "Playlist", 176, 62, 121, optFileBrowser);
  chkSearchWhileTyping.setParent(this);
  chkSearchWhileTyping.setCaption(QStringLiteral("Search While Typing"));
  chkSearchWhileTyping.setGeometry(8, 86, 160, 18);
  chkSearchWhileTyping.Click = [this] { settings.searchWhileTyping = chkSearchWhileTyping.selected(); };
  chkSearchAllFields.setParent(this);
  chkSearchAllFields.setCaption(QStringLiteral("Search All  Fields"));
  chkSearchAllFields.setGeometry(176, 86, 121, 18);
  chkSearchAllFields.Click = [this] { settings.searchAllFields = chkSearchAllFields.selected(); };
  chkSearchAllFields.hide();
  cmdSearch.Click = [] { frmSearch::cmdSearch_Click(); };
  txtSearchString.installEventFilter(this);
  setDefaults(*this);
}

bool SearchForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &txtSearchString && event->type() == QEvent::FocusOut) presses_.clear();
  if (watched != &txtSearchString || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
    return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  const int code = virtualKeyCode(key);
  if (event->type() == QEvent::KeyPress) {
    presses_.pressed(code);
    if (code != 27) return false;
    frmSearch::unload();
    return true;
  }
  if (key.isAutoRepeat()) return false;
  // A Return pressed in another window (a dialog it closed) starts no search on its release.
  if (!presses_.released(code)) return false;
  // Nothing of this object is used after the handler: a search inside it runs frames.
  frmSearch::txtSearchString_KeyUp(code, shiftState(key));
  return false;
}

void SearchForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  frmSearch::unload();
}

namespace frmSearch {

SearchForm* loaded() { return formLoaded ? theForm : nullptr; }

SearchForm* load() {
  if (!theForm) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    theForm = new SearchForm;
  }
  if (!formLoaded) {
    setDefaults(*theForm);
    lastSearchText.clear();
    formLoaded = true;
  }
  return theForm;
}

void unload() {
  lastSearchText.clear();
  if (!theForm || !formLoaded) return;
  formLoaded = false;
  theForm->hide();
}

void showWindow(const QString& text) {
  SearchForm* f = load();
  if (!f) return;
  f->txtSearchString.setText(text);
  f->txtSearchString.selectAll();
  if (!f->isVisible()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) f->move(screen->availableGeometry().center() - QPoint(f->width() / 2, f->height() / 2));
  }
  f->show();
  f->raise();
  f->activateWindow();
  f->txtSearchString.setFocus(Qt::OtherFocusReason);
}

void txtSearchString_KeyUp(int keyCode, int) {
  if (SearchForm* f = loaded()) keyReleased(f->txtSearchString.text(), keyCode);
}

void cmdSearch_Click() {
  if (SearchForm* f = loaded()) searchClicked(f->txtSearchString.text());
}

}  // namespace frmSearch

namespace frmPlaylist {

void searchTextKeyUp(const QString& text, int keyCode) {
  // The field's text goes into the window, loaded without showing it.
  if (SearchForm* f = frmSearch::load()) f->txtSearchString.setText(text);
  keyReleased(text, keyCode);
}

}  // namespace frmPlaylist

}  // namespace turnova
