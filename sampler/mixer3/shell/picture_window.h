#pragma once
// frmShowPicture: a tool window that shows one picture file (a cover or a folder picture)
// sized to the picture, or to 70 % of the screen when the picture would take more than 90 %
// of it, and lets the user pan the picture with the left button. The form object lives for
// the whole run; its window exists from the first ShowPicture until it is unloaded (a double
// click, a missing file). UI thread only.
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

namespace turnova {

class CPicture;

class PictureWindow {
 public:
  static constexpr std::uint32_t kBackColor = 0x00400000;  // 0x00BBGGRR
  static constexpr std::uint32_t kFillColor = 0x000F0500;  // RGB(0, 5, 15) around the picture

  PictureWindow();
  ~PictureWindow();
  PictureWindow(const PictureWindow&) = delete;
  PictureWindow& operator=(const PictureWindow&) = delete;

  // Shows the file's picture from its top-left corner, sizing and placing the window; a
  // missing file unloads the window; a picture that cannot be read is told in a warning box
  // and leaves the window as it was.
  void ShowPicture(const QString& fileName);
  // Puts a blank picture of that size in place of the current one, for a caller to draw on
  // (the picture stays when the window is not shown).
  const std::shared_ptr<CPicture>& newPicture(int width, int height);
  // Shows the current picture from its top-left corner in a client area of that size, with
  // the caption, modeless.
  void ShowCurrentPicture(const QString& caption, int width, int height);
  // Repaints the picture at the pan offset.
  void DrawPicture();
  void Unload();

  bool loaded() const;
  QWidget* window() const;
  // The picture point drawn at the window's top-left corner.
  int LeftX = 0, LeftY = 0;
  const std::shared_ptr<CPicture>& curPic() const { return curPic_; }

  // The outer window size for a picture on a screen (all in pixels).
  static QPoint windowSizeFor(int pictureWidth, int pictureHeight, int screenWidth, int screenHeight);

  // The window's mouse: a press stores the position; a move with the left button held pans.
  void mousePressed(QPoint client);
  void mouseMovedWithLeftButton(QPoint client);

 private:
  class Form;
  Form* form();
  // The window went away (unloaded or deleted): the form object holds none.
  void forget(QWidget* window);
  Form* form_ = nullptr;
  std::shared_ptr<CPicture> curPic_;
  QPoint lastMouse_;
};

PictureWindow& frmShowPicture();

}  // namespace turnova
