#pragma once
// Pictures and objects for renderer tests: solid and striped pictures, objects placed by
// rectangle, pixel reads, and an engine stand-in that counts the costly drawing calls.
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"
#include "skin/picture.h"
#include "skin/renderer_engine.h"
#include "skin/skin_images.h"
#include "skin/skin_object.h"

namespace turnova::testing {

inline std::shared_ptr<CPicture> solidPicture(int w, int h, std::uint32_t colour) {
  auto p = std::make_shared<CPicture>();
  p->createPicture(w, h);
  const tnv::gdi::Rect all{0, 0, w, h};
  tnv::gdi::HBRUSH brush = tnv::gdi::CreateSolidBrush(colour);
  tnv::gdi::FillRect(static_cast<tnv::gdi::HDC>(p->hdc), &all, brush);
  tnv::gdi::DeleteObject(brush);
  return p;
}

inline void fillRect(CPicture& p, int x1, int y1, int x2, int y2, std::uint32_t colour) {
  const tnv::gdi::Rect r{x1, y1, x2, y2};
  tnv::gdi::HBRUSH brush = tnv::gdi::CreateSolidBrush(colour);
  tnv::gdi::FillRect(static_cast<tnv::gdi::HDC>(p.hdc), &r, brush);
  tnv::gdi::DeleteObject(brush);
}

// Equal frames side by side (or stacked), frame k in colours[k].
inline std::shared_ptr<CPicture> stripPicture(int w, int h, const std::vector<std::uint32_t>& colours, bool vertical) {
  const int n = static_cast<int>(colours.size());
  auto p = solidPicture(vertical ? w : w * n, vertical ? h * n : h, 0);
  for (int k = 0; k < n; ++k) {
    if (vertical)
      fillRect(*p, 0, k * h, w, (k + 1) * h, colours[static_cast<std::size_t>(k)]);
    else
      fillRect(*p, k * w, 0, (k + 1) * w, h, colours[static_cast<std::size_t>(k)]);
  }
  return p;
}

// An image reference to the area (x, y, w, h) of a picture; the whole picture by default.
inline std::shared_ptr<CSkinImageRef> imageRef(std::shared_ptr<CPicture> pic, int x = 0, int y = 0, int w = -1,
                                               int h = -1) {
  auto r = std::make_shared<CSkinImageRef>();
  if (w < 0) w = pic->right;
  if (h < 0) h = pic->bottom;
  r->position->left = static_cast<std::int16_t>(x);
  r->position->top = static_cast<std::int16_t>(y);
  r->position->Width = static_cast<std::int16_t>(w);
  r->position->Height = static_cast<std::int16_t>(h);
  r->position->right = static_cast<std::int16_t>(x + w);
  r->position->bottom = static_cast<std::int16_t>(y + h);
  r->pic = std::move(pic);
  return r;
}

inline void placeObject(CSkinObject& o, int x, int y, int w, int h) {
  CExtendedRect& p = *o.position;
  p.left = static_cast<std::int16_t>(x);
  p.top = static_cast<std::int16_t>(y);
  p.Width = static_cast<std::int16_t>(w);
  p.Height = static_cast<std::int16_t>(h);
  p.WidthSng = static_cast<float>(w);
  p.HeightSng = static_cast<float>(h);
  p.right = static_cast<std::int16_t>(x + w);
  p.bottom = static_cast<std::int16_t>(y + h);
  p.direction = h > w ? 1 : 0;
}

inline std::uint32_t pixel(const CPicture& p, int x, int y) {
  return tnv::gdi::GetPixel(static_cast<tnv::gdi::HDC>(p.hdc), x, y) & 0x00FFFFFFu;
}

// Pixels of the colour inside the rectangle, and anywhere in the picture.
inline int countColour(const CPicture& p, std::uint32_t colour, int x1 = 0, int y1 = 0, int x2 = -1, int y2 = -1) {
  if (x2 < 0) x2 = p.right;
  if (y2 < 0) y2 = p.bottom;
  int n = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) n += pixel(p, x, y) == colour;
  return n;
}

// Counts the engine's costly drawing calls by name and passes them on to deckcore unless told
// not to.
class CountingRendererEngine : public RendererEngine {
 public:
  CountingRendererEngine() { setRendererEngine(this); }
  ~CountingRendererEngine() override { setRendererEngine(nullptr); }
  CountingRendererEngine(const CountingRendererEngine&) = delete;
  CountingRendererEngine& operator=(const CountingRendererEngine&) = delete;

  QStringList calls;
  int count(const QString& name) const { return static_cast<int>(calls.count(name)); }
  bool passOn = true;

  void cpic_rotate(CpicHandle source, CpicHandle target, double angle, int circleOnly) override {
    calls << QStringLiteral("cpic_rotate");
    if (passOn) RendererEngine::cpic_rotate(source, target, angle, circleOnly);
  }
  // The waveform and spectrum calls are only recorded: the first block of each scrolling draw,
  // the first marker of each overview, and what drawOverview does in the engine's place.
  std::vector<int> firstBlocks;
  std::vector<double> firstMarkers;
  std::function<void(CpicHandle window, CpicHandle object)> drawOverview;
  void cskinDrawSpecialEqualizerResponse(tnv::gdi::HDC, tnv::gdi::HDC, int, int, int, int, int, int, double, double,
                                         int, int, int) override {
    calls << QStringLiteral("cskinDrawSpecialEqualizerResponse");
  }
  void cskinDrawWaveFormComplete(CpicHandle window, CpicHandle object, int, int, int, int, int, int, int, int, int,
                                 const WaveformMarkerList* markers, int) override {
    calls << QStringLiteral("cskinDrawWaveFormComplete");
    firstMarkers.push_back(markers ? markers->ms[0] : -1);
    if (drawOverview) drawOverview(window, object);
  }
  void cskinDrawWaveFormLocal(CpicHandle, CpicHandle, int, int, int, int, int, int, int, int, int, int, int,
                              int firstBlock, double*) override {
    calls << QStringLiteral("cskinDrawWaveFormLocal");
    firstBlocks.push_back(firstBlock);
  }
  void cskinDrawWaveFormLocalResampled(CpicHandle, int, int, int, int, int, int, int, int, int, int, double, double,
                                       int, int, double*) override {
    calls << QStringLiteral("cskinDrawWaveFormLocalResampled");
  }
  void cskinDrawWaveFormLocalResampled2(CpicHandle, int, int, int, int, int, int, int, int, int, int, double, double,
                                        int, int, double*, double) override {
    calls << QStringLiteral("cskinDrawWaveFormLocalResampled2");
  }
  void cskinDrawBothWaveFormsLocal(CpicHandle, int, int, int, int, int, int, int, double, double,
                                   const DeckSourcePair*, double, int, int, int, const DeckPair* decks) override {
    calls << QStringLiteral("cskinDrawBothWaveFormsLocal %1 %2").arg(decks->upper).arg(decks->lower);
  }
  void cskinDrawPlayerSpectrum(CpicHandle, int, int, int, int, int, DeckSpectrumRecord*) override {
    calls << QStringLiteral("cskinDrawPlayerSpectrum");
  }
};

}  // namespace turnova::testing
