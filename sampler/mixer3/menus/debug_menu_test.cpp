// The debug menu's items and the tools that need no skin or engine.
#include "menus/debug_menu.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "menus/menu_categories.h"
#include "menus/popup_menus.h"
#include "platform/window/console_window.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "skin/scripting.h"
#include "skin/skin.h"

namespace turnova {
namespace {

QStringList linesAfter(int before) {
  QStringList out;
  auto* console = frmConsole();
  for (int i = before; i < console->lineCount(); ++i) out << console->line(i);
  return out;
}

TEST(DebugMenu, ItsEightItemsAndTheToolsThatWriteOnlyTheirHeadings) {
  testing::testApp();
  SysMenPopup_Debug(-1, -1, true);
  ASSERT_EQ(frmMenus::items().size(), 8u);
  EXPECT_EQ(frmMenus::items()[3].caption, "Script Info");
  frmMenus::Hide();
  ASSERT_EQ(appSkin, nullptr);
  scripts.resize(1);
  scriptVars = {ScriptVar{"x", "1", 3, false, true}};
  int before = frmConsole()->lineCount();
  SysMen_Click("Script Info", menu_category::kDebug, 0, 1, "scriptinfo");
  EXPECT_EQ(linesAfter(before),
            QStringList({">=== Scripts Running", ">=== Variables", ">x = 1 (persistent: True) (used:3)"}));
  before = frmConsole()->lineCount();
  SysMen_Click("Set skin none transparent", menu_category::kDebug, 0, 1, "nonetransparent");
  EXPECT_EQ(linesAfter(before), QStringList({">=== Setting transparent images to no transparency", ">Done."}));
  before = frmConsole()->lineCount();
  SysMen_Click("x", menu_category::kDebug, 0, 1, "nosuchtool");
  EXPECT_EQ(frmConsole()->lineCount(), before);
  scriptVars.clear();
}

}  // namespace
}  // namespace turnova
