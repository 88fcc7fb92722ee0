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
// Builds the now-playing entry. No desktop messenger on Linux takes it, so nothing is sent.
void setMsnNowPlaying(const QString& artist, const QString& album, const QString& title, const QString& contentId,
                      const QString& format, bool show);
// Gives the focus to the main window (-1) or to a deck's skin window (0-3).
void focusWindows(int which);

}  // namespace turnova
