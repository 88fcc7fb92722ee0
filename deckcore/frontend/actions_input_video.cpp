// The live input, vinyl control and video branches of the action dispatcher: an input played
// live in a deck or recorded into it, the deck's vinyl control and its modes, and the deck's
// video effect, the video transition and a video window's aspect ratio.
//
// Effect and transition files are only ever taken from the application's support/effects and
// support/transitions folders: a name that would lead out of its folder is refused.
//
// Threads: the window thread only (the dispatcher's).
#include <cmath>
#include <filesystem>
#include <system_error>

#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "skin/skin.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// The case of the ending does not matter: "Blur.PS" counts as well as "blur.ps".
bool isEffectFileName(const std::string& text) {
  return text.size() >= 3 && equalsNoCase(std::string_view(text).substr(text.size() - 3), ".ps");
}

// The file a ".ps" name or path stands for inside the folder, or empty when it lies outside it.
std::string fileInside(const std::string& folder, const std::string& name) {
  // System calls end a path at a NUL, so a name holding one could be checked as one path and
  // opened as another.
  if (folder.empty() || name.find('\0') != std::string::npos) return {};
  std::error_code error;
  // Resolves links and ".." in the folder, so that the comparison below is between two paths in
  // the same form. Parts that do not exist are accepted.
  const fs::path base = fs::weakly_canonical(fs::path(folder), error);
  if (error) return {};
  const fs::path given(name);
  const fs::path file = fs::weakly_canonical(given.is_absolute() ? given : base / given, error);
  // The file must lie directly in the folder: "../x.ps", a file in a subfolder and a link that
  // leads elsewhere are all refused.
  if (error || file.parent_path() != base) return {};
  return file.string();
}

}  // namespace

// Gives 0.0 when no ratio was stored for the window or the player is outside 0 to 3.
double TurnovaSkinInterface::windowAspectRatio(const std::string& windowName, int player) const {
  const auto found = aspectRatios.find(windowName);
  return found == aspectRatios.end() || player < 0 || player > 3 ? 0.0 : found->second[player];
}

// Returns false only for actions that are not its own. One of its own that lacks a deck or has an
// unusable specifier counts as handled, without effect.
bool TurnovaSkinInterface::runInputVideoAction(SkinObject* object, float x, float y, int valueId, int player,
                                               SkinWindow* window) {
  switch (valueId) {
    case fe::kLineinput: case fe::kRecordinput: case fe::kVinylcontrol: case fe::kVinylMode:
    case fe::kVinylcontrolSuperrelativemode: case fe::kVinylcontrolCallibrate:
    case fe::kVinylcontrolSpeedmultiplier: case fe::kVideoeffect: case fe::kVideotransition:
    case fe::kVideooutputaspectratio:
      break;
    default:
      return false;
  }
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  if (!deck) return true;
  const std::string& specifier = object->valueSpecifier;
  const bool from = startsWith(specifier, "from");

  switch (valueId) {
    case fe::kLineinput: {
      // A plain number counts decks from 1, so "2" gives target 1, which is also its input. With
      // an empty specifier or "from" the target is the action's own player.
      const int target = !specifier.empty() && !from ? toInt(specifier) - 1 : player;
      int input = target;
      // The digit after "from" counts from 0, unlike the deck number above: "from2" plays input 2
      // in the player's own deck.
      if (from && specifier.size() >= 5) input = toInt(specifier.substr(4, 1));
      if (target < 0 || target > 3 || !owner->players[target] || input < 0 || input > 3) break;
      owner->players[target]->setLineInput(input);
      break;
    }
    case fe::kRecordinput: {
      // A number counts from 1 here too: "3" records source 2. Any "from" specifier records the
      // deck's own source.
      const int source = !specifier.empty() && !from ? toInt(specifier) - 1 : player;
      if (source >= 0 && source <= 3) deck->setRecordInput(source);
      break;
    }
    case fe::kVinylcontrol:
      deck->setVinylControl(!deck->vinylControlOn, player);
      break;
    case fe::kVinylMode:
      // The parameter is read back from the deck and switched about 0.5, so no separate flag has
      // to be kept in step with it.
      if (deck->timecodeDecoder)
        deck->setTimecodeParameter(14, deck->getTimecodeParameter(14) > 0.5 ? 0.0 : 1.0);
      break;
    case fe::kVinylcontrolSuperrelativemode: {
      // The new mode is written to the routing in use and to the saved settings, so both have to
      // be set together.
      const bool on = !owner->audioRouting[player].vcSuperRelative;
      owner->audioRouting[player].vcSuperRelative = on;
      if (owner->application) owner->application->settings.decks[player].vcSuperRelative = on;
      break;
    }
    case fe::kVinylcontrolCallibrate:
      deck->startCalibration();
      break;
    case fe::kVinylcontrolSpeedmultiplier:
      // Infinity and NaN are dropped before they reach the deck.
      if (const double v = toDouble(specifier); std::isfinite(v)) deck->setVinylSpeedMultiplier(v);
      break;
    case fe::kVideoeffect: case fe::kVideotransition: {
      const bool effect = valueId == fe::kVideoeffect;
      // The effect belongs to the one deck, while the transition is held by owner and shared by
      // the decks.
      std::string& chosen = effect ? deck->videoEffect : owner->videoTransition;
      // Without an application folder this stays empty; fileInside then refuses any name and the
      // popup offers just "None".
      const std::string folder =
          owner->applicationFolder.empty() ? std::string()
                                           : owner->applicationFolder + (effect ? "/support/effects" : "/support/transitions");
      if (specifier == "None") {
        chosen.clear();
      } else if (isEffectFileName(specifier)) {
        if (std::string file = fileInside(folder, specifier); !file.empty()) chosen = file;
        else logOnce("Video effect refused (not in " + folder + "): " + specifier);
      } else {
        // Reached for any specifier that is neither "None" nor a ".ps" name, the empty one
        // included. The third field of a row marks the current choice.
        std::vector<PopupRow> rows{{"None", "None", chosen.empty()}};
        TagCache* cache = owner->application ? owner->application->tagCache.get() : nullptr;
        if (TagCacheDirectory* listing = cache && !folder.empty() ? cache->getFolder(folder, false, false, true, 0) : nullptr)
          for (int i = 0; i < listing->getNbFiles(); ++i) {
            std::string file = listing->getFile(i);
            // The stored choice is a full path, so a bare name from the listing must be completed
            // before the two are compared.
            if (!fs::path(file).is_absolute()) file = folder + "/" + file;
            rows.push_back({file, file, !chosen.empty() && equalsNoCase(file, chosen)});
          }
        openPopupList(object, x, y, player, effect ? "VideoEffect" : "VideoTransition", rows);
      }
      break;
    }
    case fe::kVideooutputaspectratio: {
      if (specifier.empty()) {
        // The rows carry the window's name, so that a choice such as "main:4:3" still finds its
        // window when it comes back from the popup.
        const std::string w = window ? window->name : std::string();
        openPopupList(object, x, y, player, "VideoOutputAspectRatio",
                      {{"Auto", w + ":0:1"}, {"4:3", w + ":4:3"}, {"16:9", w + ":16:9"}});
        break;
      }
      const std::vector<std::string> parts = split(specifier, ":");
      if (parts.size() != 2 && parts.size() != 3) break;
      // Three parts name the window first; two, as in "16:9", apply to the window the action came
      // from.
      SkinWindow* target = parts.size() == 3 ? (skin ? skin->getWindow(parts[0]) : nullptr) : window;
      const double a = toDouble(parts[parts.size() - 2]), b = toDouble(parts[parts.size() - 1]);
      // Written as !(b > 0) so that NaN is refused along with zero and negatives. "0:1" passes and
      // stores 0, the value windowAspectRatio also gives when nothing is stored.
      if (!target || !(b > 0) || !std::isfinite(a / b)) break;
      aspectRatios[target->name][player] = a / b;
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace deckcore
