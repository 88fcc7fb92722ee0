#pragma once
// The skin object tree and the skin windows as far as the shell uses them. Placeholder
// declarations until the skin issues land; bodies are in skin_placeholders.cpp.
#include <QList>
#include <QString>
#include <QWidget>

namespace turnova {

class CSkinWindow {
 public:
  int drawMode = 0;  // 0 normal, 1 forcenormal, 2 minimal, 3 fastergraphics
};

class CSkin {
 public:
  bool skinLoaded = false;
  CSkinWindow player;
  CSkinWindow Main;
  CSkinWindow fx;
  int getNbWindows() const;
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
double getSkinZoomFactor();
// Runs a script file (or a "script:" text) for a player.
void runScript(const QString& nameOrText, int player);
// The value engine's default of a value id for a specifier.
double skinGetDefault(int valueId, const QString& specifier);

}  // namespace turnova
