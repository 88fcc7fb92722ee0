#include "shell/exit_helpers.h"

namespace turnova {

void setMsnNowPlaying(const QString&, const QString&, const QString&, const QString&, const QString&, bool) {}

}  // namespace turnova
