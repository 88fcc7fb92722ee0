// A list box of 100 rows and a text box in a skin window on a real X server, updated every
// frame through the base control surface's own routing: xdotool turns the wheel over the list,
// clicks and shift-clicks rows and types into the text box and takes a letter back, judged by the list's scroll and
// selection, the text the surface was given, and the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "../../tests/support/ci_skip.h"
#include "tests/support/xvfb_application.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_test_support.h"
#include "skin/skin_top_window.h"
#include "utils/numbers.h"

namespace deckcore {
namespace {

using turnova::testing::XvfbApplication;

// The base surface's routing, with a list of 100 rows for the list object, value texts kept,
// and the rows a click chose logged.
class ListSurface : public SkinInterface {
 public:
  SkinListBox* createListBox(SkinObject* object) override {
    SkinObjectState* state = object ? object->state(std::max(0, object->player)) : nullptr;
    if (!state || object->type != kTypeListBox) return nullptr;
    if (!state->listBox) {
      state->listBox = std::make_unique<SkinListBox>(this, object, object->rect);
      for (int i = 0; i < 100; ++i) state->listBox->addItem({"Row " + intToString(i)});
    }
    return state->listBox.get();
  }
  std::string getText(int valueId, const std::string& specifier, int player) override {
    return texts[std::to_string(valueId) + specifier + std::to_string(player)];
  }
  void setText(int valueId, std::string& specifier, int player, const std::string& text) override {
    texts[std::to_string(valueId) + specifier + std::to_string(player)] = text;
    written.push_back(text);
  }
  void selectFromPopupList(SkinObject*, const std::vector<SkinListItem*>& chosen, int button, int) override {
    std::string line = "chosen button " + intToString(button) + ":";
    for (SkinListItem* r : chosen) line += " " + intToString(r->index);
    chosenLines.push_back(line);
  }
  std::map<std::string, std::string> texts;
  std::vector<std::string> written, chosenLines;
};

bool waitFor(const std::function<bool()>& condition, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    if (condition()) return true;
    QThread::msleep(10);
  }
  return condition();
}

TEST(SkinWidgetsOnXvfb, WheelClicksAndTypingReachTheListAndTheTextBox) {
  XvfbApplication xvfb("1024x768");
  if (!xvfb.available()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "no Xvfb";
    TNV_SKIP_UNLESS_CI() << "no Xvfb";
  }
  for (const char* tool : {"xdotool", "import"})
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v %1 >/dev/null").arg(tool)}) != 0) {
      if (qEnvironmentVariableIsSet("CI")) FAIL() << "no " << tool;
      TNV_SKIP_UNLESS_CI() << "no " << tool;
    }
  testing::ScratchFolder root;
  ASSERT_TRUE(testing::writePng(root / "skins/lists/back.png", 400, 320, 0xFF303030u));
  std::ofstream(root / "skins/lists.xml")
      << "<info><name>lists</name></info><general><players>1</players></general>"
         "<main><background>back</background><startposition_1><x>100</x><y>100</y></startposition_1>"
         "<object><name>tracks</name><type>listbox</type><value>browser</value><left-action>default</left-action>"
         "<position><x>10</x><y>10</y><width>300</width><height>200</height></position></object>"
         "<object><name>search</name><type>textbox</type><value>search</value><left-action>default</left-action>"
         "<position><x>10</x><y>230</y><width>300</width><height>24</height></position></object></main>";
  ListSurface surface;
  Skin skin(&surface);
  ::testing::internal::CaptureStdout();
  skin.load(root / "skins/lists.xml");
  ::testing::internal::GetCapturedStdout();
  SkinWindow* main = skin.getWindow("main");
  ASSERT_NE(main, nullptr);
  main->zoom = 1;
  SkinObject* tracks = main->findObject("tracks");
  SkinObject* search = main->findObject("search");
  ASSERT_TRUE(tracks && search);
  SkinTopWindow shown(&skin, main, 0);
  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout, [&] { shown.update(); });
  frames.start(20);
  ASSERT_TRUE(waitFor([&] { return shown.isVisible() && shown.frameDraws > 0 && tracks->states[0].listBox; }));
  SkinListBox* list = tracks->states[0].listBox.get();
  ASSERT_TRUE(waitFor([&] { return list->lastVisible > 0; }));

  const QString id = QString::number(shown.winId());
  const auto xdotool = [](const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); };
  const auto moveTo = [&](float x, float y) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(static_cast<int>(x)),
             QString::number(static_cast<int>(y))});
  };
  moveTo(100, 100);
  for (int k = 0; k < 3; ++k) xdotool({QStringLiteral("click"), QStringLiteral("5")});  // the wheel, down
  ASSERT_TRUE(waitFor([&] { return list->getScroll() == -54; })) << list->getScroll();

  // Rows by their drawn place: a row is as tall as the list font's "T".
  const auto rowCentre = [&](int i) {
    SkinListItem* r = list->item(i);
    return tracks->rect.top + static_cast<float>(r->top + r->bottom) / 2 + list->getScroll();
  };
  ASSERT_TRUE(waitFor([&] { return list->firstVisible >= 0 && list->firstVisible <= 4; }));
  moveTo(60, rowCentre(4));
  xdotool({QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_TRUE(waitFor([&] { return surface.chosenLines.size() == 1; }));
  moveTo(60, rowCentre(6));
  xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
  xdotool({QStringLiteral("click"), QStringLiteral("1")});
  xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
  ASSERT_TRUE(waitFor([&] { return surface.chosenLines.size() == 2; }));
  EXPECT_EQ(surface.chosenLines, (std::vector<std::string>{"chosen button 1: 4", "chosen button 1: 4 5 6"}));
  ASSERT_EQ(list->getNbSelected(), 3);

  // The selected rows show the selection colour on screen.
  ASSERT_TRUE(waitFor([&] { return !list->needsRedraw(); }));
  const QString shotFile = QString::fromStdString(root / "shot.png");
  const auto shot = [&] {
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shotFile});
    return QImage(shotFile);
  };
  bool selectionShown = waitFor([&] {
    const QImage s = shot();
    return !s.isNull() && (s.pixel(100 + 10 + 250, 100 + static_cast<int>(rowCentre(5))) & 0xFFFFFFu) == 0x0000C0u;
  });
  EXPECT_TRUE(selectionShown);

  moveTo(150, 242);
  xdotool({QStringLiteral("click"), QStringLiteral("1")});
  ASSERT_TRUE(waitFor([&] { return main->focusedObject[0] == search; }));
  // Letters of the server's own keymap only: a letter xdotool maps onto a spare key for the
  // moment is not seen by the program (two-byte letters are edited in the offscreen tests).
  xdotool({QStringLiteral("type"), QStringLiteral("--window"), id, QStringLiteral("Drum & Bass x")});
  ASSERT_TRUE(waitFor([&] { return !surface.written.empty() && surface.written.back() == "Drum & Bass x"; }))
      << (surface.written.empty() ? std::string() : surface.written.back()) << " after " << surface.written.size();
  xdotool({QStringLiteral("key"), QStringLiteral("--window"), id, QStringLiteral("BackSpace")});
  ASSERT_TRUE(waitFor([&] { return surface.written.back() == "Drum & Bass "; })) << surface.written.back();
  EXPECT_EQ(surface.getText(search->valueId, search->valueSpecifier, 0), "Drum & Bass ");
  frames.stop();
}

}  // namespace
}  // namespace deckcore
