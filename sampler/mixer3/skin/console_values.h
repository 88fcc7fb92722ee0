#pragma once
// What a remote console's script line may name: the value words a remote control surface plays
// the decks with (acting: click, clickdown, clickup, setabs, setrel, setdefault) and those a
// status display reads (status and the conditions if and ifnot). Every other value word is
// refused for the console, whether or not a deck plays: the skin's other buttons open windows,
// menus and dialogs, load plug-ins, run scripts, record or end the program. Pure, any thread.
#include <QStringView>

namespace turnova {

enum class ConsoleUse { Read, Act };

// The value (its id, from valueIdFromName) with its specifier, compared without regard to case.
bool consoleValueAllowed(ConsoleUse use, int valueId, QStringView specifier);

}  // namespace turnova
