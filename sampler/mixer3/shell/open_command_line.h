#pragma once
// Opens what a command line names: a playlist into the playlist, a folder, search or
// virtual folder into the browser, an audio file into the first free deck. The item is one
// argv element, whole; a command line that starts with a switch opens nothing.
#include <QString>

namespace turnova {

enum class CommandLineOpen { Nothing, Browser, Playlist, FirstDeck, SecondDeck, PlaylistOnly };

// An empty text opens the program's own command line item.
CommandLineOpen openCommandLine(const QString& text);

}  // namespace turnova
