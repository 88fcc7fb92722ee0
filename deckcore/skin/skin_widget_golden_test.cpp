// The list and text widgets drawn with the pinned fonts, each compared with a reviewed
// reference picture in golden/ (TNV_WRITE_GOLDEN=1 writes them anew).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/golden_image.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"
#include "skin/skin_widget_test_support.h"
#include "skin/skin_window.h"
#include "utils/imaging/picture.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// Set while the program's globals are initialised, before main and so before the test touches a
// font. The last argument replaces a value from the environment; setenv returns 0 on success, and
// the test stops if it failed.
const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;

using testing::WidgetSurface;
using turnova::testing::expectMatchesGolden;
using turnova::testing::imageOfDc;

const QString kFolder = QStringLiteral("deckcore/skin/golden");

SkinRect area(float w, float h) {
  SkinRect r;
  r.set(0, 0, w, h);
  return r;
}

// Where a list's rows put their texts: from the given left edge to the box's right, row by row.
std::vector<QRect> rowTexts(const SkinListBox& l, int left, int right) {
  // Both ends are included, and a negative firstVisible gives no boxes. The range has to be that
  // of the picture just drawn, so the tests call this after draw.
  std::vector<QRect> boxes;
  for (int i = l.firstVisible; i >= 0 && i <= l.lastVisible; ++i) {
    const SkinListItem& r = *l.item(i);
    // A row's top counts from the start of the list's content; adding the scroll turns it into a
    // place within the box.
    boxes.emplace_back(left, static_cast<int>(static_cast<float>(r.top) + l.scroll), right - left, r.bottom - r.top);
  }
  return boxes;
}

TEST(SkinWidgetPictures, ListModesAndTextBox) {
  ASSERT_TRUE(kFontsPinned);
  WidgetSurface surface;
  // Turns off the fixed text metrics, so rows and texts are laid out with the pinned fonts.
  surface.realFonts = true;
  {
    SkinListBox l(&surface, nullptr, area(300, 120));
    Picture target;
    target.allocate(300, 120);
    // Item 3, for example, gets the texts "Track number 3" and "6:03".
    for (int i = 0; i < 10; ++i) l.addItem({"Track number " + std::to_string(i), std::to_string(3 + i) + ":0" + std::to_string(i)});
    l.rightFormat = "%[2]";
    l.alternateColor = 0x302020;
    l.sideColor = 0x206020;
    // Several row states share one picture: row 1 is current, rows 2 and 3 go through selectItem,
    // and row 3 has a text colour of its own as well.
    l.setCurrentIndex(1);
    l.selectItem(l.item(2), false);
    l.item(3)->textColor = 0x808080;
    l.selectItem(l.item(3), true);
    l.draw(&target);
    expectMatchesGolden(imageOfDc(target.deviceContext, 300, 120), QStringLiteral("engine_list_plain"), rowTexts(l, 17, 300),
                        kFolder);
  }
  {
    SkinListBox l(&surface, nullptr, area(300, 120));
    Picture target;
    target.allocate(300, 120);
    l.columnMode = true;
    l.setColumns({"Title", "Artist", "Length"});
    l.highlightedColumn = 1;
    for (int i = 0; i < 4; ++i) l.addItem({"Song " + std::to_string(i), "Band " + std::to_string(i), "4:2" + std::to_string(i)});
    l.selectItem(l.item(1), false);
    l.draw(&target);
    std::vector<QRect> texts = rowTexts(l, 0, 300);
    // The column titles also hold text, so the strip of one row height at the top joins the boxes.
    texts.emplace_back(0, 0, 300, l.rowHeight);
    expectMatchesGolden(imageOfDc(target.deviceContext, 300, 120), QStringLiteral("engine_list_columns"), texts, kFolder);
  }
  {
    // Static, so that the callback below can return its address without capturing anything, and so
    // that it outlives the loader.
    static Picture cover;
    cover.allocate(30, 30);
    cover.fillRectangle(0, 0, 30, 30, 0x40c040);
    SkinListBox l(&surface, nullptr, area(300, 120));
    Picture target;
    target.allocate(300, 120);
    l.pictureMode = true;
    l.pictureSize = 30;
    // The loader's rows are its own until clear() joins it: the test counts its questions.
    static std::atomic<int> asked;
    asked = 0;
    // Called from the loader while this thread waits, which is why the count is atomic. Odd rows
    // get the cover, even rows none.
    l.onGetPicture = [](SkinListItem* row, int, void*) {
      ++asked;
      return row->index % 2 ? &cover : nullptr;
    };
    for (int i = 0; i < 4; ++i) l.addItem({"With picture " + std::to_string(i)});
    l.draw(&target);  // starts the loader
    // Waits until every visible row has been asked for: with rows 0 to 3 the difference is 3, so
    // the loop ends at the fourth question. It gives up after 2000 rounds of 5 ms, about ten
    // seconds, without failing.
    for (int k = 0; k < 2000 && asked.load() <= l.lastVisible.load() - l.firstVisible.load(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    l.clear();  // joins it; then the same rows again, their pictures already known
    for (int i = 0; i < 4; ++i) {
      SkinListItem* r = l.addItem({"With picture " + std::to_string(i)});
      // Marks the lookup as done, so the compared picture doesn't depend on how far a loader has
      // come.
      r->pictureLookedUp = true;
      r->picture = i % 2 ? &cover : nullptr;
    }
    l.draw(&target);
    expectMatchesGolden(imageOfDc(target.deviceContext, 300, 120), QStringLiteral("engine_list_pictures"), rowTexts(l, 30, 300),
                        kFolder);
  }
  {
    Skin skin(&surface);
    SkinWindow* window = skin.addWindow(std::make_unique<SkinWindow>(
        &skin,
        "<object><name>t</name><type>textbox</type><position><x>5</x><y>5</y><width>150</width><height>22</height>"
        "</position></object>",
        "form"));
    skin.activeWindow = window;
    SkinObject* t = window->findObject("t");
    // Together with the active window, this gives the box slot 0's focus, which the caret needs.
    window->focusedObject[0] = t;
    // Stored under the key that getText builds for player 0, so the box reads this text as its
    // value.
    surface.texts[{t->valueId, t->valueSpecifier, 0}] = "Drum & Bass";
    SkinTextBox box(t, &surface, 0);
    Picture target;
    target.allocate(160, 32);
    target.fillRectangle(0, 0, 160, 32, 0x505050);
    surface.clock.time = 20000;  // the caret's shown half second
    box.draw(&target);
    box.selStart = 0;
    box.selEnd = 4;
    // Drawn over the first picture without refilling the background, now with the four letters of
    // "Drum" selected. The reference holds the result of both draws.
    box.draw(&target);
    expectMatchesGolden(imageOfDc(target.deviceContext, 160, 32), QStringLiteral("engine_text_box"), {QRect(5, 5, 150, 22)},
                        kFolder);
  }
}

}  // namespace
}  // namespace deckcore
