// The options window in the program itself: turnova with its default skin on an Xvfb of the
// test's own. With a dj.ini naming a key layout whose file is not there, the start loads the
// layout once (and logs the missing file); showing the Keyboard page of the options dialog
// loads the layout it shows again. At the default font and at a font a quarter larger, every
// tab answers a click, and every page shows its texts whole (as the window's layout report in
// the log measures them), clear of the tabs and OK, painted to its bottom, and its buttons'
// captions stand out from their faces on the screen.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "options/options_report_test_support.h"
#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// From data/skins/orvane.xml: the middle of the main window's menu button.
const QPoint kMenuButton(245, 10);
constexpr int kOptionsItem = 5;   // Console, effect panels, background, playlist, Options
constexpr int kKeyboardTab = 6;   // Right presses from the first tab
const QString kLayout = QStringLiteral("absent-layout");

QByteArray settingsWithLayout() {
  const testing::ProcessSettingsKept kept;
  testing::chooseFirstStartOnNullOutput(false);
  settings.keyboardLayout = kLayout;
  return djIniText();
}

struct OptionsOnXvfb : protected testing::ProgramOnXvfb {
  // The menu button, Down to "Options" and Return.
  void openOptions() {
    ASSERT_TRUE(click(shown("Turnova")->rect.topLeft() + kMenuButton));
    ASSERT_TRUE(waitFor([&] { return shown("SystemMenu").has_value(); }, 20000));
    for (int i = 0; i < kOptionsItem; ++i) ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitFor([&] { return shown("Options").has_value(); }, 20000)) << "the options window did not open";
  }
};

class KeyboardPageOnXvfb : public ::testing::Test, protected OptionsOnXvfb {
 protected:
  void SetUp() override {
    TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool")
    ASSERT_TRUE(home.valid() && home.writeSettings(settingsWithLayout()));
    ASSERT_TRUE(startXvfb());
  }
  int loads() const { return home.logText().count(kLayout + QStringLiteral(".keymap not found")); }
};

TEST_F(KeyboardPageOnXvfb, ShowingThePageLoadsTheLayoutAgain) {
  testing::StopProgram stop{program};
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << QString::fromUtf8(program.readAll()).toStdString();
  EXPECT_EQ(loads(), 1) << home.logText().toStdString();
  ASSERT_NO_FATAL_FAILURE(openOptions());
  // The first tab, then Right to the Keyboard tab.
  ASSERT_TRUE(click(shown("Options")->rect.topLeft() + QPoint(300 / 15, 250 / 15)));
  for (int i = 0; i < kKeyboardTab; ++i) ASSERT_TRUE(xdotool({"key", "Right"}));
  EXPECT_TRUE(waitFor([&] { return loads() == 2; }, 20000)) << home.logText().right(2000).toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
}

// WCAG's contrast ratio of two colours.
double contrast(QRgb a, QRgb b) {
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast between a caption's pixels and the face behind them: each row's most
// common colour inside the button's face is the face there.
double captionContrast(const QImage& shot, const QRect& face) {
  double best = 1.0;
  for (int y = face.top(); y <= face.bottom(); ++y) {
    std::map<QRgb, int> counts;
    for (int x = face.left(); x <= face.right(); ++x) ++counts[shot.pixel(x, y) & 0xFFFFFF];
    const QRgb back = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    for (int x = face.left(); x <= face.right(); ++x) best = std::max(best, contrast(shot.pixel(x, y), back));
  }
  return best;
}

// Every row of the window below the tabs down to its bottom is painted: none is left mostly
// as the server's black.
bool paintedToTheBottom(const QImage& shot, int belowTabs) {
  if (shot.isNull()) return false;
  for (int y = belowTabs; y < shot.height(); ++y) {
    int black = 0;
    for (int x = 0; x < shot.width(); ++x) black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
    if (black * 2 > shot.width()) return false;
  }
  return true;
}

struct FontCase {
  const char* name;
  const char* fontDpi;  // empty: the screen's own
};

class OptionsLayoutOnXvfb : public ::testing::TestWithParam<FontCase>, protected OptionsOnXvfb {
 protected:
  void SetUp() override {
    TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool", "import")
    ASSERT_TRUE(home.valid() && home.writeFirstStartSettings());
    ASSERT_TRUE(startXvfb());
    if (*GetParam().fontDpi) {
      QProcessEnvironment env = program.processEnvironment();
      env.insert(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(GetParam().fontDpi));
      program.setProcessEnvironment(env);
    }
  }
  // The log's layout reports of the page's showings (of every page's with no caption).
  QStringList reports(const QString& caption) const { return testing::layoutReportLines(home.logText(), caption); }
  QImage shot(const QString& windowId) const {
    const QString path = home.root() + QStringLiteral("/options.png");
    QFile::remove(path);
    if (!testing::runTool(QStringLiteral("import"), {"-display", xvfb->display(), "-window", windowId, path})) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }
};

TEST_P(OptionsLayoutOnXvfb, EveryTabAnswersAClickAndEveryPageShowsItsTextsWhole) {
  testing::StopProgram stop{program};
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << QString::fromUtf8(program.readAll()).toStdString();
  ASSERT_NO_FATAL_FAILURE(openOptions());
  ASSERT_TRUE(waitFor([&] { return !reports(QStringLiteral("In/Out")).isEmpty(); }, 20000)) << home.logText().right(3000).toStdString();
  const std::vector<std::pair<QString, QRect>> tabs = testing::parseLayoutReport(reports(QStringLiteral("In/Out")).last()).tabs;
  ASSERT_EQ(tabs.size(), 9u) << reports(QStringLiteral("In/Out")).last().toStdString();
  // The first page is shown at the opening: every other one first, the first last.
  std::vector<std::size_t> order;
  for (std::size_t n = 1; n < tabs.size(); ++n) order.push_back(n);
  order.push_back(0);
  for (const std::size_t n : order) {
    const QString caption = tabs[n].first;
    SCOPED_TRACE(caption.toStdString());
    const auto window = shown("Options");
    ASSERT_TRUE(window) << "the options window closed";
    // The tab's place as the last showing laid it out.
    const testing::LayoutReport before = testing::lastLayoutReport(home.logText());
    const auto tab = std::find_if(before.tabs.begin(), before.tabs.end(), [&](auto& t) { return t.first == caption; });
    ASSERT_NE(tab, before.tabs.end());
    const qsizetype shownBefore = reports(caption).size();
    ASSERT_TRUE(click(window->rect.topLeft() + tab->second.center()));
    EXPECT_TRUE(waitFor([&] { return reports(caption).size() > shownBefore; }, 20000))
        << "the tab did not answer a click at " << tab->second.center().x() << "," << tab->second.center().y();
    if (reports(caption).size() == shownBefore) continue;
    const QString line = reports(caption).last();
    const testing::LayoutReport r = testing::parseLayoutReport(line);
    EXPECT_LE(r.rowNeeds, r.rowHas) << "the tabs do not fit their strip in its own font";
    EXPECT_FALSE(r.shrunk) << "the tabs are drawn in a smaller font";
    for (const auto& [name, place] : r.tabs)
      for (const auto& [button, at] : r.buttons)
        EXPECT_FALSE(place.intersects(at)) << "button \"" << button.toStdString() << "\" covers tab " << name.toStdString();
    for (const testing::LayoutReport::Text& t : r.texts)
      EXPECT_LE(t.needs, t.has) << "\"" << t.text.toStdString() << "\" is cut: it needs " << t.needs << " px and has " << t.has;
    // The screen catches up with the layout: the window's size, then its pixels.
    ASSERT_TRUE(waitFor([&] { return shown("Options") && shown("Options")->rect.size() == r.window; }, 20000))
        << "the window's size on the screen is not the laid-out " << r.window.width() << "x" << r.window.height();
    int belowTabs = 0;
    for (const auto& [name, place] : r.tabs) belowTabs = std::max(belowTabs, place.bottom() + 1);
    QImage image;
    const auto seen = [&] {
      image = shot(window->id);
      if (image.size() != r.window || !paintedToTheBottom(image, belowTabs)) return false;
      for (const auto& [button, at] : r.buttons)
        if (captionContrast(image, at.adjusted(5, 3, -8, -5)) < 4.5) return false;
      return true;
    };
    if (waitFor(seen, 10000)) continue;
    EXPECT_EQ(image.size(), r.window) << "no picture of the window";
    EXPECT_TRUE(paintedToTheBottom(image, belowTabs)) << "the page's lower part is not painted";
    for (const auto& [button, at] : r.buttons)
      EXPECT_GE(captionContrast(image, at.adjusted(5, 3, -8, -5)), 4.5) << "button \"" << button.toStdString() << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, OptionsLayoutOnXvfb,
                         ::testing::Values(FontCase{"Default", ""}, FontCase{"AQuarterLarger", "120"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace turnova
