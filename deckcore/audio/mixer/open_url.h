#pragma once
// Opening a web address for the main program: only http and https addresses with a host are
// handed on, as they were given, and never through a shell, since the text may come from tags
// or web replies.
#include <string>

namespace deckcore {

// Hands a checked address to the desktop; true when it was taken.
using UrlOpener = bool (*)(const std::string& url);

// Puts another opener in place (tests record instead of starting a browser); none restores the
// desktop's. Returns the opener that was in place.
UrlOpener setUrlOpener(UrlOpener opener);

// http or https, a host, and no control characters or spaces.
bool isOpenableUrl(const std::string& url);

}  // namespace deckcore
