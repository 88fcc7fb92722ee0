#pragma once
// The search window frmSearch: a fixed tool window centred on the screen, off the task bar,
// with the search text, the Search button, the scope (Song Library or Current Playlist), the
// place of the hits (File Browser or Playlist) and "Search While Typing". It is made on first
// use, shown without blocking, and unloaded after a search is started with the button or after
// Escape, so its choices start from the defaults again. The playlist skin's search field loads
// it hidden and searches with its present choices. A search runs inside the key or click
// handler and runs main-loop frames, so the window may be unloaded while a handler waits:
// handlers read the window again after a search returns. User-interface thread only.
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "controls/key_presses.h"
#include "controls/simple_controls.h"

namespace turnova {

class SearchForm final : public QWidget {
 public:
  SearchForm();

  QLineEdit txtSearchString;
  controls::Button cmdSearch;
  QLabel Label2, Label3;
  controls::SimpleOptionButton optSongLibrary, optCurrentPlaylist, optFileBrowser, optPlaylist;
  controls::SimpleCheckBox chkSearchWhileTyping, chkSearchAllFields;
  // The text of the last search started or handed on.
  QString lastSearchText;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  controls::KeyPresses presses_;  // keys pressed in the text field
};

namespace frmSearch {

// The loaded window, null when it is not loaded (or there is no screen).
SearchForm* loaded();
// Loads the window hidden when it is not loaded; null without a screen.
SearchForm* load();
// Unloads it (hidden at once, deleted once the handler that asked has returned).
void unload();
// Puts the text into the search text, selects it, shows the window and focuses the text.
void showWindow(const QString& text);
// The handlers of the search text's key release (the playlist search field calls it too, with
// its own key) and of the Search button.
void txtSearchString_KeyUp(int keyCode, int shift);
void cmdSearch_Click();

}  // namespace frmSearch
}  // namespace turnova
