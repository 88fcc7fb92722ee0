// Draws every picture of the default skin "orvane" into the folder given, so that no picture
// is kept in the sources. Run by the build; plain shapes and a small built-in pixel font for
// the labels, so it needs no system fonts and draws the same everywhere.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

QString folder;
bool failed = false;

void save(const QImage& image, const char* name) {
  const QString path = folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    failed = true;
  }
}

// A 5 x 7 pixel font for labels: one byte per row, the high five bits of the low byte.
struct Glyph {
  char c;
  unsigned char rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

int textWidth(const char* text, int scale = 1) { return std::max(0, int(std::strlen(text)) * 6 - 1) * scale; }

// Draws the text with its top-left corner at (x, y) in the pen's colour.
void drawLabel(QPainter& p, int x, int y, const char* text, QColor colour, int scale = 1) {
  for (const char* c = text; *c; ++c, x += 6 * scale) {
    const Glyph* glyph = nullptr;
    for (const Glyph& g : kGlyphs)
      if (g.c == *c) glyph = &g;
    if (!glyph) {
      std::fprintf(stderr, "no glyph for '%c'\n", *c);
      failed = true;
      continue;
    }
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (glyph->rows[row] & (0x10 >> col)) p.fillRect(x + col * scale, y + row * scale, scale, scale, colour);
  }
}

void centredLabel(QPainter& p, QRect r, const char* text, QColor colour) {
  drawLabel(p, r.x() + (r.width() - textWidth(text)) / 2, r.y() + (r.height() - 7) / 2, text, colour);
}

QImage canvas(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A window background: a dark panel with a lighter rim and sunken wells for the displays.
QImage panel(int w, int h, const std::function<void(QPainter&)>& wells) {
  QImage image = canvas(w, h, QColor(34, 37, 43));
  QPainter p(&image);
  p.setPen(QColor(70, 76, 88));
  p.drawRect(0, 0, w - 1, h - 1);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(18, 20, 24));
  wells(p);
  return image;
}

// A horizontal strip of four button frames: hovered, on, pressed, idle.
QImage buttonStrip(int w, int h, QColor face, const std::function<void(QPainter&, QRect)>& symbol,
                   QColor onFace = QColor()) {
  QImage image(4 * w, h, QImage::Format_RGB32);
  image.fill(QColor(34, 37, 43));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor frames[4] = {face.lighter(130), onFace.isValid() ? onFace : face, face.darker(150), QColor(60, 64, 72)};
  for (int k = 0; k < 4; ++k) {
    const QRect r(k * w + 1, 1, w - 2, h - 2);
    p.setPen(QColor(90, 96, 108));
    p.setBrush(frames[k]);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 235));
    symbol(p, r);
  }
  return image;
}

// A strip of frames of a knob turned over its 270 degree sweep.
QImage knobStrip(int size, int frames) {
  QImage image(size * frames, size, QImage::Format_RGB32);
  image.fill(QColor(34, 37, 43));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int k = 0; k < frames; ++k) {
    const QPointF c(k * size + size / 2.0, size / 2.0);
    p.setPen(QColor(90, 96, 108));
    p.setBrush(QColor(58, 62, 70));
    p.drawEllipse(c, size / 2.0 - 2, size / 2.0 - 2);
    const double a = (135 + 270.0 * k / (frames - 1)) * M_PI / 180;
    p.setPen(QPen(QColor(240, 200, 50), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(std::cos(a), std::sin(a)) * (size / 2.0 - 5));
  }
  return image;
}

QImage icon(QColor colour, bool folderShape) {
  QImage image = canvas(16, 16, QColor(255, 255, 255));
  QPainter p(&image);
  p.setPen(colour.darker(160));
  p.setBrush(colour);
  if (folderShape) {
    p.drawRect(1, 4, 13, 10);
    p.drawRect(1, 2, 6, 2);
  } else {
    p.drawRect(3, 1, 10, 13);
  }
  return image;
}

// The list icons of the folder tree and the record-case menu, 16 x 16 on white: a record case
// is a sheet of lines, a smart list the same sheet with a spark in its corner; the auto-play
// folder of each kind carries a green play mark.
QImage listIcon(QColor colour, bool smart, bool autoPlay, bool folderShape = false) {
  QImage image = folderShape ? icon(colour, true) : icon(colour, false);
  QPainter p(&image);
  if (!folderShape) {
    p.setPen(colour.darker(220));
    for (int y = 4; y <= 10; y += 3) p.drawLine(5, y, 10, y);
  }
  if (smart) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 230, 60));
    p.drawPolygon(QPolygon({QPoint(12, 0), QPoint(15, 3), QPoint(12, 6), QPoint(9, 3)}));
  }
  if (autoPlay) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 80));
    p.drawPolygon(QPolygon({QPoint(9, 9), QPoint(15, 12), QPoint(9, 15)}));
  }
  return image;
}

// The MIDI device icons, 16 x 16 on white: a five-pin socket in the colour of its state.
QImage midiDeviceIcon(QColor colour) {
  QImage image = canvas(16, 16, QColor(255, 255, 255));
  QPainter p(&image);
  p.setPen(colour.darker(170));
  p.setBrush(colour);
  p.drawEllipse(1, 1, 13, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  for (const QPoint pin : {QPoint(4, 7), QPoint(5, 4), QPoint(7, 3), QPoint(9, 4), QPoint(10, 7)}) p.drawRect(pin.x(), pin.y(), 1, 1);
  p.drawRect(6, 11, 3, 1);
  return image;
}

// A button strip whose symbol is a label.
QImage labelStrip(int w, int h, QColor face, const char* text) {
  return buttonStrip(w, h, face, [text](QPainter& p, QRect r) { centredLabel(p, r, text, QColor(240, 240, 240)); });
}

// The strip at the top (or foot) of a borderless window by which it is dragged: fine ridges.
void grip(QPainter& p, QRect r) {
  p.fillRect(r, QColor(44, 48, 56));
  for (int y = r.top() + 3; y < r.bottom() - 1; y += 3) p.fillRect(r.left() + 2, y, r.width() - 4, 1, QColor(58, 63, 73));
}

const QColor kCaption(150, 156, 168);

// Colours of the button families, so that a group reads as one at a glance.
const QColor kTransport(40, 150, 70), kCueOrange(200, 140, 30), kTempo(60, 110, 190), kHotCue(140, 80, 180),
    kLoop(30, 150, 150), kEffect(190, 60, 60), kTool(90, 96, 108), kRecord(200, 40, 40);

void playSymbol(QPainter& p, QRect r) {
  const QPointF c = QRectF(r).center();
  p.drawPolygon(QPolygonF({c + QPointF(-6, -8), c + QPointF(-6, 8), c + QPointF(9, 0)}));
}

// The tag editor's rating stars (16 x 16): a full star, an empty one (outline only) and a half
// star (its left half filled).
QImage star(int filledWidth) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF shape;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 ? 3.2 : 7.4, a = -M_PI / 2 + i * M_PI / 5;
    shape << QPointF(8 + r * std::cos(a), 8.4 + r * std::sin(a));
  }
  if (filledWidth > 0) {
    p.save();
    p.setClipRect(0, 0, filledWidth, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 190, 30));
    p.drawPolygon(shape);
    p.restore();
  }
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(shape);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_orvane_pictures <folder> [<program folder for the rating stars>]\n");
    return 2;
  }
  if (argc == 3) {
    folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    save(star(16), "star");
    save(star(0), "star_empty");
    save(star(8), "star_half");
  }
  folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  // Only the main program's decks show the timecode figures; the second front end's skin has no
  // objects for them.
  const bool timecodeFigures = argc == 3;

  // ---- window backgrounds ----
  // Deck window 480 x 300: the track texts (dragged by), the overview, the scrolling waveform,
  // the transport, hot cue and loop rows, the timecode figures, and on the right gain, pitch,
  // volume and level.
  save(panel(480, 300, [timecodeFigures](QPainter& p) {
         p.drawRect(8, 4, 464, 40);    // texts
         p.drawRect(8, 48, 464, 38);   // overview
         p.drawRect(8, 90, 464, 54);   // scrolling waveform
         p.drawRect(226, 196, 62, 20); // cue point
         p.drawRect(196, 256, 176, 20); // pitch and loop texts
         p.drawRect(380, 192, 90, 104); // pitch, volume and level
         if (timecodeFigures) {
           p.drawRect(160, 280, 178, 18); // timecode codes a second and their share
           drawLabel(p, 166, 286, "VC CODES/S", kCaption);
         }
       }),
       "player");
  // Main window 320 x 476: the title strip with minimise and exit at the top right (room left
  // of them for one more small button), crossfader curve and spectrum, recording and windows,
  // master and headphones, the crossfader, and the sampler's six slots.
  save(panel(320, 476, [](QPainter& p) {
         grip(p, QRect(1, 1, 226, 18));
         drawLabel(p, 8, 6, "TURNOVA", kCaption);
         p.setBrush(QColor(18, 20, 24));
         p.drawRect(8, 22, 84, 54);     // crossfader curve
         p.drawRect(98, 22, 214, 54);   // spectrum
         drawLabel(p, 10, 84, "RECORD", kCaption);
         p.drawRect(8, 120, 108, 38);   // recorded time and size
         drawLabel(p, 10, 166, "WINDOWS", kCaption);
         drawLabel(p, 128, 84, "MASTER", kCaption);
         p.drawRect(126, 94, 66, 108);  // master meter and volume
         drawLabel(p, 204, 84, "PHONES", kCaption);
         drawLabel(p, 262, 84, "CURVE", kCaption);
         drawLabel(p, 44, 214, "1", kCaption);
         drawLabel(p, 272, 214, "2", kCaption);
         p.drawRect(58, 208, 204, 20);  // crossfader
         p.fillRect(8, 236, 304, 1, QColor(70, 76, 88));
         drawLabel(p, 10, 242, "SAMPLER", kCaption);
         drawLabel(p, 186, 242, "LOOP FROM", kCaption);
         drawLabel(p, 254, 242, "VOLUME", kCaption);
         for (int k = 0; k < 6; ++k) p.drawRect(8, 254 + 36 * k, 112, 20);  // slot names
       }),
       "main");
  // Effect window 480 x 176: EQ knobs with their kill switches, the filter with its switch and
  // the response curve; below them the plug-in slot; on the right four deck effects with their
  // main parameter; a strip at the foot to drag it by.
  save(panel(480, 176, [](QPainter& p) {
         drawLabel(p, 14, 48, "LOW", kCaption);
         drawLabel(p, 86, 48, "MID", kCaption);
         drawLabel(p, 158, 48, "HIGH", kCaption);
         drawLabel(p, 230, 48, "FILTER", kCaption);
         p.drawRect(8, 58, 284, 46);
         p.drawRect(102, 112, 152, 38);
         p.fillRect(298, 6, 1, 146, QColor(70, 76, 88));
         for (int k = 0; k < 4; ++k) p.drawRect(410, 14 + 36 * k, 64, 20);
         grip(p, QRect(1, 156, 478, 19));
         drawLabel(p, 8, 162, "FX", kCaption);
       }),
       "fx");
  // Behind the windows: the backdrop window takes its colour from this plain picture.
  save(canvas(16, 16, QColor(22, 24, 28)), "backdrop");
  // The playlist window's frame pieces, where the window copies them from: the top-left corner
  // (0, 0) 79 x 17 with the name, the top edge tile (81, 0) 33 x 17, the side tile (81, 17)
  // 5 x 20, the bottom tile (26, 17) 33 x 4 and the resize grip (0, 17) 20 x 20.
  {
    QImage pl = canvas(200, 120, QColor(34, 37, 43));
    QPainter p(&pl);
    grip(p, QRect(0, 0, 79, 17));
    drawLabel(p, 6, 5, "LIBRARY", kCaption);
    grip(p, QRect(81, 0, 33, 17));
    p.fillRect(81, 17, 5, 20, QColor(34, 37, 43));
    p.fillRect(81, 17, 1, 20, QColor(70, 76, 88));
    p.fillRect(26, 17, 33, 4, QColor(34, 37, 43));
    p.fillRect(26, 20, 33, 1, QColor(70, 76, 88));
    p.fillRect(0, 17, 20, 20, QColor(34, 37, 43));
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i <= k; ++i) p.fillRect(16 - 4 * (k - i), 17 + 16 - 4 * i, 2, 2, QColor(150, 156, 168));
    save(pl, "pl");
  }
  // The playlist window's buttons: idle, under the pointer, pressed.
  {
    struct PlaylistButton {
      const char* name;
      int w;
      QColor face;
      const char* text;
    };
    const PlaylistButton buttons[] = {{"add", 56, kTool, "ADD"},         {"list", 70, kTool, "PLAYLIST"},
                                      {"sort", 56, kTool, "SORT"},       {"cases", 62, kTool, "CASES"},
                                      {"mode", 56, kTool, "MODE"},       {"newcase", 70, kHotCue, "NEW CASE"},
                                      {"newsmart", 90, kHotCue, "NEW SMART"}, {"auto", 110, kTransport, "AUTO ADVANCE"},
                                      // the preview player in the headphones: back, start, stop, forward
                                      {"prevrew", 40, kTransport, "REW"},  {"preview", 70, kTransport, "PREVIEW"},
                                      {"prevstop", 44, kCueOrange, "STOP"},  {"prevff", 40, kTransport, "FF"},
                                      {"find", 34, kTool, "FIND"}};
    const auto skinButtonName = [](const char* name) {
      for (const char* n : {"newcase", "newsmart", "prevrew", "preview", "prevstop", "prevff", "find"})
        if (std::strcmp(name, n) == 0) return true;
      return false;
    };
    for (const PlaylistButton& b : buttons) {
      const int h = skinButtonName(b.name) ? 20 : 22;
      const QImage strip = labelStrip(b.w, h, b.face, b.text);
      const QString name = QStringLiteral("pl_") + QString::fromLatin1(b.name);
      // The skin buttons take the whole strip, the window's own buttons one look a picture.
      const bool skinButton = h == 20;
      save(skinButton ? strip : strip.copy(3 * b.w, 0, b.w, h), qPrintable(name));
      save(strip.copy(0, 0, b.w, h), qPrintable(name + QStringLiteral("_over")));
      save(strip.copy(2 * b.w, 0, b.w, h), qPrintable(name + QStringLiteral("_down")));
      if (std::strcmp(b.name, "auto") == 0) save(strip.copy(b.w, 0, b.w, h), "pl_auto_on");
    }
  }

  // ---- deck buttons ----
  save(buttonStrip(60, 28, kTransport, playSymbol), "play");
  save(buttonStrip(60, 28, kCueOrange,
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.drawRect(QRectF(c.x() - 7, c.y() - 7, 14, 14));
                   }),
       "cue");
  save(buttonStrip(40, 28, kTransport,
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.drawRect(QRectF(c.x() - 6, c.y() - 7, 4, 14));
                     p.drawRect(QRectF(c.x() + 2, c.y() - 7, 4, 14));
                   }),
       "pause");
  // Labelled buttons: picture, size, colour family, label.
  struct Labelled {
    const char* name;
    int w, h;
    QColor face;
    const char* text;
  };
  const Labelled labelled[] = {
      {"sync", 44, 28, kTempo, "SYNC"},         {"tap", 36, 28, kTempo, "TAP"},
      {"keylock", 36, 28, kTempo, "KEY"},       {"benddown", 24, 28, kTempo, "-"},
      {"bendup", 24, 28, kTempo, "+"},          {"cueset", 36, 24, kHotCue, "SET"},
      {"cuedel", 36, 24, kHotCue, "DEL"},       {"hotcue1", 30, 24, kHotCue, "1"},
      {"hotcue2", 30, 24, kHotCue, "2"},        {"hotcue3", 30, 24, kHotCue, "3"},
      {"hotcue4", 30, 24, kHotCue, "4"},        {"timemode", 40, 24, kTool, "TIME"},
      {"pfl", 36, 24, kCueOrange, "PFL"},       {"loopin", 34, 24, kLoop, "IN"},
      {"loopout", 34, 24, kLoop, "OUT"},        {"reloop", 44, 24, kLoop, "RELOOP"},
      {"loophalve", 28, 24, kLoop, "/2"},       {"loopdouble", 28, 24, kLoop, "X2"},
      {"loop1", 26, 24, kLoop, "1"},            {"loop2", 26, 24, kLoop, "2"},
      {"loop4", 26, 24, kLoop, "4"},            {"loop8", 26, 24, kLoop, "8"},
      {"loop16", 28, 24, kLoop, "16"},          {"vinyl", 44, 24, kTool, "VINYL"},
      {"fxwindow", 36, 24, kTool, "FX"},        {"pitchrange", 44, 24, kTempo, "RANGE"},
      {"pitchreset", 44, 22, kTempo, "RESET"},  {"kill", 30, 18, kEffect, "KILL"},
      {"filteron", 26, 18, kTransport, "ON"},   {"fx_echo", 60, 22, kEffect, "ECHO"},
      {"fx_flanger", 60, 22, kEffect, "FLANGER"}, {"fx_gapper", 60, 22, kEffect, "GAPPER"},
      {"fx_crusher", 60, 22, kEffect, "CRUSHER"}, {"splitcue", 44, 22, kCueOrange, "SPLIT"},
      {"showlist", 48, 22, kTool, "LIST"},      {"showsampler", 58, 22, kTool, "SAMPLER"},
      {"showvideo", 48, 22, kTool, "VIDEO"},
      {"sample_loop", 30, 20, kLoop, "LOOP"},   {"sample_from1", 28, 20, kHotCue, "D1"},
      {"sample_from2", 28, 20, kHotCue, "D2"},
      {"sampleset_save", 40, 15, kTool, "SAVE"}, {"sampleset_load", 40, 15, kTool, "LOAD"},
      {"beatsync", 76, 16, kTempo, "BEAT SYNC"}, {"options", 60, 16, kTool, "OPTIONS"},
      {"midisetup", 30, 24, kTool, "MIDI"},    {"mididevices", 30, 24, kTool, "CTRL"},
      // The second front end's browser bar.
      {"brfavourites", 40, 20, kTool, "FAV"},  {"brdrives", 52, 20, kTool, "DRIVES"},
      {"brvideo", 48, 20, kTool, "VIDEO"},     {"brall", 40, 20, kTool, "ALL"},
      {"brtab1", 40, 20, kTool, "TAB 1"},      {"brtab2", 40, 20, kTool, "TAB 2"},
      {"brtab3", 40, 20, kTool, "TAB 3"},      {"brtab4", 40, 20, kTool, "TAB 4"},
      {"branalyse", 60, 20, kTool, "ANALYSE"}, {"brconvert", 60, 20, kTool, "CONVERT"},
      {"brburn", 48, 20, kTool, "BURN"},
  };
  for (const Labelled& b : labelled) save(labelStrip(b.w, b.h, b.face, b.text), b.name);

  // ---- the second front end's options window (support/optionswindow.xml) ----
  // 440 x 326: a strip to drag it by with the close button, the audio rows (two outputs, an
  // input, the buffer and apply), the deck rows (vinyl, cue mode, skin), the controller buttons
  // and eight switches, each labelled on the panel; the value wells hold the current choice.
  save(panel(440, 326, [](QPainter& p) {
         grip(p, QRect(1, 1, 380, 18));
         drawLabel(p, 8, 6, "OPTIONS", kCaption);
         drawLabel(p, 10, 26, "AUDIO", kCaption);
         const char* audio[] = {"OUTPUT 1", "OUTPUT 2", "INPUT 1", "BUFFER"};
         for (int k = 0; k < 4; ++k) drawLabel(p, 10, 46 + 24 * k, audio[k], kCaption);
         for (int k = 0; k < 3; ++k) p.drawRect(88, 40 + 24 * k, 242, 18);
         p.drawRect(88, 112, 122, 18);
         drawLabel(p, 10, 142, "DECKS", kCaption);
         const char* decks[] = {"VINYL", "CUE MODE", "SKIN"};
         for (int k = 0; k < 3; ++k) {
           drawLabel(p, 10, 162 + 24 * k, decks[k], kCaption);
           p.drawRect(88, 156 + 24 * k, 242, 18);
         }
         drawLabel(p, 10, 234, "CONTROLLERS", kCaption);
         drawLabel(p, 10, 262, "SWITCHES", kCaption);
         const char* switches[] = {"COLOUR WAVE", "AUTO BPM", "WRITE TAGS", "EXT MIXER",
                                   "NO XFADER", "EXACT MP3", "FIRST CUE", "READ LENGTH"};
         for (int k = 0; k < 8; ++k) drawLabel(p, 10 + 108 * (k % 4) + 32, 280 + 24 * (k / 4), switches[k], kCaption);
       }),
       "optionswin");
  const Labelled optionButtons[] = {
      {"opt_choose", 52, 18, kTool, "CHOOSE"},   {"opt_channels", 40, 18, kTool, "CH"},
      {"opt_apply", 96, 18, kTransport, "APPLY"}, {"opt_close", 44, 16, kTool, "CLOSE"},
      {"opt_reconnect", 80, 18, kTool, "RECONNECT"}, {"opt_edit", 52, 18, kTool, "EDIT"},
      {"opt_folder", 60, 18, kTool, "FOLDER"},   {"opt_switch", 28, 16, kTempo, "ON"},
  };
  for (const Labelled& b : optionButtons) save(labelStrip(b.w, b.h, b.face, b.text), b.name);

  // ---- effect window buttons ----
  // The plug-in slot's buttons: load (an arrow into a tray) and on/off (a power sign).
  save(buttonStrip(40, 28, QColor(70, 110, 170),
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.drawPolygon(QPolygonF({c + QPointF(-5, -9), c + QPointF(5, -9), c + QPointF(5, -2),
                                              c + QPointF(9, -2), c + QPointF(0, 6), c + QPointF(-9, -2),
                                              c + QPointF(-5, -2)}));
                     p.drawRect(QRectF(c.x() - 10, c.y() + 7, 20, 3));
                   }),
       "vstload");
  save(buttonStrip(40, 28, kTransport,
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.setPen(QPen(QColor(235, 235, 235), 2.5, Qt::SolidLine, Qt::RoundCap));
                     p.setBrush(Qt::NoBrush);
                     p.drawArc(QRectF(c.x() - 8, c.y() - 7, 16, 16), 120 * 16, 300 * 16);
                     p.drawLine(c + QPointF(0, -9), c + QPointF(0, 0));
                   }),
       "vston");

  // ---- main window buttons ----
  save(buttonStrip(26, 16, kTool,
                   [](QPainter& p, QRect r) { p.drawRect(QRectF(r.center().x() - 5, r.bottom() - 5, 11, 2)); }),
       "minimise");
  save(buttonStrip(26, 16, kRecord,
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.setPen(QPen(QColor(235, 235, 235), 2, Qt::SolidLine, Qt::RoundCap));
                     p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
                     p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
                   }),
       "exit");
  // REC is a lamp: red only while the recorder runs, never for the pointer over it.
  save(buttonStrip(
           50, 24, kTool,
           [](QPainter& p, QRect r) {
             p.drawEllipse(QPointF(r.left() + 10, r.center().y() + 0.5), 4, 4);
             drawLabel(p, r.left() + 18, r.top() + (r.height() - 7) / 2, "REC", QColor(240, 240, 240));
           },
           kRecord),
       "record");
  save(buttonStrip(30, 20, kTransport, playSymbol), "sample_play");

  // The main menu button: three lines.
  save(buttonStrip(26, 16, kTool,
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     for (int i = -1; i <= 1; ++i) p.drawRect(QRectF(c.x() - 6, c.y() + 4 * i - 0.5, 12, 1));
                   }),
       "menu");
  // Slider handles: vertical sliders 16 x 8, the crossfader 10 x 20.
  {
    QImage h = canvas(16, 8, QColor(210, 214, 220));
    QPainter(&h).fillRect(0, 3, 16, 2, QColor(240, 200, 50));
    save(h, "handle");
    QImage x = canvas(10, 20, QColor(210, 214, 220));
    QPainter(&x).fillRect(4, 0, 2, 20, QColor(240, 200, 50));
    save(x, "xfader_handle");
  }
  // Level meter cells 14 x 4: lit, its mask, unlit, its mask. Each cell's last row is a gap the
  // window shows through (white in the cell, black in its mask).
  {
    QImage m = canvas(56, 4, QColor(255, 255, 255));
    QPainter p(&m);
    p.fillRect(0, 0, 14, 3, QColor(60, 220, 90));
    p.fillRect(28, 0, 14, 3, QColor(40, 48, 44));
    p.fillRect(14, 3, 14, 1, QColor(0, 0, 0));
    p.fillRect(42, 3, 14, 1, QColor(0, 0, 0));
    save(m, "meter");
  }
  save(knobStrip(36, 32), "knob");

  save(icon(QColor(200, 200, 200), false), "file");
  save(icon(QColor(120, 200, 255), false), "file_new");
  save(icon(QColor(255, 120, 80), false), "file_hot");
  save(icon(QColor(170, 170, 255), false), "file_lnk");
  save(icon(QColor(130, 130, 130), false), "file_played");
  save(icon(QColor(230, 190, 80), true), "folder_closed");
  save(icon(QColor(250, 215, 120), true), "folder_open");
  save(listIcon(QColor(230, 190, 80), false, true, true), "folder_autoplay");
  save(listIcon(QColor(110, 160, 230), false, false), "case_closed");
  save(listIcon(QColor(160, 200, 250), false, false), "case_open");
  save(listIcon(QColor(110, 160, 230), false, true), "case_autoplay");
  save(listIcon(QColor(180, 120, 230), true, false), "smartlist_closed");
  save(listIcon(QColor(215, 170, 250), true, false), "smartlist_open");
  save(listIcon(QColor(180, 120, 230), true, true), "smartlist_autoplay");
  save(midiDeviceIcon(QColor(150, 150, 150)), "midi_device");
  save(midiDeviceIcon(QColor(40, 190, 80)), "midi_device_connected");
  save(midiDeviceIcon(QColor(220, 60, 50)), "midi_device_error");
  return failed ? 1 : 0;
}
