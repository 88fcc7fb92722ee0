#pragma once
// The comment header of Ogg Vorbis files, edited without decoding: the three header packets of
// the first Vorbis stream are parsed, the comment packet rebuilt from the edited list (keeping
// the file's vendor string), and every later page copied as it is, with the stream's page
// sequence numbers moved when the headers take a different number of pages.
#include <vorbis/codec.h>

#include <cstdint>
#include <string>

namespace deckcore {

struct OggCommentState {
  OggCommentState();
  ~OggCommentState();
  OggCommentState(const OggCommentState&) = delete;
  OggCommentState& operator=(const OggCommentState&) = delete;

  vorbis_info info;
  vorbis_comment comments;  // the list the mapping edits
  std::string path;
  std::string idPacket, setupPacket;
  long serial = 0;
  int headerPages = 0;        // pages of the stream that held the three headers
  uint64_t firstPage = 0;     // bytes in front of the first page, kept as they are
  uint64_t bodyOffset = 0;    // where the pages after the headers begin
  bool rewritable = false;    // headers end their page, with no other stream among them
};

// True when the file was opened and its Vorbis headers parsed (the file is closed again);
// stores the file's size where asked.
bool openOggComments(const std::string& path, int64_t* size, OggCommentState& state);

// Writes the whole stream with the edited comment header into the open descriptor.
bool writeOggComments(const OggCommentState& state, int outFd);

}  // namespace deckcore
