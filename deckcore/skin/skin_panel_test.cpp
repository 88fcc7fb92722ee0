// Zipped panel-format skins from archives the tests write (python3's zipfile, which also stores
// the hostile member names other tools refuse): the layout and sheet choice, the element table,
// masks, the private folder, and the window drawn offscreen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devices/skin_vocabulary.h"
#include "skin/skin_test_support.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using testing::ScratchFolder;
using testing::SkinFixture;
namespace fs = std::filesystem;

struct Member {
  std::string name;
  std::string file;  // a file whose bytes the member holds
};

// Writes the archive with the members in order; the names are stored exactly as given.
void writeZip(const std::string& archive, const std::vector<Member>& members) {
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
  for (const Member& m : members) script += "z.writestr(" + std::string("'") + m.name + "',open('" + m.file + "','rb').read())\n";
  script += "z.close()\n";
  const std::string scriptPath = archive + ".py";
  std::ofstream(scriptPath) << script;
  ASSERT_EQ(std::system(("python3 '" + scriptPath + "' '" + archive + "'").c_str()), 0);
  fs::remove(scriptPath);
}

// A sheet picture whose colour (BGRA) depends on the column only.
bool writeSheet(const std::string& path, int w, int h, unsigned (*colourAt)(int x)) {
  std::vector<unsigned> px(static_cast<std::size_t>(w) * h);
  for (std::size_t k = 0; k < px.size(); ++k) px[k] = colourAt(static_cast<int>(k % static_cast<std::size_t>(w)));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

std::string writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A panel skin on a screen of the given size; the archive's members are files of `root`.
struct PanelSkin {
  ScratchFolder root;
  SkinFixture f;
  std::string cache;
  PanelSkin() {
    cache = root / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    f.surface.applicationFolder = root.path;
    writeText(root / "support/dict.lst", "\"play\",\"play\"\n\"volume\",\"volume\"\n");
  }
  ~PanelSkin() { ::unsetenv("XDG_CACHE_HOME"); }
  void load(const std::vector<Member>& members, int screenWidth, int screenHeight, const std::string& name = "dark.zip") {
    writeZip(root / name, members);
    f.skin.panelScreenWidth = screenWidth;
    f.skin.panelScreenHeight = screenHeight;
    f.skin.load(root / name);
  }
  Member text(const std::string& memberName, const std::string& content) {
    return {memberName, writeText(root / ("in/" + std::to_string(counter++)), content)};
  }
  int counter = 0;
  SkinWindow* main() { return f.skin.getWindow("main"); }
  SkinTab* defaultTab() { return main()->tabGroups[0]->tabs[0].get(); }
};

TEST(PanelSkin, LayoutChosenByScreenAndSheetByOrder) {
  struct Case {
    std::vector<std::string> layouts;
    int w, h;
    std::string chosen;
  } cases[] = {
      {{"800x600.xml", "1024x768.xml", "1280x1024.xml"}, 1024, 768, "1024x768"},
      {{"800x600.xml", "1024x768.xml", "1280x1024.xml"}, 800, 600, "800x600"},
      {{"800x600.xml", "1024x768.xml", "1280x1024.xml"}, 640, 480, "800x600"},  // the narrowest too large
      {{"1280x1024.xml", "1024x768.xml"}, 1024, 768, "1280x1024"},  // oversized taken first, the other narrower
      {{"800x600.xml", "1024x768.XML"}, 1024, 768, "800x600"},  // the suffix is case-sensitive
  };
  for (const Case& c : cases) {
    PanelSkin p;
    std::vector<Member> members;
    for (const std::string& l : c.layouts) members.push_back(p.text(l, "<skin width=\"10\" height=\"10\"/>"));
    p.load(members, c.w, c.h);
    EXPECT_EQ(p.f.skin.name, "dark(" + c.chosen + ")") << c.w << "x" << c.h;
    EXPECT_TRUE(p.f.skin.loaded);
  }

  // Two pictures named after the layout: the one listed last is the sheet.
  PanelSkin p;
  ASSERT_TRUE(testing::writePng(p.root / "blue.png", 40, 30, 0xFF0000FFu));
  ASSERT_TRUE(testing::writePng(p.root / "green.png", 40, 30, 0xFF00FF00u));
  p.load({p.text("1024x768.xml", "<skin width=\"40\" height=\"30\"/>"), {"1024x768.png", p.root / "blue.png"},
          {"1024x768_alt.png", p.root / "green.png"}},
         1024, 768);
  EXPECT_EQ(p.f.skin.name, "dark(1024x768)");
  EXPECT_EQ(p.f.skin.resolutionWidth, 1024);
  EXPECT_EQ(p.f.skin.resolutionHeight, 768);
  SkinWindow* main = p.main();
  ASSERT_TRUE(main && main->background);
  EXPECT_EQ(main->background->width, 40);
  EXPECT_GT(main->background->pixelAt(5, 5)[1], 0xC0);  // green, from the sheet's corner
  EXPECT_LT(main->background->pixelAt(5, 5)[2], 0x40);
  EXPECT_TRUE(main->states[0].shown);
  EXPECT_NE(p.f.skin.getWindow("_popupwindow"), nullptr);
}

TEST(PanelSkin, ElementsBecomeObjects) {
  PanelSkin p;
  const std::string layout =
      "<skin width=\"800\" height=\"600\"/>"
      "<pannel group=\"decks\" id=\"fx\"><size width=\"100\" height=\"50\"/><pos x=\"0\" y=\"0\"/></pannel>"
      "<button action=\"deck 2 play\"><size width=\"20\" height=\"20\"/><pos x=\"5\" y=\"6\"/></button>"
      "<button action=\"deck left get play\"><size width=\"20\" height=\"20\"/><pos x=\"30\" y=\"6\"/></button>"
      "<button action=\"skin_pannel 'fx' on\" pannel=\"fx\"><size width=\"20\" height=\"20\"/></button>"
      "<button action=\"page 'fx'\" pannel=\"nowhere\"><size width=\"20\" height=\"20\"/></button>"
      "<button action=\"play\" os=\"mac\"><size width=\"20\" height=\"20\"/></button>"
      "<button action=\"play\"><size width=\"20\" height=\"20\"/><pos x=\"100\" y=\"100\"/>"
      "<over max=\"7\" x=\"300\" y=\"+4\"/></button>"
      "<textzone chan=\"2\"><text format=\"%Title - %Author\" align=\"right\" scroll=\"yes\" font=\"Sans\" size=\"11\"/>"
      "<size width=\"200\" height=\"14\"/></textzone>"
      "<browser><size width=\"500\" height=\"300\"/><pos x=\"100\" y=\"200\"/><text font=\"Sans\" size=\"9\"/></browser>";
  p.load({p.text("800x600.xml", layout)}, 1024, 768);
  SkinWindow* main = p.main();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->width, 800);
  SkinTab* fx = main->findTab("fx");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->group->name, "decks");
  ASSERT_EQ(fx->objects.size(), 2u);  // the panel first, then the button naming it
  EXPECT_EQ(fx->objects[0]->drawType, -1);
  EXPECT_EQ(fx->objects[1]->valueId, kValueTabSelect);
  EXPECT_EQ(fx->objects[1]->valueSpecifier, "fx");

  const auto& o = p.defaultTab()->objects;
  ASSERT_EQ(o.size(), 8u);  // 5 buttons, the text, the file list and the folder list
  EXPECT_EQ(o[0]->player, 1);
  EXPECT_EQ(o[0]->valueId, 101);
  EXPECT_EQ(o[0]->type, kTypeButton);
  EXPECT_EQ(o[0]->actions[0], kActionDefault);
  EXPECT_EQ(o[0]->rect.left, 5);
  EXPECT_EQ(o[0]->rect.bottom, 26);
  EXPECT_EQ(o[1]->player, 0);
  EXPECT_EQ(o[1]->valueId, 101);  // "get " dropped
  EXPECT_EQ(o[2]->valueId, kValueTabSelect);  // an unknown panel: the default tab
  EXPECT_EQ(o[2]->valueSpecifier, "fx");
  EXPECT_EQ(o[3]->type, kTypeNone);  // os "mac": neither drawn nor typed
  EXPECT_EQ(o[3]->drawType, -1);
  EXPECT_EQ(o[4]->pictures[0].rect.left, 7);  // "max=" is found as "x="
  EXPECT_EQ(o[4]->pictures[0].rect.top, 104);  // signed: from the object's top
  EXPECT_EQ(o[4]->pictures[0].rect.width, 20);
  EXPECT_EQ(o[5]->valueId, 110);  // "%Author" wins over "%Title"
  EXPECT_EQ(o[5]->player, 1);
  EXPECT_EQ(o[5]->drawType, 9);
  ASSERT_NE(o[5]->font, nullptr);
  EXPECT_EQ(o[5]->font->face, "Sans");
  const SkinObject& files = *o[6];
  const SkinObject& folders = *o[7];
  EXPECT_EQ(files.valueId, kValueFiles);
  EXPECT_EQ(folders.valueId, kValueFolders);
  EXPECT_EQ(files.type, kTypeListBox);
  EXPECT_EQ(folders.rect.left, 100);
  EXPECT_EQ(folders.rect.right, 200);  // the left fifth
  EXPECT_EQ(files.rect.left, 210);     // 10 px right of it
  EXPECT_EQ(files.rect.right, 610);
  EXPECT_EQ(files.font, folders.font);
}

// Mask: under a mask pixel of red 128 the sheet pixel becomes half opaque, its colour
// premultiplied, and the picture and the object shrink by 6 on every side.
TEST(PanelSkin, MaskGivesPremultipliedOpacity) {
  PanelSkin p;
  // Sheet: 64x32; the picture in the left half (colour 200,100,50), the mask in the right half
  // (red 128).
  ASSERT_TRUE(writeSheet(p.root / "sheet.png", 64, 32, [](int x) { return x < 32 ? 0xFFC86432u : 0xFF800000u; }));
  const std::string layout =
      "<skin width=\"64\" height=\"32\"/><visual type=\"rotation\" action=\"rotation\"><size width=\"32\" height=\"32\"/>"
      "<down x=\"0\" y=\"0\"/><mask x=\"32\" y=\"0\"/></visual>";
  p.load({p.text("1024x768.xml", layout), {"1024x768.png", p.root / "sheet.png"}}, 1024, 768);
  const auto& o = p.defaultTab()->objects;
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0]->valueId, 116);
  EXPECT_EQ(o[0]->rect.left, 6);
  EXPECT_EQ(o[0]->rect.width, 20);
  EXPECT_EQ(o[0]->rect.right, 26);
  const SkinImageRef& down = o[0]->pictures[0];
  ASSERT_NE(down.sheet, nullptr);
  EXPECT_EQ(down.rect.left, 6);
  EXPECT_EQ(down.rect.width, 20);
  EXPECT_EQ(down.sheet->transparencyMode, kModePremultiplied);
  const uint8_t* px = down.sheet->pixelAt(10, 10);
  EXPECT_EQ(255 - px[3], 128);  // the opacity (this mode keeps 255 - opacity)
  EXPECT_NEAR(px[2], 0xC8 * 128 / 255, 1);
  EXPECT_NEAR(px[1], 0x64 * 128 / 255, 1);
  EXPECT_EQ(255 - down.sheet->pixelAt(40, 10)[3], 255);  // the mask itself stays opaque
}

TEST(PanelSkin, HostileMemberNamesWriteNothingOutsideThePrivateFolder) {
  PanelSkin p;
  ASSERT_TRUE(testing::writePng(p.root / "evil.png", 8, 8));
  const std::string cacheFolder = p.cache + "/Turnova/frontend";
  p.load({p.text("1024x768.xml", "<skin width=\"8\" height=\"8\"/>"), {"1024x768/../../evil.png", p.root / "evil.png"},
          {"/var/evil.png", p.root / "evil.png"}, p.text("1024x768/../../../../x.xml", "<skin/>")},
         1024, 768);
  EXPECT_EQ(p.f.skin.name, "dark(1024x768)");
  struct stat facts {};
  ASSERT_EQ(::stat(cacheFolder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(cacheFolder));  // the private folder is gone after the load
  for (const auto& e : fs::recursive_directory_iterator(p.root.path))
    EXPECT_NE(e.path().filename(), "x.xml") << e.path();
  for (const auto& e : fs::recursive_directory_iterator(p.cache)) EXPECT_NE(e.path().filename(), "evil.png");
  EXPECT_FALSE(fs::exists("/var/evil.png"));
  EXPECT_FALSE(fs::exists(p.cache + "/evil.png"));
}

TEST(PanelSkin, MainWindowDrawsTheSheetAndAHoveredButton) {
  PanelSkin p;
  // Sheet 60x20: the background in the left third (blue), the over picture at x 40 (red).
  ASSERT_TRUE(writeSheet(p.root / "sheet.png", 60, 20, [](int x) { return x >= 40 ? 0xFFFF0000u : 0xFF0000FFu; }));
  p.load({p.text("1024x768.xml", "<skin width=\"30\" height=\"20\"/><button action=\"play\"><size width=\"10\" "
                                 "height=\"10\"/><pos x=\"5\" y=\"5\"/><over x=\"40\" y=\"0\"/></button>"),
          {"1024x768.png", p.root / "sheet.png"}},
         1024, 768);
  SkinWindow* main = p.main();
  ASSERT_TRUE(main && main->background);
  SkinInterface base;  // the interface's own drawing of buttons
  p.f.skin.owner = &base;
  Picture target;
  target.allocate(30, 20);
  main->draw(&target, 0);
  EXPECT_GT(target.pixelAt(2, 2)[0], 0xC0);  // the blue background (bytes in memory: B, G, R, A)
  EXPECT_GT(target.pixelAt(8, 8)[0], 0xC0);
  main->mouseMove(0, 8, 8, 0, 0);
  main->draw(&target, 0);
  EXPECT_GT(target.pixelAt(8, 8)[2], 0xC0);  // the over picture (red) while hovered
  EXPECT_LT(target.pixelAt(8, 8)[0], 0x40);
  EXPECT_GT(target.pixelAt(2, 2)[0], 0xC0);
  p.f.skin.owner = &p.f.surface;
}

}  // namespace
}  // namespace deckcore
