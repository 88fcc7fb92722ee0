#include "shell/deck_titles.h"

namespace turnova {

void setDeckTitle(int, const QString&) {}

}  // namespace turnova
