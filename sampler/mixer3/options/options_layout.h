#pragma once
// The options pages laid out from the widths of their texts in the fonts they are drawn with:
// the pages are built with places for a narrow face, and the faces that stand in for it (or a
// larger font) would cut their texts or run them under their neighbours. User-interface
// thread only.
#include <QString>

class QWidget;

namespace turnova::options {

// The width in pixels a control needs to show its text whole; its own width for a control
// without a text of its own.
int neededWidth(const QWidget* control);

// Widens the controls of the frame to their texts and moves the controls right of them along,
// keeping the columns the page was built with; the frame grows to hold them and its caption.
// Each run starts from the places and widths the page was built with, so it can run at every
// showing of the page (texts change while the window is open).
void fitToTexts(QWidget* frame);

// The shown page as the window lays it out, for the log while everything is logged: the
// window's size, each tab's span and the OK button, then every shown text with the width it
// needs and the width it has before the edge of its control, of a frame around it or of a
// control beside it, and every button's place in the window.
QString layoutReport(const QWidget& window);

}  // namespace turnova::options
