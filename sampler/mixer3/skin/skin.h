#pragma once
// The skin root: one object per loaded skin file, owning everything built from it: the named
// windows (deck, main, effect, playlist), the extra windows, the picture depot, the element
// sheet, fonts and colours, and the playlist window's look. Made for one load, then only read,
// except for the playlist fonts and the tab orders. UI thread only.
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "skin/skin_font.h"
#include "skin/skin_images.h"
#include "skin/skin_window.h"
#include "skin/skin_zoom.h"
#include "skin/value_engine.h"

namespace turnova {

class CSkin {
 public:
  CSkin();
  ~CSkin();
  CSkin(const CSkin&) = delete;
  CSkin& operator=(const CSkin&) = delete;

  bool skinLoaded = false;  // a main, deck or effect window has a background picture
  QString baseDir;          // the skin's own picture folder, ending in "/"
  QString name;             // display name from the info section
  std::shared_ptr<CPicture> background;  // for the background window
  std::int32_t nrOfPlayers = 2;          // decks the skin is made for, at most 4
  bool showBackground = true;
  bool showEffects = true;
  CSkinWindow player;
  CSkinWindow Main;
  CSkinWindow fx;
  CSkinWindow playlist;

  // The playlist window's look (LoadPlaylist): frame pieces, double-click scripts, list fonts.
  std::shared_ptr<CSkinImageRef> pl_Edge_RightTop, pl_Edge_LeftBottom, pl_Edge_Right, pl_Edge_LeftTop,
      pl_Edge_RightBottom, pl_Edge_Top, pl_Edge_Left, pl_Edge_Bottom;
  QString pl_Action_pl_DoubleClick, pl_Action_plbrowser_DoubleClick;
  std::shared_ptr<CSkinFont> playlistFont, playlistFontSelected;
  QString iconFolder;  // no skin key fills it

  // Reads the skin file with its includes into this root. A missing file does nothing. Errors
  // of the readers (TypeMismatchError for "players", OverflowError after the zoom, RangeError)
  // end the load and pass to the caller.
  void loadSkin(const QString& file);

  // Extra windows 1..getNbWindows(); above that a log line and none.
  int getNbWindows() const { return static_cast<int>(windows.size()) - 1; }
  CSkinWindow* getWindow(int i) const;

  // The current tabs and tab orders of the main, deck, effect and extra windows as one text,
  // and restoring them from such a text (which is lower-cased in place).
  QString getTabOrderXML() const;
  void initTabOrderFromXML(QString& xml);

  // --- pictures ---
  // Entries 1..n in order of first loading, keyed by the exact path loaded from.
  std::vector<std::shared_ptr<CPicture>> depotPictures{nullptr};
  std::vector<QString> depotPaths{QString()};
  std::int64_t pictureMemSize = 0;  // bytes of the depot's pictures
  std::vector<std::shared_ptr<CSkinElement>> elements{nullptr};  // entries 1..n
  std::shared_ptr<CPicture> elementsPic;                           // the element sheet

  std::shared_ptr<CPicture> getPictureFromDepot(int i) const;
  int getNbPicturesInDepot() const;
  // The one way skin readers load a picture by name (no extension; "\" or "/" for a
  // subfolder): from the cache of zoomed copies, the skin's folder, secondSearchDir, the
  // skins folder or baseDir, each trying .png, .jpg, .gif and .bmp. None when not found.
  std::shared_ptr<CPicture> LoadPic3(const QString& picName, const QString& secondSearchDir, bool skipResize,
                                     int srcWidth = 0, int srcHeight = 0);
  // An image key of a skin object or window as a picture area: a "name" element (of the
  // sheet), a "file" element, or a bare element name. None for an empty text.
  std::shared_ptr<CSkinImageRef> getImage(QString& imageText, int srcWidth = 0, int srcHeight = 0);
  // Appends an element of the sheet; raises OverflowError when its zoomed rectangle does not
  // fit 16 bits.
  void addElementFromXML(const QString& elementText);

  // --- fonts and colours ---
  std::vector<std::shared_ptr<CSkinFont>> fonts{nullptr};  // entry 1: the font named "default"
  std::vector<CSkinColor> colors{CSkinColor{}};            // entries 1..n
  std::vector<CSkinColor> songColors{CSkinColor{}};        // entry 1: "Remove Color"

  void addFontFromXML(const QString& fontText);
  std::uint32_t GetColor(const QString& colorText) const;
  const CSkinColor& getSongColor(int i) const;
  std::int64_t getSongColorByName(const QString& name) const;  // -1 when none
  int getNbSongColors() const;
  tnv::gdi::HFONT getFontHandle(const QString& fontname, tnv::gdi::HFONT fonthandle) const;
  std::shared_ptr<CSkinFont> getFont(const QString& fontname) const;

 private:
  std::shared_ptr<CPicture> loadIntoDepot(const QString& path, double factor, int srcWidth, int srcHeight,
                                          const QString& cachePath);
  std::shared_ptr<CSkinElement> findElement(const QString& name) const;
  void readInfo(const QString& info);
  void readGeneral(QString general);
  void paintBackgroundWindow();

  std::vector<std::shared_ptr<CSkinWindow>> windows{nullptr};  // the extra windows, 1..n
};

inline CSkin* appSkin = nullptr;
// The playlist window's fallback frame pieces, the picture "pl" of the last skin loaded.
inline std::shared_ptr<CPicture> playlistEdgePic;

// Host windows: the four deck windows, then the extra skin windows (index 4 and up), whose
// "tag" property holds the skin window number in two digits, "|" and the instance digit.
inline QList<QWidget*> deckForms;

void LoadSkin(const QString& name);
void RedrawDeck(int deck, bool changedOnly);
void RedrawFX(int deck, bool changedOnly);
void RedrawMain(bool changedOnly);
void RedrawWindow(int hostIndex, int windowNumber, int instance, bool changedOnly);
// Runs a script file (or a "script:" text) of the user's own once for a player (start-up
// scripts of the settings folders, the command line); scripting.h has the whole interface.
void runScript(const QString& nameOrText, int player);

}  // namespace turnova
