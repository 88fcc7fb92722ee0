#pragma once
// Deck titles: the full title, the artist line and the title line of a deck, built from the two
// title formats (trackInfoArtistFormat and trackInfoTitleFormat of the settings) whose %[...]
// fields are filled from the deck's tag. User-interface thread only.
#include <QString>

namespace turnova {

class CID3v2Tag;

// With a text: the full title and the title line become it, the artist line empty. Without one:
// the titles of the deck's track.
void setDeckTitle(int deck, const QString& title);
// Expands the fields of a title format (exact, case-sensitive names); unknown fields stay. An
// empty field leaves none of its dressing behind: a part between " - " with only empty fields
// goes with its label, brackets round empty fields go, as does a mark joining an empty field to
// a filled one. A bit rate, sample rate or BPM of 0 counts as empty.
QString formatTitle(const CID3v2Tag* tag, const QString& format, int kbps, int sampleRate);

}  // namespace turnova
