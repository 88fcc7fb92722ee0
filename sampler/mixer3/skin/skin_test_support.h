#pragma once
// Skin fixtures for tests: a program folder in a temporary folder with a skins folder, skin
// files and pictures written by the test, and the skin-wide globals put back afterwards.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/shell_windows.h"
#include "shell/skin_hosts.h"
#include "skin/skin.h"
#include "skin/skin_zoom.h"

namespace turnova::testing {

class SkinFixtureFolder {
 public:
  SkinFixtureFolder() {
    programFolder = dir.filePath("program");
    skinCacheDir = dir.filePath("cache/skincache");
    QDir().mkpath(skins());
    setLogFolder(dir.filePath("data"));
    QDir().mkpath(dir.filePath("data"));
    // Skins keep the sizes they are written with, whatever screen the test process has.
    setScreenSizeQuery([](int&, int&) { return false; });
  }
  ~SkinFixtureFolder() {
    setLogFolder(QString());
    setScreenSizeQuery({});
    programFolder = skinCacheDir = currentSkin = QString();
    skinZoom = 1.0;
    skinDesignWidth = 1024;
    skinDesignHeight = 768;
    fourDecks = false;
    playlistEdgePic.reset();
  }

  QString skins() const { return dir.filePath("program/skins"); }
  // Writes a file under the skins folder (relative path) and returns its path.
  QString write(const QString& relative, const QByteArray& bytes) const {
    const QString path = skins() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
  }
  QString write(const QString& relative, const QString& text) const { return write(relative, text.toUtf8()); }
  // A plain PNG picture under the skins folder.
  void picture(const QString& relative, int w, int h, QRgb colour = 0xff336699) const {
    const QString path = skins() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
  }
  // Loads skins/<name>.xml into a new skin.
  std::unique_ptr<CSkin> load(const QString& name, const QString& text) const {
    currentSkin = name;
    const QString file = write(name + QStringLiteral(".xml"), text);
    auto skin = std::make_unique<CSkin>();
    skin->loadSkin(file);
    return skin;
  }
  QString loggedText() const {
    QFile f(logFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  QTemporaryDir dir;
};

// Four fresh deck windows in deckForms, each tagged with its deck number as the start makes them.
inline void makeDeckHosts() {
  for (QWidget* w : deckForms) delete w;
  deckForms.clear();
  for (int i = 0; i < 4; ++i) {
    deckForms.append(newDeckHost(i));
    deckForms[i]->setProperty("tag", QString::number(i));
  }
}

// Closes every window a loaded skin made (decks, effect windows, the main window) and frees the skin.
inline void closeSkinWindows() {
  for (QWidget* w : deckForms) delete w;
  deckForms.clear();
  for (int d = 0; d < 4; ++d) unloadFxForm(d);
  unloadMainWindow();
  delete appSkin;
  appSkin = nullptr;
}

}  // namespace turnova::testing
