// The deck's track-info text: a format's placeholders filled from the loaded track.
#include <functional>

#include "deckcore/player_parameters.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {
constexpr int kMusicalKeyValue = 164;

// Line breaks become blanks, then one pass folds double blanks.
std::string oneLine(std::string text) {
  text = replaceAll(text, "\n", " ");
  text = replaceAll(text, "\r", " ");
  text = replaceAll(text, "  ", " ");
  return trim(text);
}
}  // namespace

std::string TurnovaPlayer::formatTrackInfo(const std::string& format) {
  if (!tag) return format.find("%[Title]") != std::string::npos ? "- No track loaded -" : "";
  CID3v2Tag& t = *tag;
  const auto fileNameOnly = [&] {
    const auto slash = t.path.find_last_of('\\');
    return slash == std::string::npos ? t.path : t.path.substr(slash + 1);
  };
  const auto keyText = [&]() -> std::string {
    SkinInterface* surface = owner->skinInterface;
    return surface ? surface->getText(kMusicalKeyValue, "key", index) : std::string();
  };
  // In this order: a value holding a later placeholder is filled again, an earlier one is not.
  const std::pair<const char*, std::function<std::string()>> fields[] = {
      {"%[Comments]", [&] { return oneLine(t.getCommentText()); }},
      {"%[Album]", [&] { return t.getFrameText("TALB"); }},
      {"%[Title]", [&] { return t.getFrameText("TIT2"); }},
      {"%[Artist]", [&] { return t.getFrameText("TPE1"); }},
      {"%[Genre]", [&] { return t.getFrameText("TCON"); }},
      {"%[Year]", [&] { return t.getYearText(false); }},
      {"%[Track]", [&] { return t.getFrameText("TRCK"); }},
      {"%[BPM]", [&] { return doubleToStringFixed(getBpm(), 0); }},
      {"%[BPM0]", [&] { return doubleToStringFixed(getBpm(), 1); }},
      {"%[BPM00]", [&] { return doubleToStringFixed(getBpm(), 2); }},
      {"%[kbps]", [&] { return intToString(static_cast<int>(t.getBitrate())); }},
      {"%[samplerate]", [&] { return doubleToStringFixed(getEngineParameter(kPlayerFileRate), 0); }},
      {"%[FileNameOnly]", fileNameOnly},
      {"%[Key]", keyText},
  };
  std::string text = format;
  for (const auto& [placeholder, value] : fields)
    if (text.find(placeholder) != std::string::npos) text = replaceAll(text, placeholder, value());
  return text;
}

}  // namespace deckcore
