// The list control offscreen at 1920 x 1080 with about 60 rows in view: a full repaint and a
// hover update (two rows and the header) beside a memcpy of the same back buffer and beside the
// rows' texts drawn by Qt alone (the floor under the repaint's text); adding
// 100,000 rows one by one; sorting 100,000 rows on a text column (no pumping between passes)
// beside std::stable_sort of the same texts with the same comparison; on 100,000 rows the
// type-ahead from the key to the redraw showing the found row beside a bare startsWith loop
// over the same texts, and one step of a held Page Down and of a held Down's smooth row
// scroll beside the memcpy, all in one run.
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "controls/custom_list_box.h"
#include "controls/list_engine.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"

namespace turnova {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kManyRows = 100000;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

QStringList rowTexts(int i, std::mt19937& random) {
  return {QStringLiteral("Artist %1").arg(random() % 5000), QStringLiteral("Title %1").arg(i),
          QString::number(60 + random() % 400)};
}

// A list of tracks; the font makes about 60 rows fill the height.
std::unique_ptr<CustomListBox> makeList(int rows) {
  ensureApplication();
  auto list = std::make_unique<CustomListBox>();
  list->setFontByName(QStringLiteral("DejaVu Sans"), 10);
  list->resizeTo(kWidth, kHeight);
  list->SetNumberOfColumns(2);
  list->SetColumnName(0, QStringLiteral("Artist"));
  list->SetColumnName(1, QStringLiteral("Title"));
  list->SetColumnName(2, QStringLiteral("Length"), 1);
  list->PrintString = QStringLiteral("%[Artist] - %[Title]\\\\\\%[Length]");
  std::mt19937 random(3);
  for (int i = 1; i <= rows; ++i) list->AddItem(rowTexts(i, random));
  list->setSelectedItem(5);
  list->RedrawListbox(true);
  return list;
}

CustomListBox& viewList() {
  static auto list = makeList(1000);
  return *list;
}

void BM_MemcpyOfTheBackBuffer(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_MemcpyOfTheBackBuffer)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw(benchmark::State& state) {
  CustomListBox& list = viewList();
  for (auto _ : state) list.RedrawListbox(true);
  state.counters["rows_in_view"] = list.lastVisible() - list.firstVisible() + 1;
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

// The floor under a full repaint's text: the same rows' texts drawn by Qt alone, one painter
// on an image of the same size, no clipping, masks or measuring.
void BM_QtTextOfTheRowsAlone(benchmark::State& state) {
  CustomListBox& list = viewList();
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(list.textHeight());
  QStringList left, right;
  for (int r = list.firstVisible(); r <= list.lastVisible(); ++r) {
    left << list.GetItemByColumnNr(r, 0) + QStringLiteral(" - ") + list.GetItemByColumnNr(r, 1);
    right << CustomListBox::displayValue(list.GetItemByColumnNr(r, 2), 1);
  }
  for (auto _ : state) {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    int y = 0;
    for (qsizetype i = 0; i < left.size(); ++i, y += list.textHeight()) {
      p.drawText(QPointF(1, y + 12), left[i]);
      p.drawText(QPointF(kWidth - 60, y + 12), right[i]);
    }
  }
}
BENCHMARK(BM_QtTextOfTheRowsAlone)->Unit(benchmark::kMicrosecond);

void BM_HoverUpdate(benchmark::State& state) {
  CustomListBox& list = viewList();
  int row = 10;
  for (auto _ : state) {
    const int previous = row;
    row = row == 10 ? 11 : 10;
    list.MouseOverItem = row;
    list.redrawRows(previous, row);
  }
}
BENCHMARK(BM_HoverUpdate)->Unit(benchmark::kMicrosecond);

// Filling a list that held as many rows before (a folder listed again) and a new list (its
// rows' memory is fresh: most of that time is the system handing out pages).
void addItems(benchmark::State& state, bool newList) {
  ensureApplication();
  std::mt19937 random(3);
  std::vector<QStringList> rows;
  for (int i = 1; i <= kManyRows; ++i) rows.push_back(rowTexts(i, random));
  auto list = std::make_unique<CustomListBox>();
  for (auto _ : state) {
    state.PauseTiming();
    if (newList) list = std::make_unique<CustomListBox>();
    list->SetNumberOfColumns(2);
    list->Working = true;  // clearing draws nothing
    list->ClearList();
    state.ResumeTiming();
    for (const QStringList& r : rows) list->AddItem(r);
  }
}
void BM_AddItem100k(benchmark::State& state) { addItems(state, false); }
BENCHMARK(BM_AddItem100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_AddItem100kNewList(benchmark::State& state) { addItems(state, true); }
BENCHMARK(BM_AddItem100kNewList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor under a new list: as much fresh memory as its rows take (the row records twice over
// while they double, and each row's texts), new pages from the system written once.
void BM_FreshMemoryOfTheRows100k(benchmark::State& state) {
  const std::size_t bytes = kManyRows * (2 * sizeof(ListRow) + 3 * sizeof(QString) + 16);
  for (auto _ : state) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      state.SkipWithError("no memory");
      break;
    }
    std::memset(block, 0, bytes);
    benchmark::DoNotOptimize(block);
    munmap(block, bytes);
  }
}
BENCHMARK(BM_FreshMemoryOfTheRows100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int textOrder(const QString& a, const QString& b) {
  return dc::vbStrCmp_CI(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<int>(a.size()),
                         reinterpret_cast<const char16_t*>(b.utf16()), static_cast<int>(b.size()));
}

void BM_StableSortReference100k(benchmark::State& state) {
  std::mt19937 random(3);
  std::vector<QString> texts;
  for (int i = 1; i <= kManyRows; ++i) texts.push_back(rowTexts(i, random)[0]);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<QString> work = texts;
    state.ResumeTiming();
    std::stable_sort(work.begin(), work.end(), [](const QString& a, const QString& b) { return textOrder(a, b) < 0; });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_StableSortReference100k)->Unit(benchmark::kMillisecond);

void BM_SortItems100k(benchmark::State& state) {
  auto list = makeList(kManyRows);
  progressInterval = 1 << 30;  // no progress steps: the sort alone
  std::mt19937 random(3);
  std::vector<QStringList> rows;
  for (int i = 1; i <= kManyRows; ++i) rows.push_back(rowTexts(i, random));
  for (auto _ : state) {
    state.PauseTiming();
    list->Working = true;
    list->ClearList();
    for (const QStringList& r : rows) list->AddItem(r);
    list->Working = false;
    state.ResumeTiming();
    list->SortItems(0);
  }
  state.counters["sort_ms_own"] = list->lastSortMs();
}
BENCHMARK(BM_SortItems100k)->Unit(benchmark::kMillisecond);

// The row type-ahead finds: the last, the only one beginning with Z.
CustomListBox& typeAheadList() {
  static auto list = [] {
    auto l = makeList(kManyRows);
    l->setItemByColumnNr(kManyRows, 0, QStringLiteral("Zulu"));
    return l;
  }();
  return *list;
}

void BM_StartsWithReference100k(benchmark::State& state) {
  CustomListBox& list = typeAheadList();
  std::vector<QString> texts;
  for (int i = 1; i <= kManyRows; ++i) texts.push_back(list.GetItemByColumnNr(i, 0));
  const QString key = QStringLiteral("Z");
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < kManyRows && !found; ++i)
      if (texts[static_cast<std::size_t>(i)].startsWith(key, Qt::CaseInsensitive)) found = i + 1;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_StartsWithReference100k)->Unit(benchmark::kMicrosecond);

void BM_TypeAheadToRedraw100k(benchmark::State& state) {
  CustomListBox& list = typeAheadList();
  SimulatedExactClock clock(1000.0);
  ScopedExactClock use(clock);
  for (auto _ : state) {
    state.PauseTiming();
    clock.advanceMs(2500);  // a new search each time
    list.setSelectedItem(1);
    state.ResumeTiming();
    list.handleKeyDown(90, 0);
    list.handleKeyUp(90, 0);
  }
  if (list.currentItem() != kManyRows || !list.isVisible(kManyRows)) state.SkipWithError("the found row is not shown");
}
BENCHMARK(BM_TypeAheadToRedraw100k)->Unit(benchmark::kMicrosecond);

// Steps of a held key on the simulated clock, a millisecond apart: each is a redraw.
void heldKeySteps(benchmark::State& state, int keyCode, int startRow) {
  CustomListBox& list = typeAheadList();
  SimulatedExactClock clock(1000.0);
  ScopedExactClock use(clock);
  list.SetTopItem(startRow);
  list.RedrawListbox(true);
  list.setSelectedItem(list.lastVisible() - 2);
  list.handleKeyDown(keyCode, 0);
  clock.advanceMs(200);  // past the first repeat's wait
  list.advanceSteps();
  int redraws = list.repaintCount();
  for (auto _ : state) {
    clock.advanceMs(1);
    list.advanceSteps();
  }
  state.counters["redraws_per_step"] =
      benchmark::Counter(list.repaintCount() - redraws, benchmark::Counter::kAvgIterations);
  list.handleKeyUp(keyCode, 0);
  for (int i = 0; i < 400 && list.stepsRunning(); ++i) clock.advanceMs(1), list.advanceSteps();
}

void BM_HeldPageDownStep(benchmark::State& state) { heldKeySteps(state, 34, 1000); }
BENCHMARK(BM_HeldPageDownStep)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_HeldDownRowScrollStep(benchmark::State& state) { heldKeySteps(state, 40, 2000); }
BENCHMARK(BM_HeldDownRowScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
}  // namespace turnova
