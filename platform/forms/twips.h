#pragma once
// Twips, the form runtime's layout unit (1/1440 inch), and screen pixels. Window places kept
// in twips (the settings file's) are converted here. Without a running Qt GUI application
// a pixel counts 15 twips, as at 96 dots per inch.

namespace tnv::platform {

double twipsPerPixelX();
double twipsPerPixelY();

}  // namespace tnv::platform
