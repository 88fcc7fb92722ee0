// Questions asked while a remote command runs: declined at once and logged, never put to the
// prompter in force; notices logged; other threads and the time after the scope as before.
#include "console/remote_prompts.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/forms/prompter.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

namespace pf = tnv::platform;

TEST(RemotePrompts, QuestionsAreDeclinedAndLoggedWithoutReachingThePrompter) {
  testing::testApp();
  pf::ScriptedPrompter dj;
  const pf::ScopedPrompter installed(dj);
  struct Case {
    pf::PromptButtons buttons;
    pf::PromptAnswer answer;
    const char* logged;
  };
  const Case cases[] = {
      {pf::PromptButtons::YesNo, pf::PromptAnswer::No, "Remote command refused: it would ask \"Exit now?\""},
      {pf::PromptButtons::YesNoCancel, pf::PromptAnswer::Cancel, "Remote command refused: it would ask \"Exit now?\""},
      {pf::PromptButtons::OkCancel, pf::PromptAnswer::Cancel, "Remote command refused: it would ask \"Exit now?\""},
      {pf::PromptButtons::Ok, pf::PromptAnswer::Ok, "Remote command: notice not shown: Exit now?"},
  };
  {
    const RemoteCommandScope remote;
    const RemoteCommandScope nested;
    for (const Case& c : cases) {
      EXPECT_EQ(pf::prompter().message("Exit\nnow?", "Turnova", c.buttons, pf::PromptIcon::Question), c.answer);
      EXPECT_EQ(lastLogLine, c.logged);
      pf::PromptAnswer later = pf::PromptAnswer::None;
      pf::prompter().ask("Exit now?", "Turnova", c.buttons, pf::PromptIcon::Question,
                         [&](pf::PromptAnswer a) { later = a; });
      EXPECT_EQ(later, c.answer);
    }
    const pf::InputAnswer typed = pf::prompter().input("Name", "Preset name?", "old");
    EXPECT_FALSE(typed.accepted);
    EXPECT_EQ(typed.text, "old");
    EXPECT_EQ(lastLogLine, "Remote command refused: it would ask for text: \"Preset name?\"");
    pf::FileDialogRequest save;
    save.title = "Save Recording";
    EXPECT_FALSE(pf::prompter().saveFile(save));
    EXPECT_EQ(lastLogLine, "Remote command refused: it would open the dialog \"Save Recording\"");
    EXPECT_FALSE(pf::prompter().openFile(save));
    EXPECT_TRUE(pf::prompter().openFiles(save).empty());
    EXPECT_FALSE(pf::prompter().chooseFolder(save));
    // Another thread's question is its own business.
    dj.answer(pf::PromptAnswer::Yes);
    pf::PromptAnswer fromThread = pf::PromptAnswer::None;
    std::thread([&] {
      fromThread = pf::prompter().message("Other?", "Turnova", pf::PromptButtons::YesNo, pf::PromptIcon::Question);
    }).join();
    EXPECT_EQ(fromThread, pf::PromptAnswer::Yes);
  }
  ASSERT_EQ(dj.asked().size(), 1u);
  EXPECT_EQ(dj.asked()[0].text, "Other?");
  // After the command the DJ is asked again.
  dj.answer(pf::PromptAnswer::Yes);
  EXPECT_EQ(pf::prompter().message("Exit now?", "Turnova", pf::PromptButtons::YesNo, pf::PromptIcon::Question),
            pf::PromptAnswer::Yes);
  // A scope for a local origin changes nothing.
  const RemoteCommandScope local(false);
  dj.answer(pf::PromptAnswer::Yes);
  EXPECT_EQ(pf::prompter().message("Exit now?", "Turnova", pf::PromptButtons::YesNo, pf::PromptIcon::Question),
            pf::PromptAnswer::Yes);
  EXPECT_EQ(dj.asked().size(), 3u);
}

}  // namespace
}  // namespace turnova
