// The default skin "orvane" read as a table: every object's type, value word and specifier is
// one the vocabulary lists and the value engine know, every picture it names is drawn by the
// build's picture tool, every control lies inside its window's picture, and no two controls a
// user clicks share a pixel.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QRegularExpression>

#include <map>
#include <set>
#include <vector>

#include "effects/deck_effects.h"
#include "skin/control_vocabulary.h"
#include "skin/orvane_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

const QString kPictures = QString::fromUtf8(TNV_BIN_PATH("/skins/orvane"));
const QString kLists = QString::fromUtf8(TNV_SOURCE_PATH("/data/settings"));
using testing::SkinFile;
using testing::SkinObject;

// A vocabulary list: first column -> second column (the types a value word may have).
std::map<QString, QString> readList(const QString& name) {
  // A list that cannot be opened comes back as an empty map, so a caller has to check for that
  // itself; the first test does so for the types and the values.
  std::map<QString, QString> words;
  QFile f(kLists + u'/' + name);
  if (!f.open(QIODevice::ReadOnly)) return words;
  // The pattern is anchored at the start only, so further columns or a carriage return after the
  // second one do not matter. It holds a bracket followed by a quote, which would end a plain raw
  // string: hence the "re" delimiter.
  static const QRegularExpression row(QStringLiteral(R"re(^"([^"]*)","([^"]*)")re"));
  // Rows whose first column starts with an apostrophe are left out. When a word is listed twice,
  // the later row wins.
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
    if (const auto m = row.match(line); m.hasMatch() && !m.captured(1).startsWith(u'\'')) words[m.captured(1)] = m.captured(2);
  return words;
}

// Specifier words that the buttons and the value engine read, by value word, beyond the
// specifier list's own entries; numbers are always good.
const std::map<QString, std::set<QString>>& engineWords() {
  static const std::map<QString, std::set<QString>> words = {
      {QStringLiteral("sampler"), {QStringLiteral("play"), QStringLiteral("loop_sample"), QStringLiteral("opensampler")}},
      {QStringLiteral("samplertext"), {QStringLiteral("title")}},
      {QStringLiteral("samplercc"), {QStringLiteral("volume")}},
      {QStringLiteral("record_record"), {QStringLiteral("time"), QStringLiteral("size")}},
      {QStringLiteral("crossfadertype"), {QStringLiteral("-1")}},
  };
  return words;
}

// Reads the whole string in the C locale: "-1" and "0.5" are numbers, an empty string is not.
bool isNumber(const QString& s) {
  bool ok = false;
  s.toDouble(&ok);
  return ok;
}

// Makes names comparable whatever their case and whether their words are joined by blanks or
// hyphens: "Low Pass" and "low-pass" both give "low-pass".
QString effectKey(const QString& name) { return name.toLower().replace(u' ', u'-'); }

// Empty when the engine knows the specifier of that value word.
QString unknownSpecifier(const SkinObject& o, const std::map<QString, QString>& listed) {
  const QString& s = o.specifier;
  if (s.isEmpty() || isNumber(s)) return {};
  // Being listed is not enough: the entry must also name this object's value word. The column is
  // split so that whole words are compared, and "sampler" is not found inside "samplertext".
  if (const auto l = listed.find(s); l != listed.end() && l->second.split(u' ').contains(o.value)) return {};
  if (o.value == u"effect") {
    // Only the success of the lookup counts here; the two numbers are not read afterwards.
    int effect = 0, parameter = 0;
    return FindEffectParameter(0, effect, parameter, s) ? QString() : QStringLiteral("no deck effect parameter ") + s;
  }
  if (o.value == u"effectonoff") {
    // Entry 0 is passed over. A table holding just the one default entry that TearDown leaves
    // therefore matches no name.
    for (size_t i = 1; i < deckEffects.size(); ++i)
      if (effectKey(deckEffects[i].name) == effectKey(s)) return {};
    return QStringLiteral("no deck effect ") + s;
  }
  // Two two-digit numbers with one blank between them, such as "01 12". A single number was
  // already accepted above.
  if (o.value.startsWith(u"effectvst") && QRegularExpression(QStringLiteral(R"(^\d\d \d\d$)")).match(s).hasMatch()) return {};
  // The prefix is 15 characters long, so "createfromloop:1" leaves "1"; with nothing after the
  // colon the specifier is refused.
  if (o.value == u"sampler" && s.startsWith(u"createfromloop:") && isNumber(s.mid(15))) return {};
  if (const auto w = engineWords().find(o.value); w != engineWords().end() && w->second.count(s)) return {};
  return QStringLiteral("specifier ") + s + QStringLiteral(" is unknown to ") + o.value;
}

// Objects that only show something have no action and do not count, so they may share pixels with
// a control.
bool clicked(const SkinObject& o) {
  return (o.type == u"button" || o.type == u"slider" || o.type == u"knob") && !o.action.isEmpty();
}

class OrvaneSkinTable : public ::testing::Test {
 protected:
  void SetUp() override {
    DSP_Init();
    skin = testing::readOrvane();
    ASSERT_TRUE(skin.error.isEmpty()) << skin.error.toStdString();
    // The tests loop over the objects and would pass on an almost empty skin without checking
    // anything.
    ASSERT_GT(skin.objects.size(), 100u);
  }
  // The effect table is global and outlives the fixture, so it goes back to a single default
  // entry.
  void TearDown() override { deckEffects.assign(1, DeckEffect{}); }
  SkinFile skin;
};

TEST_F(OrvaneSkinTable, EveryWordIsKnownToTheListsAndTheValueEngine) {
  const auto types = readList(QStringLiteral("objecttypes.lst"));
  const auto values = readList(QStringLiteral("objectvalues.lst"));
  const auto specifiers = readList(QStringLiteral("objectspecifiers.lst"));
  ASSERT_FALSE(types.empty());
  ASSERT_FALSE(values.empty());
  for (const SkinObject& o : skin.objects) {
    SCOPED_TRACE((o.window + u'/' + o.name).toStdString());
    EXPECT_TRUE(types.count(o.type)) << "type " << o.type.toStdString();
    EXPECT_NE(objectTypeFromName(o.type), 0);
    const auto v = values.find(o.value);
    // This has to end the test, as the next line reads through the iterator. The EXPECT checks let
    // the loop go on and report further objects.
    ASSERT_NE(v, values.end()) << "value " << o.value.toStdString();
    EXPECT_TRUE(v->second.split(u' ').contains(o.type)) << o.value.toStdString() << " is not for " << o.type.toStdString();
    EXPECT_NE(valueIdFromName(o.value), 0) << o.value.toStdString();
    // The reason is compared with an empty string, rather than tested for emptiness, so that a
    // failure prints it.
    EXPECT_EQ(unknownSpecifier(o, specifiers).toStdString(), "");
    EXPECT_TRUE(o.action.isEmpty() || o.action == u"default") << o.action.toStdString();
    EXPECT_TRUE(o.player.isEmpty() || o.player == u"auto" || isNumber(o.player)) << o.player.toStdString();
  }
}

TEST_F(OrvaneSkinTable, EveryPictureIsDrawnByThePictureToolAndNoneIsKeptInTheSources) {
  EXPECT_TRUE(QDir(QString::fromUtf8(TNV_SOURCE_PATH("/data/skins"))).entryList({QStringLiteral("*.png"), QStringLiteral("*.bmp")}, QDir::Files).isEmpty());
  QStringList named = skin.sheets;
  for (const auto& [window, picture] : skin.backgrounds) named << picture;
  for (const SkinObject& o : skin.objects) named << o.pictures;
  for (const QString& picture : named)
    EXPECT_TRUE(QFile::exists(kPictures + u'/' + picture + QStringLiteral(".png"))) << picture.toStdString();
  for (const SkinObject& o : skin.objects)
    for (const QString& element : o.elements) EXPECT_TRUE(skin.elements.count(element)) << element.toStdString();
  // A button strip holds four frames of the button's own size.
  for (const SkinObject& o : skin.objects) {
    if (o.type != u"button" || o.pictures.isEmpty()) continue;
    const QImage strip(kPictures + u'/' + o.pictures[0] + QStringLiteral(".png"));
    // A button of 30 by 20 pixels needs a strip of 120 by 20. A strip that cannot be loaded has
    // size 0 by 0 and fails here too.
    EXPECT_EQ(strip.size(), QSize(4 * o.place.width(), o.place.height())) << o.window.toStdString() << '/' << o.name.toStdString();
  }
}

TEST_F(OrvaneSkinTable, ControlsLieInsideTheirWindowAndNoTwoClickedControlsOverlap) {
  for (const auto& [window, picture] : skin.backgrounds) {
    const QImage background(kPictures + u'/' + picture + QStringLiteral(".png"));
    ASSERT_FALSE(background.isNull()) << picture.toStdString();
    std::vector<const SkinObject*> controls;
    for (const SkinObject& o : skin.objects) {
      if (o.window != window) continue;
      // Places count from the top left corner of the window's picture, the same origin as the
      // picture's own rectangle.
      EXPECT_TRUE(background.rect().contains(o.place)) << window.toStdString() << '/' << o.name.toStdString();
      if (clicked(o)) controls.push_back(&o);
    }
    // Compares each pair once, within one window. Neighbours may touch: a control 10 pixels wide
    // at x 0 ends at pixel 9 and does not meet one that starts at 10.
    for (size_t i = 0; i < controls.size(); ++i)
      for (size_t j = i + 1; j < controls.size(); ++j)
        EXPECT_FALSE(controls[i]->place.intersects(controls[j]->place))
            << window.toStdString() << ": " << controls[i]->name.toStdString() << " and " << controls[j]->name.toStdString();
  }
}

}  // namespace
}  // namespace turnova
