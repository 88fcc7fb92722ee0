#pragma once
// What the program's small owner-drawn controls share: the form runtime's mouse-button and
// shift masks, colours as forms store them (RGB or a system-colour index with the high bit
// set, translated through a fixed table of the classic system colours), and a base widget
// that draws into its own device context through the engine's drawing exports, tracks the
// pointer entering and leaving it and keeps a tooltip made from its ToolTip text.
// User-interface thread only.
#include <QFont>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/gdi/gdi.h"
#include "platform/window/dc_window.h"
#include "skin/skin_images.h"

namespace turnova::controls {

// A control's skin pictures: normal, pressed, mouse-over and active (the check box: selected).
using ControlPictures = std::array<std::optional<CImageReference>, 4>;

// Mouse buttons as the events give them: 1 left, 2 right, 4 middle.
int mouseButtonCode(Qt::MouseButton button);
// Shift state: 1 Shift, 2 Ctrl, 4 Alt.
int shiftState(Qt::KeyboardModifiers modifiers);

// The classic system colours a form colour may name.
constexpr std::int32_t kColor3DDarkShadow = 21, kColor3DHighlight = 20, kColorGrayText = 17;
constexpr std::uint32_t kSystemColourBit = 0x80000000u;
// 0x00BBGGRR for an RGB value or a system-colour index with the high bit; -1 when it names
// neither.
std::int32_t translateColor(std::uint32_t colour);
// The colour of a system-colour index (kColor...).
std::int32_t systemColour(std::int32_t index);

constexpr std::int32_t rgb(int r, int g, int b) { return r | g << 8 | b << 16; }

class OwnerDrawnControl : public tnv::platform::DcWindow {
 public:
  explicit OwnerDrawnControl(QWidget* parent = nullptr);
  ~OwnerDrawnControl() override;

  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  QString Tag;  // the host's own note
  QString ToolTip() const { return toolTipText_; }
  // A new text rebuilds the tooltip; the same text changes nothing.
  void setToolTipText(const QString& text);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  std::uint32_t BackColor() const { return backColor_; }
  void setBackColor(std::uint32_t colour);
  std::uint32_t ForeColor() const { return foreColor_; }
  void setForeColor(std::uint32_t colour);

  void CreateToolTip();
  void DestroyToolTip();
  int toolTipBuilds() const { return toolTipBuilds_; }
  bool hovered() const { return hover_; }
  bool isPressed() const { return pressed_; }

  // The caption's width in pixels as one line in the control's own font.
  int captionWidth() const;
  // The control's font with the size in whole pixels it is drawn with.
  QFont drawnFont() const;
  // Draws the control now.
  void redraw();
  // Sets the size in pixels and runs the resize handling at once, shown or not (offscreen hosts).
  void resizeTo(int width, int height);

 protected:
  virtual void draw() = 0;
  void resized() override { redraw(); }
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Hover follows the pointer: on inside 0..W, 0..H, off outside (while a button is held the
  // moves keep coming from outside the control).
  void trackHover(float x, float y);
  void setHover(bool on);

  // Drawing into the control's device context.
  tnv::gdi::HDC dc() const { return hdc(); }
  void fill(int x1, int y1, int x2, int y2, std::int32_t colour) const;
  int textHeight() const;  // of "Xy" in the control's font
  void text(const QString& t, tnv::gdi::Rect r, std::uint32_t flags, std::int32_t colour) const;
  tnv::gdi::Rect measure(const QString& t, tnv::gdi::Rect r, std::uint32_t flags) const;
  void selectFont() const;
  // The round face of the option button and the knob: the background, a disc 11 px wide at
  // x 3 filled with the face colour (lighter while pressed), which it returns; ring() draws
  // the black ring on its edge, sideCaption() the caption right of it.
  std::int32_t roundFace() const;
  void ring() const;
  void sideCaption() const;
  int discTop() const;
  int discBottom() const;

  bool hover_ = false, pressed_ = false, pressInProgress_ = false;

 private:
  void makeFont();

  QString caption_, toolTipText_;
  bool enabled_ = true;
  bool toolTipMade_ = false;
  int toolTipBuilds_ = 0;
  std::uint32_t backColor_ = 0xC8D0D4;  // the classic button face
  std::uint32_t foreColor_ = 0;
  tnv::gdi::HFONT font_ = nullptr;
};

}  // namespace turnova::controls
