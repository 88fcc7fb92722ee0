// The word and path ellipsis of text lines too wide for their box, and the access key's underline.
#include "platform/gdi/text_layout.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "platform/gdi/gdi.h"

namespace tnv::gdi {
namespace {

struct EllipsisCase {
  const char* text;
  std::uint32_t format;
  const char* widthOf;  // the box is as wide as this text
  const char* shown;
};

TEST(TextLayout, EllipsisFlagsShortenLinesThatDoNotFit) {
  ensureGuiApplication();
  const QFont font = fontFor(nullptr);
  const QFontMetrics fm(font);
  const EllipsisCase cases[] = {
      // Fits: unchanged, whatever the flag.
      {"short title", DT_WORD_ELLIPSIS, "short title", "short title"},
      {"C:\\a\\b.mp3", DT_PATH_ELLIPSIS, "C:\\a\\b.mp3", "C:\\a\\b.mp3"},
      // Cut after the last whole word that fits with the dots.
      {"one two three four", DT_WORD_ELLIPSIS, "one two th...", "one two..."},
      // A first word wider than the box is cut inside.
      {"abcdefghijklmnop", DT_WORD_ELLIPSIS, "abcdefg...", "abcdefg..."},
      // The file name stays whole; the folder part is shortened from its end.
      {"C:\\Music\\Albums\\Long Folder Name\\track.mp3", DT_PATH_ELLIPSIS, "C:\\Music\\A...\\track.mp3",
       "C:\\Music\\A...\\track.mp3"},
      // Too narrow even for the file name: only the file name is kept.
      {"C:\\Music\\Albums\\track.mp3", DT_PATH_ELLIPSIS, "track", "...\\track.mp3"},
      // Forward slashes count as separators as well.
      {"/home/dj/music/folder/track.mp3", DT_PATH_ELLIPSIS, "/home/d.../track.mp3", "/home/d.../track.mp3"},
  };
  for (const auto& c : cases) {
    const Rect box{0, 0, static_cast<int>(fm.horizontalAdvance(QString::fromUtf8(c.widthOf))), 20};
    const TextLayout layout = layOutText(font, QString::fromUtf8(c.text), box, c.format | DT_NOPREFIX);
    ASSERT_EQ(layout.lines.size(), 1u) << c.text;
    EXPECT_EQ(layout.lines[0].text.toStdString(), c.shown) << c.text;
    if (QString::fromUtf8(c.shown).startsWith(QStringLiteral("..."))) continue;  // the whole file name overflows
    EXPECT_LE(layout.lines[0].width, box.right) << c.text;
  }
}

TEST(TextLayout, EllipsisAppliesToEachLineAndNotToMeasuring) {
  ensureGuiApplication();
  const QFont font = fontFor(nullptr);
  const QFontMetrics fm(font);
  const Rect box{0, 0, static_cast<int>(fm.horizontalAdvance(QStringLiteral("one two..."))), 40};
  const TextLayout two = layOutText(font, QStringLiteral("one two three\r\nfour"), box, DT_WORD_ELLIPSIS);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_EQ(two.lines[0].text, QStringLiteral("one two..."));
  EXPECT_EQ(two.lines[1].text, QStringLiteral("four"));
  // "&" stays as it is with DT_NOPREFIX, and is kept through the ellipsis.
  const TextLayout amp = layOutText(font, QStringLiteral("A & B and more words"), box, DT_WORD_ELLIPSIS | DT_NOPREFIX);
  EXPECT_TRUE(amp.lines[0].text.startsWith(QStringLiteral("A & B"))) << amp.lines[0].text.toStdString();
  const TextLayout measured =
      layOutText(font, QStringLiteral("one two three"), box, DT_WORD_ELLIPSIS | DT_CALCRECT);
  EXPECT_EQ(measured.lines[0].text, QStringLiteral("one two three"));
}

TEST(TextLayout, AccessKeyIsUnderlinedUnlessPrefixesAreOff) {
  ensureGuiApplication();
  const QFont font = fontFor(nullptr);
  const QFontMetrics fm(font);
  const Rect box{0, 0, 400, 40};
  const TextLayout caption = layOutText(font, QStringLiteral("A&&B &xy"), box, DT_SINGLELINE);
  EXPECT_EQ(caption.lines[0].text, QStringLiteral("A&B xy"));
  EXPECT_EQ(caption.lines[0].underlineX, fm.horizontalAdvance(QStringLiteral("A&B ")));
  EXPECT_EQ(caption.lines[0].underlineWidth, fm.horizontalAdvance(QStringLiteral("x")));
  const TextLayout second = layOutText(font, QStringLiteral("one\ntw&o"), box, 0);
  EXPECT_EQ(second.lines[0].underlineWidth, 0);
  EXPECT_EQ(second.lines[1].underlineX, fm.horizontalAdvance(QStringLiteral("tw")));
  for (const QString& plain : {QStringLiteral("A&&B"), QStringLiteral("tail&")})
    EXPECT_EQ(layOutText(font, plain, box, DT_SINGLELINE).lines[0].underlineWidth, 0) << plain.toStdString();
  EXPECT_EQ(layOutText(font, QStringLiteral("&xy"), box, DT_SINGLELINE | DT_NOPREFIX).lines[0].underlineWidth, 0);
}

// A text of millions of characters (a hostile name) is laid out as far as its box shows it: the
// part each alignment and ellipsis shows stays, and the lines are short enough to shape.
TEST(TextLayout, ATextOfMillionsOfCharactersKeepsWhatItsBoxShows) {
  ensureGuiApplication();
  const QFont font = fontFor(nullptr);
  const Rect box{0, 0, 300, 20};
  const QString middle(10'000'000, u'x');
  const QString name = QStringLiteral("start ") + middle + QStringLiteral(" end");
  const QString path = QStringLiteral("/music/") + middle + QStringLiteral("/track.mp3");
  const QString words = QString(QStringLiteral("word ")).repeated(2'000'000);
  struct Case {
    const char* what;
    const QString& text;
    std::uint32_t format;
    const char* startsWith;
    const char* endsWith;
  };
  const Case cases[] = {
      {"left", name, DT_SINGLELINE, "start ", nullptr},
      {"right", name, DT_SINGLELINE | DT_RIGHT, nullptr, " end"},
      {"end ellipsis", name, DT_SINGLELINE | DT_END_ELLIPSIS, "start ", "\xE2\x80\xA6"},  // Qt's one-character ellipsis
      {"path ellipsis", path, DT_SINGLELINE | DT_PATH_ELLIPSIS, "/music/", ".../track.mp3"},
      {"word ellipsis", words, DT_SINGLELINE | DT_WORD_ELLIPSIS, "word word", "word..."},
      {"measured", name, DT_SINGLELINE | DT_CALCRECT, "start ", " end"},
      {"wrapped", words, DT_WORDBREAK, "word word", nullptr},
  };
  for (const Case& c : cases) {
    const TextLayout layout = layOutText(font, c.text, box, c.format | DT_NOPREFIX);
    ASSERT_FALSE(layout.lines.empty()) << c.what;
    qsizetype shown = 0;
    for (const TextLine& line : layout.lines) shown += line.text.size();
    EXPECT_LE(shown, qsizetype(1) << 16) << c.what;
    const QString& first = layout.lines.front().text;
    if (c.startsWith) {
      EXPECT_TRUE(first.startsWith(QString::fromUtf8(c.startsWith))) << c.what;
    }
    if (c.endsWith) {
      EXPECT_TRUE(first.endsWith(QString::fromUtf8(c.endsWith))) << c.what;
    }
    if (c.format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
      EXPECT_LE(layout.width, box.right) << c.what;
    }
    if (c.format & DT_WORDBREAK) {
      EXPECT_LE(layout.lines.size(), 2000u) << c.what;
    }
    EXPECT_GT(layout.width, 0) << c.what;
  }
}

}  // namespace
}  // namespace tnv::gdi
