// The settings' names, keys and steps (setting_names.h).
#include "frontend/setting_names.h"

namespace deckcore {

namespace {

using K = SettingName::Kind;
using S = FrontEndSettings;

SettingName flag(const char* option, const char* key, bool S::*member) {
  SettingName n{option, key, K::Switch};
  n.flag = member;
  return n;
}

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

int SettingName::step(int value) const {
  for (int k = 0; k < 3; ++k)
    if (from[k] >= 0 && from[k] == value) return to[k];
  return otherStays ? value : otherwise;
}

const std::vector<SettingName>& settingNames() {
  static const std::vector<SettingName> table = [] {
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

const SettingName* findSettingName(std::string_view option) {
  for (const SettingName& n : settingNames())
    if (option == n.option) return &n;
  return nullptr;
}

}  // namespace deckcore
