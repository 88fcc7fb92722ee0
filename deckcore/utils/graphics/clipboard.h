#pragma once
// Text exchange with the desktop clipboard (UTF-8 here, Unicode text on the clipboard).
#include <string>
#include <string_view>

namespace deckcore {

// The clipboard's text; empty when it holds no text (only a picture, or nothing).
std::string getClipboardText();
// Replaces the clipboard's contents with the text.
void setClipboardText(std::string_view text);

}  // namespace deckcore
