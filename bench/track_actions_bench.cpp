// Acting on the playlist window's lists: one wheel notch a frame on a 100,000-row list (the view
// moves two lines and the list redraws) beside a memcpy of the list's back buffer, in one run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
#include <vector>

#include "controls/custom_list_box.h"
#include "library/playlist_window.h"

namespace turnova {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kManyRows = 100000;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

CustomListBox& manyRows() {
  static std::unique_ptr<CustomListBox> list = [] {
    ensureApplication();
    auto l = std::make_unique<CustomListBox>();
    l->setFontByName(QStringLiteral("DejaVu Sans"), 10);
    l->resizeTo(kWidth, kHeight);
    l->SetNumberOfColumns(1);
    l->SetColumnName(0, QStringLiteral("Artist"));
    l->SetColumnName(1, QStringLiteral("Title"));
    l->PrintString = QStringLiteral("%[Artist] - %[Title]");
    for (int i = 1; i <= kManyRows; ++i) l->AddItem({QStringLiteral("Artist %1").arg(i % 997), QStringLiteral("Title %1").arg(i)});
    l->RedrawListbox(true);
    return l;
  }();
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

// One notch towards the user a frame (back up at the end of the list), the redraws included.
void BM_WheelNotchOn100kRows(benchmark::State& state) {
  CustomListBox& list = manyRows();
  frmPlaylist::ActiveListBox = &list;
  frmPlaylist::ActiveListBoxNb = 2;
  list.SetTopItem(1);
  int direction = -120;
  for (auto _ : state) {
    if (list.firstVisible() > kManyRows - 200) direction = 120;
    if (list.firstVisible() < 10) direction = -120;
    frmPlaylist::playlistWheel(direction);  // each line moved redraws the list
  }
  state.counters["lines_per_notch"] = 2;
}
BENCHMARK(BM_WheelNotchOn100kRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace turnova
