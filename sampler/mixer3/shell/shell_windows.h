#pragma once
// Host windows the shell places, shows, hides and unloads besides the deck windows: the
// main window, one effect window a deck (created when missing) and the playlist window.
// Until the skin and library windows draw into them they are plain top-level windows.
// Null without a QApplication. User-interface thread only.
#include <QList>
#include <QWidget>

namespace turnova {

inline QList<QWidget*> fxForms;

QWidget* frmMain();
QWidget* frmPlaylistWindow();
// Effect window n, created when missing.
QWidget* fxForm(int deck);
// Deletes the main window, the playlist window and the effect windows (they are made again
// on their next use).
void unloadMainWindow();
void unloadFxForm(int deck);
// The console's close box: hides it while another window of the program is shown (the main
// window, also minimised, a skin window or the playlist window); when the console is the only
// one, closing it is quitting (the shutdown, asking first while a deck is heard), so the
// program is never left running without a window.
void closeConsole();

}  // namespace turnova
