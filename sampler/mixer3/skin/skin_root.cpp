// Reading a skin file into the skin root: includes, the skin-wide sections and the windows.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

#include "platform/forms/prompter.h"
#include "platform/system/file_writer.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/switches.h"
#include "shell/text_utils.h"
#include "skin/background_window.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"
#include "skin/skin_files.h"
#include "skin/skin_includes.h"
#include "skin/skin_numbers.h"
#include "skin/skin_zoom.h"
#include "skin/tag_text.h"

namespace turnova {

namespace {

// Slow loads with this many includes leave their expanded text for inspection in debug mode.
constexpr double kAmalgamationMinMs = 2000;
// Both limits are exceeded with >, so exactly 40 includes leave no copy, however slow the load
// was.
constexpr int kAmalgamationMinIncludes = 40;

// The content of every element `name` (lower case) of text in order; an empty one ends the list.
void forEachListEntry(QString& text, const QString& name, const std::function<void(const QString&)>& visit) {
  QString lower;
  int start = 1;
  for (;;) {
    int next = -1;
    const QString entry = getNextXMLTag(text, name, false, start, next, lower);
    // A missing element and one without content look the same here, so entries after an empty one
    // are not visited: with "one", an empty entry and "late", only "one" is.
    if (entry.isEmpty()) return;
    visit(entry);
    start = next;
  }
}

// The skin's picture folder: beside the file, named by "folder" or by the file without ".xml".
// A folder value that would leave the skins' folder is refused and the default taken.
QString pictureFolderOf(const QString& file, QString& wholeText) {
  const QFileInfo info(file);
  const QString value = getXMLTag(wholeText, QStringLiteral("folder"));
  QString folder = value;
  // Done before the checks below, so that "..\x" is split at the same separator as "../x".
  folder.replace(u'\\', u'/');
  while (folder.endsWith(u'/')) folder.chop(1);
  // Refuses a leading slash, a drive letter and any ".." between slashes. Whole parts are
  // compared, so "a..b" passes while "a/../b" does not, even though it would end inside.
  if (folder.startsWith(u'/') || (folder.size() >= 2 && folder[1] == u':') ||
      folder.split(u'/').contains(QStringLiteral(".."))) {
    writeLog(QStringLiteral("WARNING Loading Skin ") + escapeForLog(info.fileName()) + QStringLiteral(": folder ") +
                 escapeForLog(value) + QStringLiteral(" refused: it lies outside the skins folder"),
             true);
    folder.clear();
  }
  // Also reached when the value was refused or held only slashes. The last four characters go
  // unchecked: "night.xml" has nine, so the first five, "night", remain. The max keeps a name
  // shorter than four characters from giving a negative length.
  if (folder.isEmpty()) folder = info.fileName().left(std::max<qsizetype>(info.fileName().size() - 4, 0));
  return info.absolutePath() + u'/' + folder + u'/';
}

void writeAmalgamation(const QString& skinFileName, const QString& text) {
  if (skinCacheDir.isEmpty()) return;
  // The program folder is read only; the cache root holds the copy instead.
  const QString folder = QFileInfo(skinCacheDir).absolutePath();
  // The folder is the parent of the skin cache, so "cache/skincache" puts the copy in "cache".
  QDir().mkpath(folder);
  tnv::platform::replaceFileContents(folder + u'/' + cleanFileNamePart(skinFileName) + QStringLiteral("_amalgamation"),
                                     (text + QStringLiteral("\r\n")).toUtf8());
}

}  // namespace

// The first window of the file is number 1. A number past the last one is logged and gives a null
// pointer; the pointer returned stays owned by windows.
CSkinWindow* CSkin::getWindow(int i) const {
  if (i > getNbWindows()) {
    writeLog(QStringLiteral("Warning: getWindow used incorrectly (%1)").arg(i));
    return nullptr;
  }
  return checkedAt(windows, i).get();
}

void CSkin::loadSkin(const QString& file) {
  // A missing file leaves every member as it was, skinLoaded included.
  if (!QFileInfo(file).isFile()) return;
  // Stays false until the windows have been read, so an exception on the way, such as the one
  // readGeneral throws, leaves the skin marked as not loaded.
  skinLoaded = false;
  const double started = exactTimeMs();
  const QString skinFileName = QFileInfo(file).fileName();
  const QString skinsFolder = programFolder + QStringLiteral("/skins");
  const QString defaultSkinFolder = skinsFolder + u'/' + defaultSkinName + u'/';

  QString whole = readSkinText(file);
  // Must come before the includes are expanded, because baseDir is the first folder they are
  // searched in. A "folder" element that stands in an include therefore has no effect.
  baseDir = pictureFolderOf(file, whole);
  const int includesMet = expandIncludes(whole, {baseDir, defaultSkinFolder, skinsFolder}, skinFileName);
  if (debugMode && exactTimeMs() - started > kAmalgamationMinMs && includesMet > kAmalgamationMinIncludes)
    writeAmalgamation(skinFileName, whole);

  QString text = getXMLTag(whole, QStringLiteral("skin"));
  whole.clear();
  QString lower = lowerCaseCopy(text);
  // With cut set, the element is taken out of text, so later searches cannot meet names nested
  // inside it. The search for "window" near the end relies on this.
  const auto section = [&](const char* name, bool cut) {
    int next = 0;
    return getNextXMLTag(text, QString::fromLatin1(name), cut, 1, next, lower);
  };

  readInfo(section("info", true));
  // Comes before the windows because it fixes the design size and calls for the zoom factor, while
  // LoadWindow scales start positions by skinZoom.
  readGeneral(section("general", true));

  QString elementsText = section("elements", true);
  if (const QString sheet = getXMLTag(elementsText, QStringLiteral("picture")); !sheet.isEmpty())
    elementsPic = LoadPic3(sheet, baseDir, false);
  // Elements, fonts and colours are collected before any window loads, since each window is handed
  // this skin while it is read.
  forEachListEntry(elementsText, QStringLiteral("element"), [&](const QString& e) { addElementFromXML(e); });

  QString fontsText = section("fonts", true);
  forEachListEntry(fontsText, QStringLiteral("font"), [&](const QString& f) { addFontFromXML(f); });
  QString colorsText = section("colors", false);
  forEachListEntry(colorsText, QStringLiteral("color"), [&](const QString& c) { colors.push_back(readSkinColor(c)); });
  QString songColorsText = section("songcolors", true);
  forEachListEntry(songColorsText, QStringLiteral("songcolor"),
                   [&](const QString& c) { songColors.push_back(readSkinColor(c)); });

  QString windowText = section("playerwindow", true);
  player.LoadWindow(windowText, *this, 4);
  // Set after LoadWindow, which fills name from the section's own "name" element and would
  // overwrite it.
  player.name = QStringLiteral("player");
  windowText = section("main", true);
  // The last argument sizes the state records: 1 gives records 0 and 1, the 4 of the other windows
  // gives 0 to 4.
  Main.LoadWindow(windowText, *this, 1);
  Main.name = QStringLiteral("main");
  windowText = section("fxwindow", true);
  fx.LoadWindow(windowText, *this, 4);
  fx.name = QStringLiteral("fx");
  windowText = section("playlist", true);
  if (windowText.isEmpty())
    playlist.LoadDefaultPlaylist(*this);
  else
    playlist.LoadPlaylist(windowText, *this);
  playlist.name = QStringLiteral("playlist");
  forEachListEntry(text, QStringLiteral("window"), [&](const QString& w) {
    auto window = std::make_shared<CSkinWindow>();
    // LoadWindow cuts the "tabs" sections out of the text it is given, so it needs a copy it may
    // change.
    QString xml = w;
    window->LoadWindow(xml, *this, 4);
    // The window joins the list after loading, so it cannot be found by number while its own
    // onload objects run.
    windows.push_back(window);
  });

  // The skin's own edge picture is used when its folder has a pl.bmp, otherwise that of the
  // default skin.
  playlistEdgePic = LoadPic3(QStringLiteral("pl"),
                             findSkinFile(baseDir, QStringLiteral("pl.bmp")).isEmpty() ? defaultSkinFolder : baseDir,
                             false);

  const auto hasBackground = [](const CSkinWindow& w) { return w.background && w.background->bottom != 0; };
  // The playlist and the extra windows do not count: one of these three needs a background picture
  // whose bottom is not 0.
  skinLoaded = hasBackground(Main) || hasBackground(player) || hasBackground(fx);

  // Capped before narrowing, so that 3000000000 becomes 2147483647 and not a negative size.
  const auto memSize = static_cast<std::int32_t>(std::min<std::int64_t>(pictureMemSize, INT32_MAX));
  writeLog(QStringLiteral("Load time: %1 ms, nbXMLFiles: %2, pictureMemSize: ")
               .arg(static_cast<long long>(roundHalfEven(exactTimeMs() - started)))
               .arg(includesMet) +
           formatSize(memSize, QStringLiteral("0.00")));
}

void CSkin::readInfo(const QString& info) {
  QString text = info;
  name = getXMLTag(text, QStringLiteral("name"));
  auto& ask = tnv::platform::prompter();
  const double minimalBuild = roundHalfEven(leadingNumber(getXMLTag(text, QStringLiteral("minimalbuild"))));
  // A skin made for exactly this build gives no warning. Loading goes on after either message.
  if (programVersion.revision < minimalBuild) {
    const QString message =
        QStringLiteral("Warning: This skin has been designed to work with ") + appName +
        QStringLiteral(" build #%1 or later.\nThe version you are using is build #%2\n")
            .arg(static_cast<long long>(minimalBuild))
            .arg(programVersion.revision) +
        QStringLiteral(". It is recommended to upgrade your version of ") + appName +
        QStringLiteral(" to optimally use this skin");
    ask.message(message.toStdString(), (appName + QStringLiteral(" skin")).toStdString(),
                tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
  }
  if (parseYesNo(getXMLTag(text, QStringLiteral("requiresdx")), false)) {
    const QString message = QStringLiteral("Warning: This skin has been designed to work with ") + appName +
                            QStringLiteral(" DX, it may not work properly in regular ") + appName + u'.';
    ask.message(message.toStdString(), appName.toStdString(), tnv::platform::PromptButtons::Ok,
                tnv::platform::PromptIcon::Warning);
  }
}

void CSkin::readGeneral(QString general) {
  const QString players = getXMLTag(general, QStringLiteral("players"), false, QStringLiteral("2"));
  // A missing element reads as "2" and passes; text such as "abc" throws out of loadSkin before
  // any window is read.
  if (!isNumber(players)) throw TypeMismatchError();
  nrOfPlayers = std::min(toInt32(leadingNumber(players)), 4);
  // Only ever switched on here, so a two-deck skin leaves fourDecks as the caller had it.
  if (nrOfPlayers > 2) fourDecks = true;
  showBackground = parseYesNo(getXMLTag(general, QStringLiteral("show-background")), true);
  showEffects = parseYesNo(getXMLTag(general, QStringLiteral("show-effects")), true);
  skinDesignWidth = toInt32(leadingNumber(getXMLTag(general, QStringLiteral("resolution-width"), false, QStringLiteral("1024"))));
  skinDesignHeight = toInt32(leadingNumber(getXMLTag(general, QStringLiteral("resolution-height"), false, QStringLiteral("768"))));
  // Called once both design sizes are set and before the first picture is loaded.
  getSkinZoomFactor();
  if (const QString pic = getXMLTag(general, QStringLiteral("background")); !pic.isEmpty()) {
    background = LoadPic3(pic, baseDir, false);
    paintBackgroundWindow();
  }
}

// The background window shows the picture and takes its colour.
void CSkin::paintBackgroundWindow() { frmBG().setPicture(background); }

}  // namespace turnova
