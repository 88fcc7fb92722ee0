#include "shell/exit_helpers.h"

namespace turnova {

void setMsnNowPlaying(const QString&, const QString&, const QString&, const QString&, const QString&, bool) {}

void focusWindows(int) {}

}  // namespace turnova
