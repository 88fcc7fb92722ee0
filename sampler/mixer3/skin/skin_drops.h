#pragma once
// Drops onto skin windows: the drop boxes a skin marks (value 179 "dropbox"), what a drop of
// one of the program's own controls loads, and what files or text from the file manager do.
// Also the hit test the skin mouse shares and the opening of a folder in the file manager.
// User-interface thread only; the questions go through the prompter.
#include <QString>

#include "shell/program_drag.h"
#include "shell/settings.h"
#include "skin/extended_rect.h"

class QMimeData;

namespace turnova {

class CSkinWindow;

// Replacing a playing track asks first unless this is set: the one setting of the options
// dialog (dj.ini item 137), under the name the controllers use.
inline bool& disableLoadSongWarning = settings.disableLoadWarning;

// Whether (x, y) lies strictly inside the rectangle moved by the offsets; an edge is outside.
// Sums beyond 16 bits are reported and count as outside.
bool InSquare(int x, int y, const CExtendedRect& rect, int offsetX, int offsetY);

// Which kind of host shows the window a drop lands on, and its number: the deck of a deck or
// effect window, the instance of an extra window.
enum class DropWindow { Main, Deck, Extra, Effect };
struct DropPlace {
  DropWindow kind = DropWindow::Main;
  int number = 0;
};
// The deck and the sample slot a drop at (x, y) targets, -1 for none.
struct DropTarget {
  int deck = -1;
  int slot = -1;
};
DropTarget findDropTarget(CSkinWindow& window, DropPlace place, int x, int y);

// What a drop loads; the plain form loads into the decks and slots, tests record.
class DropActions {
 public:
  virtual ~DropActions() = default;
  virtual void openDroppedFile(const QString& file, int deck, int slot, bool allowLoad);
  virtual void loadSample(int slot, const QString& file);
  // A deck target takes the file a control of the program holds.
  virtual void loadDeckFromSource(int deck, const ProgramDragSource& source);
  virtual void loadSampleFromSource(int slot, const ProgramDragSource& source);
};
DropActions& dropActions();
void setDropActions(DropActions* actions);  // not owned; null: the plain form

// Opens one dropped file: loads a supported audio file into the deck (0-3) or else the slot
// when allowed, offers a record-case file (".ini") for import, leaves anything else alone.
void openDroppedFile(const QString& file, int deck, int slot, bool allowLoad);

// The drops of the host windows, at window pixels. Own controls' drags carry their source.
void dropOwnControl(CSkinWindow& window, DropPlace place, const ProgramDragSource& source, int x, int y);
void dropFromShell(CSkinWindow& window, DropPlace place, const QMimeData& data, int x, int y);

// Opens the folder in the desktop's file manager (xdg-open, the folder its one argument, no
// shell in between). newWindow has no counterpart there.
void openInExplorer(const QString& folder, bool newWindow);

}  // namespace turnova
