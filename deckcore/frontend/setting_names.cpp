// The settings' names, keys and steps (setting_names.h).
#include "frontend/setting_names.h"

#include <algorithm>

#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

using K = SettingName::Kind;
using S = FrontEndSettings;

// The pointer to member ties the entry to a field without needing a settings object, so one
// constant table serves every FrontEndSettings.
SettingName flag(const char* option, const char* key, bool S::*member) {
  SettingName n{option, key, K::Switch};
  n.flag = member;
  return n;
}

// At most three steps fit, as `from` and `to` have three places each. Places not filled keep their
// -1, which step() passes over.
SettingName cycle(const char* option, const char* key, int S::*member, std::initializer_list<std::pair<int, int>> steps,
                  int otherwise, bool otherStays = false) {
  SettingName n{option, key, K::Cycle};
  n.number = member;
  int k = 0;
  for (const auto& [from, to] : steps) {
    n.from[k] = from;
    n.to[k] = to;
    ++k;
  }
  n.otherwise = otherwise;
  n.otherStays = otherStays;
  return n;
}

}  // namespace

// Gives the next value without changing any setting. For "pldoubleclickaction" repeated presses go
// 0, 1, 3, 2 and back to 0, the last step coming from `otherwise`.
int SettingName::step(int value) const {
  // The test for a negative `from` keeps an unfilled place from matching a value of -1, which
  // would otherwise return that place's own -1.
  for (int k = 0; k < 3; ++k)
    if (from[k] >= 0 && from[k] == value) return to[k];
  // With `otherStays` an unlisted value is kept: a defaultMatchMode of 2 stays 2. Without it the
  // value joins the cycle: an eqType of 2 becomes 1.
  return otherStays ? value : otherwise;
}

// Built once, on the first call, which C++ makes safe between threads. The table is constant
// afterwards, so pointers to its entries stay valid.
const std::vector<SettingName>& settingNames() {
  static const std::vector<SettingName> table = [] {
    // The option and the key are not always the same word: "loopsetsstartofloop" is kept under
    // LOOPSETSTART, and "defaultseekmode" under HIDSEEKMODE. Neither can be derived from the
    // other.
    std::vector<SettingName> t = {
        cycle("defaultmatchmode", "DEFAULTMATCHMODE", &S::defaultMatchMode, {{0, 1}, {1, 3}, {3, 0}}, 0, true),
        cycle("pldoubleclickaction", "PLFILEDOUBLECLICKACTION", &S::plFileDoubleClickAction, {{0, 1}, {1, 3}, {3, 2}},
              0),
        flag("ExternalMixer", "USEEXTERNALMIXER", &S::useExternalMixer),
        cycle("vc_loopbehavior", "VC_LOOPBEHAVIOR", &S::vcLoopBehavior, {{0, 2}, {1, 0}}, 1),
        flag("multicoloredwaveform", "WAVEFORMCOLORED", &S::waveformColored),
        flag("multicoloredwaveformoverview", "WAVEFORMOVERVIEWCOLORED", &S::waveformOverviewColored),
        flag("folderopenclosemode", "FOLDEROPENCLOSEMODE", &S::folderOpenCloseMode),
        flag("automatchbpm", "AUTOMATCHBPM", &S::autoMatchBpm),
        flag("autocue", "AUTOCUE", &S::autoCue),
        flag("disablecrossfader", "DISABLECROSSFADER", &S::disableCrossfader),
        flag("tempocontrol_enableonstartup", "TEMPOCONTROL_ENABLEONSTARTUP", &S::tempoControlEnableOnStartup),
        flag("tempocontrol_dynamicquality", "TEMPOCONTROL_DYNAMICQUALITY", &S::tempoControlDynamicQuality),
        cycle("eqtype", "EQTYPE", &S::eqType, {{0, 2}, {1, 0}}, 1),
        cycle("streamingmode", "STREAMINGMODE", &S::streamingMode, {{2, 1}, {1, 0}}, 2),
        flag("accuratemp3time", "ACCURATEMP3TIME", &S::accurateMp3Time),
        flag("writetags", "WRITETAGS", &S::writeTags),
        flag("overwritereadonlyfiles", "OVERWRITEREADONLYFILES", &S::overwriteReadOnlyFiles),
        flag("deletefromwaitlistonload", "DELETEFROMWAITLISTONLOAD", &S::deleteFromWaitlistOnLoad),
        flag("loadfirstcuepointonload", "LOADFIRSTCUEPOINTONLOAD", &S::loadFirstCuePointOnLoad),
        flag("msnstatusupdates", "MSNSTATUSUPDATES", &S::msnStatusUpdates),
        flag("loopsetsstartofloop", "LOOPSETSTART", &S::loopSetStart),
        flag("jogforwardspindetection", "HIDJOGFORWARDSPINDETECTION", &S::hidJogForwardSpinDetection),
        flag("jogbackspindetection", "HIDJOGBACKSPINDETECTION", &S::hidJogBackspinDetection),
        cycle("defaultseekmode", "HIDSEEKMODE", &S::hidSeekMode, {{0, 1}, {1, 2}}, 0),
        flag("midipitchsliderrelative", "HIDRELATIVEPITCHSLIDER", &S::hidRelativePitchSlider),
        flag("readlengthwhilebrowsing", "READLENGTHWHILEBROWSING", &S::readLengthWhileBrowsing),
    };
    // This shares its field and key with the "streamingmode" cycle above; the colon makes it a
    // different option. Number entries have no steps, so step() would give 0 for any value and is
    // not the way to change them.
    SettingName streaming{"streamingmode:", "STREAMINGMODE", K::Number};
    streaming.number = &S::streamingMode;
    t.push_back(streaming);
    SettingName cue{"cuemode:", "CUEMODE", K::Number};
    cue.number = &S::cueMode;
    t.push_back(cue);
    SettingName buffer{"buffersize:", "BUFFERSIZE", K::Number};
    buffer.number = &S::bufferSize;
    t.push_back(buffer);
    return t;
  }();
  return table;
}

// Compares whole strings, so "streamingmode" and "streamingmode:" find different entries and a
// colon form must be looked up without its number. An unknown option gives null, which the caller
// has to check.
const SettingName* findSettingName(std::string_view option) {
  for (const SettingName& n : settingNames())
    if (option == n.option) return &n;
  return nullptr;
}

namespace {

// Nine digits at most, so the largest value, 999999999, fits a 32-bit int and std::stoi cannot
// overflow on it. Signs, blanks and the empty text are refused.
bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Must run after the settings were read, since it overwrites single fields in them. It goes back
// to the file's text because the messages quote what stood there.
std::vector<std::string> repairOptionSettings(const std::string& configText, FrontEndSettings& settings) {
  std::vector<std::string> repaired;
  std::string lower = toLower(configText);
  const auto raw = [&](const char* key, bool& present) {
    int end = 0;
    const std::string name = toLower(key);
    // Only a bare opening tag counts, in any letter case. A missing key or an empty value is no
    // error, and the setting stays as it was read.
    present = lower.find("<" + name + ">") != std::string::npos;
    return getXmlValue(configText, lower, name, 0, end);
  };
  const FrontEndSettings defaults;
  bool present = false;
  // "512" passes, while "512 frames" and "-1" are put back to the default and reported.
  if (const std::string v = raw("BUFFERSIZE", present); present && !v.empty() && !allDigits(v)) {
    settings.bufferSize = defaults.bufferSize;
    repaired.push_back("Setting BUFFERSIZE \"" + v + "\" is no frame count; the automatic size is used");
  }
  // A separator could lead out of the skins' place, and a leading dot covers "." and ".." as well
  // as hidden names.
  if (const std::string v = raw("SKIN", present);
      present && !v.empty() && (v.find('/') != std::string::npos || v.find('\\') != std::string::npos || v[0] == '.')) {
    settings.skin = defaults.skin;
    // Looks at the setting and not at the file's text, where a control character may stand as a
    // character reference. The cast matters where char is signed: the bytes of a UTF-8 letter
    // would be negative and count as below 0x20.
    repaired.push_back("Setting SKIN \"" + v + "\" is no skin name; the default skin is used");
  } else if (std::any_of(settings.skin.begin(), settings.skin.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    // A file name holds no NUL (the path would end there) and no skin name a control character.
    std::string shown;
    // Each control character is shown as "?", so the message stays on one line and is not cut at a
    // NUL.
    for (char c : settings.skin) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    settings.skin = defaults.skin;
    repaired.push_back("Setting SKIN \"" + shown + "\" holds a control character; the default skin is used");
  }
  if (const std::string v = raw("CUEMODE", present); present && !v.empty()) {
    const bool word = v == "Turnova" || v == "CDJ" || v == "ZORB_A" || v == "ZORB_B";
    // allDigits comes first so that std::stoi gets nothing it would throw on. "3" is accepted, "4"
    // and "cdj" are not.
    if (!word && !(allDigits(v) && std::stoi(v) <= 3)) {
      settings.cueMode = defaults.cueMode;
      repaired.push_back("Setting CUEMODE \"" + v + "\" is no cue mode; CDJ is used");
    }
  }
  return repaired;
}

}  // namespace deckcore
