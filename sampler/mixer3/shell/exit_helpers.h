#pragma once
// Exit-time helpers of the application shell that other places reuse: writing the tags
// changed during the run, closing the sound engine in its fixed order, the now-playing entry
// and bringing the program's windows forward. User-interface thread only.
#include <QString>

#include <functional>
#include <memory>

namespace turnova {

class CID3v2Tag;

// Writes one pending tag into its file by its extension; throws std::runtime_error naming the
// file when it cannot. Tests set another writer.
void writePendingTag(const std::shared_ptr<CID3v2Tag>& tag);
inline std::function<void(const std::shared_ptr<CID3v2Tag>& tag)> tagFileWriter = writePendingTag;

// Writes every tag of pendingTags to its file, moving the progress strip from 40 to 90 %. A
// file that cannot be written is logged, told once in the notice line with its reason and
// dropped from the list (tags/tag_write_refusals.h); the others are written and leave it.
// Nothing happens with "Save ID3v2 Tags" off.
void doSaveTag();

// Closes the output, a running broadcast, the plug-in effects, the low-latency driver, the
// decks, the sampler and the preview player, in that order. destroyPlayers deletes the
// engine's players (at exit).
void closeSoundEngine(bool destroyPlayers);

// The now-playing text of the instant-messenger form; format gains the program's name.
QString msnNowPlayingText(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                          QString& format, bool show);
// Publishes the now-playing entry: the desktop's media controls and messenger plug-ins read the
// artist and title from the program's MPRIS 2 player, org.mpris.MediaPlayer2.turnova on the
// session bus, as playing (show true) or, with empty texts, as nothing playing.
void setMsnNowPlaying(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                      const QString& format, bool show);
// Joins the session bus for the now-playing entry, where the session has one (at start); without
// a bus every publication does nothing. Leaving it again takes the player off the bus (at exit).
void openDesktopNowPlaying();
void closeDesktopNowPlaying();
// Whether the track of the last entry plays: it follows the deck's pause between entries.
void setNowPlayingPlays(bool playing);
// Gives the focus to the main window (-1) or to a deck's skin window (0-3).
void focusWindows(int which);

}  // namespace turnova
