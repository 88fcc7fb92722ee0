// Any bytes as a skin file (skins are downloaded and shared): the reader either loads the
// skin or ends the load with one of its errors, includes stay inside the skin folders, and
// the loaded skin's tab orders write out. The skin folder holds a background picture and an
// include file, so inputs that name them reach the windows and the include reader.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "platform/forms/prompter.h"
#include "shell/shell_test_support.h"
#include "skin/skin.h"
#include "skin/skin_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static turnova::testing::SkinFixtureFolder* folder = [] {
    turnova::testing::testApp();
    auto* f = new turnova::testing::SkinFixtureFolder();
    f->picture(QStringLiteral("fuzz/bg.png"), 40, 30);
    f->write(QStringLiteral("fuzz/colors.inc"), QString("<color><name>red</name><value>255,0,0</value></color>"));
    return f;
  }();
  static tnv::platform::ScriptedPrompter prompts;
  static tnv::platform::ScopedPrompter scope(prompts);
  turnova::currentSkin = QStringLiteral("fuzz");
  const QString file = folder->write(QStringLiteral("fuzz.xml"),
                                     QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  auto skin = std::make_unique<turnova::CSkin>();
  try {
    skin->loadSkin(file);
    (void)skin->getTabOrderXML();
  } catch (const std::exception&) {
  }
  return 0;
}
