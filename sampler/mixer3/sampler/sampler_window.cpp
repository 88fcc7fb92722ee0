/*
 * Builds the sampler window and keeps it in step with the slots. Controls send user actions
 * through CSample or straight to the sampler engine, and a half-second timer reads speed, play
 * state, volumes, EQ and titles back, so changes made elsewhere show up too. Controls are placed
 * in twips and converted to pixels. The waveform is drawn by the engine into a memory bitmap that
 * Qt then paints. There is one window, created on first use by samplerWindow() and hidden rather
 * than destroyed when closed.
 */
#include "sampler/sampler_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

#include "bindings/key_bindings.h"
#include "bindings/virtual_keys.h"
#include "decks/deck_state.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_engine.h"
#include "shell/app_globals.h"
#include "shell/file_utils.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"
#include "tags/tag_cache.h"

namespace turnova {

using namespace slot_parameter;

namespace {

std::unique_ptr<frmSampler2> window;

// Red sits in the lowest byte, as in a Windows COLORREF: rgb(255, 192, 128) is 0x80C0FF.
constexpr std::uint32_t rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
}

// Nearest integer, halves to even.
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Twips are a fifteenth of a pixel at 96 dpi, so 855 twips are 57 pixels there. The two axes have
// their own factor.
int px(double twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelX())); }
int py(double twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelY())); }

void place(QWidget* w, double x, double y, double width, double height) {
  w->setGeometry(px(x), py(y), px(width), py(height));
}

// The parent owns the control, so the raw pointers kept in the rows stay valid as long as the
// window does.
controls::Button* makeButton(QWidget* parent, const QString& caption, std::uint32_t colour) {
  auto* b = new controls::Button(parent);
  b->setCaption(caption);
  b->setButtonBackColor(colour);
  return b;
}

controls::SimpleKnob* makeKnob(QWidget* parent, const QString& caption, double value) {
  auto* k = new controls::SimpleKnob(parent);
  // Caption and start value are set before the caller attaches ValueChanged, so building a knob
  // sends nothing to a slot.
  k->setCaption(caption);
  k->setValue(value);
  return k;
}

// Passes a control's keys to the keyboard bindings.
template <class Control>
void passKeys(Control* c) {
  // A control with the focus receives the keys in place of the window, so without this the
  // shortcuts would stop working after a click on a button or knob.
  c->KeyDown = [](int key, int shift) { KeyDown(key, shift); };
  c->KeyUp = [](int key, int shift) { KeyUp(key, shift); };
}

constexpr std::uint32_t kLoopOffColour = rgb(255, 192, 192), kLoopOnColour = rgb(255, 224, 224);
constexpr std::uint32_t kPlayedColour = rgb(0, 128, 0), kAheadColour = rgb(0, 255, 0),
                        kMarkerColour = rgb(192, 192, 192);
constexpr int kOverviewBars = 301;

}  // namespace

// ---- the drop label ----

SampleDropLabel::SampleDropLabel(int slot, QWidget* parent) : QLabel(parent), slot_(slot) { setAcceptDrops(true); }

void SampleDropLabel::dragEnterEvent(QDragEnterEvent* e) {
  const QMimeData* d = e->mimeData();
  // Accepts the kinds of data that dropEvent can act on; other drags are not accepted here.
  if (d->hasFormat(QString::fromLatin1(kProgramDragMimeType)) || d->hasUrls() || d->hasText()) e->acceptProposedAction();
}

void SampleDropLabel::dropEvent(QDropEvent* e) {
  const QMimeData* d = e->mimeData();
  // The program's own drags are looked at first: they name their source, and the same data may
  // also carry a path that would otherwise be handled as a drop from outside.
  if (const auto source = programDragSource(*d))
    samplerWindow().lblDropSample_DragDrop(slot_, *source);
  else
    samplerWindow().lblDropSample_OLEDragDrop(slot_, *d);
  e->acceptProposedAction();
}

// A move with the left button held starts the drag at once, with no minimum distance. The data
// holds the slot's number as well as its file, which lets the target recognise a label dropped on
// itself.
void SampleDropLabel::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(makeProgramDrag({ProgramDragSource::SamplerLabel, slot_}, sample(slot_).file));
  drag->exec(Qt::CopyAction);
}

// ---- the waveform picture ----

WaveformPicture::WaveformPicture(QWidget* parent) : QWidget(parent) {
  // The device context lives as long as the picture; only the bitmap selected into it is replaced
  // when the size changes.
  dc_ = tnv::gdi::CreateCompatibleDC(nullptr);
}

WaveformPicture::~WaveformPicture() {
  // A bitmap cannot be deleted while it is selected into a device context, so the one found there
  // at first is put back before ours is deleted.
  if (previous_) tnv::gdi::SelectObject(dc_, previous_);
  if (bitmap_) tnv::gdi::DeleteObject(bitmap_);
  tnv::gdi::DeleteDC(dc_);
}

void WaveformPicture::makeBitmap() {
  if (width() == width_ && height() == height_ && bitmap_) return;
  tnv::gdi::BitmapInfoHeader header;
  header.width = std::max(1, width());
  // The negative height makes row 0 the top row, which pixel() and paintEvent() both count on.
  header.height = -std::max(1, height());  // top-down
  void* bits = nullptr;
  tnv::gdi::HBITMAP bitmap = tnv::gdi::CreateDIBSection(dc_, &header, nullptr, &bits);
  // On failure the old bitmap and its size stay in use, and the next call tries again.
  if (!bitmap) return;
  tnv::gdi::HGDIOBJ old = tnv::gdi::SelectObject(dc_, bitmap);
  // Only the first selection returns the context's original bitmap. Later ones return our own
  // previous bitmap, which is deleted on the next line and must not be remembered.
  if (!previous_) previous_ = old;
  if (bitmap_) tnv::gdi::DeleteObject(bitmap_);
  bitmap_ = bitmap;
  bits_ = bits;
  width_ = header.width;
  height_ = -header.height;
}

std::uint32_t WaveformPicture::pixel(int x, int y) const {
  // Stands for "no pixel". It cannot be mistaken for a colour, as the value built below always has
  // a zero top byte.
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
  const std::uint32_t bgra = static_cast<const std::uint32_t*>(bits_)[y * width_ + x];
  // Swaps red and blue to match rgb(): the stored 0x00FF8040 comes back as 0x004080FF.
  return ((bgra >> 16) & 0xFF) | (bgra & 0xFF00) | ((bgra & 0xFF) << 16);
}

void WaveformPicture::paintEvent(QPaintEvent*) {
  if (!bits_) return;
  QPainter p(this);
  // The image wraps the bitmap's memory without copying it, with rows of four bytes a pixel, so it
  // must not outlive this call.
  const QImage image(static_cast<const uchar*>(bits_), width_, height_, width_ * 4, QImage::Format_RGB32);
  p.drawImage(0, 0, image);
}

void WaveformPicture::resizeEvent(QResizeEvent*) { makeBitmap(); }

void WaveformPicture::mousePressEvent(QMouseEvent* e) {
  // The handler is optional; without one the press is ignored.
  if (MouseDown)
    MouseDown(controls::mouseButtonCode(e->button()), e->position().toPoint().x(), e->position().toPoint().y());
}

// ---- the window ----

frmSampler2& samplerWindow() {
  if (!window) {
    // The pointer is still null while the constructor runs, so nothing called from there may use
    // samplerWindow(), or a second window would be started.
    window = std::make_unique<frmSampler2>();
    // A widget must go before the application object does.
    static const bool cleanupAdded = (qAddPostRoutine(unloadSamplerWindow), true);
    (void)cleanupAdded;
  }
  return *window;
}

bool samplerWindowExists() { return window != nullptr; }

// Deletes the window with its timer. Calling it twice does no harm, and a later samplerWindow()
// builds a new one.
void unloadSamplerWindow() { window.reset(); }

frmSampler2::frmSampler2() : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("Sampler"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  setFixedSize(px(9255), py(4230));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);
  // The rows must exist before updateControls and the first timer tick, which go through the row
  // pointers unchecked.
  for (int k = 0; k < kRows; ++k) buildRow(k);

  QFont buttonFont(QStringLiteral("Tahoma"));
  buttonFont.setPointSize(9);
  btnSaveSampleset = makeButton(this, QStringLiteral("Save Sample Set"), rgb(255, 255, 192));
  btnSaveSampleset->setFont(buttonFont);
  place(btnSaveSampleset, 240, 3720, 1935, 375);
  btnSaveSampleset->Click = [this] { btnSaveSampleset_Click(); };
  passKeys(btnSaveSampleset);
  btnLoadSampleset = makeButton(this, QStringLiteral("Load Sample Set"), rgb(255, 255, 192));
  btnLoadSampleset->setFont(buttonFont);
  place(btnLoadSampleset, 2280, 3720, 1935, 375);
  btnLoadSampleset->Click = [this] { btnLoadSampleset_Click(); };
  chkLoadSampleSetOnStartup = new controls::SimpleCheckBox(this);
  chkLoadSampleSetOnStartup->setCaption(QStringLiteral("Load Sample Set On Startup"));
  place(chkLoadSampleSetOnStartup, 4560, 3720, 3015, 375);
  chkLoadSampleSetOnStartup->Click = [this] { settings.loadSampleSetOnStartup = chkLoadSampleSetOnStartup->selected(); };

  // The window's load.
  initSampler();
  chkLoadSampleSetOnStartup->setSelected(settings.loadSampleSetOnStartup);
  updateControls();
  // The timer runs from construction on, whether the window is shown or not. It is a member, so
  // its connection ends with the window that the lambda refers to.
  Timer1.setInterval(500);
  QObject::connect(&Timer1, &QTimer::timeout, [this] { Timer1_Timer(); });
  Timer1.start();
}

frmSampler2::~frmSampler2() = default;

// A row takes two lines of controls, with a as the top of the upper one and b of the lower, and
// rows are 720 twips apart. Row 1 thus has its lines at 840 and 1200. The handlers capture the row
// number and look the controls up when they run.
void frmSampler2::buildRow(int k) {
  SamplerRow& r = rows_[static_cast<size_t>(k)];
  const double a = 120 + 720 * k, b = 480 + 720 * k, h = 255;

  r.lblDropSample = new SampleDropLabel(k, this);
  r.lblDropSample->setText(QStringLiteral("Sample %1 (Drop file)").arg(k + 1));
  r.lblDropSample->setAutoFillBackground(true);
  r.lblDropSample->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 192)"));
  place(r.lblDropSample, 120, a, 2055, h);

  r.btnPlay = makeButton(this, QStringLiteral("Play"), rgb(128, 255, 128));
  place(r.btnPlay, 2280, a, 855, h);
  // Play acts on a click, left or right, so that a press taken back outside the button does nothing.
  r.btnPlay->Click = [this, k] { btnPlay_Click(k, 1); };
  // Click stands for the left button here. The right button is handled on release, with a test
  // that the pointer is still inside, and starts the slot in step with its reference.
  r.btnPlay->MouseUp = [this, k](int button, int, int x, int y) {
    const controls::Button* play = row(k).btnPlay;
    if (button == 2 && x > 0 && x < play->width() && y > 0 && y < play->height()) btnPlay_Click(k, 2);
  };
  r.btnStop = makeButton(this, QStringLiteral("Stop"), rgb(255, 192, 128));
  place(r.btnStop, 3240, a, 855, h);
  // Stop acts on the press itself, without waiting for the release as Play does.
  r.btnStop->MouseDown = [this, k](int, int, int, int) { btnStop_MouseDown(k); };

  r.knobOutput1 = makeKnob(this, QStringLiteral("Out 1"), 0);
  place(r.knobOutput1, 4200, a, 735, h);
  r.knobOutput1->ValueChanged = [this, k] { sample(k).setMainVolume(row(k).knobOutput1->value()); };
  r.knobOutput2 = makeKnob(this, QStringLiteral("Out 2"), 0);
  place(r.knobOutput2, 5040, a, 735, h);
  r.knobOutput2->ValueChanged = [this, k] { sample(k).setCueVolume(row(k).knobOutput2->value()); };
  r.knobOutput3 = makeKnob(this, QStringLiteral("Out 3"), 0);  // shows the effective volume only
  place(r.knobOutput3, 5880, a, 735, h);

  r.picWaveform = new WaveformPicture(this);
  place(r.picWaveform, 6840, a, 2295, h);
  r.picWaveform->MouseDown = [this, k](int, int x, int) { picWaveform_MouseDown(k, x); };

  r.lblBPM = new QLabel(QStringLiteral("100.00 BPM"), this);
  r.lblBPM->setAlignment(Qt::AlignCenter);
  r.lblBPM->setAutoFillBackground(true);
  r.lblBPM->setStyleSheet(QStringLiteral("background-color: white"));
  place(r.lblBPM, 360, b, 1095, h);

  r.knobPitch = makeKnob(this, QString(), 0.5);
  r.knobPitch->setToolTipText(QStringLiteral("Pitch"));
  place(r.knobPitch, 1440, b, 255, h);
  // The knob's middle is normal speed: 0.5 gives 1.0 and the full range of 0 to 1 gives speeds of
  // 0 to 2.
  r.knobPitch->ValueChanged = [this, k] { sample(k).setPitch(2 * row(k).knobPitch->value(), 10); };
  r.knobPitch->MouseUp = [k](int button) {
    // A right click restores normal speed; the knob itself follows on the next timer tick, which
    // reads the speed back.
    if (button == 2) sample(k).setPitch(1.0, 10);
  };

  r.btnMatch1 = makeButton(this, QStringLiteral("Match..."), rgb(192, 255, 255));
  place(r.btnMatch1, 1800, b, 855, h);
  r.btnMatch1->MouseDown = [this, k](int button, int, int, int) {
    if (button == 1) SysMenPopup_Match(-1, -1, false, k);
    if (button == 2) SysMenPopup_Advanced(-1, -1, false, k);
  };
  r.btnBendUp = makeButton(this, QStringLiteral("+"), rgb(255, 192, 192));
  place(r.btnBendUp, 2760, b, 255, h);
  // The bend lasts while the button is held. It adds 0.05 a second up to 0.075, and the release
  // with mode 0 brings the former speed back.
  r.btnBendUp->MouseDown = [k](int, int, int, int) { sample(k).setPitchMode(5, 1.5, 0); };
  r.btnBendUp->MouseUp = [k](int, int, int, int) { sample(k).setPitchMode(0, 0, 0); };
  r.btnBendDown = makeButton(this, QStringLiteral("-"), rgb(255, 192, 192));
  place(r.btnBendDown, 3120, b, 255, h);
  r.btnBendDown->MouseDown = [k](int, int, int, int) { sample(k).setPitchMode(5, -1.5, 0); };
  r.btnBendDown->MouseUp = [k](int, int, int, int) { sample(k).setPitchMode(0, 0, 0); };

  r.chkLoopSample = new controls::SimpleCheckBox(this);
  r.chkLoopSample->setCaption(QStringLiteral("Loop Sample"));
  place(r.chkLoopSample, 3480, b, 1335, h);
  r.chkLoopSample->Click = [this, k] { chkLoopSample_Click(k); };

  r.btnGetLoopA = makeButton(this, QStringLiteral("Get Loop..."), rgb(255, 192, 255));
  place(r.btnGetLoopA, 4920, b, 1095, h);
  r.btnGetLoopA->Click = [this, k] { SysMenPopup_GetLoop(-1, -1, false, k); };

  r.lblEQ = new QLabel(QStringLiteral("EQ"), this);
  place(r.lblEQ, k < 2 ? 6360 : 6240, b, 375, h);
  // Holds the addresses of the row's knob pointers, so one loop can build the three bands and
  // still fill in the named members. The position in the array is also the band number given to
  // the engine.
  const std::array<controls::SimpleKnob**, 3> eqKnobs{&r.knobEQLow, &r.knobEQMid, &r.knobEQHigh};
  const char* eqCaptions[] = {"L", "M", "H"};
  for (int band = 0; band < 3; ++band) {
    controls::SimpleKnob* knob = makeKnob(this, QString::fromLatin1(eqCaptions[band]), 0.5);
    *eqKnobs[static_cast<size_t>(band)] = knob;
    place(knob, 6720 + 480 * band, b, 495, h);
    // Maps the knob's 0 to 1 onto the engine's -1 to 1, with the middle as neutral: 0.75 becomes
    // 0.5. updateControls does the reverse.
    knob->ValueChanged = [k, band, knob] { samplerEngine().sampler_SetEQParameter(k, band, (knob->value() - 0.5) * 2); };
    knob->MouseUp = [k, band, knob](int button) {
      if (button != 2) return;
      // A right click sets the band to neutral, in the engine and on the knob, without waiting for
      // the refresh.
      samplerEngine().sampler_SetEQParameter(k, band, 0);
      knob->setValue(0.5);
    };
  }

  r.btnLoop4 = makeButton(this, QStringLiteral("Loop 4"), kLoopOffColour);
  place(r.btnLoop4, 8280, b, 855, h);
  r.btnLoop4->Click = [this, k] { btnLoop4_Click(k); };

  for (controls::Button* btn : {r.btnPlay, r.btnStop, r.btnMatch1, r.btnBendUp, r.btnBendDown, r.btnGetLoopA, r.btnLoop4})
    passKeys(btn);
  for (controls::SimpleKnob* knob :
       {r.knobOutput1, r.knobOutput2, r.knobOutput3, r.knobPitch, r.knobEQLow, r.knobEQMid, r.knobEQHigh})
    passKeys(knob);
}

void frmSampler2::closeEvent(QCloseEvent* e) {
  // Closing only hides the window: the slots and the refresh go on. The program's exit
  // deletes it instead.
  e->ignore();
  hide();
}

// The first showing puts the window at the bottom of the screen, centred: the default skin's
// deck windows take the top, and the window placed at 0,0 hid deck 1's title and transport.
// Where the user moves it afterwards, it stays.
void frmSampler2::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Later showings keep the place the user gave the window, since hiding does not clear the flag.
  if (placed_) return;
  placed_ = true;
  const QScreen* screen = this->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect outer = frameGeometry();
  // Neither offset goes below zero, so a window larger than the free area still has its top left
  // corner on the screen.
  move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
       area.top() + std::max(0, area.height() - outer.height()));
}

void frmSampler2::keyPressEvent(QKeyEvent* e) { KeyDown(virtualKeyCode(*e), shiftState(*e)); }
void frmSampler2::keyReleaseEvent(QKeyEvent* e) { KeyUp(virtualKeyCode(*e), shiftState(*e)); }

void frmSampler2::updateControls() {
  SamplerEngine& engine = samplerEngine();
  for (int k = 0; k < kRows; ++k) {
    SamplerRow& r = row(k);
    CSample& s = sample(k);
    // The engine's volume includes the master, which is divided out for display: 0.4 at a master
    // of 0.8 shows as 0.5. With the master at zero that division is impossible, and the three
    // volume knobs keep their last values.
    if (settings.masterVolume > 0) {
      r.knobOutput1->setValue(s.getMainVolume());
      r.knobOutput2->setValue(s.getCueVolume());
      r.knobOutput3->setValue(engine.sampler_GetVolume(k, 2) / settings.masterVolume);
    }
    // Turns the engine's -1 to 1 back into the knob's 0 to 1, so -0.5 shows as 0.25.
    r.knobEQLow->setValue((engine.sampler_GetEQParameter(k, 0) + 1) / 2);
    r.knobEQMid->setValue((engine.sampler_GetEQParameter(k, 1) + 1) / 2);
    r.knobEQHigh->setValue((engine.sampler_GetEQParameter(k, 2) + 1) / 2);
    r.chkLoopSample->setSelected(s.getparameter(kRepeat, 0) > 0);
    // Replaces whatever stood on the label, including the title that showSlotTitle writes right
    // after a load.
    r.lblDropSample->setText(skinGetText(kValueSamplertext, QStringLiteral("trackinfo"), k, QStringLiteral("0.0")));
    r.lblBPM->setText(skinGetText(kValueSamplertext, QStringLiteral("bpm"), k, QStringLiteral("0.0")));
  }
}

// Redraws the whole picture: background, bars, then the marker for the position. Without a length
// only the black background is drawn, which also avoids dividing by zero.
void frmSampler2::drawWaveform(int slot) {
  WaveformPicture* pic = row(slot).picWaveform;
  SamplerEngine& engine = samplerEngine();
  CSample& s = sample(slot);
  pic->makeBitmap();
  const int w = pic->pictureWidth(), h = pic->pictureHeight();
  tnv::gdi::HDC dc = pic->hdc();
  engine.vLineStraightSimple(dc, 0, 0, w, h, 0);
  const double length = s.getparameter(kLength, 0);
  if (length > 0) {
    // The playing position in pixels; bars to its left get the darker green.
    const double c = w * s.getparameter(kPosition, 0) / length;
    for (int j = 0; j < kOverviewBars; ++j) {
      const double d = s.getparameter(kOverview, j);
      // Spreads the 301 values over the full width, from 0 for the first to w for the last. In a
      // picture 150 pixels wide neighbouring bars lie half a pixel apart and overlap.
      const double x = j * static_cast<double>(w) / (kOverviewBars - 1);
      // Bars grow from the bottom with the square of the value, so 0.5 reaches a quarter of the
      // height and 1 all of it.
      engine.vLineStraightSimple(dc, roundEven(x), roundEven(h - d * d * h), roundEven(x + 1), roundEven(h),
                                 x < c ? kPlayedColour : kAheadColour);
    }
    // Drawn after the bars so that they do not cover it.
    engine.vLineStraightSimple(dc, roundEven(c), 0, roundEven(c + 1), roundEven(h), kMarkerColour);
  }
  // The engine has drawn into memory only; this asks Qt to bring the result to the screen.
  pic->update();
}

void frmSampler2::Timer1_Timer() {
  for (int k = 0; k < kRows; ++k) {
    SamplerRow& r = row(k);
    CSample& s = sample(k);
    drawWaveform(k);
    const double speed = s.getparameter(kSpeed, 0);
    // The reverse of the knob's handler, so a speed set by a match, a bend or a key shows on the
    // knob as well.
    r.knobPitch->setValue(speed / 2);
    r.knobPitch->setToolTipText(QStringLiteral("Pitch ") + formatNumber((speed - 1) * 100, QStringLiteral("0.00")) +
                                u'%');
    const double state = s.getparameter(kPlayState, 0);
    // Corrects the caption when the slot was started or stopped by something other than this
    // button. A state other than 0 or 1 leaves it as it is.
    if (r.btnPlay->Caption() == u"Pause" && state == 0)
      r.btnPlay->setCaption(QStringLiteral("Play"));
    else if (state == 1 && r.btnPlay->Caption() == u"Play")
      r.btnPlay->setCaption(QStringLiteral("Pause"));
  }
  updateControls();
}

void frmSampler2::btnPlay_Click(int slot, int button) {
  CSample& s = sample(slot);
  controls::Button* play = row(slot).btnPlay;
  // The caption, not the slot's state, decides between starting and pausing, so every place that
  // starts or stops a slot here also sets it.
  if (play->Caption() != u"Play") {
    s.setparameter(kPlayState, 0, 0);
    play->setCaption(QStringLiteral("Play"));
    return;
  }
  s.setparameter(kPlayState, 1, 0);
  if (button == 2) {
    // In step with the reference slot; a reference without speed has no position to match.
    CSample& reference = sample(slot == 0 ? 1 : 0);
    const double v = s.getparameter(kSpeed, 0), vr = reference.getparameter(kSpeed, 0);
    // Positions are in file time, so the reference's is scaled by the ratio of the speeds. With
    // the reference at 1000 ms and speed 1.0, a slot at speed 1.2 goes to 1200 ms: both have then
    // played for the same time.
    if (vr > 0) s.setTime(reference.getTime() * v / vr);
  }
  play->setCaption(QStringLiteral("Pause"));
}

void frmSampler2::btnStop_MouseDown(int slot) {
  CSample& s = sample(slot);
  s.setparameter(kPlayState, 0, 0);
  // Going back to the start is what sets Stop apart from Pause, which leaves the position alone.
  s.setparameter(kPosition, 0, 0);
  row(slot).btnPlay->setCaption(QStringLiteral("Play"));
}

void frmSampler2::chkLoopSample_Click(int slot) {
  sample(slot).setparameter(kRepeat, row(slot).chkLoopSample->selected() ? 1 : 0, 0);
}

void frmSampler2::btnLoop4_Click(int slot) {
  CSample& s = sample(slot);
  s.setLoop(4);
  // setLoop may have switched the loop on or off, so the colour is taken from the state read back.
  // The timer does not refresh this colour.
  row(slot).btnLoop4->setButtonBackColor(s.getparameter(kLoopOn, 0) >= 0.5 ? kLoopOnColour : kLoopOffColour);
}

void frmSampler2::picWaveform_MouseDown(int slot, int x) {
  CSample& s = sample(slot);
  const double length = s.getparameter(kLength, 0);
  const int w = row(slot).picWaveform->width();
  // The click's share of the width becomes the same share of the length: a third of the way across
  // goes to a third of the sample. An empty slot ignores the click.
  if (length > 0 && w > 0) s.setparameter(kPosition, x * length / w, 0);
}

void frmSampler2::showSlotTitle(int slot) {
  CID3v2Tag& tag = sample(slot).tag();
  // TPE1 and TIT2 are the ID3v2 frames for the lead performer and the title.
  row(slot).lblDropSample->setText(QString::fromStdString(tag.getFrameText("TPE1")) + u'-' +
                                   QString::fromStdString(tag.getFrameText("TIT2")));
}

void frmSampler2::loadDroppedFile(int slot, const QString& path) {
  sample(slot).LoadSample(path);
  showSlotTitle(slot);
  // The caption decides what the next click does, so it is reset here in case the slot was playing
  // before the load.
  row(slot).btnPlay->setCaption(QStringLiteral("Play"));
}

void frmSampler2::lblDropSample_DragDrop(int slot, const ProgramDragSource& source) {
  QString file;
  switch (source.kind) {
    case ProgramDragSource::PlaylistFiles:
    case ProgramDragSource::Playlist: {
      const CustomListBox& list =
          source.kind == ProgramDragSource::PlaylistFiles ? frmPlaylist::LB2() : frmPlaylist::LB1();
      const int selected = list.getSelectedItem();
      // A selection of 0 or less means no row is selected; the file name then stays empty and the
      // drop does nothing.
      if (selected > 0) file = list.GetItemByColumnName(selected, QStringLiteral("FileName"));
      break;
    }
    case ProgramDragSource::DeckPicture:
      if (source.index >= 0 && source.index < 4) file = players[static_cast<size_t>(source.index)].fileName;
      break;
    case ProgramDragSource::SamplerLabel:
      // A label dropped on itself is ignored. For a slot holding a captured loop, file names the
      // track it came from, so the target receives the whole track and not the loop.
      if (source.index != slot && source.index >= 0 && source.index < kSampleSlots) file = sample(source.index).file;
      break;
  }
  // The single check for every source: an empty name or a file that is gone leaves the slot as it
  // was.
  if (!file.isEmpty() && fileExists(file)) loadDroppedFile(slot, file);
}

void frmSampler2::lblDropSample_OLEDragDrop(int slot, const QMimeData& data) {
  if (data.hasUrls()) {
    // Loads the first usable file and ignores the rest, as a row holds one sample. If none
    // qualifies the drop ends without a message.
    for (const QUrl& url : data.urls()) {
      if (!url.isLocalFile()) continue;
      const QString path = url.toLocalFile();
      const QFileInfo info(path);
      // A plain directory look-up finds no hidden files.
      if (info.fileName().startsWith(u'.') || !info.isFile() || !isSupportedAudioFile(path)) continue;
      loadDroppedFile(slot, path);
      return;
    }
    return;
  }
  if (data.hasText()) {
    const QString text = data.text();
    // Dropped text is taken as a path. Text that names no file is logged and reported, while an
    // existing file of an unsupported type is passed over silently.
    if (!fileExists(text)) {
      writeLog(QStringLiteral("Unrecognized drop format: ") + text, true);
      tnv::platform::prompter().message("Unrecognized drop format, see log.txt for more info", appName.toStdString(),
                                        tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::None);
      return;
    }
    if (isSupportedAudioFile(text)) loadDroppedFile(slot, text);
    return;
  }
  tnv::platform::prompter().message("Unrecognized drop format", appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                    tnv::platform::PromptIcon::None);
}

}  // namespace turnova
