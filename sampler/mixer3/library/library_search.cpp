// Finding tracks by a typed text, in the whole library (the engine's "search:" listing, filled
// on the engine's worker thread and polled here every 40 ms) or in the current playlist, the
// hits shown in the file list (path "search:" + text) or in the playlist list (the special list
// searchResults.m3u). A newer text typed while a search runs is handed to it through
// NewSearchString and the running search restarts with it; clearing the text stops it through
// StopFileSearch. The front end here is the search field of the playlist skin; it searches
// through the search window (search_window.cpp) with the window's present choices.
// User-interface thread only; the engine's own thread is only polled.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <memory>

#include "bindings/key_bindings.h"
#include "library/browsing.h"
#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "bindings/virtual_keys.h"
#include "controls/key_presses.h"
#include "platform/system/file_writer.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "shell/text_utils.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"

namespace turnova::frmPlaylist {

namespace {

constexpr int kPollMs = 40;
constexpr int kFrameEveryMs = 30;

QString resultsPlaylist() { return playlistsDir + QStringLiteral("/searchResults.m3u"); }

void showBusy(CustomListBox& target, const QString& text) {
  target.Working_SimpleTxt = QStringLiteral("Searching '") + text + QStringLiteral("' ...");
  target.Working_Txt = QStringLiteral("Searching '") + text + QStringLiteral("' in Cache");
  target.RedrawListbox(true);
}

// What a playlist-scope search looks in: the path and the decoded frame values, never the tag's
// markup or frame ids.
QString searchableText(const CID3v2Tag& tag) {
  QString text = tag.file + u'\n' + QString::fromStdString(tag.getSearchString());
  for (int i = 1; i <= tag.getNbFrames(); ++i)
    if (const CID3Frame* f = tag.getFrame(i); f && !f->id.empty() && (f->id[0] == 'T' || f->id == "COMM"))
      text += u'\n' + QString::fromStdString(tag.getFrameText(f->id));
  return text.toLower();
}

// A newer handed-on text replaces the running one (true); the same text is only taken back.
bool takeNewerText(QString& text) {
  if (NewSearchString.isEmpty()) return false;
  const QString newer = NewSearchString;
  NewSearchString.clear();
  if (newer == text) return false;
  text = newer;
  return true;
}

void searchPlaylistScope(CustomListBox& target, int listNo, QString& text, double& t) {
  const auto dir = tagCache().getDirectory(QStringLiteral("\\\\Playlists\\") + PlayListToSearch, false, false, 0, 100,
                                           nullptr, false);
  if (!dir) return;
  const int count = dir->getNbTags();
  for (int i = 1; i <= count; ++i) {
    const auto tag = dir->getTag(i);
    if (!tag || !searchableText(*tag).contains(text.toLower())) continue;
    AddMp3ByTag(tag, listNo, true, false, -1);
    if (exactTimeMs() - t <= kFrameEveryMs) continue;
    ProgEvents(false);
    target.Working_Txt = QStringLiteral("Searching '") + text + QStringLiteral("' in playlist \r\nFound: ") +
                         QString::number(target.NumberOfItems);
    target.Working_SimpleTxt = QStringLiteral("Searching...");
    target.RedrawListbox(true);
    t = exactTimeMs();
    if (takeNewerText(text)) {
      target.ClearList();
      i = 0;
    }
    if (StopFileSearch) return;
  }
}

std::shared_ptr<CID3v2Tag> tagOfRecord(void* record) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->initFromNewTagPtr(record);
  return tag;
}

// The rows the list shows at once, and two more.
int screenfulRows(const CustomListBox& target) {
  constexpr int kFewestRows = 20;
  return std::max(kFewestRows, target.height() / std::max(8, target.textHeight()) + 2);
}

void searchLibraryScope(CustomListBox& target, int listNo, QString& text, double& t) {
  EngineFolderExports& engine = engineFolderExports();
  bool restart = true;
  while (restart) {
    restart = false;
    // The text reaches the engine as the folder name only; the engine binds it as a value.
    void* folder = engine.tc_getFolder(QStringLiteral("search:") + text, true, true, false);
    // Picture rows are as high as their pictures, which the layout needs at once: they are
    // made here. Otherwise only the rows the list reads are made, so a broad text that finds
    // most of the library costs little more than the engine's listing. The engine's records
    // stay valid until the engine ends, while a later search of the same text refills its
    // folder object: the rows keep the records of this listing.
    const bool madeNow = settings.fileBrowserPictureMode && listNo == 2;
    auto records = std::make_shared<std::vector<void*>>();
    // Rows are shown as soon as the engine has a screenful of them (it hands out its first rows
    // before it lists the rest), then the rest as they come, every kPollMs; until the first
    // show, the engine is asked every millisecond. A search of the same text filled again lists the same rows
    // in the same order, so the rows read stay in place.
    const int firstRows = screenfulRows(target);
    int read = 0;  // the engine's rows read so far
    const auto showUpTo = [&](int count) {
      const int from = static_cast<int>(records->size());
      for (; read < count; ++read) {
        if (void* record = engine.tcf_getTag(folder, read)) records->push_back(record);
      }
      const int to = static_cast<int>(records->size());
      if (to == from) return;
      AddMp3RowsOnDemand(listNo, to - from, [records, from](int n) {
        return tagOfRecord((*records)[static_cast<std::size_t>(from + n)]);
      });
      target.Working = false;
      target.RedrawListbox(true);
      if (from == 0 && (debugMode || logAll))
        writeLog(QStringLiteral("Search '%1': first rows drawn %2 ms after its key (%3 rows)")
                     .arg(text)
                     .arg(exactTimeMs() - searchKeyArrivedAt, 0, 'f', 1)
                     .arg(to));
    };
    while (folder && engine.tcf_getProgress(folder) < 1) {
      // A newer text or a stop is taken at once, not at the end of the poll.
      const double polled = exactTimeMs();
      do waitMs(1, false);
      while ((read > 0 || madeNow) && exactTimeMs() - polled < kPollMs && NewSearchString.isEmpty() && !StopFileSearch);
      if (takeNewerText(text)) {
        folder = engine.tc_getFolder(QStringLiteral("search:") + text, true, true, false);
        if (read > 0) target.ClearList();
        // Rows made from the old listing keep its records; the new one starts a list of its own.
        records = std::make_shared<std::vector<void*>>();
        read = 0;
        target.Working = true;
        showBusy(target, text);
      }
      if (StopFileSearch) return;
      if (madeNow || !folder) continue;
      const int listed = engine.tcf_getNbTags(folder);
      if (read > 0 || listed >= firstRows) showUpTo(listed);
    }
    if (!madeNow) {
      showUpTo(folder ? engine.tcf_getNbTags(folder) : 0);
      continue;
    }
    const int count = folder ? engine.tcf_getNbTags(folder) : 0;
    target.Preparelist(count);
    for (int i = 0; i < count; ++i) {
      if (void* record = engine.tcf_getTag(folder, i)) AddMp3ByTag(tagOfRecord(record), listNo, true, false, -1);
      if (takeNewerText(text)) {
        target.ClearList();
        showBusy(target, text);
        restart = true;
        break;
      }
      if (exactTimeMs() - t > kFrameEveryMs) {
        t = exactTimeMs();
        ProgEvents(false);
        const int now = engine.tcf_getNbTags(folder);
        target.Working_Prcnt = now > 0 ? static_cast<float>(i * 100.0 / now) : 0.0f;
        target.RedrawListbox(true);
      }
      if (StopFileSearch) return;
    }
  }
}

bool fileListVisible() {
  PlaylistForm* f = form();
  return f && f->isVisible() && !f->LB2().isHidden();
}
bool playlistVisible() {
  PlaylistForm* f = form();
  return f && f->isVisible() && !f->LB1().isHidden();
}

// Whether the text box shows the playlist skin's search field (value id 199).
bool isSearchField(int box) {
  PlaylistForm* f = form();
  if (!f || !appSkin || box < 1 || box > f->txtText.UBound()) return false;
  const QStringList parts = f->txtText(box).Tag.split(u'/');
  if (parts.size() < 3) return false;
  const int g = parts[0].toInt(), t = parts[1].toInt(), o = parts[2].toInt();
  const CSkinWindow& pl = appSkin->playlist;
  if (g < 0 || t < 1 || o < 1 || g > pl.getNbTabGroups() || !pl.getTabGroup(g)) return false;
  const auto& group = pl.getTabGroup(g);
  if (t > group->getNbTabs() || !group->getTab(t) || o > group->getTab(t)->getNbObjs()) return false;
  const auto& obj = group->getTab(t)->getObj(o);
  return obj && obj->value == 199;
}

class SearchFieldKeys final : public QObject {
 public:
  SearchFieldKeys(QLineEdit& field, int box) : QObject(&field), field_(field), box_(box) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show && isSearchField(box_) && searchBoxBackColours.empty())
      searchBoxBackColours.push_back(form()->txtText(box_).BackColor);
    if (event->type() == QEvent::FocusIn) {
      QMetaObject::invokeMethod(&field_, &QLineEdit::selectAll, Qt::QueuedConnection);
      return false;
    }
    if (event->type() == QEvent::FocusOut) presses_.clear();
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.isAutoRepeat() && event->type() == QEvent::KeyRelease) return false;
    const int code = virtualKeyCode(key), shift = shiftState(key);
    const bool functionKey = code >= 112 && code <= 123;
    if (event->type() == QEvent::KeyPress) {
      presses_.pressed(code);
      if (functionKey) KeyDown(code, shift);
      return functionKey;
    }
    // The Return or Escape that closed a dialog lets go here: it neither searches nor moves the
    // keyboard. The keyboard bindings judge their own keys' releases.
    const bool hadPress = presses_.released(code);
    if (functionKey) {
      KeyUp(code, shift);
      return true;
    }
    if (!hadPress) return false;
    searchKeyArrivedAt = exactTimeMs();
    if (code == 27) {
      PlaylistForm* f = form();
      if (fileListVisible()) f->LB2().setFocus();
      else if (playlistVisible()) f->LB1().setFocus();
      else focusWindows(-1);
      return true;
    }
    if (isSearchField(box_)) searchTextKeyUp(field_.text(), code);
    return false;
  }

 private:
  QLineEdit& field_;
  int box_;
  controls::KeyPresses presses_;
};

// Keys typed go on in the playlist window's text field last clicked, whichever of the
// program's windows the window manager left the keyboard on, for as long as the field keeps its
// window's focus (Escape hands it to a list): the decks' keys act only while no field is being
// edited. A click anywhere else in the program ends it; a dialog, a pop-up menu or another text
// field keeps its own keys.
// Marks a playlist search field (the key filter above has no meta-object of its own to be
// found by, so a search among the field's children would take any child for it).
constexpr const char* kWiredSearchField = "tnvWiredSearchField";

class TypingFollowsTheClick final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
      clicked_ = qobject_cast<QLineEdit*>(watched);
      return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    QLineEdit* field = clicked_.data();
    auto* target = qobject_cast<QWidget*>(watched);
    if (!field || !target || !field->property(kWiredSearchField).toBool()) return false;
    if (!field->isVisible() || field->window()->focusWidget() != field || target->window() == field->window()) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    if (target->testAttribute(Qt::WA_InputMethodEnabled)) return false;
    const std::unique_ptr<QEvent> copy(event->clone());
    QCoreApplication::sendEvent(field, copy.get());
    return true;
  }

 private:
  QPointer<QLineEdit> clicked_;
};

}  // namespace

void showSearchBoxColours() {
  PlaylistForm* f = form();
  if (!f || searchBoxBackColours.empty()) return;
  const auto css = [](int c) { return QString::number(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF), 16).rightJustified(6, u'0'); };
  for (int i = 1; i <= f->txtText.UBound() && i < f->textFieldCount(); ++i)
    if (isSearchField(i))
      f->textField(i).setStyleSheet(QStringLiteral("QLineEdit { color: #%1; background: #%2; }")
                                        .arg(css(f->txtText(i).ForeColor), css(searchBoxBackColours.back())));
}

void wireSearchField(QLineEdit& field, int box) {
  field.installEventFilter(new SearchFieldKeys(field, box));
  field.setProperty(kWiredSearchField, true);
  static QPointer<TypingFollowsTheClick> typing;
  if (!typing && QCoreApplication::instance()) {
    typing = new TypingFollowsTheClick(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(typing);
  }
}

void SearchDirectory(const QString& searchString, bool searchPlaylist, bool toPlaylist) {
  QString text = searchString;
  CustomListBox* target = &LB2();
  QString stage = QStringLiteral("start");
  try {
    SearchingFiles = true;
    StopFileSearch = false;
    NewSearchString.clear();
    double t = exactTimeMs();
    restoreListName(LB1());
    restoreListName(LB2());
    if (searchPlaylist && CurrentPlaylist != resultsPlaylist()) PlayListToSearch = CurrentPlaylist;
    if (toPlaylist) {
      target = &LB1();
      target->ClearList();
      CurrentPlaylist = resultsPlaylist();
      tagCache().removeDir(QStringLiteral("\\\\Playlists\\") + CurrentPlaylist);
      if (QString why; !tnv::platform::replaceFileContents(CurrentPlaylist, {}, &why))
        writeLog(QStringLiteral("Cannot write ") + CurrentPlaylist + QStringLiteral(": ") + why);
      playlistsOpen(CurrentPlaylist, -1, 0);
    } else {
      if (!startsWith(CurrentPath, QStringLiteral("search:"))) PreviousPath = CurrentPath;
      CurrentPath = QStringLiteral("search:") + text;
      target->ClearList();
    }
    target->Working = true;
    target->Working_Prcnt = 0;
    showBusy(*target, text);
    stage = QStringLiteral("before search");
    if (searchPlaylist) searchPlaylistScope(*target, toPlaylist ? 1 : 2, text, t);
    else searchLibraryScope(*target, toPlaylist ? 1 : 2, text, t);
    // A stopped search leaves the path to what the user went back to.
    if (!toPlaylist && !StopFileSearch) CurrentPath = QStringLiteral("search:") + text;
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in SearchDirectory (") + stage + QStringLiteral("): ") + QString::fromUtf8(e.what()),
             true);
  }
  SearchingFiles = false;
  if (target->NumberOfItems == 0) {
    target->Working_Txt = QStringLiteral("No Items Found!");
    target->ListBoxName = QStringLiteral("No Files found matching ") + text;
  }
  target->Working = false;
  target->RedrawListbox(true);
  if (debugMode || logAll) writeLog(QStringLiteral("Search '%1' listed %2 rows").arg(text).arg(target->NumberOfItems));
}

}  // namespace turnova::frmPlaylist
