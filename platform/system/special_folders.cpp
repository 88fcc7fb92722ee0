/*
 * Maps a folder number to one of Qt's writable standard locations through a single switch, trims
 * trailing slashes and returns the path as UTF-8.
 */
#include "platform/system/special_folders.h"

#include <QStandardPaths>

namespace tnv::platform {

std::string specialFolderPath(int csidl) {
  using L = QStandardPaths::StandardLocation;
  auto at = [](L location) { return QStandardPaths::writableLocation(location); };
  QString path;
  switch (csidl) {
    case 0:
    case 16: path = at(L::DesktopLocation); break;
    case 5:
    case 12: path = at(L::DocumentsLocation); break;
    case 13: path = at(L::MusicLocation); break;
    case 14: path = at(L::MoviesLocation); break;
    case 39: path = at(L::PicturesLocation); break;
    case 40: path = at(L::HomeLocation); break;
    case 26: path = at(L::GenericConfigLocation); break;
    case 28: path = at(L::GenericDataLocation); break;
    case 32: path = at(L::GenericCacheLocation); break;
    // Joined by hand from the configuration folder, so ~/.config gives ~/.config/autostart.
    case 7: path = at(L::GenericConfigLocation) + QStringLiteral("/autostart"); break;
    case 20: path = at(L::FontsLocation); break;
    // An unlisted number leaves here with an empty string and does not reach the trimming below.
    default: return {};
  }
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  // The loop above stops at one character, so a bare "/" survives.
  return path.toStdString();
}

}  // namespace tnv::platform
