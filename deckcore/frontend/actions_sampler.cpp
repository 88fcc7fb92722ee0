// The sampler's buttons (value word "sampler"): slot transport and switches, slots filled from a
// deck's loop or track, sample sets, a slot's output and tempo matching. The player is the slot,
// except for the createfrom operations, where it is the deck and the specifier names the slot.
//
// Threads: the window thread; the sampler's parameters reach the audio thread through its
// engine players.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio/sampler/sampler.h"
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Pads to two characters because the "outputchannel:" branch reads back just the last two: 2
// becomes "02".
std::string twoDigits(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string noDecimals(double v) { return doubleToStringFixed(v, 0); }

// Guards the toInt calls on specifier text. An empty text or one with a sign fails, so "" and "-1"
// end the action instead of turning into a slot or deck number.
bool isDigitText(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// Slashes at the end are dropped first, so "samplesets/House/" and "samplesets/House" both give
// "House".
std::string lastPart(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return getFileName(path);
}

}  // namespace

void TurnovaSkinInterface::runSamplerAction(SkinObject* object, float x, float y, const std::string& spec,
                                            int player) {
  if (!owner || !owner->sampler) return;
  Sampler& sampler = *owner->sampler;
  const int slot = player;
  // Not an early return for the whole function, because the createfrom branches read player as a
  // deck and the sample-set branches need no slot. Each branch that writes to a slot tests this
  // itself.
  const bool slotOk = slot >= 0 && slot < Sampler::kSlots;

  if (spec == "play") {
    if (slotOk) sampler.setParameter(slot, 0, 1.0 - sampler.getParameter(slot, 0, 0), 0);
  } else if (spec == "playfromstart") {
    if (!slotOk) return;
    // Parameter 1 goes to 0 before parameter 0 goes to 1, so the slot is rewound before it runs.
    // The stop branch works the other way round: halt first, then rewind.
    sampler.setParameter(slot, 1, 0, 0);
    sampler.setParameter(slot, 0, 1, 0);
  } else if (spec == "stop") {
    if (!slotOk) return;
    sampler.setParameter(slot, 0, 0, 0);
    sampler.setParameter(slot, 1, 0, 0);
  } else if (spec == "bendup" || spec == "benddown") {
  } else if (spec == "volume_cue") {
    if (!slotOk) return;
    // A slot whose cue volume is above 0.01 counts as on and goes to 0. Otherwise it takes the
    // last cue level of the first deck, or 1.0 when that deck does not exist.
    const double common = owner->players[0] ? owner->players[0]->lastCueLevel : 1.0;
    sampler.setCueVolume(slot, sampler.getCueVolume(slot) > 0.01 ? 0.0 : common);
  } else if (spec == "loop_sample") {
    if (slotOk) sampler.setParameter(slot, 8, 1.0 - sampler.getParameter(slot, 8, 0), 0);
  } else if (hasPrefix(spec, "createfromloop:") || hasPrefix(spec, "createfromdeck:") ||
             hasPrefix(spec, "createfromloopordeck:")) {
    const int d = player;
    // The slot is the last character: "createfromdeck:3" fills slot 3. With nothing after the
    // colon the last character is ':', which sorts after '7', so the range test ends the action.
    const char last = spec.back();
    if (d < 0 || d >= 4 || last < '0' || last > '7') return;
    const int s = last - '0';
    TurnovaPlayer* deck = owner->players[d];
    if (!deck) return;
    const bool loaded = deck->tag != nullptr;
    bool fromLoop = hasPrefix(spec, "createfromloop:");
    if (hasPrefix(spec, "createfromloopordeck:")) {
      // This form needs a loaded track even when a loop is active, and the loop then decides the
      // source. Plain "createfromloop:" goes on without a track, while "createfromdeck:" does not.
      if (!loaded) return;
      fromLoop = deck->isLoopActive();
    } else if (!fromLoop && !loaded) {
      return;
    }
    if (fromLoop) {
      // The pointer is read once, so the null test and the call see the same engine player even if
      // the deck changes it in between.
      if (Player* engine = deck->currentPlayer.load()) sampler.createFromPlayerLoop(s, *engine);
    } else {
      sampler.loadSample(s, deck->tag->path);
    }
    // A slot cut from a loop is also tied to the deck's track, so its source file and tag name the
    // track it came from.
    if (loaded) {
      sampler.setSourceFile(s, deck->tag->path);
      owner->samplerTags[s] = deck->tag;
    }
  } else if (spec == "opensampler") {
    executeActionByName(kValueShowWindow, "_sampler", 0, 0, 1);
    executeActionByName(kValueShowWindow, "_sampler", 0, 1, 1);
  } else if (spec == "loadsampleset") {
    if (!owner->application) return;
    const std::string folder = owner->application->dataFolder + "/samplesets";
    if (!pathExists(folder)) createFolder(folder);
    const std::string current = lastPart(owner->application->settings.sampleSet);
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder end the loop with an empty list
    // instead of throwing. Directory order is unspecified, hence the sort below.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<PopupRow> rows;
    for (const std::string& name : names) rows.push_back({name, "loadsampleset:" + name, equalsNoCase(name, current)});
    openPopupList(object, x, y, player, "Sampler", rows);
  } else if (hasPrefix(spec, "loadsampleset:")) {
    owner->loadSampleSet(spec.substr(14));
  } else if (spec == "savesampleset") {
    if (!owner->application) return;
    const std::string folder = owner->application->dataFolder + "/samplesets";
    if (!pathExists(folder)) createFolder(folder);
    // The name typed by the user takes the place of %value%, so the press that follows carries the
    // full folder path, which the "savesampleset:" branch passes on after its 14 characters.
    showInputBox(fe::kSampler, "savesampleset:" + folder + "/%value%", player, "Enter name of the sampleset",
                 lastPart(owner->application->settings.sampleSet));
  } else if (hasPrefix(spec, "savesampleset:")) {
    owner->saveSampleSet(spec.substr(14));
  } else if (spec == "loadsamplesetonstartup") {
    if (owner->application)
      owner->application->settings.loadSampleSetOnStartup = !owner->application->settings.loadSampleSetOnStartup;
  } else if (spec == "outputchannel") {
    std::vector<PopupRow> rows;
    for (int k = 0; k < 4; ++k) rows.push_back({"Output #" + intToString(k + 1), "outputchannel:" + twoDigits(k)});
    openPopupList(object, x, y, player, "Sampler", rows);
  } else if (hasPrefix(spec, "outputchannel:")) {
    // "outputchannel:" has 14 characters, so 16 is the shortest text with two digits.
    // "outputchannel:02", shown as "Output #3", gives 2; a shorter text gives "" and is refused
    // below.
    const std::string digits = spec.size() >= 16 ? spec.substr(spec.size() - 2) : std::string();
    if (isDigitText(digits)) setValue(fe::kSamplercc, "outputchannel", player, toInt(digits));
  } else if (spec == "match") {
    std::vector<PopupRow> rows;
    for (int d = 0; d < 4; ++d) {
      TurnovaPlayer* deck = owner->players[d];
      if (deck && deck->getEngineParameter(0) > 0.5)
        rows.push_back({"Match to player #" + intToString(d + 1) + " (" + noDecimals(deck->getBpm(true)) + " bpm)",
                        "match:" + twoDigits(d)});
    }
    for (int n = 0; n < Sampler::kSlots; ++n)
      if (sampler.getParameter(n, 2, 0) > 100)
        rows.push_back({"Match to sampler slot #" + intToString(n + 1) + " (" +
                            noDecimals(sampler.getBeatParameter(n, 0)) + " bpm)",
                        "match:S" + twoDigits(n)});
    openPopupList(object, x, y, player, "Sampler", rows);
  } else if (hasPrefix(spec, "match:")) {
    if (!slotOk) return;
    double source = 0;
    // An 'S' after the colon marks a sampler slot, otherwise the number is a deck: "match:S05" is
    // slot 5 and "match:01" is the second deck.
    if (spec.size() > 6 && spec[6] == 'S') {
      const std::string digits = spec.substr(7);
      if (!isDigitText(digits)) return;
      const int n = toInt(digits);
      if (n < 0 || n >= Sampler::kSlots) return;
      // The other slot's own tempo is multiplied by its parameter 5, the factor this action
      // writes, so a slot that was itself matched counts at its changed tempo: 120 at 1.05 gives
      // 126.
      source = sampler.getBeatParameter(n, 0) * sampler.getParameter(n, 5, 0);
    } else {
      const std::string digits = spec.substr(6);
      if (!isDigitText(digits)) return;
      const int d = toInt(digits);
      if (d < 0 || d >= 4 || !owner->players[d]) return;
      source = owner->players[d]->getBpm(true);
    }
    const double own = sampler.getBeatParameter(slot, 0);
    // Tempos of 10 or less count as unknown, which also keeps the division away from zero. A
    // source of 126 against an own tempo of 120 sets the factor 1.05.
    if (source > 10 && own > 10) sampler.setParameter(slot, 5, source / own, 0);
  }
}

}  // namespace deckcore
