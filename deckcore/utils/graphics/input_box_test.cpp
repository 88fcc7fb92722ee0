/*
 * Runs the input box, the message box and the clipboard functions without a person at the screen.
 * The dialog tests put a scripted prompter in place for one scope, call the function and compare
 * its result, the buffer and the recorded question. The clipboard test goes through Qt's real
 * clipboard object instead.
 */
#include "deckcore/utils/graphics/clipboard.h"
#include "deckcore/utils/graphics/input_box.h"

#include "platform/forms/prompter.h"
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace deckcore {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

// Answers OK with the initial text unchanged, as a user who just presses Enter.
class EnterPrompter : public ScriptedPrompter {
 public:
  tnv::platform::InputAnswer input(const std::string&, const std::string&, const std::string& initial) override {
    // Keeps what the dialog was given, so a test can see how much of the buffer was read as
    // initial text.
    seen = initial;
    return {true, initial};
  }
  std::string seen;
};

TEST(InputBox, ReturnsTheButtonAndAlwaysHandsBackTheEditedText) {
  struct Case {
    const char* name;
    bool accepted;
    std::string typed;
    int result;
  };
  const Case cases[] = {
      {"OK", true, "Deck A", 1},
      {"Cancel keeps the edited text", false, "half typed", 2},
      {"empty text", true, "", 1},
  };
  for (const Case& c : cases) {
    // A fresh script for each case keeps the recorded questions apart, so exactly one is expected
    // below.
    ScriptedPrompter script;
    ScopedPrompter use(script);
    script.answerInput(c.accepted, c.typed);
    char buffer[kInputBoxBufferSize] = "initial";
    EXPECT_EQ(inputBoxTopmost("Title", "Name:", buffer), c.result) << c.name;
    EXPECT_EQ(std::string(buffer), c.typed) << c.name;
    // Stops the test here on a wrong count, because the next lines index the first entry.
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].kind, "input");
    EXPECT_EQ(script.asked()[0].text, "Name:");
    EXPECT_EQ(script.asked()[0].caption, "Title");
  }
}

TEST(InputBox, TextIsCutToTheBufferWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    std::string typed;
    std::size_t bufferSize;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";  // two bytes
  // For a 512-byte buffer the limit is 511. In the third case 510 letters and a two-byte character
  // make 512 bytes, and byte 511 is the character's second half, so the cut moves back to 510.
  const Case cases[] = {
      {"600 bytes come back as 511", std::string(600, 'x'), 512, std::string(511, 'x')},
      {"exactly 511 fit", std::string(511, 'y'), 512, std::string(511, 'y')},
      {"a two-byte character across the limit is dropped", std::string(510, 'z') + e, 512, std::string(510, 'z')},
      {"one-byte buffer holds only the terminator", "abc", 1, ""},
  };
  for (const Case& c : cases) {
    ScriptedPrompter script;
    ScopedPrompter use(script);
    script.answerInput(true, c.typed);
    // Eight guard bytes follow the size passed to the call, and the first of them must still be
    // '#' afterwards.
    std::vector<char> buffer(c.bufferSize + 8, '#');
    // Makes the initial text empty; otherwise the '#' filling would be read as text.
    buffer[0] = '\0';
    EXPECT_EQ(inputBoxTopmost("t", "p", buffer.data(), c.bufferSize), 1) << c.name;
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.name;
    EXPECT_EQ(buffer[c.bufferSize], '#') << c.name << ": wrote past the buffer";
  }
}

TEST(InputBox, UnterminatedInitialTextIsReadOnlyWithinTheBuffer) {
  EnterPrompter enter;
  ScopedPrompter use(enter);
  // One byte longer than the default size passed to the call, and filled to the end with 'q'.
  char buffer[kInputBoxBufferSize + 1];
  std::memset(buffer, 'q', sizeof buffer);  // no terminator inside the 512 bytes
  EXPECT_EQ(inputBoxTopmost("t", "p", buffer), 1);
  // All 512 bytes are read as text, but only 511 come back because the terminator needs the last
  // one.
  EXPECT_EQ(enter.seen.size(), kInputBoxBufferSize);
  EXPECT_EQ(std::strlen(buffer), kInputBoxBufferSize - 1);
}

TEST(InputBox, MissingBufferFailsWithoutAsking) {
  ScriptedPrompter script;
  ScopedPrompter use(script);
  // Cleared first, so that EINVAL below can only come from this call.
  errno = 0;
  EXPECT_EQ(inputBoxTopmost("t", "p", nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(script.asked().empty());
}

TEST(MessageBox, OnlyAYesToAQuestionIsTrue) {
  struct Case {
    const char* name;
    bool ask;
    PromptAnswer answer;
    bool expected;
  };
  const Case cases[] = {
      {"question, yes", true, PromptAnswer::Yes, true},
      {"question, no", true, PromptAnswer::No, false},
      {"notice, ok", false, PromptAnswer::Ok, false},
      {"notice closed otherwise", false, PromptAnswer::Cancel, false},
  };
  for (const Case& c : cases) {
    ScriptedPrompter script;
    ScopedPrompter use(script);
    script.answer(c.answer);
    EXPECT_EQ(showMessage("Continue?", "Turnova", c.ask), c.expected) << c.name;
    ASSERT_EQ(script.asked().size(), 1u) << c.name;
    EXPECT_EQ(script.asked()[0].text, "Continue?");
  }
}

TEST(Clipboard, TextRoundTripsAndAPictureAloneReadsAsEmpty) {
  // Covers ASCII, two-byte and three-byte UTF-8 characters, and the empty string.
  for (const std::string text : {"plain", "Caf\xC3\xA9 \xE2\x99\xAB", ""}) {
    setClipboardText(text);
    EXPECT_EQ(getClipboardText(), text);
  }
  setClipboardText("first");
  setClipboardText("second");  // replaces, never appends
  EXPECT_EQ(getClipboardText(), "second");

  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // Setting an image replaces the clipboard's contents, so the earlier "second" must not be
  // returned.
  QGuiApplication::clipboard()->setImage(picture);
  EXPECT_EQ(getClipboardText(), "");
}

}  // namespace
}  // namespace deckcore
