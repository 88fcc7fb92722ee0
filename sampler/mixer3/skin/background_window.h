#pragma once
// frmBG: the borderless, maximised backdrop behind the skin windows. It shows the skin's
// background picture (or, when the skin has none, the shipped default backdrop) unscaled,
// centred across and a little above the middle, on the colour of the picture's pixel (2, 2).
// The form object lives for the whole run; its window exists from Load (or Show) until
// Unload, like a form of the form runtime. It never shows in the task bar. UI thread only.
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

namespace turnova {

class CPicture;

class BackgroundWindow {
 public:
  static constexpr std::uint32_t kDefaultBackColor = 0x00603020;  // 0x00BBGGRR
  // The default backdrop's names in the program folder's skins folder, tried in this order.
  static const char* const kDefaultBackdrops[4];

  BackgroundWindow();
  ~BackgroundWindow();
  BackgroundWindow(const BackgroundWindow&) = delete;
  BackgroundWindow& operator=(const BackgroundWindow&) = delete;

  std::uint32_t BackColor = kDefaultBackColor;

  // Makes the window and runs its load: the skin's picture, else the default backdrop (a
  // missing one logs a warning and keeps the colour); the picture's colour for this window and
  // the progress strip; the bottom of the window order. Nothing without a GUI or when loaded.
  void Load();
  // Loads when needed, then shows maximised at the bottom of the window order.
  void Show();
  void Hide();
  // Deletes the window; the next Load starts from the defaults again.
  void Unload();
  bool loaded() const;
  bool Visible() const;
  QWidget* window() const;

  // The skin's background picture changed: it becomes this window's picture (when it has a
  // device context), gives its colour and is painted.
  void setPicture(const std::shared_ptr<CPicture>& picture);
  const std::shared_ptr<CPicture>& picture() const { return picture_; }
  // Where the picture's top-left corner goes in a client area of that size.
  static QPoint pictureOrigin(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight);

  // Paints the back colour and the picture into the window's device context.
  void paint();
  // The window's own events.
  void gotFocus();
  void rightButtonPressed(QPoint screenPixels);
  void doubleClicked();

 private:
  void takeColourFromPicture();

  class Form;
  Form* form_ = nullptr;
  std::shared_ptr<CPicture> picture_;
};

BackgroundWindow& frmBG();

}  // namespace turnova
