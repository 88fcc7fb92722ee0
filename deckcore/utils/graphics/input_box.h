#pragma once
// The engine's own small dialogs: a topmost input box for one line of text and a message box
// that shows a text or asks yes or no. Both go through the platform's prompter, so tests
// script the answers. They block the calling thread until answered.
#include <cstddef>

namespace deckcore {

constexpr std::size_t kInputBoxBufferSize = 512;

// Asks for one line of text. buffer holds the initial text (read up to bufferSize bytes) and
// receives the edited text, also when the box is cancelled: at most bufferSize - 1 bytes, cut
// before a partial UTF-8 character, and zero-terminated. Returns 1 for OK, 2 for Cancel, and
// 0 (errno EINVAL) when buffer is missing or bufferSize is 0.
int inputBoxTopmost(const char* title, const char* prompt, char* buffer,
                    std::size_t bufferSize = kInputBoxBufferSize);

// With ask: a Yes/No question, true for Yes. Without: an OK box, and always false.
bool showMessage(const char* text, const char* caption, bool ask);

}  // namespace deckcore
