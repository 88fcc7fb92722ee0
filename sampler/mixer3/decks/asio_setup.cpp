#include "decks/asio_setup.h"

namespace turnova {

void InitASIO(int) {}

}  // namespace turnova
