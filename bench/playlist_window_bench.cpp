// The playlist window offscreen at 1920 x 1080 with its three lists holding about 60 rows in view
// each, laid out by the default skin's lists and the divider between the folder tree and the file list:
// one resize step (the frame painted, the controls placed, the three lists redrawn) and one
// divider step (the pointer moving the divider, the controls placed again, the lists redrawn),
// each beside a memcpy of the window's back buffer, in one run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
#include <vector>

#include "library/playlist_form.h"
#include "library/playlist_window.h"
#include "shell/settings.h"
#include "skin/skin_test_support.h"

namespace turnova {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Window {
  testing::SkinFixtureFolder folder;
  std::unique_ptr<CSkin> skin;
  PlaylistForm* form = nullptr;
};

Window& window() {
  static Window* w = [] {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    auto* made = new Window;
    // The lists and divider of the default skin's playlist section.
    made->skin = made->folder.load(
        QStringLiteral("bench"),
        QStringLiteral(
            "<skin><playlist>"
            "<object><name>divider</name><type>playlist</type><value>moveable</value><position><xprcnt>22</xprcnt>"
            "<y>46</y><width>6</width><heightprcnt>70</heightprcnt></position><valuespecifier>vertical</valuespecifier></object>"
            "<object><name>folders</name><type>playlist</type><value>folders</value><position><x>8</x><y>46</y>"
            "<width>2</width><height>40</height><linkright>divider</linkright><linkbottom>side</linkbottom></position></object>"
            "<object><name>playlist</name><type>playlist</type><value>playlist</value><position><xprcnt>60</xprcnt>"
            "<y>46</y><width>8</width><height>40</height><linkright>side</linkright><linkbottom>side</linkbottom></position>"
            "</object><object><name>files</name><type>playlist</type><value>files</value><position><x>2</x><y>46</y>"
            "<width>8</width><height>40</height><linkleft>divider</linkleft><linkright>playlist</linkright>"
            "<linkbottom>side</linkbottom></position></object></playlist></skin>"));
    appSkin = made->skin.get();
    settings.playlistWindowMode = 1;
    made->form = frmPlaylist::form();
    made->form->resize(kWidth, kHeight);
    frmPlaylist::hideUnusedControls();
    made->form->show();
    QCoreApplication::processEvents();
    made->form->Form_Resize();
    // Rows of about 60 in view in each list.
    for (CustomListBox* list : {&frmPlaylist::LB1(), &frmPlaylist::LB2(), &frmPlaylist::LB3()}) {
      list->setFontByName(QStringLiteral("DejaVu Sans"), 10);
      for (int i = 1; i <= 200; ++i) {
        QStringList texts(QStringLiteral("/music/track %1.mp3").arg(i));
        while (texts.size() < frmPlaylist::columnCount) texts << QStringLiteral("Text %1").arg(i);
        list->AddItem(texts);
      }
      list->RedrawListbox(true);
    }
    return made;
  }();
  return *w;
}

void redrawLists() {
  for (CustomListBox* list : {&frmPlaylist::LB1(), &frmPlaylist::LB2(), &frmPlaylist::LB3()}) list->RedrawListbox(true);
}

void BM_MemcpyOfTheWindowBackBuffer(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  std::vector<char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_MemcpyOfTheWindowBackBuffer)->Unit(benchmark::kMicrosecond);

void BM_ResizeStep(benchmark::State& state) {
  Window& w = window();
  int grow = 1;
  for (auto _ : state) {
    grow = -grow;
    w.form->resize(w.form->width() + grow, w.form->height() + grow);
    w.form->Form_Resize();
    redrawLists();
  }
  state.counters["rows_in_view"] = frmPlaylist::LB2().lastVisible() - frmPlaylist::LB2().firstVisible() + 1;
}
BENCHMARK(BM_ResizeStep)->Unit(benchmark::kMicrosecond);

void BM_DividerStep(benchmark::State& state) {
  Window& w = window();
  const int x = static_cast<int>(kWidth * 0.22) + 3, y = 300;
  w.form->Form_MouseDown(1, 0, x, y);
  int step = 0;
  for (auto _ : state) {
    step = step == 0 ? 4 : 0;
    w.form->Form_MouseMove(1, 0, x + step, y);
    redrawLists();
  }
  w.form->Form_MouseUp(1, 0, x, y);
}
BENCHMARK(BM_DividerStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace turnova

BENCHMARK_MAIN();
