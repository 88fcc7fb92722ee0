#pragma once
// Finding files that a skin names. Skins are often written on systems whose file names ignore
// case and use "\" between folders: a name is found by its exact spelling first, then by a
// case-insensitive match of each part in its folder. A skin's names never leave the folder
// they are looked up in: absolute names, ".." parts and links that point outside are refused.
#include <QString>

namespace turnova {

// The existing file `name` (relative, "\" or "/" between parts) inside folder; empty when it
// is missing or would lie outside the folder.
QString findSkinFile(const QString& folder, const QString& name);

// A file-name part made only of letters, digits, ".", "_" and "-": every other character,
// both separators included, becomes "_".
QString cleanFileNamePart(const QString& text);

// Outside text made safe for one log line: control characters (line breaks included) are
// written as "\n", "\r", "\t" or "\xNN".
QString escapeForLog(const QString& text);

}  // namespace turnova
