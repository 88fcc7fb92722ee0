#pragma once
// Limits of cover-picture downloads (links stored in APIC frames by the online catalogues, or
// by whoever tagged the file): http and https only, bounded in time and size.
#include "utils/http_get.h"

namespace deckcore {

HttpLimits& coverDownloadLimits();

}  // namespace deckcore
