#pragma once
// The skin root as far as it is built: its pictures (depot, element sheet, cache of zoomed
// copies), fonts, colours and its named windows. Reading the skin file into it is not built
// yet; those bodies are in skin_placeholders.cpp.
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

namespace turnova {

class CSkin {
 public:
  CSkin();
  ~CSkin();
  CSkin(const CSkin&) = delete;
  CSkin& operator=(const CSkin&) = delete;

  bool skinLoaded = false;
  CSkinWindow player;
  CSkinWindow Main;
  CSkinWindow fx;
  CSkinWindow playlist;
  int getNbWindows() const;
  // The skin windows' tab order as text, and applying such a text.
  QString getTabOrderXML() const;
  void initTabOrderFromXML(QString& xml);

  QString baseDir;  // the skin's own picture folder, ending in "/"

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
};

inline CSkin* appSkin = nullptr;

// Host windows: the four deck windows, then the extra skin windows (index 4 and up), whose
// "tag" property holds the skin window number in two digits, "|" and the instance digit.
inline QList<QWidget*> deckForms;

void LoadSkin(const QString& name);
void RedrawDeck(int deck, bool changedOnly);
void RedrawFX(int deck, bool changedOnly);
void RedrawMain(bool changedOnly);
void RedrawWindow(int hostIndex, int windowNumber, int instance, bool changedOnly);
// Runs a script file (or a "script:" text) for a player.
void runScript(const QString& nameOrText, int player);
// The value engine's default of a value id for a specifier.
double skinGetDefault(int valueId, const QString& specifier);

}  // namespace turnova
