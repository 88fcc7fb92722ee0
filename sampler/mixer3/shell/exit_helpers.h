#pragma once
// Exit-time helpers of the application shell that other places reuse. Placeholder until the
// start-up and shutdown issue builds them.
#include <QString>

namespace turnova {

// Publishes the now-playing entry (artist, album, title, shown through format) or, with show
// false and empty texts, clears it.
void setMsnNowPlaying(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                      const QString& format, bool show);
// Gives the focus to the main window (-1) or to a deck's skin window (0-3).
void focusWindows(int which);

}  // namespace turnova
