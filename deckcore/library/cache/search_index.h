#pragma once
// The search index of a library database: an FTS5 trigram table (frame_words) over the matching
// key of every frame value (each character as LIKE compares it: accent-free, case-folded), so
// a search finds its candidate frames without running LIKE over every frame. LIKE still decides
// what matches; the index only narrows what it is run on, and may let through more, never less.
//
// The index is kept beside the library's own tables, which stay as they are for every reader and
// writer: triggers on frames note every inserted, changed or deleted frame in
// frame_words_pending using built-in SQL only, so any writer (an older build, the sqlite3 tool)
// keeps working, and the noted frames are indexed before the next indexed search. A database
// without the index (or with part of it dropped) is indexed in full when it is opened.
//
// Threads: the calls run on any thread that uses the connection; catching up runs inside a
// transaction block of the connection, so writes of other threads wait for it or come after.
#include <cstdint>
#include <string>
#include <string_view>

namespace deckcore {

class SQLDatabase;

// Registers the key function and makes the index complete: created and filled when any part
// of it is missing, brought up to date otherwise. Nothing happens on a read-only database.
void openSearchIndex(SQLDatabase* database);

// True when the index of that database may be used for a search now: it exists and no noted
// frame is left unindexed (they are indexed first when the database can be written).
bool searchIndexReady(SQLDatabase* database);

// The matching key of a text: each character as LIKE compares it, in UTF-8.
std::string searchKey(std::string_view text);

// The FTS5 query (trigrams of the key, each a quoted literal, all required) that every frame
// value matching the LIKE pattern also matches; empty when the pattern has no literal run of
// three characters or more, and the index cannot narrow it.
std::string searchIndexQuery(std::string_view likePattern);

// How many frames the index lets through for the pattern (every trigram of it), counted up to
// `most`: a bound on the frames the pattern can match, to pick the word that narrows a search
// most, at a cost that stays the same however large the library grows. -1 when it is not known.
int64_t searchIndexRows(SQLDatabase* database, std::string_view likePattern, int64_t most);

}  // namespace deckcore
