// playlistcolumns.xml through the front end's XML reader and writer.
#include "frontend/playlist_columns.h"

#include "frontend/settings_xml.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

// Converts the column set between XML text and PlaylistColumns. The file reader picks one path and
// hands its text to the text reader, which puts the built-in FileName column first and appends the
// rest. The writer goes the other way, leaves that column out and passes the text to an atomic
// file write. The readers append without clearing, so filling the same struct twice would double
// its columns.
PlaylistColumn builtInFileNameColumn() {
  PlaylistColumn c;
  c.name = c.id = "FileName";
  c.load = true;
  return c;
}

namespace {

// A general flag, overridden per tab by a present, non-empty numbered element.
void readTabFlags(const SettingsFields& col, const char* name, bool (&flags)[4]) {
  // With visbr true and visbr2 holding a false value, the four tabs get true, true, false, true.
  // An empty numbered element counts as absent.
  const bool general = toBool(col.value(name));
  for (int n = 0; n < 4; ++n) {
    const std::string v = col.value(name + intToString(n));
    flags[n] = v.empty() ? general : toBool(v);
  }
}

}  // namespace

void readPlaylistColumnsText(const std::string& text, PlaylistColumns& out) {
  out.columns.push_back(builtInFileNameColumn());
  const auto fields = parseSettingsText(text);
  for (const auto& col : fields->children("col")) {
    PlaylistColumn c;
    c.name = col->value("name");
    c.id = col->value("id");
    const std::string type = toLower(col->value("type"));
    // A type word that is neither integer nor float becomes 0, so it is written back as "normal".
    c.type = type == "integer" ? 1 : type == "float" ? 2 : 0;
    readTabFlags(*col, "visbr", c.visibleInFileList);
    readTabFlags(*col, "vispl", c.visibleInPlaylistList);
    c.load = toBool(col->value("load"));
    c.defaultLength = col->value("defaultlength");
    out.columns.push_back(std::move(c));
  }
  out.playlistFormat = fields->value("plformat");
  out.browserFormat = fields->value("brformat");
}

std::string playlistColumnsText(const PlaylistColumns& columns) {
  SettingsWriter w("playlistcolumns");
  // The built-in column is never written, wherever a column move has put it.
  for (std::size_t k = 0; k < columns.columns.size(); ++k) {
    const PlaylistColumn& c = columns.columns[k];
    // Both fields must match: a column that shares just the id or just the name is still written.
    if (c.id == "FileName" && c.name == "FileName") continue;
    std::vector<std::pair<std::string, std::string>> fields = {
        {"id", c.id},
        {"name", c.name},
        {"type", c.type == 1 ? "integer" : c.type == 2 ? "float" : "normal"},
        {"load", boolToString(c.load)}};
    for (int n = 0; n < 4; ++n) fields.emplace_back("visbr" + intToString(n), boolToString(c.visibleInFileList[n]));
    for (int n = 0; n < 4; ++n)
      fields.emplace_back("vispl" + intToString(n), boolToString(c.visibleInPlaylistList[n]));
    fields.emplace_back("defaultlength", c.defaultLength);
    w.record("col", fields);
  }
  w.text("plformat", columns.playlistFormat, false);
  w.text("brformat", columns.browserFormat, false);
  return w.finish();
}

void readPlaylistColumnsFile(const std::string& dataFile, const std::string& supportFile, PlaylistColumns& out) {
  // One file is read whole; the two are not merged.
  const std::string& path = fileOrFolderExists(dataFile) ? dataFile : supportFile;
  if (!fileOrFolderExists(path)) {
    out.columns.push_back(builtInFileNameColumn());
    return;
  }
  readPlaylistColumnsText(readFileToString(path), out);
}

bool writePlaylistColumnsFile(const std::string& dataFile, const PlaylistColumns& columns) {
  return writeFileAtomically(dataFile, playlistColumnsText(columns), 0600);
}

}  // namespace deckcore
