/*
 * Checks how genrecolors.xml is read, using real files in a temporary folder. The fixture points
 * the global settings and program folders into it; a test then writes a file, calls
 * initGenreColors and compares the global genreColors with the entries it expects. The file must
 * be written before that call, because the list is rebuilt only there.
 */
#include "shell/genre_colors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/folders.h"

namespace turnova {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  // Drops the last path part, so the folder of the file exists before the open; QFile does not
  // create folders.
  QDir().mkpath(path.section(u'/', 0, -2));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class GenreColors : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsDir = dir.path() + QStringLiteral("/user");
    programFolder = dir.path() + QStringLiteral("/program");
  }
  QTemporaryDir dir;
};

struct Entry {
  const char* name;
  // Red is the low byte, then green, then blue: r 255, g 0, b 16 give 0x1000FF.
  std::uint32_t col;
};

void expectList(const std::vector<Entry>& want) {
  // One more than wanted, for the empty place 0. A wrong size returns here, before the loop could
  // index past the end.
  ASSERT_EQ(genreColors.size(), want.size() + 1);
  EXPECT_TRUE(genreColors[0].name.isEmpty());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(genreColors[i + 1].name, QString::fromUtf8(want[i].name)) << i;
    EXPECT_EQ(genreColors[i + 1].col, want[i].col) << i;
  }
}

TEST_F(GenreColors, FileCasesReadAsTheListShows) {
  struct Case {
    const char* what;
    QByteArray file;
    std::vector<Entry> want;
  };
  const Case cases[] = {
      {"one line",
       "<genre><name>House</name><r>255</r><g>0</g><b>16</b></genre><genre><name>Techno</name><r>1</r><g>2</g><b>3</b></genre>",
       {{"House", 0x1000FF}, {"Techno", 0x030201}}},
      {"split over lines",
       "<genre>\n  <name>House</name>\n  <r>255</r>\n <g>0</g>\n<b>16</b>\n</genre>\n<genre><name>Tech\n  no</name><r>1</r><g>2</g><b>3</b></genre>",
       {{"House", 0x1000FF}, {"Techno", 0x030201}}},
      {"an empty genre ends the reading",
       "<genre><name>A</name><r>1</r></genre><genre></genre><genre><name>B</name></genre>", {{"A", 0x000001}}},
      {"two entries of one name both enter in file order",
       "<genre><name>Pop</name><r>1</r></genre><genre><name>Pop</name><r>2</r></genre>", {{"Pop", 1}, {"Pop", 2}}},
      {"values above 255 read 255, below 0 read 0, missing ones 0",
       "<root><genre><name>X</name><r>300</r><g>-5</g></genre></root>", {{"X", 0x0000FF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(settingsDir + QStringLiteral("/genrecolors.xml"), c.file);
    // Each call starts the list afresh, so entries of the previous case do not add up.
    initGenreColors();
    expectList(c.want);
  }
}

TEST_F(GenreColors, TheUserCopyWinsOverTheShippedOneAndNoneLeavesTheEmptyPlace) {
  // Neither file exists yet, so only the empty place is left.
  initGenreColors();
  expectList({});
  writeFile(programFolder + QStringLiteral("/settings/genrecolors.xml"), "<genre><name>Shipped</name></genre>");
  initGenreColors();
  expectList({{"Shipped", 0}});
  // The shipped file stays in place, so reading "Mine" shows that the user's copy is taken instead
  // of it, not merged with it.
  writeFile(settingsDir + QStringLiteral("/genrecolors.xml"), "<genre><name>Mine</name><b>1</b></genre>");
  initGenreColors();
  expectList({{"Mine", 0x010000}});
}

}  // namespace
}  // namespace turnova
