// The tag editor offscreen over the real tag objects and lists, with the decks as plain records:
// file mode queues one tag and refreshes every row of the file, deck mode drives the deck's
// tempo, the BPM buttons and the tap tempo, the stars, the colour row and the URL label.
#include "tags/tag_editor.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>

#include "decks/deck_test_support.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/exit_helpers.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

class TagEditorTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    for (const char* star : {"star", "star_empty", "star_half"})
      QFile::copy(QString::fromUtf8(TNV_BIN_PATH("/%1.png")).arg(QLatin1String(star)),
                  programFolder + QStringLiteral("/%1.png").arg(QLatin1String(star)));
    players[0].fileName = "/m/zero.mp3";
    tnv::platform::setPrompter(&prompter);
    frmTagEditor::setUrlOpener([this](const QUrl& url) { opened << url.toString(); });
  }
  void TearDown() override {
    frmTagEditor::Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frmTagEditor::setUrlOpener({});
    tnv::platform::setPrompter(nullptr);
    appSkin = nullptr;
    DeckTest::TearDown();
  }
  void show(const QString& subject) {
    frmTagEditor::setTag(subject);
    frmTagEditor::UpdateStuff();
    frmTagEditor::Show();
  }
  TagEditForm& open(const QString& subject) {
    show(subject);
    return *frmTagEditor::loaded();
  }
  // A generated MP3 tagged by mutagen.
  QString taggedMp3(const QString& title) {
    const QString path = dir.path() + "/song.mp3";
    QFile::remove(path);
    QFile::copy(tagtest::q(tagtest::plainMp3()), path);
    tagtest::python("import sys\nfrom mutagen.id3 import ID3, TIT2, TBPM\nt = ID3()\nt.add(TIT2(encoding=3, text=[sys.argv[2]]))\n"
                    "t.add(TBPM(encoding=3, text=['120']))\nt.save(sys.argv[1])",
                    "'" + path.toStdString() + "' '" + title.toStdString() + "'");
    return path;
  }

  tnv::platform::ScriptedPrompter prompter;
  QStringList opened;
};

TEST_F(TagEditorTest, FileModeQueuesOneTagWritesItAndRefreshesEveryRow) {
  const QString file = taggedMp3("Old Title");
  auto& lb1 = frmPlaylist::LB1();
  for (int i = 0; i < 2; ++i) AddMp3ByTag(getTagFromFile(file), 1, true, false, -1);
  ASSERT_EQ(lb1.NumberOfItems, 2);
  // Another file, whose name differs only in case: its row keeps its own title.
  const QString other = dir.path() + "/SONG.mp3";
  ASSERT_TRUE(QFile::copy(file, other));
  AddMp3ByTag(getTagFromFile(other), 1, true, false, -1);

  TagEditForm& f = open(file);
  EXPECT_EQ(f.txtTitle.text(), "Old Title");
  EXPECT_EQ(f.txtBPM.text(), "120");
  f.txtTitle.setText("New Title");
  frmTagEditor::Command1_Click();
  ASSERT_EQ(pendingTags.size(), 1u);
  EXPECT_FALSE(f.isVisible());
  for (int row = 1; row <= 2; ++row) {
    QStringList texts;
    lb1.GetItem(row, texts);
    EXPECT_TRUE(texts.contains("New Title")) << row;
  }
  QStringList otherTexts;
  lb1.GetItem(3, otherTexts);
  EXPECT_FALSE(otherTexts.join('|').contains("New Title")) << otherTexts.join('|').toStdString();

  // The queued object is edited on: a second OK queues nothing more.
  open(file).txtArtist.setText("Someone");
  frmTagEditor::Command1_Click();
  ASSERT_EQ(pendingTags.size(), 1u);
  EXPECT_EQ(pendingTags[0]->getFrameID3v2("TPE1"), "Someone");

  doSaveTag();
  EXPECT_EQ(tagtest::python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                            "print(t['TIT2'].text[0], t['TPE1'].text[0], t['TBPM'].text[0])",
                            "'" + file.toStdString() + "'"),
            "New Title Someone 120\n");
}

// A file the tag cannot be written into (here one marked read-only, which the writers leave
// alone with "overwrite read-only files" off, root or not): OK tells the DJ once in the notice
// line with the file and the reason, queues nothing, and the rows show the file's own title.
TEST_F(TagEditorTest, OkOnAFileThatCannotBeWrittenTellsOnceQueuesNothingAndShowsTheFilesOwnTag) {
  const QString file = taggedMp3("Old Title");
  ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  settings.overwriteReadOnlyFiles = false;
  appTagCache = std::make_unique<CTagCache>();
  auto& lb1 = frmPlaylist::LB1();
  AddMp3ByTag(getTagFromFile(file), 1, true, false, -1);
  ASSERT_EQ(lb1.NumberOfItems, 1);
  const QByteArray before = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const QString told = QStringLiteral("Tag not written: ") + file + QStringLiteral(": the file is marked read-only");
  for (int attempt = 0; attempt < 2; ++attempt) {
    open(file).txtTitle.setText("New Title");
    frmTagEditor::Command1_Click();
    EXPECT_TRUE(pendingTags.empty());
    QStringList texts;
    lb1.GetItem(1, texts);
    // As the file holds it (mutagen ends the text with a NUL).
    EXPECT_FALSE(texts.filter(QStringLiteral("Old Title")).isEmpty()) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("New Title")).isEmpty()) << texts.join('|').toStdString();
  }
  const auto notices = prompter.asked();
  EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                          [&](const auto& a) { return a.kind == "notice" && a.text == told.toStdString(); }),
            1);
  doSaveTag();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(TagEditorTest, ClosingWithoutOkPutsTheTagBack) {
  const QString file = taggedMp3("Old Title");
  appTagCache = std::make_unique<CTagCache>();
  TagEditForm& f = open(file);
  const auto tag = frmTagEditor::editedTag();
  const std::string before = tag->getFrameID3v2("TIT2");
  f.txtTitle.setText("Typed");
  EXPECT_EQ(tag->getFrameID3v2("TIT2"), "Typed");
  f.close();
  EXPECT_EQ(tag->getFrameID3v2("TIT2"), before);
  EXPECT_TRUE(pendingTags.empty());
  EXPECT_EQ(frmTagEditor::loaded(), nullptr);
}

TEST_F(TagEditorTest, DeckModeBpmTypingButtonsAndTaps) {
  DeckState& d = players[1];
  d.fileName = "/m/a.mp3";
  d.tag->file = d.fileName;
  d.bpm = 90;
  TagEditForm& f = open("1");
  EXPECT_EQ(f.txtBPM.text(), "90");

  // Typed one key at a time: the deck follows every key, the tag and the flags only 128.
  f.txtBPM.clear();
  std::vector<float> seen;
  for (const char* text : {"1", "12", "128"}) {
    f.txtBPM.setText(text);
    seen.push_back(d.bpm);
    if (seen.size() < 3) {
      EXPECT_FALSE(d.bpmFromTag || d.bpmConfirmed) << text;
    }
  }
  EXPECT_EQ(seen, (std::vector<float>{1, 12, 128}));
  EXPECT_TRUE(d.bpmFromTag && d.bpmConfirmed);
  EXPECT_DOUBLE_EQ(d.tag->getBPM(), 128);
  f.txtBPM.setText("128,5");
  EXPECT_DOUBLE_EQ(d.tag->getBPM(), 128.5);

  f.txtBPM.setText("140");
  EXPECT_EQ(f.cmdDivBPM.Caption(), "/2");
  frmTagEditor::cmdDivBPM_Click();
  EXPECT_EQ(f.txtBPM.text(), "70");
  EXPECT_EQ(f.cmdDivBPM.Caption(), "x2");
  f.txtBPM.setText("100");
  frmTagEditor::cmdDivBPM_Click();
  EXPECT_EQ(f.txtBPM.text(), "200");

  // Five taps 500 ms apart show 120; four taps after a long pause show nothing new.
  f.txtBPM.setText("99");
  for (int i = 0; i < 5; ++i) {
    if (i) clock.advanceMs(500);
    frmTagEditor::cmdTap_Click();
    if (i < 4) {
      EXPECT_EQ(f.txtBPM.text(), "99") << i;
    }
  }
  EXPECT_EQ(f.txtBPM.text(), "120");
  clock.advanceMs(2001);
  for (int i = 0; i < 4; ++i) {
    if (i) clock.advanceMs(250);
    frmTagEditor::cmdTap_Click();
  }
  EXPECT_EQ(f.txtBPM.text(), "120");
  clock.advanceMs(250);
  frmTagEditor::cmdTap_Click();
  EXPECT_EQ(f.txtBPM.text(), "240");

  // OK redraws the deck's titles from its tag.
  d.tag->setFrameID3v2("TIT2", "Shown");
  frmTagEditor::Command1_Click();
  EXPECT_TRUE(d.trackInfo.contains("Shown")) << d.trackInfo.toStdString();
}

TEST_F(TagEditorTest, ADeckWithoutATrackShowsNoFileLoaded) {
  players[2].tag.reset();
  prompter.answer(tnv::platform::PromptAnswer::Ok);
  show("2");  // the refusal unloads the form
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "No File Loaded");
  EXPECT_FALSE(frmTagEditor::Visible());
}

TEST_F(TagEditorTest, StarsShowAndStoreHalfStars) {
  players[0].tag->setRating(64);
  TagEditForm& f = open("0");
  StarRatingBox& box = f.picRating;
  const int w = box.starWidth();
  // A half star is filled on its left only; gold is much more red than blue.
  const auto filled = [&](int halfStar) {
    const QImage shot = box.grab().toImage();
    const int x = (halfStar - 1) / 2 * w + (halfStar % 2 ? w / 2 - 2 : w / 2 + 2);
    const QRgb p = shot.pixel(x, shot.height() / 2 + 1);
    return qRed(p) - qBlue(p) > 100;
  };
  EXPECT_EQ(box.rating, 3);
  for (int half = 1; half <= 10; ++half) EXPECT_EQ(filled(half), half <= 3) << half;
  players[0].tag->setRating(0);
  frmTagEditor::UpdateStuff();
  for (int half = 1; half <= 10; ++half) EXPECT_FALSE(filled(half)) << half;

  const auto click = [&](int halfStar) {
    QMouseEvent move(QEvent::MouseMove, QPointF(halfStar * w / 2.0 - 2, 5), QPointF(), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&box, &move);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(halfStar * w / 2.0 - 2, 5), QPointF(), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(&box, &press);
    return players[0].tag->getRating();
  };
  EXPECT_EQ(click(3), 76);
  EXPECT_EQ(click(5), 128);
  EXPECT_EQ(click(10), 255);
}

TEST_F(TagEditorTest, ColourRowFollowsTheSkinsSongColours) {
  CSkin skin;
  skin.songColors = {CSkinColor{}, CSkinColor{"Default", 0}};
  appSkin = &skin;
  TagEditForm& one = open("0");
  EXPECT_TRUE(one.cmbColor.isHidden());
  frmTagEditor::Unload();
  skin.songColors.push_back(CSkinColor{"Red", 0x0000FF});
  TagEditForm& two = open("0");
  EXPECT_FALSE(two.cmbColor.isHidden());
  EXPECT_EQ(two.cmbColor.count(), 2);
  two.cmbColor.setCurrentText("red");
  EXPECT_EQ(players[0].tag->getFrameID3v2_TXXX("Color"), "red");
  EXPECT_EQ(two.lblColor.palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(TagEditorTest, TheUrlLabelOpensOnlyWebAddresses) {
  TagEditForm& f = open("0");
  const struct {
    const char* text;
    const char* opened;
  } cases[] = {{"example.com/a", "http://example.com/a"},
               {"https://example.com/b", "https://example.com/b"},
               {"HTTP://example.com/c", "http://example.com/c"},
               {"file:///etc/passwd", nullptr},
               {"javascript:alert(1)", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    opened.clear();
    f.txtURL.setText(c.text);
    frmTagEditor::lblURL_Click();
    EXPECT_EQ(opened, c.opened ? QStringList{c.opened} : QStringList{}) << c.text;
  }
}

}  // namespace
}  // namespace turnova
