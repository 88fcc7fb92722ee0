// The texts of the decks' and chains' values: times, cues, crossfader sides, pitch and jog,
// track information and the keyboard list's rows, browser list titles, loops, tempo, the
// musical key, the chain's effects and plug-ins, vinyl control, video and sampler slots.
//
// Threads: the window thread, as the interface.
#include "frontend/turnova_texts.h"

#include <cmath>
#include <memory>

#include "audio/player/player.h"
#include "audio/sampler/sampler.h"
#include "devices/skin_vocabulary.h"
#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/application.h"
#include "frontend/front_end_settings.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_list_box.h"
#include "utils/formatting.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

using namespace fe;

namespace {

// A time in ms as [HH:]MM:SS with decimals.
std::string fmt(double ms, int decimals) { return formatSeconds(ms / 1000.0, decimals); }

std::string fixed(double x, int decimals) { return doubleToStringFixed(x, decimals); }

// The length test comes first so that a text shorter than the prefix is refused outright instead
// of being compared as a cut piece.
bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool endsWith(const std::string& text, std::string_view end) {
  // The size test guards the subtraction: with a text shorter than the ending, the unsigned
  // difference would wrap and compare would throw std::out_of_range.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A number n of a list spec (1-based), 0 for no spec or one that is no number.
int listNumber(const std::string& spec) { return spec.empty() ? 0 : toInt(spec); }

// The values answerForDeck reads a deck for.
bool isDeckValue(int id) {
  // Keep this list in step with the cases of answerForDeck. It is read when there is no deck: an
  // id listed here then shows blank, while one left out is passed on to the settings texts and the
  // base.
  static constexpr int kDeckValues[] = {
      kTimeinfo, kTimeelapsed, kTimeremaining, kTimeelapsedremaining, kTracklength, kCuepoint, kCuepointaligned,
      kCuepointactive, kBeatgridSetbeat, kBeatgridRemovebeat, kCrossfaderselection, kVideocrossfaderselection,
      kPitchrange, kPitch, kPitchstartupspeed, kPitchbrakespeed, kDiscmode, kTrackinfo, kTrackinfotitle,
      kTrackinfoartist, kTrackinfocustom, kLoopMove, kLoopMovebeats, kLoopMovemultiply, kLoopStore, kLoopRetrieve,
      kLoopRetrieveactive, kLooplengthMultiply, kLooplengthMove, kLooplengthMovebeats, kBpm, kBpmdetection,
      kMusicalkey, kEffect, kEffectonoff, kEffectbpm, kEffectbpmaligned, kCueprefx, kSynchronizedloop, kMatchbpm,
      kEffectvst, kEffectvstparamname, kEffectvstname, kEffectvstpreset, kVinylcontrol, kLineinput,
      kVinylcontrolQuality, kVinylcontrolCallibrate, kVinylcontrolSuperrelativemode, kVideoeffect};
  for (int d : kDeckValues)
    if (d == id) return true;
  return false;
}

// Answers one text request. The object lives for a single call of deckValueText: answer takes the
// values that need no deck, then hands over to answerForDeck, which picks the helper for the id.
// The helpers reached from there use deck without testing it.
class DeckTexts {
 public:
  // deck is built from owner and player, so those two must stay declared before it. It ends up
  // null for a player outside 0..3, for a missing owner or for an empty place in players.
  DeckTexts(TurnovaSkinInterface& surface, const std::string& spec, int player)
      : surface(surface), owner(surface.owner), spec(spec), player(player),
        deck(owner && player >= 0 && player < 4 ? owner->players[player] : nullptr) {}

  // True means text is the final answer, even when it is empty; false lets the caller go on to the
  // next source of texts.
  bool answer(int valueId, std::string& text);

 private:
  bool answerForDeck(int valueId, std::string& text);
  // The qualified call skips the virtual getText. Calling surface.getText here with the same id
  // would come straight back into this class and recurse without end.
  std::string base(int valueId) { return surface.SkinInterface::getText(valueId, spec, player); }
  std::string timeText(int valueId);
  std::string pitchText();
  std::string keyboardRowText(int valueId);
  std::string listTitle(int valueId);
  std::string tempoText(int valueId);
  std::string musicalKeyText();
  std::string effectText(int valueId);
  std::string pluginText(int valueId);
  std::string vinylText(int valueId);
  std::string samplerSlotText();
  // A plug-in spec names the master chain when it ends in "main" (exactly, or in any case).
  bool namesMasterChain(bool anyCase);

  TurnovaSkinInterface& surface;
  Turnova* owner;
  // Held by reference, so the caller's string must outlive this object; deckValueText uses the
  // object as a temporary, which keeps that true.
  const std::string& spec;
  // What this number means depends on the value: a deck for the deck values, a slot for the
  // sampler values, and for the title's pl_folder also the browser tab to look in first.
  const int player;
  TurnovaPlayer* deck;
};

std::string DeckTexts::timeText(int valueId) {
  const double pos = deck->getPositionMs(), len = deck->getLengthMs();
  switch (valueId) {
    case kTimeinfo:
      return deck->timeRemaining ? "-" + fmt(len - pos, 1) + "/" + fmt(len, 0) : fmt(pos, 1) + "/" + fmt(len, 0);
    case kTimeelapsed:
      if (spec == "mm:ss:ff") return fmt(pos, 2);
      // Past one hour (3600000 ms) the decimal is dropped, as the text then gains its hours part.
      // The remaining time below applies the same limit to what is left, not to the track's
      // length.
      return fmt(pos, pos > 3600000.0 ? 0 : 1);
    case kTimeremaining:
      if (spec == "mm:ss:ff") return fmt(len - pos, 2);
      return "-" + fmt(len - pos, len - pos > 3600000.0 ? 0 : 1);
    case kTimeelapsedremaining: {
      // The inequality works as an exclusive or: the spec "opposite" flips the deck's own choice.
      // With timeRemaining set, a plain spec gives the remaining time and "opposite" the elapsed
      // time.
      const bool remaining = deck->timeRemaining != (spec == "opposite");
      // Goes back through the surface with one of the two plain ids, so it nests one level deep,
      // and passes the spec on so that "mm:ss:ff" still selects two decimals.
      return surface.getText(remaining ? kTimeremaining : kTimeelapsed, spec, player);
    }
    default:  // kTracklength
      return fmt(len, 0);
  }
}

std::string DeckTexts::pitchText() {
  const double v = surface.getValue(kPitch, "", player);
  // The sign is written apart from the digits because zero padding would otherwise land in front
  // of a minus: -3.5 becomes "-" and "03.50", and 12 becomes "+12.00".
  if (spec == "+00.00") return (v >= 0 ? "+" : "-") + padLeft(fixed(std::fabs(v), 2), "0", 5);
  if (spec == "coarse_only") {
    // The small nudge away from zero before truncating keeps a value stored just under a whole
    // number, such as 2.9999999, from reading as 2.
    if (v >= 0) return intToString(static_cast<int>(std::trunc(v + 0.01)));
    const int t = static_cast<int>(std::trunc(v - 0.01));
    // An integer zero has no sign, so a pitch of -0.5 would lose its direction here; it is written
    // "-0" instead.
    return t == 0 ? "-0" : intToString(t);
  }
  if (spec == "fine_only") {
    const std::string f = fixed(v - std::trunc(v), 2);
    // Taking the last two characters drops the sign, the zero and the point together: -3.25 leaves
    // "-0.25", which shows as "25".
    return f.substr(f.size() - 2);
  }
  return fixed(v, 2) + "%";
}

// trackinfo "pl_active[+-k]", trackinfotitle and trackinfoartist "pl_active": a row of the
// keyboard list.
std::string DeckTexts::keyboardRowText(int valueId) {
  SkinListBox* list = owner->getKeyboardListBox();
  const std::vector<SkinListItem*> selected = list ? list->selectedItems() : std::vector<SkinListItem*>{};
  // With no selected row the artist stays blank, while the other two ids fall back to the base
  // text. The same split is made at the end, when the row has neither the field nor a name.
  if (selected.empty()) return valueId == kTrackinfoartist ? std::string() : base(valueId);
  SkinListItem* row = selected.front();
  // The offset is exactly a sign and one digit at the end of the spec, so it reaches nine rows
  // either way. A plain "pl_active" has a letter in that place and keeps the selected row.
  if (valueId == kTrackinfo && spec.size() >= 2 && (spec[spec.size() - 2] == '-' || spec[spec.size() - 2] == '+')) {
    int index = -1;
    // The row's position is found by comparing pointers, since the selection gives items and not
    // indexes.
    for (int i = 0; i < list->itemCount(); ++i)
      if (list->items[i].get() == row) index = i;
    index += toInt(spec.substr(spec.size() - 2));
    // An offset that runs past either end of the list shows blank and does not wrap: with the
    // first row selected, "pl_active-1" gives index -1.
    if (index < 0 || index >= list->itemCount()) return {};
    row = list->items[index].get();
  }
  const std::string name = row->findColumnText("Name");
  if (valueId == kTrackinfo) {
    const std::string artist = row->findColumnText("Artist"), title = row->findColumnText("Title");
    // Both fields are required for the joined form; a row with just one of them shows its name, so
    // no dangling " - " appears.
    if (!artist.empty() && !title.empty()) return title + " - " + artist;
    return name.empty() ? base(valueId) : name;
  }
  const std::string field = row->findColumnText(valueId == kTrackinfotitle ? "Title" : "Artist");
  if (!field.empty()) return field;
  if (!name.empty()) return name;
  return valueId == kTrackinfoartist ? std::string() : base(valueId);
}

// playlist "active": which list of which browser tab the keyboard list is.
std::string DeckTexts::listTitle(int valueId) {
  SkinListBox* keyboardList = owner->getKeyboardListBox();
  // When no list has the keyboard yet, one is asked for with selectKeyboardList, so reading this
  // title can change which list is selected.
  if (!keyboardList) keyboardList = owner->selectKeyboardList(0);
  if (!keyboardList) return base(valueId);
  const FrontEndSettings* settings = owner->settings;
  for (int tab = 0; tab < 4; ++tab) {
    const std::string playlist = settings ? settings->tabs[tab].currentPlaylist : std::string();
    std::string folder = settings ? settings->tabs[tab].currentFolder : std::string();
    // A closing separator is removed first, because the file name is what follows the last
    // separator and would otherwise come out empty.
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // The tab is recognised by identity: the keyboard list is compared with the playlist, folder
    // and file lists of the tabs in turn, and the first match decides the title.
    if (owner->getTabList(tab, kValuePlaylist) == keyboardList)
      return playlist.empty() ? "Playlist" : "Playlist - " + getFileName(playlist);
    if (owner->getTabList(tab, kValueFolders) == keyboardList)
      return folder.empty() ? "Folders" : "Folders - " + getFileName(folder);
    if (owner->getTabList(tab, kValueFiles) == keyboardList)
      return folder.empty() ? "Files" : "Files - " + getFileName(folder);
  }
  return base(valueId);
}

std::string DeckTexts::tempoText(int valueId) {
  // An empty deck shows no tempo: the 50 BPM it keeps for its beat clock is no track's.
  if (!deck->hasTempoToShow()) return std::string();
  if (valueId == kBpmdetection) {
    const double bpm = deck->getBpm(true, true, 0, true);
    Player* engine = deck->currentPlayer;
    // The percentage is read from the engine, so without one the tempo is shown alone.
    if (!engine) return fixed(bpm, 1);
    return fixed(bpm, 1) + " (" + intToString(static_cast<int>(engine->getBeatParameter(1, 0))) + "%)";
  }
  const double bpm = deck->getBpm(true, false, 0, false);
  // A fixed-width form without the point: 98.7 becomes "98.70", is padded to "098.70" and shows as
  // " 09870"; 128.5 shows as " 12850".
  if (spec == " 00000") return " " + replaceAll(padLeft(fixed(bpm, 2), "0", 6), ".", "");
  if (spec == "0.00") return fixed(bpm, 2);
  if (spec == "0.000") return fixed(bpm, 3);
  if (spec == "0") return fixed(bpm, 0);
  return fixed(bpm, 1);
}

std::string DeckTexts::musicalKeyText() {
  // The ratio comes from the tempo control effect while that is on, otherwise from the deck's
  // speed. Twelve times its base-2 logarithm is the shift in semitones, rounded to the nearest:
  // 1.06 gives 1.009, so 1. The -80 for a stopped deck is also what a ratio of 0.01 would round
  // to.
  const double ratio = surface.getState(kEffectonoff, "tempocontrol", player, nullptr)
                           ? surface.getValue(kEffect, "tempo_tempo", player)
                           : deck->getSpeed(false);
  // Not a number counts as stopped, so no cast of NaN below.
  const int shift = !(ratio > 0.01) ? -80 : static_cast<int>(std::floor(12.0 * std::log2(ratio) + 0.5));
  const std::string key = deck->tag ? deck->tag->getFrameText("TKEY") : std::string();
  // Without a key in the tag there is nothing to transpose, so the shift itself is shown, with a
  // plus sign written out for a raised pitch.
  if (key.empty()) return shift > 0 ? "+" + intToString(shift) : intToString(shift);
  int minor = 0;
  int semitone = (Turnova::parseMusicalKey(key, minor) + shift) % 12;
  // The remainder of a negative number is negative in C++. A key of 2 shifted by -3 gives -1,
  // which becomes 11, so both name lookups receive 0..11.
  if (semitone < 0) semitone += 12;
  if (spec == "key") return Turnova::getKeyName(semitone, minor);
  if (spec == "cam") return Turnova::getCamelotCode(semitone, minor);
  return Turnova::getKeyName(semitone, minor) + " - " + Turnova::getCamelotCode(semitone, minor);
}

std::string DeckTexts::effectText(int valueId) {
  switch (valueId) {
    case kEffect:
      // The empty spec matters: it asks for the length of the deck's current loop, where a number
      // would pick a stored one.
      if (spec == "loop_length") return surface.getText(kLooplengthMove, "", player);
      if (spec == "eq_lowfreq" || spec == "eq_midfreq" || spec == "eq_highfreq" || spec == "echo_lowpass" ||
          spec == "echo_highpass")
        return fixed(surface.getValue(kEffect, spec, player), 0) + " Hz";
      // A deck without an effect chain skips this branch and gets the base text.
      if (spec == "filter_position" && deck->effects) {
        const double f = deck->effects->getParameter(15, 0, 0), p = deck->effects->getParameter(15, 100, 0);
        // A dead zone around the middle reads as neutral. Outside it the arrow tells the side and
        // the frequency switches unit at 1000: a position of 0.7 at 1500 reads ">1.5 kHz".
        if (p > 0.45 && p < 0.55) return " - ";
        return std::string(p >= 0.55 ? ">" : "<") + (f < 1000 ? fixed(f, 0) + " Hz" : fixed(f / 1000, 1) + " kHz");
      }
      return base(valueId);
    case kEffectonoff:
      return surface.getState(valueId, spec, player, nullptr) ? "On" : "Off";
    case kEffectbpm:
    case kEffectbpmaligned:
      return spec == "loop_length" ? surface.getText(kLooplengthMovebeats, "", player) : base(valueId);
    default:  // cueprefx, effect_pfl, synchronizedloop, matchbpm
      return surface.getState(valueId, spec, player, nullptr) ? "Yes" : "No";
  }
}

bool DeckTexts::namesMasterChain(bool anyCase) {
  // The size test keeps the subtraction from wrapping on a spec shorter than four characters.
  return anyCase ? spec.size() >= 4 && equalsNoCase(std::string_view(spec).substr(spec.size() - 4), "main")
                 : endsWith(spec, "main");
}

std::string DeckTexts::pluginText(int valueId) {
  if (valueId == kEffectvst || valueId == kEffectvstparamname) {
    // The spec is read by position: two characters of slot, one separator of whatever kind, two of
    // parameter, then perhaps "main". So "02_07main" is slot 2, parameter 7 on the master chain.
    // Five characters is the least that holds both numbers.
    if (spec.size() < 5) return {};
    const int slot = toInt(spec.substr(0, 2)), parameter = toInt(spec.substr(3, 2));
    EffectGroup* chain = namesMasterChain(false) ? owner->masterEffects : deck->effects;
    // The slot is checked before 100 is added, the offset at which the chain's calls below take
    // plug-in slots.
    if (!chain || slot < 0 || slot >= EffectGroup::kPluginSlots) return {};
    if (valueId == kEffectvstparamname) return chain->getParameterNameString(slot + 100, parameter);
    return chain->getParameterDisplayString(slot + 100, parameter) + " " +
           chain->getParameterLabelString(slot + 100, parameter);
  }
  // kEffectvstname, kEffectvstpreset
  if (spec.empty()) return valueId == kEffectvstname ? base(valueId) : std::string();
  const bool master = namesMasterChain(true);
  EffectGroup* chain = master ? owner->masterEffects : deck->effects;
  // The "main" ending is cut off before the number is read: "2main" gives slot 2 of the master
  // chain, "2" the same slot of the deck's own.
  const int slot = toInt(master ? spec.substr(0, spec.size() - 4) : spec);
  if (!chain || slot < 0 || slot >= EffectGroup::kPluginSlots) return {};
  VstEffect* plugin = chain->getPluginSlot(slot + 100);
  // A slot number in range may still hold no plug-in; it then shows blank, and the preset lookup
  // below relies on this test.
  if (!plugin) return {};
  if (valueId == kEffectvstname) return chain->getEffectNameString(slot + 100);
  return plugin->getPresetName(plugin->getCurrentPreset());
}

std::string DeckTexts::vinylText(int valueId) {
  switch (valueId) {
    case kVinylcontrol:
    case kLineinput: {
      // Live input is tested first, so it is shown whether or not vinyl control is on.
      if (deck->liveInput) return "LINE IN";
      if (!deck->vinylControlOn) return {};
      std::string prefix;
      switch (static_cast<int>(deck->getTimecodeParameter(20))) {
        case 0: prefix = "FS "; break;
        case 4: prefix = "TNV "; break;
        case 5: prefix = "MV "; break;
        case 3: prefix = "MSP "; break;
        case 2: prefix = "SSL "; break;
        case 6: prefix = "TS "; break;
        case 1: prefix = "ZUV "; break;
        // A number outside the list leaves the prefix empty, and the mode is then shown by itself.
        default: break;
      }
      return prefix + (deck->getTimecodeParameter(14) > 0.5 ? "REL" : "ABS");
    }
    case kVinylcontrolQuality:
      if (!deck->vinylControlOn) return "-Enable VC-";
      return fixed(surface.getRelative(valueId, spec, player) * 100, 0) + "%";
    case kVinylcontrolCallibrate:
      return deck->calibrating ? "Callibrating..." : "Callibrate...";
    default: {  // kVinylcontrolSuperrelativemode
      // Indexing the settings with player is in range because this code is reached with a deck,
      // which exists just for players 0..3.
      const bool on = owner->settings && owner->settings->decks[player].vcSuperRelative;
      return on ? "Super Relative Mode Enabled" : "Super Relative Mode Disabled";
    }
  }
}

// samplertext: the player is a sampler slot 0..7.
std::string DeckTexts::samplerSlotText() {
  Sampler* sampler = owner->sampler;
  if (spec.empty() || !sampler || player < 0 || player >= Sampler::kSlots) return {};
  const std::string& path = sampler->sourceFile(player);
  // A reference into the owner's table, so a tag fetched here stays there for the next request and
  // the cache is not asked again while the file is the same.
  std::shared_ptr<CID3v2Tag>& tag = owner->samplerTags[player];
  // A slot that has been given another file must drop the old tag first, or it would go on showing
  // the previous track's title.
  if (tag && tag->path != path) tag.reset();
  if (!tag && !path.empty() && owner->application && owner->application->tagCache)
    tag = owner->application->tagCache->getTag(path);
  if (!tag) return {};
  if (spec == "title") return tag->getFrameText("TIT2");
  if (spec == "artist") return tag->getFrameText("TPE1");
  if (spec == "trackinfo") return tag->getFrameText("TPE1") + " - " + tag->getFrameText("TIT2");
  if (spec == "bpm") {
    // The sampler's own tempo is used once its beat parameter 1 has reached 12; below that the
    // tag's tempo stands in. Either is then scaled by the slot's parameter 5, so 120 with a factor
    // of 1.05 reads "126.00".
    const double b = sampler->getBeatParameter(player, 1) >= 12 ? sampler->getBeatParameter(player, 0)
                                                                 : tag->getBpmNumber();
    return fixed(b * sampler->getParameter(player, 5, 0), 2);
  }
  return {};
}

bool DeckTexts::answer(int valueId, std::string& text) {
  // Values that need no deck.
  switch (valueId) {
    case kValuePlaylist:
      if (spec != "active") return false;
      text = listTitle(valueId);
      return true;
    case kSamplertext:
      text = samplerSlotText();
      return true;
    case kSamplercc:  // the player is a sampler slot
      if (spec != "pitch") return false;
      // The value is a factor around 1, shown as the change from it: 1.05 reads "5.00%" and 0.98
      // reads "-2.00%".
      text = fixed((surface.getValue(kSamplercc, spec, player) - 1) * 100, 2) + "%";
      return true;
    case kTrackinfo:
    case kTrackinfotitle:
    case kTrackinfoartist:
      // The track information may carry a row offset after "pl_active", so it is matched by its
      // beginning; title and artist take no offset and must match exactly. Other specs leave the
      // switch and need a deck.
      if ((valueId == kTrackinfo && startsWithNoCase(spec, "pl_active")) ||
          (valueId != kTrackinfo && spec == "pl_active")) {
        text = keyboardRowText(valueId);
        return true;
      }
      break;
    default:
      break;
  }
  // This test has to follow the switch above, since sampler slots 4..7 have no deck and must still
  // be answered.
  if (!deck) {
    // A deck's value asked for a player that is no deck shows nothing.
    if (!isDeckValue(valueId)) return false;
    text.clear();
    return true;
  }
  return answerForDeck(valueId, text);
}

bool DeckTexts::answerForDeck(int valueId, std::string& text) {
  switch (valueId) {
    case kTimeinfo:
    case kTimeelapsed:
    case kTimeremaining:
    case kTimeelapsedremaining:
    case kTracklength:
      text = timeText(valueId);
      return true;
    case kCuepoint:
    case kCuepointaligned:
    case kCuepointactive: {
      // Numbers count from 1, and 0 stands for no number: an empty spec shows the deck's own cue
      // point, "1" the first entry of cuePoints. A number past the end, or an entry that is not
      // set, shows "n.a.".
      const int n = listNumber(spec);
      if (n < 1) {
        text = fmt(deck->cuePoint, 1);
      } else if (n > static_cast<int>(deck->cuePoints.size()) || !deck->cuePoints[n - 1].set) {
        text = "n.a.";
      } else {
        text = fmt(deck->cuePoints[n - 1].start, 1);
      }
      return true;
    }
    case kBeatgridSetbeat:
    case kBeatgridRemovebeat: {
      const double v = surface.getValue(valueId, spec, player);
      // A negative value is the mark for no beat, so it is tested before being formatted as a
      // time.
      text = v < 0 ? "No beat set" : fmt(v, 2);
      return true;
    }
    case kCrossfaderselection:
    case kVideocrossfaderselection: {
      const int side = valueId == kCrossfaderselection ? deck->crossfaderSide : deck->videoCrossfaderSide;
      text = side == 1 ? "Left" : side == 2 ? "Right" : "None";
      return true;
    }
    case kPitchrange:
      text = intToString(static_cast<int>(deck->pitchRange)) + "%";
      return true;
    case kPitch:
      text = pitchText();
      return true;
    case kPitchstartupspeed:
    case kPitchbrakespeed:
      text = fixed(surface.getValue(valueId, "", player) / 1000, 1);
      return true;
    case kDiscmode: {
      constexpr const char* kModes[4] = {"bend", "scratch", "browse", "search"};
      // The check protects the table lookup; a mode outside it is left to the later sources of
      // texts.
      if (deck->jogMode < 0 || deck->jogMode > 3) return false;
      text = kModes[deck->jogMode];
      return true;
    }
    case kTrackinfo:
      text = deck->formatTrackInfo("%[Artist] - %[Title]");
      return true;
    case kTrackinfotitle:
      if (spec == "pl_folder") {
        SkinListBox* tree = owner->getTabList(player, kValueFolders);
        // The tab with the deck's own number is tried first, and tab 0 serves when that one has no
        // folder list.
        if (!tree) tree = owner->getTabList(0, kValueFolders);
        const std::vector<SkinListItem*> rows = tree ? tree->selectedItems() : std::vector<SkinListItem*>{};
        text = rows.empty() ? base(valueId) : rows.front()->findColumnText("Name");
        return true;
      }
      text = deck->formatTrackInfo("%[Title]");
      return true;
    case kTrackinfoartist:
      text = deck->formatTrackInfo("%[Artist]");
      return true;
    case kTrackinfocustom:
      text = deck->formatTrackInfo(spec);
      return true;
    case kLoopMove:
    case kLoopMovebeats:
    case kLoopMovemultiply:
    case kLoopStore:
    case kLoopRetrieve:
    case kLoopRetrieveactive:
    case kLooplengthMultiply:
    case kLooplengthMove: {
      // The ids in this group share one path and differ just in which time is shown, the loop's
      // length or its start.
      const bool length = valueId == kLooplengthMultiply || valueId == kLooplengthMove;
      if (spec.empty()) {
        text = fmt(length ? deck->getLoopLengthMs() : deck->getLoopInMs(), 1);
        return true;
      }
      const int n = listNumber(spec);
      // Unlike a missing cue point, a stored loop that is absent or not set is declined here, so
      // its text comes from the later sources.
      if (n < 1 || n > static_cast<int>(deck->storedLoops.size()) || !deck->storedLoops[n - 1].set) return false;
      const CuePointRecord& loop = deck->storedLoops[n - 1];
      text = fmt(length ? loop.end - loop.start : loop.start, 1);
      return true;
    }
    case kLooplengthMovebeats:
      text = fixed(deck->getLoopLengthBeats(), 1);
      return true;
    case kBpm:
    case kBpmdetection:
      text = tempoText(valueId);
      return true;
    case kMusicalkey:
      text = musicalKeyText();
      return true;
    case kEffect:
    case kEffectonoff:
    case kEffectbpm:
    case kEffectbpmaligned:
    case kCueprefx:
    case kSynchronizedloop:
    case kMatchbpm:
      text = effectText(valueId);
      return true;
    case kEffectvst:
    case kEffectvstparamname:
    case kEffectvstname:
    case kEffectvstpreset:
      text = pluginText(valueId);
      return true;
    case kVinylcontrol:
    case kLineinput:
    case kVinylcontrolQuality:
    case kVinylcontrolCallibrate:
    case kVinylcontrolSuperrelativemode:
      text = vinylText(valueId);
      return true;
    case kVideoeffect:
      text = deck->videoEffect.empty() ? "None" : deck->videoEffect;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool deckValueText(TurnovaSkinInterface& surface, int valueId, const std::string& spec, int player, std::string& text) {
  // The owner is tested here once for the whole class; listTitle, keyboardRowText and
  // samplerSlotText use it without a test of their own.
  if (!surface.owner) return false;
  return DeckTexts(surface, spec, player).answer(valueId, text);
}

std::string TurnovaSkinInterface::getText(int valueId, const std::string& specifier, int player) {
  std::string text;
  // A true result ends the search even with an empty text, which is how a missing deck shows blank
  // instead of falling through to the base.
  if (deckValueText(*this, valueId, specifier, player, text)) return text;
  if (settingStatusText(*this, valueId, specifier, player, text)) return text;
  return SkinInterface::getText(valueId, specifier, player);
}

}  // namespace deckcore
