// The options pages' `option` presses: one ordered list of setting names (the audio settings of
// actions_audio_settings.cpp interleaved with the vinyl, cue-mode, skin, controller and switch
// settings here), compared exactly and case-sensitively but for "applyaudiosettings"; the names
// ending in a colon are prefix tests. A bare name opens a popup list whose rows come back as
// `option` presses of the colon form. Every switch and cycle goes through the one table of
// setting_names.h, which also names its config.xml key.
//
// Threads: the window thread only, as the dispatcher.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "deckcore/effects/timecode_decoder.h"
#include "devices/skin_vocabulary.h"
#include "devices/surface_system.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/frontend_windows.h"
#include "frontend/setting_names.h"
#include "frontend/settings_actions.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "utils/numbers.h"
#include "utils/system_facts.h"
#include "utils/text.h"

namespace deckcore {

// Defined in actions_audio_settings.cpp, actions_mapping_editor.cpp and vinyl_plugin_download.cpp.
void runAudioSetting(TurnovaSkinInterface& surface, AudioSetting which, const std::string& value, SkinObject* object,
                     float x, float y, int player);
void openAudioControlPanel(TurnovaSkinInterface& surface, const std::string& deviceName);
void runMappingEditorStep(TurnovaSkinInterface& surface, const std::string& step, SkinObject* object, float x,
                          float y, int player);
void openVinylTypeList(TurnovaSkinInterface& surface, SkinObject* object, float x, float y, int player);
void downloadVinylPlugins(TurnovaSkinInterface& surface);

namespace {

namespace fs = std::filesystem;

// How a table name is compared with the specifier. NoCase lowers the specifier alone, so a table
// name using it must be written in lower case.
enum class Match { Exact, Prefix, NoCase };

// What a matched name does. Table stands for the plain switches and cycles, which all end in
// changeTableSetting; the other values have a case of their own in runSettingsAction, so a new
// value needs one there too.
enum class Option {
  Callibrate, VinylTypeList, VinylTypeSet, DownloadVinylPlugins,
  OutputDeviceList, InputDeviceList, OutputDeviceSet, InputDeviceSet,
  OutputChannelList, InputChannelList, OutputChannelSet, InputChannelSet,
  CueModeList, CueModeSet, Table, SkinList, SkinSet,
  MidiConfigEdit, MidiConfigCreate, MidiConfig, MidiConfigPlayerOffset, MidiReconnect,
  DeviceChanged, BufferSizeSet, BufferSizeList, VcRelativeMode, VcSuperRelativeMode, ApplyAudioSettings,
  StreamingModeSet, OpenSettingsFolder,
};

// One entry of the name list. Some Prefix names, such as "OutputDevice" and "Skin", are written
// without their colon, so valueAt is one more than their length. Such a prefix also matches the
// bare name, so the Exact entry must stand before it; otherwise "Skin" alone would try to set a
// skin instead of opening the list.
struct OptionName {
  const char* name;
  Match match;
  Option option;
  std::size_t valueAt;  // where a colon form's value starts
};

// The one ordered list: the first entry that matches the specifier acts.
constexpr OptionName kOptionNames[] = {
    {"Callibrate", Match::Exact, Option::Callibrate, 0},
    {"DefaultVinylType", Match::Exact, Option::VinylTypeList, 0},
    {"DefaultVinylType:", Match::Prefix, Option::VinylTypeSet, 17},
    {"DownloadVinylPlugins", Match::Exact, Option::DownloadVinylPlugins, 0},
    {"OutputDevice", Match::Exact, Option::OutputDeviceList, 0},
    {"InputDevice", Match::Exact, Option::InputDeviceList, 0},
    {"OutputDevice", Match::Prefix, Option::OutputDeviceSet, 13},
    {"InputDevice", Match::Prefix, Option::InputDeviceSet, 12},
    {"OutputChannels", Match::Exact, Option::OutputChannelList, 0},
    {"InputChannels", Match::Exact, Option::InputChannelList, 0},
    {"OutputChannels", Match::Prefix, Option::OutputChannelSet, 15},
    {"InputChannels", Match::Prefix, Option::InputChannelSet, 14},
    {"cuemode", Match::Exact, Option::CueModeList, 0},
    {"cuemode:", Match::Prefix, Option::CueModeSet, 8},
    {"defaultmatchmode", Match::Exact, Option::Table, 0},
    {"pldoubleclickaction", Match::Exact, Option::Table, 0},
    {"ExternalMixer", Match::Exact, Option::Table, 0},
    {"Skin", Match::Exact, Option::SkinList, 0},
    {"Skin", Match::Prefix, Option::SkinSet, 5},
    {"MidiConfigEdit:", Match::Prefix, Option::MidiConfigEdit, 15},
    {"MidiConfigCreate:", Match::Prefix, Option::MidiConfigCreate, 17},
    {"MidiConfig:", Match::Prefix, Option::MidiConfig, 11},
    {"MidiConfigPlayerOffset:", Match::Prefix, Option::MidiConfigPlayerOffset, 23},
    {"MidiReconnect", Match::Exact, Option::MidiReconnect, 0},
    {"DeviceChanged", Match::Exact, Option::DeviceChanged, 0},
    {"buffersize:", Match::Prefix, Option::BufferSizeSet, 11},
    {"buffersize", Match::Exact, Option::BufferSizeList, 0},
    {"vc_relativemode", Match::Exact, Option::VcRelativeMode, 0},
    {"vc_superrelativemode", Match::Exact, Option::VcSuperRelativeMode, 0},
    {"vc_loopbehavior", Match::Exact, Option::Table, 0},
    {"applyaudiosettings", Match::NoCase, Option::ApplyAudioSettings, 0},
    {"multicoloredwaveform", Match::Exact, Option::Table, 0},
    {"multicoloredwaveformoverview", Match::Exact, Option::Table, 0},
    {"folderopenclosemode", Match::Exact, Option::Table, 0},
    {"automatchbpm", Match::Exact, Option::Table, 0},
    {"autocue", Match::Exact, Option::Table, 0},
    {"disablecrossfader", Match::Exact, Option::Table, 0},
    {"tempocontrol_enableonstartup", Match::Exact, Option::Table, 0},
    {"tempocontrol_dynamicquality", Match::Exact, Option::Table, 0},
    {"streamingmode:", Match::Prefix, Option::StreamingModeSet, 14},
    {"eqtype", Match::Exact, Option::Table, 0},
    {"streamingmode", Match::Exact, Option::Table, 0},
    {"accuratemp3time", Match::Exact, Option::Table, 0},
    {"writetags", Match::Exact, Option::Table, 0},
    {"overwritereadonlyfiles", Match::Exact, Option::Table, 0},
    {"deletefromwaitlistonload", Match::Exact, Option::Table, 0},
    {"loadfirstcuepointonload", Match::Exact, Option::Table, 0},
    {"msnstatusupdates", Match::Exact, Option::Table, 0},
    {"loopsetsstartofloop", Match::Exact, Option::Table, 0},
    {"jogforwardspindetection", Match::Exact, Option::Table, 0},
    {"jogbackspindetection", Match::Exact, Option::Table, 0},
    {"defaultseekmode", Match::Exact, Option::Table, 0},
    {"midipitchsliderrelative", Match::Exact, Option::Table, 0},
    {"readlengthwhilebrowsing", Match::Exact, Option::Table, 0},
    {"opensettingsfolder", Match::Exact, Option::OpenSettingsFolder, 0},
};

// Walks the list from the top and returns a pointer into the constant table, so the result stays
// valid for the whole run. Null means that no name fits, which runSettingsAction reports as not
// handled.
const OptionName* findOption(const std::string& specifier) {
  for (const OptionName& n : kOptionNames) {
    const std::string_view name = n.name;
    switch (n.match) {
      case Match::Exact:
        if (specifier == name) return &n;
        break;
      case Match::Prefix:
        if (specifier.size() >= name.size() && specifier.compare(0, name.size(), name) == 0) return &n;
        break;
      case Match::NoCase:
        if (toLower(specifier) == name) return &n;
        break;
    }
  }
  return nullptr;
}

// The settings the actions change: the application's, or the test's own set on the mixer.
FrontEndSettings* mutableSettings(Turnova& app) {
  // Can return null when there is neither an application nor a settings set on the mixer, so
  // callers test the result before writing.
  if (app.application) return &app.application->settings;
  return const_cast<FrontEndSettings*>(app.settings);
}

// The settings the mixer also keeps in fields of its own (config.xml gets them from there).
void mirrorToMixer(Turnova& app, const FrontEndSettings& s) {
  // The reverse of the three copies at the start of changeTableSetting. A setting that gains a
  // field of its own on the mixer has to be added in both places.
  app.useExternalMixer = s.useExternalMixer;
  app.crossfaderDisabled = s.disableCrossfader;
  app.eqType = s.eqType;
}

// Finds the option's entry by name, brings the settings up to date from the mixer, changes the one
// field the entry points to, and copies the mirrored fields back. A name without an entry, or
// missing settings, changes nothing.
void changeTableSetting(Turnova& app, const std::string& option, int player) {
  const SettingName* entry = findSettingName(option);
  FrontEndSettings* s = mutableSettings(app);
  if (!entry || !s) return;
  // The mixer's own copy is the live one for the mirrored settings.
  s->useExternalMixer = app.useExternalMixer;
  s->disableCrossfader = app.crossfaderDisabled;
  s->eqType = app.eqType;
  // The entry holds pointers to members, so the same line serves every option: flag names the bool
  // to flip, and number names the value that step replaces with its successor.
  if (entry->kind == SettingName::Kind::Switch) s->*(entry->flag) = !(s->*(entry->flag));
  else if (entry->kind == SettingName::Kind::Cycle) s->*(entry->number) = entry->step(s->*(entry->number));
  // All three fields are written back whichever option changed. That is harmless because they were
  // just read from the mixer; without that read, pressing "writetags" could put an outdated eqType
  // back into the mixer.
  mirrorToMixer(app, *s);

  // The side effects follow the change, so they see the new value. The crossfader goes to 0.5 when
  // the external mixer is switched on, but not when it is switched off; "disablecrossfader" does
  // it both ways.
  if (option == "ExternalMixer" && s->useExternalMixer) app.setCrossfader(true, 0.5);
  if (option == "disablecrossfader") app.setCrossfader(false, 0.5);
  // Connected controllers learn of the new mode at once, on each of the four players, instead of
  // at their next connection. The tab is chosen from the flag after its flip.
  if (option == "midipitchsliderrelative" && app.application) {
    const char* tab = s->hidRelativePitchSlider ? "pitch_relative" : "pitch_absolute";
    for (const auto& device : app.application->connectedControllers)
      if (device && device->isConnected())
        for (int p = 0; p < 4; ++p) device->selectTab(tab, p);
  }
  (void)player;
}

// Takes the label as shown in vinylTables, compared exactly. A player outside 0 to 3 or a deck
// that does not exist ends the call before anything is touched.
void setVinylType(Turnova& app, const std::string& label, int player) {
  if (player < 0 || player > 3 || !app.players[player]) return;
  TurnovaPlayer& deck = *app.players[player];
  for (const VinylTable& t : vinylTables())
    if (label == t.label) {
      // The type is kept in three places that must agree: the running deck, the mixer's routing
      // and the settings. A label that is not in the table leaves all three as they were.
      deck.vinylType = t.type;
      app.audioRouting[player].defaultVinyl = t.type;
      if (FrontEndSettings* s = mutableSettings(app)) s->decks[player].defaultVinyl = t.type;
    }
  // The decoder hears of the type in any case, and a running vinyl control reloads its table.
  if (deck.timecodeDecoder) deck.timecodeDecoder->setParameter(20, deck.vinylType);
  if (deck.vinylControlOn) {
    // Read before the control is switched off, so that it comes back on with the same input
    // whatever switching off does to the deck's index.
    const int input = deck.inputIndex.load();
    deck.setVinylControl(false, input);
    deck.setVinylControl(true, input);
  }
}

// The position in this array is the number stored in cueMode: "CDJ" is 1. The text is both the
// row's label and the value after "cuemode:", so reordering would change what a stored number
// means.
constexpr const char* kCueModeNames[] = {"Turnova", "CDJ", "ZORB A", "ZORB B"};

void openCueModeList(TurnovaSkinInterface& surface, SkinObject* object, float x, float y, int player) {
  // The application's settings take precedence over the mixer's pointer, the same choice
  // mutableSettings makes. With neither, the list still opens, with no row marked.
  const FrontEndSettings* s = surface.owner->settings;
  if (surface.owner->application) s = &surface.owner->application->settings;
  std::vector<TurnovaSkinInterface::PopupRow> rows;
  for (int k = 0; k < 4; ++k)
    rows.push_back({kCueModeNames[k], std::string("cuemode:") + kCueModeNames[k], s && s->cueMode == k});
  surface.openPopupList(object, x, y, player, "Option", rows);
}

// The ".xml" and ".zip" names of a folder, sorted; none when it is missing.
std::vector<std::string> skinFiles(const std::string& folder) {
  // Every regular file is collected, whatever its ending; openSkinList picks out the skins. The
  // error_code overloads turn an unreadable folder into an empty list instead of an exception.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  // Directory iteration has no fixed order, so sorting keeps the popup's rows the same from one
  // opening to the next.
  std::sort(names.begin(), names.end());
  return names;
}

// Only the text is lowered, so the ending must be passed in lower case. The length test comes
// first because the subtraction would wrap around on a shorter text.
bool endsWithNoCase(const std::string& text, const char* ending) {
  const std::string e = ending;
  return text.size() >= e.size() && toLower(text.substr(text.size() - e.size())) == e;
}

void openSkinList(TurnovaSkinInterface& surface, SkinObject* object, float x, float y, int player) {
  Turnova& app = *surface.owner;
  std::vector<TurnovaSkinInterface::PopupRow> rows;
  bool marked = false;
  // Adds one folder's header and rows. It runs for the user's folder first and then for the
  // program's, and shares the marked flag between the two runs, so the order of the calls decides
  // which row is shown as current.
  const auto addRows = [&](const std::vector<std::string>& files, const char* header, bool zips) {
    if (files.empty()) return;
    // The header carries an empty specifier, which runSettingsAction accepts without doing
    // anything.
    rows.push_back({header, "", false, true});
    bool markedHere = false;
    for (const std::string& file : files) {
      const bool xml = endsWithNoCase(file, ".xml");
      const bool zip = zips && endsWithNoCase(file, ".zip");
      if (!xml && !zip) continue;
      // Both endings have four characters, so "Blue.xml" and "Blue.zip" both become "Blue".
      const std::string name = file.substr(0, file.size() - 4);
      // A zip beside an .xml of the same name gets no row of its own. Both rows would carry the
      // same "Skin:" text, and changeSkin tries the .xml first anyway.
      if (zip && std::find(files.begin(), files.end(), name + ".xml") != files.end()) continue;
      // Only the first row with the current name is marked. If both folders hold "Blue", the
      // user's one gets the mark, which is also the file changeSkin would load.
      const bool current = !marked && !markedHere && name == app.skinName;
      markedHere = markedHere || current;
      rows.push_back({name, "Skin:" + name, current});
    }
    marked = marked || markedHere;
  };
  addRows(skinFiles(app.userDataFolder + "/skins"), " -- User skins --", true);
  // Zips are left out here because changeSkin looks for nothing but an .xml in the program's own
  // folder.
  addRows(skinFiles(app.applicationFolder + "/skins"), " -- Default Skins --", false);
  surface.openPopupList(object, x, y, player, "Option", rows, 0xC0C0C0);
}

// A skin name is one file name: no folder part, nothing hidden.
bool plainSkinName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != ".." && name[0] != '.';
}

// Finds the file, loads it into a new Skin and leaves that in pendingSkin for the frame loop. The
// skin's name is stored only after the load and the main-window test, so a refused skin never
// reaches the settings.
void changeSkin(TurnovaSkinInterface& surface, const std::string& name) {
  Turnova& app = *surface.owner;
  if (!plainSkinName(name)) {
    surface.logOnce("Skin change refused (not a plain skin name): " + name);
    return;
  }
  std::string path;
  // The order is the precedence: the user's .xml, the user's .zip, then the program's .xml. The
  // first regular file wins, so a user skin hides a default one of the same name.
  for (const std::string& candidate : {app.userDataFolder + "/skins/" + name + ".xml",
                                       app.userDataFolder + "/skins/" + name + ".zip",
                                       app.applicationFolder + "/skins/" + name + ".xml"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      path = candidate;
      break;
    }
  }
  // An unknown name returns before anything is altered, so a skin still waiting from an earlier
  // press stays in place.
  if (path.empty()) return;
  // A second choice can come before the frame loop has taken the first. The waiting skin belongs
  // to the surface and is freed here, and the pointer is cleared because the refusal below returns
  // without setting a new one.
  delete surface.pendingSkin;
  surface.pendingSkin = nullptr;
  auto next = std::make_unique<Skin>(&surface);
  MonitorRect primary;
  // The origin is set before the load, from the top left corner of the monitor. If the monitor
  // cannot be read, the skin keeps the origin it was constructed with.
  if (getMonitorRect(-1, primary, false)) {
    next->originX = static_cast<float>(primary.left);
    next->originY = static_cast<float>(primary.top);
  }
  next->load(path);
  // Without a main window nothing would close the program: the skin shown stays.
  if (showsWindowsButNoMain(*next)) {
    next.reset();
    surface.skin = app.skin;
    surface.logOnce("Skin change refused (no main window): " + name);
    return;
  }
  app.skinName = name;
  if (FrontEndSettings* s = mutableSettings(app)) s->skin = name;
  // The surface owns the skin from here on, through a plain pointer. Until this line the
  // unique_ptr frees it on every way out.
  surface.pendingSkin = next.release();
  // The frame loop swaps the pending skin in between two frames; until then the old one draws.
  surface.skin = app.skin;
}

// Every controller connects anew; the devices of the last connection go, so nothing may still
// edit or learn one of them.
void reconnectControllers(Turnova& app) {
  app.learningDevice = nullptr;
  app.learningObject = nullptr;
  app.connectControllers();
  // Comes after the connection, so that the list is filled with the new devices in place.
  app.fillHidObjectList();
}

// Takes the text built by controllerAssignmentText: "Pad:-:2:=pad.xml" gives the name "Pad", the
// number "2" and the file "pad.xml". The configuration is stored before the reconnect, so the
// devices connect with the new file already set.
void assignControllerFile(Turnova& app, const std::string& assignment) {
  std::string name, number, file;
  if (!app.application || !parseControllerAssignment(assignment, name, number, file)) return;
  // "None" is the word for no file and is stored as an empty name, so a file really called "None"
  // cannot be assigned.
  if (file == "None") file.clear();
  app.application->setControllerConfig(number, file, name);
  reconnectControllers(app);
}

// Unlike a change of file, this needs no reconnect: the stored entry and the connected device are
// updated separately, and either may be absent.
void assignControllerOffset(Turnova& app, const std::string& assignment) {
  std::string name, number, offsetText;
  if (!app.application || !parseControllerAssignment(assignment, name, number, offsetText)) return;
  ControllerConfig* entry = nullptr;
  ControllerDevice* device = nullptr;
  app.application->findControllerConfig(name, number, &entry, &device);
  const int offset = toInt(offsetText);
  if (entry) entry->playerOffset = offset;
  // The remainder is taken twice because it is negative for a negative number in C++: with offset
  // -1 and k 0, -1 becomes 3. With offset 1 the players 0 to 3 map to 1, 2, 3, 0. The entry above
  // keeps the offset as given, without this wrapping.
  if (device)
    for (int k = 0; k < 4; ++k) device->setPlayerMap(k, ((offset + k) % 4 + 4) % 4);
}

// The skin decides where the editor appears: in a window of its own if it has "_midieditor",
// otherwise on the "midi_editor" tab. A window that is already shown is left as it is.
void editControllerMapping(TurnovaSkinInterface& surface) {
  Skin* current = surface.owner->skin;
  if (current && current->getWindow("_midieditor")) {
    if (!surface.getState(kValueShowWindow, "_midieditor", 0, nullptr)) {
      surface.executeActionByName(kValueShowWindow, "_midieditor", 0, 0, 1);
      surface.executeActionByName(kValueShowWindow, "_midieditor", 0, 1, 1);
    }
    return;
  }
  surface.executeActionByName(kValueTabSelect, "midi_editor", 0, 0, 1);
  surface.executeActionByName(kValueTabSelect, "midi_editor", 0, 1, 1);
}

}  // namespace

// Returns true when the press was dealt with here, even if it changed nothing, and false when it
// is not a settings action or its name is unknown. The two other value ids are handed on before
// the option list is searched.
bool TurnovaSkinInterface::runSettingsAction(SkinObject* object, float x, float y, int valueId, int player) {
  if (!owner || !object) return false;
  const std::string& specifier = object->valueSpecifier;
  if (valueId == fe::kAudiocontrolpanel) {
    openAudioControlPanel(*this, specifier);
    return true;
  }
  if (valueId == fe::kHidlearn) {
    runMappingEditorStep(*this, specifier, object, x, y, player);
    return true;
  }
  if (valueId != kValueOption) return false;
  // A row that only informs (a download in progress) carries no specifier: nothing happens.
  if (specifier.empty()) return true;
  const OptionName* found = findOption(specifier);
  if (!found) return false;
  // "Skin:Blue" with valueAt 5 gives "Blue", and "cuemode:" gives an empty value. Bare names have
  // valueAt 0, so for them the value is the whole specifier.
  const std::string value = specifier.size() > found->valueAt ? specifier.substr(found->valueAt) : std::string();
  Turnova& app = *owner;
  // Used by the relative-mode switch alone: a player outside 0 to 3 means the first deck there.
  // The other cases get player unchanged and judge it themselves.
  const int deck = player >= 0 && player < 4 ? player : 0;
  switch (found->option) {
    case Option::Callibrate:
      executeActionByName(fe::kVinylcontrolCallibrate, std::string(), player, 0, 1);
      executeActionByName(fe::kVinylcontrolCallibrate, std::string(), player, 1, 1);
      break;
    case Option::VinylTypeList: openVinylTypeList(*this, object, x, y, player); break;
    case Option::VinylTypeSet: setVinylType(app, value, player); break;
    case Option::DownloadVinylPlugins: downloadVinylPlugins(*this); break;
    case Option::OutputDeviceList: runAudioSetting(*this, AudioSetting::OutputDeviceList, value, object, x, y, player); break;
    case Option::InputDeviceList: runAudioSetting(*this, AudioSetting::InputDeviceList, value, object, x, y, player); break;
    case Option::OutputDeviceSet: runAudioSetting(*this, AudioSetting::OutputDeviceSet, value, object, x, y, player); break;
    case Option::InputDeviceSet: runAudioSetting(*this, AudioSetting::InputDeviceSet, value, object, x, y, player); break;
    case Option::OutputChannelList: runAudioSetting(*this, AudioSetting::OutputChannelList, value, object, x, y, player); break;
    case Option::InputChannelList: runAudioSetting(*this, AudioSetting::InputChannelList, value, object, x, y, player); break;
    case Option::OutputChannelSet: runAudioSetting(*this, AudioSetting::OutputChannelSet, value, object, x, y, player); break;
    case Option::InputChannelSet: runAudioSetting(*this, AudioSetting::InputChannelSet, value, object, x, y, player); break;
    case Option::DeviceChanged: runAudioSetting(*this, AudioSetting::DeviceChanged, value, object, x, y, player); break;
    case Option::BufferSizeSet: runAudioSetting(*this, AudioSetting::BufferSizeSet, value, object, x, y, player); break;
    case Option::BufferSizeList: runAudioSetting(*this, AudioSetting::BufferSizeList, value, object, x, y, player); break;
    case Option::ApplyAudioSettings: runAudioSetting(*this, AudioSetting::Apply, value, object, x, y, player); break;
    case Option::CueModeList: openCueModeList(*this, object, x, y, player); break;
    case Option::CueModeSet:
      // The name must match exactly, "CDJ" but not "cdj"; any other value leaves the mode as it
      // was.
      for (int k = 0; k < 4; ++k)
        if (value == kCueModeNames[k])
          if (FrontEndSettings* s = mutableSettings(app)) s->cueMode = k;
      break;
    case Option::Table: changeTableSetting(app, specifier, player); break;
    case Option::StreamingModeSet: {
      const auto ends = [&](const char* e) { return value.size() >= std::strlen(e) &&
                                                    value.compare(value.size() - std::strlen(e), std::string::npos, e) == 0; };
      // Only the end of the value is compared, in lower case, so text before the word does not
      // matter. "smart" stores 2, "yes" 1 and "no" 0; anything else gives -1 and keeps the current
      // mode.
      const int mode = ends("smart") ? 2 : ends("yes") ? 1 : ends("no") ? 0 : -1;
      if (FrontEndSettings* s = mutableSettings(app); s && mode >= 0) s->streamingMode = mode;
      break;
    }
    case Option::SkinList: openSkinList(*this, object, x, y, player); break;
    case Option::SkinSet: changeSkin(*this, value); break;
    case Option::MidiConfigEdit: editControllerMapping(*this); break;
    case Option::MidiConfigCreate: break;
    case Option::MidiConfig: assignControllerFile(app, value); break;
    case Option::MidiConfigPlayerOffset: assignControllerOffset(app, value); break;
    case Option::MidiReconnect: reconnectControllers(app); break;
    case Option::VcRelativeMode: {
      // The mixer's routing holds the state that is flipped. The result is then copied to the
      // settings and to the deck if it exists, so the three agree.
      const bool on = !app.audioRouting[deck].vcRelativeMode;
      app.audioRouting[deck].vcRelativeMode = on;
      if (FrontEndSettings* s = mutableSettings(app)) s->decks[deck].vcRelativeMode = on;
      if (app.players[deck]) app.players[deck]->relativeMode = on;
      break;
    }
    case Option::VcSuperRelativeMode: {
      // The first deck's state decides for all four. If it is on and the others are off, one press
      // switches every deck off, so they are equal afterwards.
      const bool on = !app.audioRouting[0].vcSuperRelative;
      FrontEndSettings* s = mutableSettings(app);
      for (int n = 0; n < 4; ++n) {
        app.audioRouting[n].vcSuperRelative = on;
        if (s) s->decks[n].vcSuperRelative = on;
      }
      break;
    }
    case Option::OpenSettingsFolder:
      // The desktop's file manager, started with the folder as one argument.
      if (!app.userDataFolder.empty()) system().showFolder(app.userDataFolder);
      break;
  }
  return true;
}

// ---- Controller assignment texts and vinyl tables (settings_actions.h) ----

std::string encodeControllerField(std::string_view field) {
  // The percent sign is escaped as well as the colon, so that a name which already contains "%3A"
  // survives: "A:%3A" becomes "A%3A%253A". An encoded field holds no colon, so ":-:" and ":=" can
  // only be separators.
  std::string out;
  for (char c : field) {
    if (c == '%') out += "%25";
    else if (c == ':') out += "%3A";
    else out += c;
  }
  return out;
}

// Works in one pass from left to right, so decoded text is not decoded again: "%253A" becomes
// "%3A" and not ":". A percent sign that starts neither code is kept as it is.
std::string decodeControllerField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field.substr(i, 3) == "%25") {
      out += '%';
      // Two more characters are skipped here and the loop adds the third, which passes the whole
      // code.
      i += 2;
    } else if (field.substr(i, 3) == "%3A" || field.substr(i, 3) == "%3a") {
      out += ':';
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The name "Pad", number "2" and value "a:b" give "Pad:-:2:=a%3Ab". With an empty number its
// separator is left out too, and parseControllerAssignment then returns an empty number.
std::string controllerAssignmentText(const std::string& name, const std::string& number, const std::string& value) {
  std::string text = encodeControllerField(name);
  if (!number.empty()) text += ":-:" + encodeControllerField(number);
  return text + ":=" + encodeControllerField(value);
}

// The text is split at its separators first and each part decoded afterwards; decoding first would
// bring back colons that look like separators. Without ":=" it returns false and leaves the three
// results untouched.
bool parseControllerAssignment(std::string_view text, std::string& name, std::string& number, std::string& value) {
  const std::size_t assign = text.find(":=");
  if (assign == std::string_view::npos) return false;
  const std::string_view device = text.substr(0, assign);
  value = decodeControllerField(text.substr(assign + 2));
  const std::size_t dash = device.find(":-:");
  if (dash == std::string_view::npos) {
    name = decodeControllerField(device);
    // Cleared so that the caller does not keep a number from before the call.
    number.clear();
  } else {
    name = decodeControllerField(device.substr(0, dash));
    number = decodeControllerField(device.substr(dash + 3));
  }
  return true;
}

const std::vector<VinylTable>& vinylTables() {
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // reference. The type number is what the decks and settings store, and it does not follow the
  // position: "Serato Scratch Live" is second but has type 2, "VirtualDJ" fourth with type 1.
  static const std::vector<VinylTable> tables = {
      {"Final Scratch", 0, "finalscratch_binary.dat"}, {"Serato Scratch Live", 2, "ssl_binary.dat"},
      {"Traktor Scratch", 6, "traktorscratch_binary.dat"}, {"VirtualDJ", 1, "virtualdj_binary.dat"},
      {"Turnova", 4, "turnovavc.dat"}, {"MsPinky", 3, "mspinky.dat"},
  };
  return tables;
}

}  // namespace deckcore
