// config.xml through pugixml, with the tag reader for files that are not well-formed.
#include "frontend/front_end_settings.h"
#include "frontend/setting_names.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include "frontend/settings_xml.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

// Input and output channel pairs for the first decks: deck 0 plays out on 0/1 and deck 1 on 2/3.
// They matter beyond a fresh start, because readAll leaves a pair alone when its key is missing or
// malformed, so these numbers are what such a file ends up with.
FrontEndSettings::FrontEndSettings() {
  decks[0].inputChannels[0] = 0;
  decks[0].inputChannels[1] = 1;
  decks[0].outputChannels[0] = 0;
  decks[0].outputChannels[1] = 1;
  decks[1].outputChannels[0] = 2;
  decks[1].outputChannels[1] = 3;
  shoutcastDescription = "Turnova broadcast";
}

namespace {

// config.xml: a few hundred settings with the skin's state, variables and controller lists.
constexpr int64_t kMaxSettingsFileBytes = int64_t{16} << 20;

// One row of a word table: the word as it stands in config.xml and the number the settings field
// holds for it. The same table serves reading through findWord and writing through wordFor, so a
// row added here works in both directions.
struct Word {
  const char* word;
  int value;
};
constexpr Word kPriorityWords[] = {{"normal", 0}, {"high", 1}, {"low", -1}, {"idle", -15}};
// Rows are matched by their stored number and not by their position, so the numbers may have gaps,
// as between 1 and 3 here.
constexpr Word kMatchModeWords[] = {{"single", 0}, {"syncbeats", 1}, {"syncmode", 3}};
constexpr Word kEqTypeWords[] = {{"shelving", 0}, {"passing", 1}, {"fullspectrum", 2}};
constexpr Word kAutomixWords[] = {{"basic", 0}, {"onedeck", 1}, {"beatmatching", 2}, {"fullyautomatic", 3}};
constexpr Word kDoubleClickWords[] = {{"load", 0}, {"addtoplaylist", 1}, {"donothing", 2}, {"preview", 3}};
constexpr Word kCueModeWords[] = {{"Turnova", 0}, {"CDJ", 1}, {"ZORB_A", 2}, {"ZORB_B", 3}};

// Returns a pointer into the table, so that null for "no such word" stays distinct from a match
// whose value is 0. The tables live as long as the program, so the pointer does not go stale. The
// comparison is exact, including case.
template <std::size_t N>
const int* findWord(const Word (&words)[N], std::string_view text) {
  for (const Word& w : words)
    if (text == w.word) return &w.value;
  return nullptr;
}
// The reverse of findWord. Null means the number has no word, and the caller chooses what happens
// then: writeAll either leaves the key out or writes the bare number.
template <std::size_t N>
const char* wordFor(const Word (&words)[N], int value) {
  for (const Word& w : words)
    if (w.value == value) return w.word;
  return nullptr;
}

// A word setting: missing takes the default word's value, an unknown word keeps the setting.
template <std::size_t N>
void readWord(const std::string& text, const Word (&words)[N], int defaultValue, int& field) {
  if (text.empty()) {
    field = defaultValue;
    return;
  }
  // Leaving the field alone relies on the caller having filled it beforehand. With EQTYPE, a
  // missing key gives 1, "fullspectrum" gives 2, and a word outside the table leaves whatever the
  // settings held before the read.
  if (const int* v = findWord(words, text)) field = *v;
}

// An absent key and an empty element both arrive here as empty text, so both take the default.
bool flagOr(const std::string& text, bool defaultValue) { return text.empty() ? defaultValue : toBool(text); }
double numberOr(const std::string& text, double defaultValue) {
  return text.empty() ? defaultValue : toDouble(text);
}
int wholeOr(const std::string& text, int defaultValue) { return text.empty() ? defaultValue : toInt(text); }
// Unlike flagOr, this has no default of its own: with empty text the field keeps the value it had
// before the read, so the starting value of the settings object decides.
void keepFlag(const std::string& text, bool& field) {
  if (!text.empty()) field = toBool(text);
}

// "first/second": exactly two pieces, the second not empty; anything else keeps the pair.
void readPair(const std::string& text, int (&pair)[2]) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos) return;
  if (slash + 1 == text.size()) return;
  pair[0] = toInt(std::string_view(text).substr(0, slash));
  pair[1] = toInt(std::string_view(text).substr(slash + 1));
}

// Guards the numeric form of CUEMODE: "2" passes, while "-1", "2a" and an empty text do not.
bool digitsAndPoints(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

std::string numbered(const char* name, int n) { return name + intToString(n); }
// Names are looked up in lower case when reading, while writeAll puts them out through numbered in
// capitals: LBFILES with 2 is written as LBFILES2 and looked up as lbfiles2.
std::string lowerNumbered(const char* name, int n) { return toLower(name) + intToString(n); }

// Fills the settings from the parsed fields. Missing keys fall into two groups: most take a fixed
// default given here, the others keep what the object already holds, so the two helpers are not
// interchangeable. The folder history and the favourite folders are appended to, so both lists
// should be empty on entry or a second read into the same object doubles them. A key renamed here
// must be renamed in writeAll as well.
void readAll(const SettingsFields& f, FrontEndSettings& s) {
  auto get = [&](const char* name) { return f.value(toLower(name)); };
  s.useExternalMixer = flagOr(get("USEEXTERNALMIXER"), false);
  for (int n = 0; n < 4; ++n) {
    DeckSettings& d = s.decks[n];
    auto getn = [&](const char* name) { return f.value(lowerNumbered(name, n)); };
    d.inputDevice = getn("INPUTDEVICE");
    d.outputDevice = getn("OUTPUTDEVICE");
    readPair(getn("INPUTCHANNELS"), d.inputChannels);
    readPair(getn("OUTPUTCHANNELS"), d.outputChannels);
    // A missing key keeps the deck's current vinyl, where the gain below falls back to a fixed
    // 1.0.
    if (const std::string v = getn("DEFAULTVINYL"); !v.empty()) d.defaultVinyl = toInt(v);
    keepFlag(getn("VC_RELATIVEMODE"), d.vcRelativeMode);
    d.vcGain = numberOr(getn("VC_GAIN"), 1.0);
    d.vcPitchVariance = static_cast<float>(numberOr(getn("VC_PITCHVARIANCE"), 0.0003));
    keepFlag(getn("VC_SUPERRELATIVE"), d.vcSuperRelative);
  }
  const std::string loop = get("VC_LOOPBEHAVIOR");
  // Only two words are compared. Everything else, a missing key included, becomes 1, which
  // writeAll puts out as "switchtorelativemode".
  s.vcLoopBehavior = loop == "exitvinylcontrol" ? 2 : loop == "stayincurrentmode" ? 0 : 1;
  s.vcMinSensitivity = numberOr(get("VC_MINSENSITIVITY"), -1);
  s.vcLatency = numberOr(get("VC_LATENCY"), 7);
  s.vcMpBufferSize = numberOr(get("VC_MP_BUFFERSIZE"), 64);
  s.vcMpThreshold = numberOr(get("VC_MP_THRESHOLD"), -25);
  s.vcMpCutoff = numberOr(get("VC_MP_CUTOFF"), 1);
  s.vcTrackSelectionArea = flagOr(get("VC_TRACKSELECTIONAREA"), true);
  s.vcCorrectPitchOnDisable = flagOr(get("VC_CORRECTPITCHONDISABLE"), true);

  for (int n = 0; n < 4; ++n) {
    BrowserTabSettings& t = s.tabs[n];
    t.fileListColumns = f.embedded(lowerNumbered("LBFILES", n));
    if (const std::string v = f.value(lowerNumbered("LBSORTORDER", n)); !v.empty()) t.sortOrder = v;
    t.playlistColumns = f.embedded(lowerNumbered("LBPL", n));
    if (const std::string v = f.value(lowerNumbered("CURRENTFOLDER", n)); !v.empty()) t.currentFolder = v;
  }
  // Ten numbers are tried although writeAll uses only 1 to 4, and gaps are skipped. Going upwards
  // keeps the oldest folder first and the newest last, the order writeAll counts on when it picks
  // the entries to keep.
  for (int k = 0; k < 10; ++k)
    if (const std::string v = f.value(lowerNumbered("FOLDERHISTORY", k)); !v.empty()) s.folderHistory.push_back(v);
  if (auto favourites = f.child("favoritefolders"))
    for (const std::string& folder : favourites->values("folder")) s.favoriteFolders.push_back(folder);

  s.playlistFontSizeInc = static_cast<float>(numberOr(get("PLAYLISTFONTSIZEINC"), 0));
  if (const std::string v = get("PLFILEDOUBLECLICKACTION"); !v.empty()) {
    // A text that is no known word is taken as a number, which matches writeAll: an action of 7
    // has no word, is written as "7" and comes back as 7.
    const int* w = findWord(kDoubleClickWords, v);
    s.plFileDoubleClickAction = w ? *w : toInt(v);
  }
  s.warnWhenLoadingTrack = flagOr(get("WARNWHENLOADINGTRACK"), true);
  s.columnMode = flagOr(get("COLUMNMODE"), true);
  s.sidePictureMode = flagOr(get("SIDEPICTUREMODE"), false);
  s.folderOpenCloseMode = flagOr(get("FOLDEROPENCLOSEMODE"), false);
  s.readLengthWhileBrowsing = flagOr(get("READLENGTHWHILEBROWSING"), true);
  s.searchWhileTyping = flagOr(get("SEARCHWHILETYPING"), true);
  readWord(get("TAGCACHETHREADPRIORITY"), kPriorityWords, 0, s.tagCacheThreadPriority);
  s.autoMatchBpm = flagOr(get("AUTOMATCHBPM"), true);
  readWord(get("DEFAULTMATCHMODE"), kMatchModeWords, 0, s.defaultMatchMode);
  s.cuePreFx = flagOr(get("CUEPREFX"), false);
  s.tempoControlEnableOnStartup = flagOr(get("TEMPOCONTROL_ENABLEONSTARTUP"), false);
  s.tempoControlDynamicQuality = flagOr(get("TEMPOCONTROL_DYNAMICQUALITY"), true);
  s.loopSetStart = flagOr(get("LOOPSETSTART"), false);
  const std::string streaming = get("STREAMINGMODE");
  // Three states share one key. Missing and "smart" both give 2, and any other text is read as a
  // flag giving 1 or 0. The "smart" test has to come before toBool, which can only tell two states
  // apart.
  s.streamingMode = streaming.empty() || streaming == "smart" ? 2 : toBool(streaming) ? 1 : 0;
  s.accurateMp3Time = flagOr(get("ACCURATEMP3TIME"), false);
  // The default is 1, "passing", and not the first row of the table.
  readWord(get("EQTYPE"), kEqTypeWords, 1, s.eqType);
  readWord(get("AUTOMIXMODE"), kAutomixWords, 0, s.automixMode);
  s.automixRepeat = flagOr(get("AUTOMIXREPEAT"), true);
  s.msnStatusUpdates = flagOr(get("MSNSTATUSUPDATES"), true);
  s.disableCrossfader = flagOr(get("DISABLECROSSFADER"), false);
  s.loadFirstCuePointOnLoad = flagOr(get("LOADFIRSTCUEPOINTONLOAD"), false);
  s.replayGain = flagOr(get("REPLAYGAIN"), true);
  s.autoCue = flagOr(get("AUTOCUE"), true);
  s.replayGainPreamp = numberOr(get("REPLAYGAIN_PREAMP"), 6);
  s.bufferSize = toInt(get("BUFFERSIZE"));
  s.skin = get("SKIN");
  if (s.skin.empty()) s.skin = "orvane";
  s.skinResize = numberOr(get("SKINRESIZE"), -1);
  s.waveformColored = flagOr(get("WAVEFORMCOLORED"), true);
  s.waveformOverviewColored = flagOr(get("WAVEFORMOVERVIEWCOLORED"), true);
  s.deleteFromWaitlistOnLoad = flagOr(get("DELETEFROMWAITLISTONLOAD"), false);
  s.writeTags = flagOr(get("WRITETAGS"), true);
  s.overwriteReadOnlyFiles = flagOr(get("OVERWRITEREADONLYFILES"), false);
  s.crossfaderType = wholeOr(get("CROSSFADERTYPE"), 0);
  s.crossfaderSpeed = numberOr(get("CROSSFADERSPEED"), 1);
  s.crossfaderCurve = numberOr(get("CROSSFADERCURVE"), 0);
  // Four outcomes: a missing key gives 1, a table word gives its number, a text of digits and
  // points is converted, and anything else keeps the mode the settings already had. The word test
  // goes first; the last test stops stray text from being converted to a number.
  if (const std::string v = get("CUEMODE"); v.empty()) {
    s.cueMode = 1;
  } else if (const int* w = findWord(kCueModeWords, v)) {
    s.cueMode = *w;
  } else if (digitsAndPoints(v)) {
    s.cueMode = toInt(v);
  }
  s.variables = f.embedded("variables");
  s.skinTabOrder = f.embedded("skintaborder");

  for (const auto& record : f.children("hidconfig4")) {
    std::string number = record->value("devicenumber");
    // The number is part of the key setControllerConfig searches by, so a record without one is
    // filed under "0" instead of under an empty text.
    if (number.empty()) number = "0";
    // Records go through the same lookup as later changes, so two records with equal device name
    // and number end as one entry carrying the later configuration and offset. The reference is
    // used at once, before another record can make the vector grow.
    ControllerConfig& entry =
        setControllerConfig(s.controllers, number, record->value("configname"), record->value("devicename"));
    entry.playerOffset = toInt(record->value("playeroffset"));
  }
  s.hidJogBackspinDetection = flagOr(get("HIDJOGBACKSPINDETECTION"), true);
  s.hidJogForwardSpinDetection = flagOr(get("HIDJOGFORWARDSPINDETECTION"), false);
  s.hidRelativePitchSlider = flagOr(get("HIDRELATIVEPITCHSLIDER"), true);
  s.hidJogWheelScratchSensitivity = numberOr(get("HIDJOGWHEELSCRATCHSENSITIVITY"), 1.0);
  s.hidJogWheelBendSensitivity = numberOr(get("HIDJOGWHEELBENDSENSITIVITY"), 1.0);
  s.hidSeekMode = wholeOr(get("HIDSEEKMODE"), 2);

  s.loadSampleSetOnStartup = flagOr(get("LOADSAMPLESETONSTARTUP"), false);
  // The set's name is taken only when loading at startup is on; otherwise the field keeps its
  // earlier value.
  if (s.loadSampleSetOnStartup) s.sampleSet = get("SAMPLESET");
  // The list is replaced here, not appended to. In the old form "a.mp3 b.mp3 " yields two names,
  // since an empty piece, such as one after the last blank, is dropped.
  if (auto copied = f.child("copiedsongs")) {
    s.copiedSongs = copied->values("song");
    // Files written before the names were kept one an element: names each followed by a blank.
    if (s.copiedSongs.empty())
      for (const std::string& name : split(copied->ownValue(), " "))
        if (!name.empty()) s.copiedSongs.push_back(name);
  }

  s.purchaseFirstName = get("PURCHASE_FIRSTNAME");
  s.purchaseLastName = get("PURCHASE_LASTNAME");
  s.purchaseAddress1 = get("PURCHASE_ADDRESS1");
  s.purchaseAddress2 = get("PURCHASE_ADDRESS2");
  s.purchaseCity = get("PURCHASE_CITY");
  s.purchaseState = get("PURCHASE_STATE");
  s.purchaseZipCode = get("PURCHASE_ZIPCODE");
  s.purchaseCountry = get("PURCHASE_COUNTRY");
  s.purchasePhoneNumber = get("PURCHASE_PHONENUMBER");
  s.purchaseEmail = get("PURCHASE_EMAIL");
  s.purchaseOutputDir = get("PURCHASE_OUTPUTDIR");
  s.backgroundWorkerTasks = f.embedded("backgroundworkertasks");

  s.shoutcastServer = get("SHOUTCASTSERVER");
  if (s.shoutcastServer.empty()) s.shoutcastServer = "127.0.0.1";
  s.shoutcastServerPort = get("SHOUTCASTSERVERPORT");
  // This assignment overwrites the text set by the constructor, which is why the same default has
  // to be given again on the next line.
  s.shoutcastDescription = get("SHOUTCASTDESCRIPTION");
  if (s.shoutcastDescription.empty()) s.shoutcastDescription = "Turnova broadcast";
  // An older file kept the password here; it moves to its own file at the next write.
  if (const std::string v = get("SHOUTCASTPASSWORD"); !v.empty()) s.shoutcastPassword = v;
  s.shoutcastType = toInt(get("SHOUTCASTTYPE"));
  s.shoutcastBitrate = wholeOr(get("SHOUTCASTBITRATE"), 128);
  // Mount and format are normalised on the way in, so after a read the mount begins with a slash
  // and the format is either "ogg" or "mp3", whatever the file held.
  s.shoutcastMount = broadcastMount(get("SHOUTCASTMOUNT"));
  s.shoutcastFormat = broadcastFormat(get("SHOUTCASTFORMAT"));
  s.vstFolder = get("VSTFOLDER");
  if (const std::string v = get("VINYLPLUGINSERVER"); !v.empty()) s.vinylPluginServer = v;
  s.lightShowAddress = get("LIGHTSHOWADDRESS");
  if (s.lightShowAddress.empty()) s.lightShowAddress = "127.0.0.1";
  s.lightShowPort = wholeOr(get("LIGHTSHOWPORT"), 8181);
  s.lightShowFromSecondStart = flagOr(get("LIGHTSHOWFROMSECONDSTART"), false);
}

// Puts out the settings in a fixed order under the names readAll looks up. The broadcast password
// and the purchaseCredit fields are left out on purpose of the file's text: writeSettingsFile
// stores the password separately, and the card fields are not stored by it. The same text is what
// sameStoredSettings compares, so a setting added here also begins to count as a change.
void writeAll(SettingsWriter& w, const FrontEndSettings& s) {
  constexpr bool kNoBreak = false;
  w.text("USEEXTERNALMIXER", boolToString(s.useExternalMixer));
  for (int n = 0; n < 4; ++n) {
    const DeckSettings& d = s.decks[n];
    w.text(numbered("INPUTDEVICE", n), d.inputDevice);
    w.text(numbered("OUTPUTDEVICE", n), d.outputDevice);
    // Channels 2 and 3 become "2/3", the one form readPair accepts.
    w.text(numbered("INPUTCHANNELS", n), intToString(d.inputChannels[0]) + "/" + intToString(d.inputChannels[1]));
    w.text(numbered("OUTPUTCHANNELS", n),
           intToString(d.outputChannels[0]) + "/" + intToString(d.outputChannels[1]));
    w.text(numbered("DEFAULTVINYL", n), intToString(d.defaultVinyl));
    w.text(numbered("VC_RELATIVEMODE", n), boolToString(d.vcRelativeMode));
    w.text(numbered("VC_GAIN", n), doubleToString(d.vcGain));
    w.text(numbered("VC_PITCHVARIANCE", n), doubleToString(d.vcPitchVariance));
    w.text(numbered("VC_SUPERRELATIVE", n), boolToString(d.vcSuperRelative), kNoBreak);
  }
  // Values other than 2 and 0 all become "switchtorelativemode", the mirror of the fallback to 1
  // in readAll.
  w.text("VC_LOOPBEHAVIOR",
         s.vcLoopBehavior == 2   ? "exitvinylcontrol"
         : s.vcLoopBehavior == 0 ? "stayincurrentmode"
                                 : "switchtorelativemode",
         kNoBreak);
  w.text("VC_MINSENSITIVITY", doubleToStringFixed(s.vcMinSensitivity, 1), kNoBreak);
  w.text("VC_LATENCY", doubleToStringFixed(s.vcLatency, 1), kNoBreak);
  w.text("VC_MP_BUFFERSIZE", doubleToStringFixed(s.vcMpBufferSize, 0), kNoBreak);
  w.text("VC_MP_THRESHOLD", doubleToStringFixed(s.vcMpThreshold, 2), kNoBreak);
  w.text("VC_MP_CUTOFF", doubleToStringFixed(s.vcMpCutoff, 2), kNoBreak);
  w.text("VC_TRACKSELECTIONAREA", boolToString(s.vcTrackSelectionArea), kNoBreak);
  w.text("VC_CORRECTPITCHONDISABLE", boolToString(s.vcCorrectPitchOnDisable), kNoBreak);

  for (int n = 0; n < 4; ++n) {
    const BrowserTabSettings& t = s.tabs[n];
    // The column layout and sort order are written only for a tab that has a file list, and the
    // playlist columns only for one that has a playlist list. The current folder and playlist are
    // written for all four tabs.
    if (t.hasFileList) {
      w.embedded(numbered("LBFILES", n), t.fileListColumns);
      w.text(numbered("LBSORTORDER", n), t.sortOrder);
    }
    if (t.hasPlaylistList) w.embedded(numbered("LBPL", n), t.playlistColumns);
    w.text(numbered("CURRENTFOLDER", n), t.currentFolder);
    w.text(numbered("CURRENTPLAYLIST", n), t.currentPlaylist);
  }
  // The size is converted to a signed int so that an empty history gives a start index of -1 and
  // the loop below ends at once; with an unsigned type the subtraction would wrap round.
  const int history = static_cast<int>(s.folderHistory.size());
  // Keeps the last four folders, filling the numbers from 4 downwards. With six entries a to f, f
  // goes to 4, e to 3, d to 2 and c to 1, and reading upwards restores c, d, e, f. With two
  // entries only 4 and 3 are written.
  for (int k = 4, i = history - 1; k >= 1 && i >= 0; --k, --i)
    w.text(numbered("FOLDERHISTORY", k), s.folderHistory[static_cast<std::size_t>(i)]);
  w.list("FAVORITEFOLDERS", "FOLDER", s.favoriteFolders);

  w.text("PLAYLISTFONTSIZEINC", doubleToString(s.playlistFontSizeInc));
  // A number without a word is written as digits, which readAll accepts for this key.
  const char* doubleClick = wordFor(kDoubleClickWords, s.plFileDoubleClickAction);
  w.text("PLFILEDOUBLECLICKACTION", doubleClick ? doubleClick : intToString(s.plFileDoubleClickAction));
  w.text("WARNWHENLOADINGTRACK", boolToString(s.warnWhenLoadingTrack));
  w.text("COLUMNMODE", boolToString(s.columnMode));
  w.text("SIDEPICTUREMODE", boolToString(s.sidePictureMode));
  w.text("FOLDEROPENCLOSEMODE", boolToString(s.folderOpenCloseMode));
  w.text("READLENGTHWHILEBROWSING", boolToString(s.readLengthWhileBrowsing));
  w.text("SEARCHWHILETYPING", boolToString(s.searchWhileTyping));
  // A number without a word leaves the key out altogether, because readWord understands words
  // only. The match mode, equaliser type and automix mode below follow the same rule.
  if (const char* v = wordFor(kPriorityWords, s.tagCacheThreadPriority)) w.text("TAGCACHETHREADPRIORITY", v);
  w.text("AUTOMATCHBPM", boolToString(s.autoMatchBpm));
  if (const char* v = wordFor(kMatchModeWords, s.defaultMatchMode)) w.text("DEFAULTMATCHMODE", v);
  w.text("CUEPREFX", boolToString(s.cuePreFx));
  w.text("TEMPOCONTROL_ENABLEONSTARTUP", boolToString(s.tempoControlEnableOnStartup));
  w.text("TEMPOCONTROL_DYNAMICQUALITY", boolToString(s.tempoControlDynamicQuality));
  w.text("LOOPSETSTART", boolToString(s.loopSetStart));
  w.text("STREAMINGMODE", s.streamingMode == 2 ? "smart" : s.streamingMode == 1 ? "yes" : "no");
  w.text("ACCURATEMP3TIME", boolToString(s.accurateMp3Time));
  if (const char* v = wordFor(kEqTypeWords, s.eqType)) w.text("EQTYPE", v);
  if (const char* v = wordFor(kAutomixWords, s.automixMode)) w.text("AUTOMIXMODE", v);
  w.text("AUTOMIXREPEAT", boolToString(s.automixRepeat));
  w.text("MSNSTATUSUPDATES", boolToString(s.msnStatusUpdates));
  w.text("DISABLECROSSFADER", boolToString(s.disableCrossfader));
  w.text("LOADFIRSTCUEPOINTONLOAD", boolToString(s.loadFirstCuePointOnLoad));
  w.text("REPLAYGAIN", boolToString(s.replayGain));
  w.text("AUTOCUE", boolToString(s.autoCue));
  w.text("REPLAYGAIN_PREAMP", intToString(static_cast<int>(s.replayGainPreamp)));
  w.text("BUFFERSIZE", intToString(s.bufferSize));
  w.text("SKIN", s.skin);
  w.text("SKINRESIZE", doubleToStringFixed(s.skinResize, 3));
  w.text("WAVEFORMCOLORED", boolToString(s.waveformColored), kNoBreak);
  w.text("WAVEFORMOVERVIEWCOLORED", boolToString(s.waveformOverviewColored));
  w.text("DELETEFROMWAITLISTONLOAD", boolToString(s.deleteFromWaitlistOnLoad));
  w.text("WRITETAGS", boolToString(s.writeTags));
  w.text("OVERWRITEREADONLYFILES", boolToString(s.overwriteReadOnlyFiles));
  w.text("CROSSFADERTYPE", intToString(s.crossfaderType));
  w.text("CROSSFADERSPEED", doubleToStringFixed(s.crossfaderSpeed, 2));
  w.text("CROSSFADERCURVE", doubleToStringFixed(s.crossfaderCurve, 4));
  // As with the double click action, a mode without a word is written as digits, and readAll takes
  // it back through digitsAndPoints.
  const char* cue = wordFor(kCueModeWords, s.cueMode);
  w.text("CUEMODE", cue ? cue : intToString(s.cueMode), kNoBreak);
  w.embedded("VARIABLES", s.variables);
  w.embedded("SKINTABORDER", s.skinTabOrder);

  // One record for each controller. Device name and number together identify the entry when it is
  // read back.
  for (const ControllerConfig& c : s.controllers)
    w.record("HIDCONFIG4", {{"DEVICENAME", c.deviceName},
                            {"DEVICENUMBER", c.deviceNumber},
                            {"PLAYEROFFSET", intToString(c.playerOffset)},
                            {"CONFIGNAME", c.descriptionFile}});
  w.text("HIDJOGBACKSPINDETECTION", boolToString(s.hidJogBackspinDetection));
  w.text("HIDJOGFORWARDSPINDETECTION", boolToString(s.hidJogForwardSpinDetection));
  w.text("HIDRELATIVEPITCHSLIDER", boolToString(s.hidRelativePitchSlider));
  w.text("HIDJOGWHEELSCRATCHSENSITIVITY", doubleToString(s.hidJogWheelScratchSensitivity));
  w.text("HIDJOGWHEELBENDSENSITIVITY", doubleToString(s.hidJogWheelBendSensitivity));
  w.text("HIDSEEKMODE", intToString(s.hidSeekMode));

  w.text("LOADSAMPLESETONSTARTUP", boolToString(s.loadSampleSetOnStartup), kNoBreak);
  w.text("SAMPLESET", s.sampleSet);
  w.list("COPIEDSONGS", "SONG", s.copiedSongs);

  w.text("PURCHASE_FIRSTNAME", s.purchaseFirstName, kNoBreak);
  w.text("PURCHASE_LASTNAME", s.purchaseLastName, kNoBreak);
  w.text("PURCHASE_ADDRESS1", s.purchaseAddress1, kNoBreak);
  w.text("PURCHASE_ADDRESS2", s.purchaseAddress2, kNoBreak);
  w.text("PURCHASE_CITY", s.purchaseCity, kNoBreak);
  w.text("PURCHASE_STATE", s.purchaseState, kNoBreak);
  w.text("PURCHASE_ZIPCODE", s.purchaseZipCode, kNoBreak);
  w.text("PURCHASE_COUNTRY", s.purchaseCountry, kNoBreak);
  w.text("PURCHASE_PHONENUMBER", s.purchasePhoneNumber, kNoBreak);
  w.text("PURCHASE_EMAIL", s.purchaseEmail, kNoBreak);
  w.text("PURCHASE_OUTPUTDIR", s.purchaseOutputDir, kNoBreak);
  w.embedded("BACKGROUNDWORKERTASKS", s.backgroundWorkerTasks);

  w.text("SHOUTCASTSERVER", s.shoutcastServer);
  w.text("SHOUTCASTSERVERPORT", s.shoutcastServerPort);
  w.text("SHOUTCASTDESCRIPTION", s.shoutcastDescription);
  w.text("SHOUTCASTTYPE", intToString(s.shoutcastType));
  w.text("SHOUTCASTBITRATE", intToString(s.shoutcastBitrate));
  w.text("SHOUTCASTMOUNT", s.shoutcastMount);
  w.text("SHOUTCASTFORMAT", s.shoutcastFormat);
  w.text("VSTFOLDER", s.vstFolder);
  w.text("VINYLPLUGINSERVER", s.vinylPluginServer);
  w.text("LIGHTSHOWADDRESS", s.lightShowAddress);
  w.text("LIGHTSHOWPORT", intToString(s.lightShowPort));
  w.text("LIGHTSHOWFROMSECONDSTART", boolToString(s.lightShowFromSecondStart));
}

}  // namespace

// Finds the entry by device name and number together, so two units of one model are kept apart. A
// known device gets only a new description file and keeps its playerOffset; a new one starts with
// offset 0. The returned reference points into the vector and must not be held across a later
// call, since adding an entry may move the storage.
ControllerConfig& setControllerConfig(std::vector<ControllerConfig>& list, const std::string& deviceNumber,
                                      const std::string& descriptionFile, const std::string& deviceName) {
  for (ControllerConfig& c : list) {
    if (c.deviceName == deviceName && c.deviceNumber == deviceNumber) {
      c.descriptionFile = descriptionFile;
      return c;
    }
  }
  list.push_back(ControllerConfig{deviceName, deviceNumber, 0, descriptionFile});
  return list.back();
}

// Two objects count as equal when they would be written alike, so differences that do not reach
// the file's text do not count. The password needs its own comparison because writeAll leaves it
// out of that text.
bool sameStoredSettings(const FrontEndSettings& a, const FrontEndSettings& b) {
  FrontEndSettings x = a, y = b;
  for (FrontEndSettings* s : {&x, &y}) {
    s->purchaseCreditCardNumber.clear();
    s->purchaseCreditExpireMonth.clear();
    s->purchaseCreditExpireYear.clear();
  }
  return settingsFileText(x) == settingsFileText(y) && x.shoutcastPassword == y.shoutcastPassword &&
         x.sampleSet == y.sampleSet;
}

// Builds the whole text in memory without touching the disk, so it serves comparing as well as
// saving.
std::string settingsFileText(const FrontEndSettings& settings) {
  SettingsWriter writer("TURNOVACONFIG");
  writeAll(writer, settings);
  return writer.finish();
}

// The fields have already been copied into settings by the time Damaged is returned, so a caller
// who wants the old values back must pass a copy, as readSettingsFile does. ReadAsTags is also a
// success: values were found although the text was not well-formed.
SettingsFileState readSettingsText(const std::string& text, FrontEndSettings& settings) {
  const std::unique_ptr<SettingsFields> fields = parseSettingsText(text);
  readAll(*fields, settings);
  if (fields->foundNothing()) return SettingsFileState::Damaged;
  return fields->wellFormed() ? SettingsFileState::Read : SettingsFileState::ReadAsTags;
}

// Works on a copy and hands it over only on success. For Missing and Damaged the caller's settings
// stay as they were passed in, apart from the broadcast password, which may have been loaded from
// its own file.
SettingsFileState readSettingsFile(const std::string& path, FrontEndSettings& settings,
                                   const std::function<void(const std::string&)>& log) {
  // Comes first so that the password is loaded even when config.xml is missing or damaged, and so
  // that the copy made below contains it. A password still present in config.xml replaces it in
  // readAll.
  if (const std::string passwordPath = broadcastPasswordPath(path); fileOrFolderExists(passwordPath))
    settings.shoutcastPassword = readFileToString(passwordPath);
  // A missing file is not treated as damage: nothing is renamed or logged.
  if (!fileOrFolderExists(path)) return SettingsFileState::Missing;
  std::error_code error;
  // A damaged file keeps nothing for this run: the settings start from their defaults. So does a
  // folder, a FIFO or a device in its place (never opened to block), or a file past the bound.
  FrontEndSettings read = settings;
  const std::optional<std::string> text = readRegularFileToString(path, kMaxSettingsFileBytes);
  const SettingsFileState state = text ? readSettingsText(*text, read) : SettingsFileState::Damaged;
  // The repair is the loop's range expression, so it runs even without a log function. It also
  // comes before the move below, so the caller receives the repaired values.
  if (state != SettingsFileState::Damaged) {
    // The options pages' keys a hand edit spoiled: their defaults, each said once.
    for (const std::string& line : repairOptionSettings(*text, read))
      if (log) log(line);
    settings = std::move(read);
    return state;
  }
  // For config.xml this is config.xml.bad in the same folder. There is a single such name, so an
  // earlier kept copy is replaced.
  const std::string kept = path + ".bad";
  // An older .bad entry may be a folder, since a folder in the file's place is set aside the same
  // way, and a rename cannot replace a filled folder. Passing the error code keeps both calls from
  // throwing for file system errors, so startup goes on with the defaults.
  std::filesystem::remove_all(kept, error);
  std::filesystem::rename(path, kept, error);
  if (log)
    log("Settings file " + path + " could not be read; kept as " + kept + " and started with the defaults");
  return state;
}

// Drops blanks and control characters anywhere in the text, then makes sure of one leading slash:
// "my show" becomes "/myshow" and "/live" stays. An empty text or a lone slash gives the default
// mount. The cast to unsigned keeps bytes from 128 up, such as those of UTF-8 letters, which a
// signed char would make negative and so drop.
std::string broadcastMount(const std::string& text) {
  std::string mount;
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ') mount += c;
  if (mount.empty() || mount == "/") return "/turnova";
  return mount[0] == '/' ? mount : "/" + mount;
}

// Case is ignored, so "OGG" gives "ogg"; everything else, an empty text included, falls back to
// "mp3".
std::string broadcastFormat(const std::string& text) { return toLower(text) == "ogg" ? "ogg" : "mp3"; }

// Places the password file beside the configuration: "/data/config.xml" gives
// "/data/broadcast_password". A bare "config.xml" has no slash and gives a name relative to the
// working directory. Reading and writing both come through here, so they agree on the place.
std::string broadcastPasswordPath(const std::string& configPath) {
  const std::size_t slash = configPath.find_last_of('/');
  return (slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1)) + "broadcast_password";
}

// Returns the token stored in the data folder, creating it on first use so that later runs get the
// same one. An empty result means that no token could be made or saved, and callers have to handle
// it.
std::string lightShowToken(const std::string& dataFolder) {
  const std::string path = dataFolder + "/lightshow_token";
  std::string token = readFileToString(path);
  // A stored text of 32 or more characters is returned unchanged, with no check of its characters.
  // A shorter one, which includes an empty file, is replaced.
  if (token.size() >= 32) return token;
  unsigned char bytes[16];
  FILE* random = openFile("/dev/urandom", "rb");
  // A short read counts as failure, because the rest of the array would be uninitialised. The file
  // is closed on either outcome before the function returns.
  const bool ok = random && std::fread(bytes, 1, sizeof bytes, random) == sizeof bytes;
  if (random) std::fclose(random);
  if (!ok) return {};
  static const char kHex[] = "0123456789abcdef";
  token.clear();
  // Each byte gives two characters, high half first: 0xaf becomes "af". Sixteen bytes therefore
  // make exactly 32 characters, the least the length check above accepts on the next run.
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  // The new token is handed out only once it is on disk; otherwise the next run would make a
  // different one. Mode 0600 lets only the owner read and write it.
  return writeFileAtomically(path, token, 0600) ? token : std::string();
}

// Writes config.xml and then the password file beside it, both through the same writer function.
// An empty writer selects the atomic write with owner-only access. The result is true only if
// every write that was needed succeeded.
bool writeSettingsFile(const std::string& path, const FrontEndSettings& settings, const SettingsFileWriter& writer) {
  const SettingsFileWriter write = writer ? writer : [](const std::string& p, std::string_view bytes) {
    return writeFileAtomically(p, bytes, 0600);
  };
  bool ok = write(path, settingsFileText(settings));
  const std::string passwordPath = broadcastPasswordPath(path);
  if (!settings.shoutcastPassword.empty()) {
    // The write stands to the left of && so that the password is still saved when the first write
    // failed; the other way round it would be skipped.
    ok = write(passwordPath, settings.shoutcastPassword) && ok;
  } else {
    // With the password cleared, the old file has to go, or readSettingsFile would load it again
    // at the next start. The outcome of the deletion does not affect the result.
    deleteFile(passwordPath, false);
  }
  return ok;
}

}  // namespace deckcore
