// The playlist window's column table and its two configuration files: playlistcolumns3.cfg (which
// columns the playlist and the file list show, and how a row reads) and playlist2.cfg (what the
// DJ adjusted by hand for the loaded skin: column widths and the skin's movable dividers). Also
// the lists' column and picture modes, the font-size keys and the removal of a played file's
// rows. User-interface thread only.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

#include "library/playlist_window.h"
#include "menus/menu_dispatch.h"
#include "platform/forms/prompter.h"
#include "platform/system/regular_file.h"
#include "shell/app_globals.h"
#include "shell/engine_texts.h"
#include "shell/error_report.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/settings_text.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_font.h"

namespace turnova::frmPlaylist {

namespace {

using tnv::platform::PromptButtons;
using tnv::platform::PromptIcon;

const QString kColumnsFile = QStringLiteral("playlistcolumns3.cfg");
const QString kWindowFile = QStringLiteral("playlist2.cfg");
const QString kMoveableEntry = QStringLiteral("setmoveableposition");
constexpr int kMoveableValue = 20;
// A list has at most a short's worth of columns; a count past this is a damaged file.
constexpr int kMostColumnIndex = 4096;
// Tag frames to show as columns: a few dozen exist; the rows past these are dropped (each one
// is a column of every row of both lists).
constexpr int kMaxColumnRecords = 256;
// Both files hold short texts: a few hundred rows, or two lists' widths and the skin's dividers.
constexpr int64_t kMaxColumnsFileBytes = int64_t(8) << 20;
constexpr int64_t kMaxWindowFileBytes = int64_t(1) << 20;

struct TypeWord {
  const char* word;
  int type;
};
// Used in both directions, for reading and for writing the columns file. A type that has to
// survive being stored needs an entry here, since columnTypeWord writes "normal" for a type
// without one.
constexpr TypeWord kTypeWords[] = {{"normal", 0}, {"time", 1}, {"percent", 2}, {"value", 3}, {"integer", 6}};

// These two are records 0 and 1 of the table in every case. They are never stored in the columns
// file, which is why the loops over configurable columns start at 2.
std::vector<ListColumn> fixedColumns() {
  return {{QStringLiteral("FileName"), QStringLiteral("FileName"), 0, true, false, false},
          {QStringLiteral("Icon"), QStringLiteral("Icon"), 0, true, false, false}};
}

// The nine columns here and the two fixed ones give a table of 11 records.
std::vector<ListColumn> builtInColumns() {
  std::vector<ListColumn> table = fixedColumns();
  const std::pair<const char*, const char*> set[] = {{"Title", "TIT2"}, {"Artist", "TPE1"}, {"Album", "TALB"},
                                                     {"BPM", "TBPM"},   {"Genre", "TCON"},  {"Length", "TLEN"},
                                                     {"Comments", "COMM"}, {"Year", "TYER"}, {"FileNameOnly", "FileNameOnly"}};
  for (const auto& [caption, frame] : set) {
    const QString c = QString::fromLatin1(caption);
    const int type = c == u"BPM" ? 3 : c == u"Length" ? 1 : 0;
    table.push_back({QString::fromLatin1(frame), c, type, true, true, true});
  }
  return table;
}

// columnCount and the two print strings from the table's records 2 on.
void rebuildCountAndPrints() {
  // Starts at 2 for the fixed columns. Hidden columns are neither counted nor printed. With the
  // built-in table the count ends at 11 and both print strings begin "%[Title] %[Artist] ". Call
  // this after any change to the table, because applyColumns relies on the count matching the
  // shown records.
  columnCount = 2;
  playlistColumnPrint.clear();
  browserColumnPrint.clear();
  for (std::size_t i = 2; i < columnTable.size(); ++i) {
    const ListColumn& c = columnTable[i];
    if (!c.shown) continue;
    ++columnCount;
    const QString placeholder = QStringLiteral("%[") + c.caption + QStringLiteral("] ");
    if (c.inBrowser) browserColumnPrint += placeholder;
    if (c.inPlaylist) playlistColumnPrint += placeholder;
  }
}

QString userFile(const QString& name) { return userSettingsDir + u'/' + name; }

QString programColumnsFile() { return findShippedFile(programFolder + QStringLiteral("/settings"), kColumnsFile); }

// The skin file whose state playlist2.cfg belongs to (empty when it is gone).
QString loadedSkinFile() {
  // An empty result makes loadPlaylistConfig ignore the saved layout and savePlaylistConfig leave
  // the file on disk as it is.
  if (currentSkin.isEmpty()) return {};
  const QString path = findShippedFile(programFolder + QStringLiteral("/skins"), currentSkin + QStringLiteral(".xml"));
  return QFileInfo::exists(path) ? path : QString();
}

// The date is compared as text when the layout is loaded, so saving and loading must both go
// through this format. It resolves to whole seconds.
QString writtenDate(const QDateTime& when) {
  return u'#' + when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'#';
}

QString skinFileDate(const QString& path) { return writtenDate(QFileInfo(path).lastModified()); }

// A regular file within the bound: a FIFO or a device in its place never stalls the start.
QString readFileText(const QString& path, int64_t maxBytes) {
  QString why;
  const auto bytes = tnv::platform::readRegularFile(path, maxBytes, &why);
  // initColumnHeaders catches this and reports it; loadPlaylistConfig lets it pass to its caller.
  if (!bytes) throw std::runtime_error(("cannot read " + path + ": " + why).toStdString());
  return decodeAnsiText(*bytes);
}

// The next value of a field-line file; the file ends early: a failure.
class FieldReader {
 public:
  explicit FieldReader(QString text) : items_(std::move(text)) {}
  bool atEnd() const { return items_.atEnd(); }
  QString text() {
    std::optional<QString> item = items_.next();
    if (!item) throw std::runtime_error("Input past end of file");
    return *item;
  }
  // Like the other typed readers, takes exactly one item through text(), so a file that ends early
  // and a value that does not convert both surface as exceptions. The order of the calls is
  // therefore the file's format.
  int whole() {
    ItemError error = ItemError::None;
    std::optional<int> value = readIntItem(text(), error);
    if (!value) throw std::runtime_error(itemErrorDescription(error).toStdString());
    return *value;
  }
  float single() {
    ItemError error = ItemError::None;
    std::optional<float> value = readSingleItem(text(), error);
    if (!value) throw std::runtime_error(itemErrorDescription(error).toStdString());
    return *value;
  }
  bool flag() {
    ItemError error = ItemError::None;
    std::optional<bool> value = readFlagItem(text(), error);
    if (!value) throw std::runtime_error(itemErrorDescription(error).toStdString());
    return *value;
  }

 private:
  ItemReader items_;
};

struct ListWidths {
  std::vector<std::int32_t> widths;
  std::vector<bool> shown;
};

// The two numbers in front are last indices, not counts: 2 means three entries follow and -1 means
// none. All widths come first, then all flags, matching writeListWidths.
ListWidths readListWidths(FieldReader& in) {
  // The declarators are evaluated left to right, so w is the item read first.
  const int w = in.whole(), f = in.whole();
  // Checked before the loops, so a damaged number cannot make them read on and on. The bounds also
  // keep w and f at -1 or above, the value for an empty array.
  if (w < -1 || f < -1 || w > kMostColumnIndex || f > kMostColumnIndex)
    throw std::runtime_error("column counts out of range");
  ListWidths lw;
  for (int i = 0; i <= w; ++i) lw.widths.push_back(in.whole());
  for (int i = 0; i <= f; ++i) lw.shown.push_back(in.flag());
  return lw;
}

// Must stay the mirror of readListWidths: last index of the widths, last index of the flags, then
// the values in the same order.
void writeListWidths(QString& out, const CustomListBox& list) {
  std::vector<std::int32_t> widths;
  std::vector<bool> shown;
  list.getColumnWidth(widths, shown);
  out += writtenInt(static_cast<int>(widths.size()) - 1) + QStringLiteral("\r\n");
  out += writtenInt(static_cast<int>(shown.size()) - 1) + QStringLiteral("\r\n");
  for (std::int32_t width : widths) out += writtenInt(width) + QStringLiteral("\r\n");
  for (bool on : shown) out += writtenFlag(on) + QStringLiteral("\r\n");
}

// Points into the loaded skin, which keeps ownership; null while no skin is loaded.
CSkinWindow* playlistSkin() { return appSkin ? &appSkin->playlist : nullptr; }

// The movable object at group g, tab t, object o of the playlist skin window, or null.
CSkinObject* moveableObject(int g, int t, int o) {
  // The indices come from a file that may not fit the skin, so each level is range-checked before
  // it is asked for. Groups count from 0, tabs and objects from 1, and the upper bounds are
  // inclusive. An object that exists but does not carry kMoveableValue also gives null, so a saved
  // entry can shift nothing but a divider.
  CSkinWindow* pl = playlistSkin();
  if (!pl || g < 0 || g > pl->getNbTabGroups()) return nullptr;
  const auto& group = pl->getTabGroup(g);
  if (!group || t < 1 || t > group->getNbTabs()) return nullptr;
  const auto& tab = group->getTab(t);
  if (!tab || o < 1 || o > tab->getNbObjs()) return nullptr;
  const auto& obj = tab->getObj(o);
  return obj && obj->value == kMoveableValue ? obj.get() : nullptr;
}

void refreshList(CustomListBox& list) {
  list.updateItemPositions();
  list.RedrawListbox(true);
}

}  // namespace

// Case and surrounding blanks are ignored, so " Time " gives 1. An unknown word falls back to 0,
// the same as "normal".
int columnTypeFromWord(const QString& word) {
  const QString w = word.trimmed().toLower();
  for (const TypeWord& t : kTypeWords)
    if (w == QLatin1String(t.word)) return t.type;
  return 0;
}

QString columnTypeWord(int type) {
  for (const TypeWord& t : kTypeWords)
    if (t.type == type) return QString::fromLatin1(t.word);
  return QStringLiteral("normal");
}

// Passes the last column index, not the count: 10 for the 11 built-in columns. Hidden records take
// no index, so n counts the shown ones and can fall behind the record's place in the table.
void applyColumns(CustomListBox& list) {
  list.SetNumberOfColumns(static_cast<short>(columnCount - 1));
  short n = 0;
  for (const ListColumn& c : columnTable) {
    if (!c.shown) continue;
    // Holds the artist column's index among the shown columns, 3 in the built-in table. When that
    // column is hidden, the list keeps the value it had.
    if (c.frameId == u"TPE1") list.Column_Select = n;
    list.SetColumnName(n, c.caption, c.type);
    ++n;
  }
}

void applyColumnsToLists() {
  applyColumns(LB1());
  applyColumns(LB2());
}

// Replaces the whole table but leaves the lists alone; they follow once applyColumnsToLists runs.
void useBuiltInColumns() {
  columnTable = builtInColumns();
  rebuildCountAndPrints();
}

// Starts from the two fixed columns, then takes the user's file or, failing that, the shipped one.
// With neither present the user is warned and the built-in set is used. Exceptions end here as a
// reported warning, so the caller carries on.
void initColumnHeaders() {
  columnTable = fixedColumns();
  playlistColumnPrint.clear();
  browserColumnPrint.clear();
  columnCount = 2;
  try {
    QString path = userFile(kColumnsFile);
    if (!QFileInfo::exists(path)) path = programColumnsFile();
    if (!QFileInfo::exists(path)) {
      tnv::platform::prompter().message(
          (QStringLiteral("Warning: playlistcolumns3.cfg is missing, please reinstall ") + appName).toStdString(),
          appName.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
      useBuiltInColumns();
    } else {
      FieldReader in(readFileText(path, kMaxColumnsFileBytes));
      int dropped = 0;
      while (!in.atEnd()) {
        ListColumn c;
        // Six fields make a row, in the order storePlaylistColumns writes them, and a flag is set
        // by the text "1" alone. The fields 1, 1, 0, Title, TIT2, normal give a shown column that
        // enters the browser's print string but not the playlist's.
        c.shown = in.text() == u"1";
        c.inBrowser = in.text() == u"1";
        c.inPlaylist = in.text() == u"1";
        c.caption = in.text();
        c.frameId = in.text();
        c.type = columnTypeFromWord(in.text());
        // The subtraction leaves out the two fixed records, so 256 rows are kept and the 257th is
        // the first dropped. The test stands after the six reads, so a dropped row is still
        // consumed and the next one starts at its own first field.
        if (static_cast<int>(columnTable.size()) - 2 == kMaxColumnRecords) {
          ++dropped;
          continue;
        }
        columnTable.push_back(c);
        // Done for every row, so that if a later row throws, the table, count and print strings
        // still agree on the rows read so far. The lists themselves are not updated in that case.
        rebuildCountAndPrints();
      }
      if (dropped > 0)
        writeLog(QStringLiteral("Warning: %1: %2 rows past the first %3 dropped").arg(kColumnsFile).arg(dropped).arg(kMaxColumnRecords),
                 true);
    }
    applyColumnsToLists();
    setColumnMode();
  } catch (const std::exception& e) {
    reportError(QStringLiteral("Warning: Playlist Column headers not initialized correctly! (") +
                    QString::fromUtf8(e.what()) + u')',
                QStringLiteral("initColumnHeaders"));
  }
}

void loadWindow() {
  try {
    initColumnHeaders();
    setUpLists();
    // A negative sort header means no sort has been set, and the list then gets the artist sort
    // through the same menu command the user would choose.
    if (LB2().SortHeader < 0) SysMen_Click(QStringLiteral("Artist"), QStringLiteral("PL_SORT"), 0, 1, QString());
  } catch (const std::exception& e) {
    reportError(QStringLiteral("Error in playlist load: ") + QString::fromUtf8(e.what()), QStringLiteral("frmPlaylist.Load"));
  }
}

// For code that may need the table before initColumnHeaders has run. After that it does nothing,
// as the table then holds at least the two fixed records.
void ensureColumnTable() {
  if (columnTable.empty()) useBuiltInColumns();
}

// Expects the caller to have edited columnTable already. A failed write throws before the lists
// are touched, though the count and print strings have been rebuilt by then.
void storePlaylistColumns() {
  rebuildCountAndPrints();
  QString out;
  for (std::size_t i = 2; i < columnTable.size(); ++i) {
    const ListColumn& c = columnTable[i];
    out += QStringList{writtenText(QString::number(c.shown ? 1 : 0)), writtenText(QString::number(c.inBrowser ? 1 : 0)),
                       writtenText(QString::number(c.inPlaylist ? 1 : 0)), writtenText(c.caption),
                       writtenText(c.frameId), writtenText(columnTypeWord(c.type))}
               .join(u',') +
           QStringLiteral("\r\n");
  }
  QString error;
  if (!replaceFile(userFile(kColumnsFile), out.toUtf8(), &error))
    throw std::runtime_error(("cannot write " + kColumnsFile + ": " + error).toStdString());
  applyColumnsToLists();
  setColumnMode();
  // The rows present were made for the earlier columns, so the folder is listed again, and the
  // playlist too when it is visible and has a name.
  ChangeDirectory(CurrentPath, 0);
  if (LB1().isVisible() && !CurrentPlaylist.isEmpty()) playlistsOpen(CurrentPlaylist, 0, 0);
}

// One setting switches both lists. In column mode each gets its own print string built from the
// table, otherwise its own text format from the settings. The strings are assigned before widths
// and positions are refreshed, so the refresh sees the new mode.
void setColumnMode() {
  CustomListBox& lb1 = LB1();
  CustomListBox& lb2 = LB2();
  lb1.ColumnMode = settings.playlistColumnMode;
  lb2.ColumnMode = settings.playlistColumnMode;
  lb1.PrintString = settings.playlistColumnMode ? playlistColumnPrint : settings.playlistFormat;
  lb2.PrintString = settings.playlistColumnMode ? browserColumnPrint : settings.browserFormat;
  lb1.RefreshColumnWidth();
  lb2.RefreshColumnWidth();
  lb1.updateItemPositions();
  lb2.updateItemPositions();
  lb1.RedrawListbox(true);
  lb2.RedrawListbox(true);
}

void updateGraphicMode() {
  const auto apply = [](CustomListBox& list, bool pictures) {
    list.GraphicalMode = pictures;
    if (pictures) {
      // A size below 16 is replaced in the settings themselves, so 10 becomes 48 for both lists,
      // while 16 is kept. AddMp3ByTag later uses the list's GraphicsSize as the height of row
      // pictures.
      if (settings.pictureSize < 16) settings.pictureSize = 48;
      list.GraphicsSize = settings.pictureSize;
      list.NumberOfItemColumns = 2;
    } else {
      list.NumberOfItemColumns = 1;
    }
    refreshList(list);
  };
  apply(LB3(), settings.folderBrowserPictureMode);
  apply(LB2(), settings.fileBrowserPictureMode);
}

// Goes from the last row up because removing a row moves the ones after it. Counting upwards with
// matches in rows 2 and 3, the second would slip into row 2 and be skipped. All occurrences go,
// and the list is redrawn once, only if something was removed.
void removeTag(const QString& file, CustomListBox& list) {
  bool removed = false;
  for (int row = list.NumberOfItems; row >= 1; --row)
    if (list.GetItemByColumnName(row, QStringLiteral("FileName")) == file) {
      list.RemoveItem(row);
      removed = true;
    }
  if (removed) list.RedrawListbox(true);
}

// Any number other than 1 means the file list.
void removeTag(const QString& file, int listNo) { removeTag(file, listNo == 1 ? LB1() : LB2()); }

// Code 187 enlarges and 189 shrinks, and only when shift is exactly 2. The normal and the selected
// font are stepped together, then handed to all three lists again so that their row positions are
// worked out for the new size.
void checkFontSizeKeys(int keyCode, int shift) {
  if (shift != 2 || (keyCode != 187 && keyCode != 189) || !appSkin) return;
  for (const auto& font : {appSkin->playlistFont, appSkin->playlistFontSelected}) {
    if (!font) continue;
    if (keyCode == 187)
      font->increaseFontSize();
    else
      font->decreaseFontSize();
  }
  for (CustomListBox* list : {&LB1(), &LB2(), &LB3()}) {
    if (appSkin->playlistFont) list->setRowFont(appSkin->playlistFont);
    if (appSkin->playlistFontSelected) list->setBoldRowFont(appSkin->playlistFontSelected);
    refreshList(*list);
  }
}

}  // namespace turnova::frmPlaylist

namespace turnova {

using frmPlaylist::LB1;
using frmPlaylist::LB2;

// Returns quietly when there is no file or it belongs to another skin, but throws on an unreadable
// or damaged one, so the caller has to be ready for that.
void loadPlaylistConfig() {
  frmPlaylist::setColumnMode();
  const QString path = frmPlaylist::userFile(frmPlaylist::kWindowFile);
  if (!QFileInfo::exists(path)) return;
  frmPlaylist::FieldReader in(frmPlaylist::readFileText(path, frmPlaylist::kMaxWindowFileBytes));
  const QString skinName = in.text();
  const QString skinDate = in.text();
  const QString skinFile = frmPlaylist::loadedSkinFile();
  // Name and file date must both match, as widths and divider positions only make sense for the
  // skin they were saved with. Changing the skin file is thus enough to drop the saved layout.
  if (skinName != currentSkin || skinFile.isEmpty() || skinDate != frmPlaylist::skinFileDate(skinFile)) {
    frmPlaylist::setColumnMode();
    return;
  }
  // Both lists' arrays are read whole before either is applied, so a cut file changes nothing.
  const frmPlaylist::ListWidths playlist = frmPlaylist::readListWidths(in);
  const frmPlaylist::ListWidths files = frmPlaylist::readListWidths(in);
  LB1().setColumnWidth(playlist.widths, playlist.shown);
  LB2().setColumnWidth(files.widths, files.shown);
  while (!in.atEnd()) {
    // Items other than the marker are skipped one at a time, so reading picks up again at the next
    // entry.
    if (in.text() != frmPlaylist::kMoveableEntry) continue;
    const int g = in.whole(), t = in.whole(), o = in.whole();
    const int left = in.whole(), top = in.whole();
    const float leftSng = in.single(), topSng = in.single();
    // Looked up only after all seven values are read, so an entry without a matching divider is
    // passed over whole and the reader stands at the next one.
    CSkinObject* obj = frmPlaylist::moveableObject(g, t, o);
    if (!obj) continue;
    // The position is stored in 16 bits, so 40000 becomes 32767 instead of wrapping to a negative
    // number.
    obj->position->left = static_cast<std::int16_t>(std::clamp(left, -32768, 32767));
    obj->position->top = static_cast<std::int16_t>(std::clamp(top, -32768, 32767));
    obj->position->leftSng = leftSng;
    obj->position->topSng = topSng;
  }
  // Runs once after all entries, to place the controls by the new positions. An entry that breaks
  // off throws before this point.
  frmPlaylist::moveControls();
}

// Builds the whole text in memory before replacing the file. The order must match
// loadPlaylistConfig: skin name and date, the playlist's widths, the file list's widths, then one
// marker with seven numbers for each divider.
void savePlaylistConfig() {
  const QString skinFile = frmPlaylist::loadedSkinFile();
  if (skinFile.isEmpty()) return;
  QString out = writtenText(currentSkin) + u',' + frmPlaylist::skinFileDate(skinFile) + QStringLiteral("\r\n");
  frmPlaylist::writeListWidths(out, LB1());
  frmPlaylist::writeListWidths(out, LB2());
  if (CSkinWindow* pl = frmPlaylist::playlistSkin()) {
    // Group 0 is included while tabs and objects start at 1, the same numbering moveableObject
    // checks when the entry is read back.
    for (int g = 0; g <= pl->getNbTabGroups(); ++g) {
      const auto& group = pl->getTabGroup(g);
      if (!group) continue;
      for (int t = 1; t <= group->getNbTabs(); ++t) {
        const auto& tab = group->getTab(t);
        if (!tab) continue;
        for (int o = 1; o <= tab->getNbObjs(); ++o) {
          const auto& obj = tab->getObj(o);
          if (!obj || obj->value != frmPlaylist::kMoveableValue) continue;
          const CExtendedRect& p = *obj->position;
          out += writtenText(frmPlaylist::kMoveableEntry) + QStringLiteral("\r\n");
          out += QStringList{writtenInt(g), writtenInt(t), writtenInt(o), writtenInt(p.left), writtenInt(p.top),
                             writtenSingle(p.leftSng), writtenSingle(p.topSng)}
                     .join(u',') +
                 QStringLiteral("\r\n");
        }
      }
    }
  }
  // A failure is noted by replaceFile: the shutdown names the file with the others it could not write.
  const QString file = frmPlaylist::userFile(frmPlaylist::kWindowFile);
  QString error;
  if (!replaceFile(file, out.toUtf8(), &error))
    writeLog(QStringLiteral("Error in savePlaylistConfig: cannot write ") + file + QStringLiteral(": ") + error, true);
}

}  // namespace turnova
