#pragma once
// Tag-cache exports for the main program: `tc_*` act on the engine's one tag cache, `tcf_*` on
// a folder object, `tct_*` on a tag. Handles are pointer-sized and stay valid until tc_destroy.
// Text in is UTF-16 with a count (-1: up to the zero unit); frame ids and TXXX descriptions are
// C strings. Text out is an engine-held UTF-8 string and its byte length, read with
// getVBStringFromTString; it stays valid until the same export is called again on the same
// thread. Switches are true when their low byte is not zero.
#include <cstdint>

#include "deckcore/export.h"

// A playlist the tag cache lists (.m3u, .m3u8) is read only when it is a regular file of at most
// this many bytes: 100,000 entries with their remarks take a fraction of it.
inline constexpr int64_t kTagCacheMaxPlaylistBytes = int64_t{64} << 20;

typedef void* TagCacheFolderHandle;
typedef void* TagCacheTagHandle;

// Loads the genre names (when a path is given) and makes a tag cache on the database file the
// engine's one. Returns 1, or 0 when the database path is empty.
DECKCORE_API int32_t tc_init(const char16_t* databasePath, int32_t databaseCount, const char16_t* genrePath,
                             int32_t genreCount);
// Compute a missing track length when a file is added; write dblogfile.txt. Returns the tag
// cache's address.
DECKCORE_API void* tc_setOptions(int32_t computeLength, int32_t log);
// Destroys the tag cache (its threads are joined first) with every folder object and tag.
DECKCORE_API void tc_destroy();
DECKCORE_API int32_t tc_buildTagCache(const char16_t* path, int32_t count);
DECKCORE_API TagCacheFolderHandle tc_getFolder(const char16_t* path, int32_t count, int32_t background,
                                               int32_t firstInQueue, int32_t refresh);
DECKCORE_API TagCacheTagHandle tc_getTag(const char16_t* path, int32_t count);
// Restores the file's stored waveform into deck n; returns the stripe count restored, 0 when
// none is stored for the deck's stripe count.
DECKCORE_API int32_t tc_getWaveForm(const char16_t* path, int32_t count, int32_t deck);
// Stores the waveform of deck n, or of the analyser when one is given.
DECKCORE_API void tc_setWaveForm(const char16_t* path, int32_t count, int32_t deck, void* analyser);
DECKCORE_API int32_t tc_getNbFoldersInQueue();

DECKCORE_API int32_t tcf_getNbTags(TagCacheFolderHandle folder);
DECKCORE_API TagCacheTagHandle tcf_getTag(TagCacheFolderHandle folder, int32_t index);
DECKCORE_API int32_t tcf_getNbFolders(TagCacheFolderHandle folder);
DECKCORE_API const char* tcf_getFolder(TagCacheFolderHandle folder, int32_t index, int32_t* byteLength);
DECKCORE_API int32_t tcf_getNbFiles(TagCacheFolderHandle folder);
DECKCORE_API const char* tcf_getFile(TagCacheFolderHandle folder, int32_t index, int32_t* byteLength);
DECKCORE_API int32_t tcf_getTagOrder(TagCacheFolderHandle folder, int32_t index);
DECKCORE_API double tcf_getProgress(TagCacheFolderHandle folder);

DECKCORE_API const char* tct_getFileName(TagCacheTagHandle tag, int32_t* byteLength);
// The decoded text of the first frame with that id; null and length 0 when absent.
DECKCORE_API const char* tct_getFrame(TagCacheTagHandle tag, const char* frameId, int32_t* byteLength);
// Sets the frame from UTF-16 text (stored as UTF-8); an empty value removes it.
DECKCORE_API int32_t tct_setFrame(TagCacheTagHandle tag, const char* frameId, const char16_t* value, int32_t count);
// The value of the TXXX frame with that description in one buffer shared by all calls; null
// when the value is empty (the length is written either way).
DECKCORE_API const char* tct_getFrameTXXX(TagCacheTagHandle tag, const char* description, int32_t* byteLength);
// Whole days since the file was created (since its modification when no birth time is kept).
DECKCORE_API int64_t tct_getDaysSinceCreation(TagCacheTagHandle tag);
// The file's size in bytes as the record learnt it when it was filled (0 for no tag), so that
// a listing needs no file-system call a row.
DECKCORE_API int64_t tct_getFileSize(TagCacheTagHandle tag);
DECKCORE_API int32_t tct_ensureComplete(TagCacheTagHandle tag);
// Writes a changed tag into its file; an unchanged tag writes nothing.
DECKCORE_API void tct_writeTag(TagCacheTagHandle tag);
