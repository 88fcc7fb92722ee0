#pragma once
// frmSampler2, the sampler window: one row of controls for each of the first five sample
// slots (drop a file, play, stop, bend, pitch, loop, volumes, EQ, the waveform with its play
// position), the sample-set buttons, and the popup menus and menu commands of the sampler. The
// window keeps no audio state: it reads everything back from the slots and the engine, every
// 500 ms. Made on first use; its close box only hides it, so the slots keep playing.
// User-interface thread only.
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>

#include "controls/simple_controls.h"
#include "platform/gdi/gdi.h"
#include "shell/program_drag.h"

class QMimeData;

namespace turnova {

// The drop target and drag source of a slot's row.
class SampleDropLabel : public QLabel {
 public:
  SampleDropLabel(int slot, QWidget* parent);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  int slot_;
};

// A picture box kept drawn: a 32-bit device context the engine draws on, shown as it is.
class WaveformPicture : public QWidget {
 public:
  explicit WaveformPicture(QWidget* parent);
  ~WaveformPicture() override;
  tnv::gdi::HDC hdc() const { return dc_; }
  int pictureWidth() const { return width_; }
  int pictureHeight() const { return height_; }
  // The pixel as 0x00BBGGRR.
  std::uint32_t pixel(int x, int y) const;
  std::function<void(int button, int x, int y)> MouseDown;
  // Makes the bitmap the widget's size (a hidden widget gets no resize events).
  void makeBitmap();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  tnv::gdi::HDC dc_ = nullptr;
  tnv::gdi::HBITMAP bitmap_ = nullptr;
  tnv::gdi::HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0, height_ = 0;
};

struct SamplerRow {
  SampleDropLabel* lblDropSample = nullptr;
  controls::Button *btnPlay = nullptr, *btnStop = nullptr, *btnMatch1 = nullptr, *btnBendUp = nullptr,
                   *btnBendDown = nullptr, *btnGetLoopA = nullptr, *btnLoop4 = nullptr;
  controls::SimpleKnob *knobOutput1 = nullptr, *knobOutput2 = nullptr, *knobOutput3 = nullptr, *knobPitch = nullptr,
                       *knobEQLow = nullptr, *knobEQMid = nullptr, *knobEQHigh = nullptr;
  controls::SimpleCheckBox* chkLoopSample = nullptr;
  QLabel *lblBPM = nullptr, *lblEQ = nullptr;
  WaveformPicture* picWaveform = nullptr;
};

class frmSampler2 : public QWidget {
 public:
  static constexpr int kRows = 5;

  frmSampler2();
  ~frmSampler2() override;

  SamplerRow& row(int slot) { return rows_.at(static_cast<size_t>(slot)); }
  controls::Button* btnSaveSampleset = nullptr;
  controls::Button* btnLoadSampleset = nullptr;
  controls::SimpleCheckBox* chkLoadSampleSetOnStartup = nullptr;
  QTimer Timer1;

  // Re-reads every row's volumes, EQ gains, loop box, track text and BPM text.
  void updateControls();
  // The 500 ms refresh: waveforms, pitch knobs, Play captions, then updateControls.
  void Timer1_Timer();

  // Handlers of the row controls (the slot is the row).
  void btnPlay_Click(int slot, int button);  // button 2: in step with the reference slot
  void btnStop_MouseDown(int slot);
  void chkLoopSample_Click(int slot);
  void btnLoop4_Click(int slot);
  void picWaveform_MouseDown(int slot, int x);
  // A drag from inside the program, and a drop from other programs (file list or text).
  void lblDropSample_DragDrop(int slot, const ProgramDragSource& source);
  void lblDropSample_OLEDragDrop(int slot, const QMimeData& data);

  // Popup menus and their commands.
  void SysMenPopup_Match(int x, int y, bool toTop, int slot);
  void SysMenPopup_Advanced(int x, int y, bool toTop, int slot);
  void SysMenPopup_GetLoop(int x, int y, bool toTop, int slot);
  void SysMen_Click(const QString& caption, const QString& category, int slot, int button, const QString& extra);

  // Sample sets.
  void btnSaveSampleset_Click();
  void btnLoadSampleset_Click();
  // False (after reporting it) when the set could not be written whole.
  bool saveSampleSet(const QString& name);
  // Throws when a set file cannot be read; the slots before it stay loaded.
  void loadSampleSet(const QString& name);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void buildRow(int k);
  void drawWaveform(int slot);
  void showSlotTitle(int slot);
  void loadDroppedFile(int slot, const QString& path);
  void saveShiftedSample(int slot);
  std::array<SamplerRow, kRows> rows_{};
  bool placed_ = false;  // given its first place on the screen
};

// The window, made (and loaded) on first use.
frmSampler2& samplerWindow();
bool samplerWindowExists();
// Deletes the window (program exit, tests).
void unloadSamplerWindow();

// The menu dispatcher's way in: a command of the sampler's menus, as the start-up also calls it.
void samplerSysMenClick(const QString& category, const QString& caption);

}  // namespace turnova
