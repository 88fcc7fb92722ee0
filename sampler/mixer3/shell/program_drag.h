#pragma once
// Drags inside the program: a list's selected file, a deck window's picture or a sampler slot's
// label, carried under one MIME type that every drop target of the program reads. The data also
// carries the file as a URL list, so other programs take it as a file drag.
// User-interface thread only.
#include <QString>

#include <optional>

class QMimeData;

namespace turnova {

inline constexpr char kProgramDragMimeType[] = "application/x-turnova-drag";

struct ProgramDragSource {
  enum Kind { PlaylistFiles, Playlist, DeckPicture, SamplerLabel };  // LB2, LB1, deck d, slot j
  Kind kind = PlaylistFiles;
  int index = 0;
};

// New drag data for the source; file may be empty.
QMimeData* makeProgramDrag(const ProgramDragSource& source, const QString& file);
// The source of a drag inside the program; nothing for other data.
std::optional<ProgramDragSource> programDragSource(const QMimeData& data);

}  // namespace turnova
