// Draws every picture of the default skin "orvane" into the folder given, so that no picture
// is kept in the sources. Run by the build; plain shapes only, no text, so it needs no fonts.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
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
QImage buttonStrip(int w, int h, QColor face, const std::function<void(QPainter&, QRect)>& symbol) {
  QImage image(4 * w, h, QImage::Format_RGB32);
  image.fill(QColor(34, 37, 43));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor frames[4] = {face.lighter(130), face, face.darker(150), QColor(60, 64, 72)};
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_orvane_pictures <folder>\n");
    return 2;
  }
  folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);

  // Deck window 420 x 200: track texts, the overview, the scrolling waveform, the controls.
  save(panel(420, 200, [](QPainter& p) {
         p.drawRect(8, 4, 404, 40);    // texts
         p.drawRect(8, 48, 404, 38);   // overview
         p.drawRect(8, 90, 404, 54);   // scrolling waveform
         p.drawRect(338, 148, 74, 48); // sliders and meter
       }),
       "player");
  // Main window 320 x 120: crossfader curve, master spectrum, crossfader and master volume.
  save(panel(320, 120, [](QPainter& p) {
         p.drawRect(18, 13, 84, 54);
         p.drawRect(118, 13, 154, 54);
         p.drawRect(58, 80, 204, 20);
         p.drawRect(286, 13, 24, 90);
       }),
       "main");
  // Effect window 300 x 156: three EQ knobs, the filter knob and the response curve; below
  // them the plug-in slot: load, on/off, its name and main parameter, and that parameter's knob.
  save(panel(300, 156, [](QPainter& p) {
         p.drawRect(8, 58, 284, 46);
         p.drawRect(102, 112, 152, 38);
       }),
       "fx");
  // The playlist window's panel.
  save(panel(200, 120, [](QPainter&) {}), "pl");

  save(buttonStrip(60, 28, QColor(40, 150, 70),
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.drawPolygon(QPolygonF({c + QPointF(-6, -8), c + QPointF(-6, 8), c + QPointF(9, 0)}));
                   }),
       "play");
  save(buttonStrip(60, 28, QColor(200, 140, 30),
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.drawRect(QRectF(c.x() - 7, c.y() - 7, 14, 14));
                   }),
       "cue");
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
  save(buttonStrip(40, 28, QColor(40, 150, 70),
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     p.setPen(QPen(QColor(235, 235, 235), 2.5, Qt::SolidLine, Qt::RoundCap));
                     p.setBrush(Qt::NoBrush);
                     p.drawArc(QRectF(c.x() - 8, c.y() - 7, 16, 16), 120 * 16, 300 * 16);
                     p.drawLine(c + QPointF(0, -9), c + QPointF(0, 0));
                   }),
       "vston");
  // The main menu button: three lines.
  save(buttonStrip(40, 22, QColor(90, 96, 110),
                   [](QPainter& p, QRect r) {
                     const QPointF c = QRectF(r).center();
                     for (int i = -1; i <= 1; ++i) p.drawRect(QRectF(c.x() - 8, c.y() + 5 * i - 1, 16, 2));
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
  return failed ? 1 : 0;
}
