/*
 * Turns C-style arguments into strings, asks the platform's prompter and translates its answer
 * into the plain int or bool the caller gets. Null titles and texts become empty strings on the
 * way in, and the edited text is fitted into the caller's buffer on the way out, after OK and
 * after Cancel alike.
 */
#include "deckcore/utils/graphics/input_box.h"

#include "platform/forms/prompter.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace deckcore {
namespace {

std::string orEmpty(const char* text) { return text ? text : ""; }

// The longest prefix of at most limit bytes that does not end inside a UTF-8 sequence.
std::size_t utf8Prefix(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[end] is the first byte left out. While it is a continuation byte, the cut lies inside a
  // character.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

int inputBoxTopmost(const char* title, const char* prompt, char* buffer, std::size_t bufferSize) {
  if (!buffer || bufferSize == 0) {
    errno = EINVAL;
    return 0;
  }
  // strnlen bounds the read, so a buffer without a terminator is not read past its end.
  const std::string initial(buffer, strnlen(buffer, bufferSize));
  const tnv::platform::InputAnswer answer =
      tnv::platform::prompter().input(orEmpty(title), orEmpty(prompt), initial);
  const std::size_t n = utf8Prefix(answer.text, bufferSize - 1);
  std::memcpy(buffer, answer.text.data(), n);
  buffer[n] = '\0';
  return answer.accepted ? 1 : 2;
}

bool showMessage(const char* text, const char* caption, bool ask) {
  using namespace tnv::platform;
  if (!ask) {
    prompter().message(orEmpty(text), orEmpty(caption), PromptButtons::Ok, PromptIcon::None);
    return false;
  }
  return prompter().message(orEmpty(text), orEmpty(caption), PromptButtons::YesNo, PromptIcon::Question) ==
         PromptAnswer::Yes;
}

}  // namespace deckcore
