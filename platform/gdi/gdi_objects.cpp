// Device contexts, DIB sections, object selection and lifetime, and context state.
#include "platform/gdi/gdi_objects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tnv::gdi {
namespace {

// Selection bookkeeping is shared by every context; it is never touched on a render path.
std::mutex& selectionLock() {
  // A function-local static is built at first use, once even when threads race, so it works
  // whatever the order of static initialisation.
  static std::mutex m;
  return m;
}

// Every new context starts with this bitmap. It has no pixel memory, so drawable() is false and a
// context holding only it has no surface.
Bitmap* stockBitmap() {
  static Bitmap* b = [] {
    auto* s = new Bitmap;
    s->stock = true;
    s->width = s->height = 1;
    return s;
  }();
  return b;
}
Brush* stockBrush() {
  static Brush* b = [] {
    auto* s = new Brush;
    s->stock = true;
    s->colour = 0xFFFFFF;
    return s;
  }();
  return b;
}
Pen* stockPen() {
  static Pen* p = [] {
    auto* s = new Pen;
    s->stock = true;
    return s;
  }();
  return p;
}
Font* stockFont() {
  static Font* f = [] {
    auto* s = new Font;
    s->stock = true;
    return s;
  }();
  return f;
}

// The virtual destructor of GdiObject lets this delete run the right subclass destructor, which is
// how a bitmap's pixels are freed.
void freeObject(GdiObject* o) { delete o; }

// Lets go of one selection; frees an object whose deletion waited for it. Lock held.
void release(GdiObject* o) {
  // Stock objects are shared and never counted, so they must be skipped here as swapIn skips them.
  if (!o || o->stock) return;
  --o->selections;
  // A bitmap sits in one context at a time, so letting go once makes it free for another.
  if (o->kind == GdiObject::Kind::Bitmap) static_cast<Bitmap*>(o)->selectedInto = nullptr;
  // This has to stay the last step: the object may no longer exist afterwards.
  if (o->selections == 0 && o->deletePending) freeObject(o);
}

template <typename T>
GdiObject* swapIn(T*& slot, T* object) {
  // The slot is switched before the old object is released, so the context never points at a freed
  // one. If the old object's deletion was pending, the returned handle only identifies it and must
  // not be dereferenced.
  T* previous = slot;
  slot = object;
  if (!object->stock) ++object->selections;
  release(previous);
  return previous;
}

}  // namespace

// The pixels come from calloc in CreateDIBSection, so they go back through free.
Bitmap::~Bitmap() { std::free(bits); }

// The context argument is ignored. All four slots are filled, which gives the first SelectObject
// of each kind a previous object to return.
HDC CreateCompatibleDC(HDC) {
  auto* dc = new (std::nothrow) Dc;
  if (!dc) return nullptr;
  dc->bitmap = stockBitmap();
  dc->brush = stockBrush();
  dc->pen = stockPen();
  dc->font = stockFont();
  return dc;
}

bool DeleteDC(HDC dc) {
  if (!dc) return false;
  {
    // Releasing before the delete clears the bitmap's selectedInto, which would otherwise keep
    // pointing at a dead context and block later selection.
    std::lock_guard<std::mutex> lock(selectionLock());
    release(dc->bitmap);
    release(dc->brush);
    release(dc->pen);
    release(dc->font);
  }
  delete dc;
  return true;
}

HBITMAP CreateDIBSection(HDC, const BitmapInfoHeader* header, const RgbQuad* colours, void** bits) {
  if (bits) *bits = nullptr;
  if (!header || header->size < sizeof(BitmapInfoHeader) || header->planes != 1 || header->compression != 0)
    return nullptr;
  const int bitCount = header->bitCount;
  if (bitCount != 32 && bitCount != 8) return nullptr;
  const std::int64_t width = header->width;
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  const std::int64_t height = header->height < 0 ? -static_cast<std::int64_t>(header->height) : header->height;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;

  auto* b = new (std::nothrow) Bitmap;
  if (!b) return nullptr;
  b->width = static_cast<std::int32_t>(width);
  b->height = static_cast<std::int32_t>(height);
  b->bitCount = bitCount;
  b->topDown = header->height < 0;
  // Rows of stored bitmaps are padded to 4 bytes; 32-bit rows never need it.
  b->stride = static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
  // calloc gives zeroed pixels. A 5 by 3 bitmap at 8 bits has a stride of (40 + 31) / 32 * 4 = 8,
  // so 24 bytes are allocated.
  b->bits = static_cast<std::uint8_t*>(std::calloc(b->stride, static_cast<std::size_t>(height)));
  if (!b->bits) {
    delete b;
    return nullptr;
  }
  if (bitCount == 8) {
    const std::uint32_t used = header->clrUsed == 0 || header->clrUsed > 256 ? 256 : header->clrUsed;
    // The table always has 256 entries, so any pixel byte is a valid index; entries not supplied
    // stay at their defaults.
    b->palette.assign(256, RgbQuad{});
    // The caller must supply as many entries as clrUsed says, or 256 when it is 0 or above 256.
    if (colours) std::memcpy(b->palette.data(), colours, used * sizeof(RgbQuad));
  }
  // The bitmap keeps ownership: the caller's pointer is good until the bitmap is freed.
  if (bits) *bits = b->bits;
  return b;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  std::lock_guard<std::mutex> lock(selectionLock());
  // Refusing here stops an object that is waiting to be freed from gaining new holders.
  if (object->deletePending) return nullptr;
  switch (object->kind) {
    case GdiObject::Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(object);
      // Tested before the owner check, which would otherwise refuse a bitmap already in this very
      // context.
      if (b == dc->bitmap) return b;
      if (!b->stock && b->selectedInto) return nullptr;  // held by another context
      GdiObject* previous = swapIn(dc->bitmap, b);
      if (!b->stock) b->selectedInto = dc;
      return previous;
    }
    case GdiObject::Kind::Brush:
      // Brushes, pens and fonts have no owner check: several contexts may hold one, and selections
      // counts them.
      if (object == dc->brush) return object;
      return swapIn(dc->brush, static_cast<Brush*>(object));
    case GdiObject::Kind::Pen:
      if (object == dc->pen) return object;
      return swapIn(dc->pen, static_cast<Pen*>(object));
    case GdiObject::Kind::Font:
      if (object == dc->font) return object;
      return swapIn(dc->font, static_cast<Font*>(object));
  }
  return nullptr;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object) return false;
  std::lock_guard<std::mutex> lock(selectionLock());
  // Deleting a stock object reports success and changes nothing.
  if (object->stock) return true;
  if (object->deletePending) return false;
  // The last release frees the object later, from SelectObject or DeleteDC.
  if (object->selections > 0) {
    object->deletePending = true;
    return true;
  }
  freeObject(object);
  return true;
}

int SetBkMode(HDC dc, int mode) {
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

int GetBkMode(HDC dc) { return dc ? dc->bkMode : 0; }

Colour SetTextColor(HDC dc, Colour colour) {
  if (!dc) return CLR_INVALID;
  const Colour previous = dc->textColour;
  dc->textColour = colour;
  return previous;
}

Colour SetBkColor(HDC dc, Colour colour) {
  if (!dc) return CLR_INVALID;
  const Colour previous = dc->bkColour;
  dc->bkColour = colour;
  return previous;
}

Colour GetTextColor(HDC dc) { return dc ? dc->textColour : CLR_INVALID; }
Colour GetBkColor(HDC dc) { return dc ? dc->bkColour : CLR_INVALID; }

bool MoveToEx(HDC dc, int x, int y, Point* previous) {
  if (!dc) return false;
  if (previous) *previous = dc->position;
  dc->position = Point{x, y};
  return true;
}

HBRUSH CreateSolidBrush(Colour colour) {
  auto* b = new (std::nothrow) Brush;
  if (b) b->colour = colour;
  return b;
}

HBRUSH CreateBrushIndirect(const LogBrush* brush) {
  if (!brush || brush->style > BS_HATCHED) return nullptr;
  if (brush->style == BS_HATCHED && (brush->hatch < HS_HORIZONTAL || brush->hatch > HS_DIAGCROSS)) return nullptr;
  auto* b = new (std::nothrow) Brush;
  if (!b) return nullptr;
  b->style = brush->style;
  b->colour = brush->colour;
  b->hatch = static_cast<int>(brush->hatch);
  return b;
}

HPEN CreatePen(int style, int width, Colour colour) {
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  auto* p = new (std::nothrow) Pen;
  if (!p) return nullptr;
  p->style = style;
  // Widths of zero or below become 1.
  p->width = width < 1 ? 1 : width;
  p->colour = colour;
  return p;
}

HFONT CreateFontIndirect(const LogFont* font) {
  if (!font) return nullptr;
  auto* f = new (std::nothrow) Font;
  if (!f) return nullptr;
  f->request = *font;
  // The name is cut to fit if it arrives without a terminator.
  f->request.faceName[sizeof(f->request.faceName) - 1] = '\0';
  return f;
}

}  // namespace tnv::gdi
