// The texts of the application's values: settings by name (option), the audio devices'
// information, recording and broadcasting, the purchase details, the tag editor's fields,
// controller learning, the background worker, automix, the LFO and a few single values.
// Secrets are never shown: the broadcast password reads as bullets, the card number as its
// last four digits, the security code as nothing at all; what is stored stays whole.
//
// Threads: the window thread, as the interface.
#include <cmath>

#include "audio/recorder/recorder.h"
#include "devices/hid_device.h"
#include "devices/hid_object.h"
#include "devices/hid_tab.h"
#include "frontend/front_end_settings.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_skin_interface.h"
#include "frontend/turnova_texts.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/formatting.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

using namespace fe;

namespace {

std::string fixed(double x, int decimals) { return doubleToStringFixed(x, decimals); }
std::string yesNo(bool on) { return on ? "Yes" : "No"; }

// The texts of a setting's numbered choices; none for a number outside them.
struct Choice {
  int value;
  const char* text;
};
// Searches in table order, so the rows may stand in whatever order reads best. The null result
// leaves the decision to the caller: some show the bare number instead, others give no answer.
template <size_t N>
const char* choiceText(const Choice (&choices)[N], int value) {
  for (const Choice& c : choices)
    if (c.value == value) return c.text;
  return nullptr;
}

// Gives the bits that carry sound, not the bits stored: Int24In32 fills 32 bits but reads 24.
// Types without a case of their own read as 32.
int bitsOf(tnv::platform::SampleType type) {
  switch (type) {
    case tnv::platform::SampleType::Int16: return 16;
    case tnv::platform::SampleType::Int24Packed:
    case tnv::platform::SampleType::Int24In32: return 24;
    default: return 32;
  }
}

// Answers a single question and is then dropped. It holds references to the surface, the specifier
// and the settings, so all of them must outlive it, and surface.owner must not be null because the
// constructor dereferences it.
class SettingTexts {
 public:
  // The deck stays null for a player outside 0 to 3, which keeps the players array from being read
  // out of range. Code that uses the deck, or indexes by player, has to test it first.
  SettingTexts(TurnovaSkinInterface& surface, const std::string& spec, int player)
      : surface(surface), owner(*surface.owner), spec(spec), player(player),
        settings(owner.settings ? *owner.settings : defaults()),
        deck(player >= 0 && player < 4 ? owner.players[player] : nullptr) {}

  // True means text holds the answer, even when that answer is empty. False means there is none
  // here, and text is then left as the caller passed it.
  bool answer(int valueId, std::string& text);

 private:
  // Stands in when the application has no settings yet. The static is built on first use and lasts
  // until the program ends, so the settings reference can bind to it without dangling.
  static const FrontEndSettings& defaults() {
    static const FrontEndSettings kDefaults;
    return kDefaults;
  }
  bool optionText(std::string& text);
  std::string deviceInfo(bool output);
  bool recordingText(std::string& text);
  bool broadcastText(std::string& text);
  bool purchaseText(std::string& text);
  bool tagEditorText(std::string& text);
  std::string learningText();
  // The value vocabulary of the settings folder, read once (for words of ids).
  void ensureVocabulary();

  TurnovaSkinInterface& surface;
  // Must stay declared before settings and deck: members are initialised in declaration order, and
  // both of those read owner.
  Turnova& owner;
  const std::string& spec;
  const int player;
  const FrontEndSettings& settings;
  TurnovaPlayer* deck;
};

// The loaded flag sits on the surface because this object lasts for one question only. While the
// application folder is still unknown nothing is read, so a later question can try again.
void SettingTexts::ensureVocabulary() {
  if (!surface.vocabularyLoaded && !owner.applicationFolder.empty())
    surface.loadVocabulary(joinPath(owner.applicationFolder, "settings"));
}

// Describes the first listed device that bears the routed name and works in the wanted direction,
// or gives an empty text when there is none. It indexes audioRouting by player unchecked and
// relies on optionText having refused players without a deck.
std::string SettingTexts::deviceInfo(bool output) {
  const DeckSettings& routing = owner.audioRouting[player];
  const std::string& name = output ? routing.outputDevice : routing.inputDevice;
  for (const auto& device : owner.audioDeviceList()) {
    // The direction is tested along with the name, so an input-only entry is passed over when the
    // output is asked for and a later entry of the same name can still match.
    if (!device || !device->matchesName(name) || !(output ? device->outputDevice : device->inputDevice)) continue;
    // An open device reads like "2 chans, 44100Hz, 24 bits"; a fractional sample rate is cut to
    // whole hertz.
    if (device->isOpen())
      return intToString(output ? device->outputChannelCount : device->inputChannelCount) + " chans, " +
             intToString(static_cast<int>(device->sampleRate)) + "Hz, " + intToString(bitsOf(device->sampleType)) +
             " bits";
    // A closed device is merely not connected unless its error flag is set. With the flag set, the
    // device's own error text is preferred to the general sentence.
    if (!device->errorFlag) return "Not connected";
    return device->errorText.empty() ? "Error connecting device." : "ERR:" + device->errorText;
  }
  return {};
}

bool SettingTexts::optionText(std::string& text) {
  if (spec.empty()) return false;
  // Kept as a function so that the surface is asked only in the branches that need the number.
  const auto value = [&] { return surface.getValue(kValueOption, spec, player); };
  // Channels are stored from 0 and shown from 1, so {0, 1} reads "1/2". Two negative numbers mean
  // no channels are chosen and give an empty text.
  const auto channels = [](const int (&pair)[2]) {
    if (pair[0] < 0 && pair[1] < 0) return std::string();
    return intToString(pair[0] + 1) + "/" + intToString(pair[1] + 1);
  };
  // For settings where an unlisted number has no sensible text: the null from choiceText becomes a
  // false return, and text is not touched.
  const auto choose = [&](const char* chosen) {
    if (!chosen) return false;
    text = chosen;
    return true;
  };
  // Per-player settings need one of the four decks.
  const bool perPlayer = spec == "OutputDevice" || spec == "OutputDeviceInfo" || spec == "InputDevice" ||
                         spec == "InputDeviceInfo" || spec == "OutputChannels" || spec == "InputChannels" ||
                         spec == "DefaultVinylType" || spec == "vc_relativemode";
  // Every branch below that indexes audioRouting or reads the deck depends on this test. A new
  // per-player setting has to be added to the list above, or it would run with a null deck or a
  // bad index.
  if (perPlayer && !deck) return false;
  // Names are compared exactly, case included. Among the computed texts below, the pitch variance
  // is a fraction shown as percent, so 0.01 reads "1.000%". The gain is a factor shown in
  // decibels, so 0.5 reads "-6.0 dB"; it is held at 1e-5 or more, which gives "-100.0 dB" for
  // silence and keeps the logarithm away from zero.
  if (spec == "OutputDevice") text = owner.audioRouting[player].outputDevice;
  else if (spec == "OutputDeviceInfo") text = deviceInfo(true);
  else if (spec == "InputDevice") text = owner.audioRouting[player].inputDevice;
  else if (spec == "InputDeviceInfo") text = deviceInfo(false);
  else if (spec == "OutputChannels") text = channels(owner.audioRouting[player].outputChannels);
  else if (spec == "InputChannels") text = channels(owner.audioRouting[player].inputChannels);
  else if (spec == "ExternalMixer") text = owner.useExternalMixer ? "External Mixer" : "Internal Mixer";
  else if (spec == "Skin") text = owner.skinName.empty() ? settings.skin : owner.skinName;
  else if (spec == "DefaultVinylType") {
    static constexpr Choice kVinyl[] = {{0, "Final Scratch"}, {4, "Turnova"},          {2, "Serato Scratch Live"},
                                        {1, "VirtualDJ"},     {6, "Traktor Scratch"}, {3, "MsPinky"}};
    // A vinyl type missing from the table is still shown, as its number: 5 reads "5".
    const char* chosen = choiceText(kVinyl, deck->vinylType);
    text = chosen ? chosen : intToString(deck->vinylType);
  } else if (spec == "vc_relativemode") text = deck->relativeMode ? "Relative mode" : "Absolute mode";
  else if (spec == "vc_pitchvariance") text = fixed(value() * 100, 3) + "%";
  else if (spec == "vc_gain") text = fixed(20 * std::log10(std::max(value(), 1e-5)), 1) + " dB";
  else if (spec == "vc_speedmultiplier") text = fixed(value(), 3);
  else if (spec == "vc_signalstrength") {
    // Read once, so the number and its grade describe the same moment. Each limit belongs to the
    // grade above it: 8499 is Low and 8500 is Perfect. The comparisons must stay in rising order,
    // since the first one that holds decides.
    const double v = value();
    const char* grade = v < 5000    ? " - Too Low!"
                        : v < 8500  ? " - Low"
                        : v < 15500 ? " - Perfect"
                        : v < 25000 ? " - Good"
                        : v < 40000 ? " - High"
                                    : " - Too High!";
    text = fixed(v, 0) + grade;
  } else if (spec == "vc_loopbehavior") {
    static constexpr Choice kLoop[] = {{2, "Exit Vinyl Control"}, {0, "Stay in current mode"},
                                       {1, "Switch to relative mode"}};
    return choose(choiceText(kLoop, settings.vcLoopBehavior));
  } else if (spec == "buffersize") text = owner.bufferSize > 0 ? intToString(owner.bufferSize) : "Auto";
  else if (spec == "streamingmode") {
    static constexpr Choice kStreaming[] = {{1, "Yes"}, {0, "No"}, {2, "Smart"}};
    return choose(choiceText(kStreaming, settings.streamingMode));
  } else if (spec == "cuemode") {
    static constexpr Choice kCue[] = {{1, "CDJ"}, {0, "Turnova"}, {2, "ZORB A"}, {3, "ZORB B"}};
    return choose(choiceText(kCue, settings.cueMode));
  } else if (spec == "eqtype") {
    static constexpr Choice kEq[] = {{0, "Shelving"}, {1, "Passing"}, {2, "Full Spectrum"}};
    return choose(choiceText(kEq, owner.eqType));
  } else if (spec == "defaultseekmode") {
    static constexpr Choice kSeek[] = {{0, "Continuous Beats"}, {1, "Continuous Time"}, {2, "Fixed steps"}};
    // An unlisted seek mode shows its number, unlike the other mode settings around it, which give
    // no answer.
    const char* chosen = choiceText(kSeek, settings.hidSeekMode);
    text = chosen ? chosen : intToString(settings.hidSeekMode);
  } else if (spec == "defaultmatchmode") {
    // There is no text for 2, so that mode leaves the question unanswered.
    static constexpr Choice kMatch[] = {{0, "Single"}, {1, "Sync Beats"}, {3, "Sync Mode"}};
    return choose(choiceText(kMatch, settings.defaultMatchMode));
  } else if (spec == "pldoubleclickaction") {
    static constexpr Choice kAction[] = {{0, "Load Song to free deck"}, {1, "Add to current playlist"},
                                         {3, "Preview song"}, {2, "No action"}};
    return choose(choiceText(kAction, settings.plFileDoubleClickAction));
  } else if (spec == "jogscratchsensitivity" || spec == "jogbendsensitivity") {
    text = fixed(value(), 2);
  } else if (spec == "skinresize") {
    // The negative values are markers, not scales, and are compared exactly before the percentage
    // is worked out. Other values are factors cut to whole percent, so 0.758 reads "75%".
    const double r = owner.skinResize;
    if (r == -2) text = "Scale to fit screen";
    else if (r == -1) text = "Automatic scaling";
    else if (r == 1) text = "100% - Original Size";
    // The scale's own hundredths, so 1.25 (stored as 1.2499...) still reads 125%.
    else text = intToString(static_cast<int>(std::trunc(r * 100 + 1e-9))) + "%";
  } else {
    // Switches that need no wording of their own. Spelling, capitals and spaces must match the
    // specifier exactly.
    static constexpr const char* kYesNo[] = {
        "column mode", "multicoloredwaveform", "multicoloredwaveformoverview", "automatchbpm",
        "loopsetsstartofloop", "Warn When Loading New Track", "tempocontrol_enableonstartup",
        "midipitchsliderrelative", "jogbackspindetection", "jogforwardspindetection", "readlengthwhilebrowsing",
        "accuratemp3time", "vc_superrelativemode", "sidepicturemode", "disablecrossfader",
        "deletefromwaitlistonload", "loadfirstcuepointonload", "overwritereadonlyfiles", "writetags"};
    for (const char* word : kYesNo)
      if (spec == word) {
        // The state comes from the surface's getState and not from the settings directly, so the
        // text agrees with what the surface reports for the same option. No window is passed.
        text = yesNo(surface.getState(kValueOption, spec, player, nullptr));
        return true;
      }
    return false;
  }
  return true;
}

bool SettingTexts::recordingText(std::string& text) {
  // Null while nothing is being recorded, so each branch that reads from the recorder tests it
  // first.
  Recorder* recorder = owner.getActiveRecorder();
  if (spec == "recording") {
    // The parameter is a yes or no carried as a number, hence the comparison with 0.5.
    text = !recorder ? "Idle" : recorder->getParameter(8) > 0.5 ? "Waiting..." : "Recording";
  } else if (spec == "start") {
    text = recorder ? "Stop recording" : "Start recording...";
  } else if (recorder && spec == "filename") {
    text = getFileName(recorder->path());
  } else if (recorder && spec == "time") {
    // The parameter counts milliseconds and formatSeconds takes seconds: 90000 becomes 90.
    text = formatSeconds(recorder->getParameter(4) / 1000.0, 0);
  } else if (recorder && spec == "size") {
    // Negative sizes are raised to 0 first, because converting a negative floating-point number to
    // an unsigned type is undefined in C++.
    text = formatFileSize(static_cast<uint32_t>(std::max(0.0, recorder->getParameter(5))));
  } else {
    // Catches unknown words, and also the file name, time and size when there is no recorder, so
    // those fields show the status line instead of going blank.
    text = owner.getRecordingStatusText();
  }
  return true;
}

bool SettingTexts::broadcastText(std::string& text) {
  if (spec == "server") text = settings.shoutcastServer;
  else if (spec == "port") text = settings.shoutcastServerPort;
  else if (spec == "password") text = maskedSecret(settings.shoutcastPassword);
  else if (spec == "description") text = settings.shoutcastDescription;
  else if (spec == "type") {
    // A server type outside the table gives no answer, not a number.
    static constexpr Choice kTypes[] = {{0, "Shoutcast"}, {1, "Icecast"}, {2, "Live365"}};
    const char* chosen = choiceText(kTypes, settings.shoutcastType);
    if (!chosen) return false;
    text = chosen;
  } else if (spec == "status") text = owner.getRecordingStatusText();
  else if (spec == "bitrate") text = intToString(settings.shoutcastBitrate) + " kbps";
  else if (spec == "mount") text = settings.shoutcastMount;
  else if (spec == "format") text = broadcastFormat(settings.shoutcastFormat) == "ogg" ? "Ogg Vorbis" : "MP3";
  else if (spec == "listen") {
    // What listeners open: the server's address as the DJ gave it, with the mount the stream uses.
    const int port = toInt(settings.shoutcastServerPort);
    // A port outside 1 to 65535 is replaced by 8000, so a stored "0" or "70000" still yields a
    // complete address.
    text = "http://" + settings.shoutcastServer + ":" + intToString(port > 0 && port < 65536 ? port : 8000) +
           broadcastMount(settings.shoutcastMount);
  }
  else if (spec == "connect") text = owner.isRecording() ? "Disconnect" : "Connect";
  else return false;
  return true;
}

bool SettingTexts::purchaseText(std::string& text) {
  if (spec.empty()) return false;
  // Lowered so that "FirstName" and "firstname" name the same field; the option names, by
  // contrast, are case-sensitive.
  const std::string detail = toLower(spec);
  // The fields go out as stored, apart from three. The country is cut at its first "++", and one
  // without that mark is shown whole because find then returns npos. The card number passes
  // through maskedCardNumber, and the security code is cleared.
  if (detail == "firstname") text = settings.purchaseFirstName;
  else if (detail == "lastname") text = settings.purchaseLastName;
  else if (detail == "address1") text = settings.purchaseAddress1;
  else if (detail == "address2") text = settings.purchaseAddress2;
  else if (detail == "city") text = settings.purchaseCity;
  else if (detail == "state") text = settings.purchaseState;
  else if (detail == "zipcode") text = settings.purchaseZipCode;
  else if (detail == "country") text = settings.purchaseCountry.substr(0, settings.purchaseCountry.find("++"));
  else if (detail == "phonenumber") text = settings.purchasePhoneNumber;
  else if (detail == "email") text = settings.purchaseEmail;
  else if (detail == "creditcardnumber") text = maskedCardNumber(settings.purchaseCreditCardNumber);
  else if (detail == "creditexpiremonth") text = settings.purchaseCreditExpireMonth;
  else if (detail == "creditexpireyear") text = settings.purchaseCreditExpireYear;
  else if (detail == "ccv") text.clear();  // the security code is never shown
  else if (detail == "outputdir") text = settings.purchaseOutputDir;
  else return false;
  // Reached by the security code too: its empty text counts as an answer, so the caller does not
  // treat the field as unknown.
  return true;
}

bool SettingTexts::tagEditorText(std::string& text) {
  // Only borrowed; the application keeps the tag that is being edited.
  CID3v2Tag* tag = owner.tagEditorTag.get();
  // With a tag open and a word given, the answer is always true: whatever is not named below is
  // taken as a frame id and handed to getFrameText.
  if (!tag || spec.empty()) return false;
  if (spec == "FileName") text = tag->path;
  else if (spec == "FileNameOnly") text = getFileName(tag->path);
  else if (spec == "PathOnly") text = getFolderPath(tag->path);
  else if (spec == "POPM") {
    // The rating byte runs from 0 to 255 and is cut to whole percent: 255 reads "100%", 128 reads
    // "50%". Zero is kept apart as unrated, while a byte of 1 or 2 reads "0%".
    const int rating = tag->getRatingByte();
    text = rating == 0 ? "No Rating" : intToString(rating * 100 / 255) + "%";
  } else if (spec == "kbps") text = intToString(static_cast<int>(tag->getBitrate()));
  else if (spec == "TYER") text = tag->getYearText(true);
  else if (spec == "COMM") text = tag->getCommentText();
  else text = tag->getFrameText(spec);
  return true;
}

std::string SettingTexts::learningText() {
  HIDObject* object = owner.learningObject;
  if (spec.empty() || !object) return {};
  if (spec == "type" || spec == "value") {
    // The lookups turn ids into words from the vocabulary, so it has to be loaded before either of
    // them runs.
    ensureVocabulary();
    return spec == "type" ? surface.lookupTypeName(object->typeId) : surface.lookupValueName(object->valueId);
  }
  if (spec == "valuespecifier") return object->valueSpecifier;
  if (spec == "player") {
    // A negative player number counts as the active deck even when the mode does not say so, which
    // also keeps it out of the number shown. Numbers are stored from 0, so deck 0 reads "1".
    const bool active = object->playerMode == ControlPlayerMode::ActiveDeck || object->playerNumber < 0;
    return active ? "Active" : intToString(object->playerNumber + 1);
  }
  if (spec == "bytes") {
    // A keyboard mapping's key is its press and release pattern; it has no main one.
    const bool key = object->device && object->device->kind == DeviceKind::Keyboard;
    return object->formatBytes(object->patterns[0][key ? kPatternDown : kPatternValue]);
  }
  if (spec == "bytes_up") return object->formatBytes(object->patterns[0][kPatternUp]);
  if (spec == "bytes_down") return object->formatBytes(object->patterns[0][kPatternDown]);
  // Walks the learning device's tab groups, inputs and outputs alike, and compares addresses, so
  // only the very object being learned matches and not an equal mapping elsewhere. If no tab holds
  // it, the text stays empty.
  if (spec == "tab" && owner.learningDevice)
    for (const auto& group : owner.learningDevice->tabGroups)
      for (const auto& tab : group->tabs)
        for (const auto* list : {&tab->inputs, &tab->outputs})
          for (const auto& control : *list)
            if (control.get() == object) return tab->name;
  return {};
}

// Picks the group by value id; the specifier then picks the text within that group.
bool SettingTexts::answer(int valueId, std::string& text) {
  switch (valueId) {
    case kValueOption:
      return optionText(text);
    case kValueProductName:
      text = owner.titleText;
      return true;
    case kValueAutoAdvance:
      // The list is opened only when the folder is asked for. If there is none to open, the
      // question falls through to the On or Off text.
      if (TagCacheDirectory* list = spec == "folder" ? owner.openAutoplayList() : nullptr)
        text = getFileName(list->path);
      else
        text = surface.getState(valueId, spec, player, nullptr) ? "On" : "Off";
      return true;
    case kAutoplayMode: {
      static constexpr Choice kModes[] = {{0, "Basic"}, {3, "Fully Automatic"}, {2, "Beatmatching"}, {1, "One Deck"}};
      const char* chosen = choiceText(kModes, owner.automixMode);
      if (!chosen) return false;
      text = chosen;
      return true;
    }
    case kHyperdrive: {
      // Read once into a local, so the test and the number shown agree even if the offset changes
      // in between.
      const double offset = owner.preListenMs.load();
      text = offset > 0 ? "+" + formatSeconds(offset / 1000.0, 1) : "Off";
      return true;
    }
    case kCpuusage:
      // The load is a fraction, padded to two digits: 0.05 reads "05%".
      text = padLeft(fixed(owner.getCpuUsage() * 100, 0), "0", 2) + "%";
      return true;
    case kSearchfield:
      // The search field keeps what was typed in its own specifier, so that is already its text.
      text = spec;
      return true;
    case kBackgroundworker:
      text = owner.getBackgroundWorkerStatus();
      return true;
    case kVideotransition:
      text = owner.videoTransitionName.empty() ? "Default" : owner.videoTransitionName;
      return true;
    case kLfoControlvalue:
    case kLfoControlvaluespecifier:
    case kLfoShape: {
      // All three LFO texts read the deck, so this one test covers them.
      if (!deck) return false;
      if (valueId == kLfoControlvalue) {
        ensureVocabulary();
        text = surface.lookupValueName(deck->lfoValueId);
      } else if (valueId == kLfoControlvaluespecifier) {
        text = deck->lfoValueSpecifier;
      } else {
        static constexpr Choice kShapes[] = {{0, "Sine"}, {1, "Triangle"}, {2, "Square"}};
        const char* chosen = choiceText(kShapes, deck->lfoShape);
        if (!chosen) return false;
        text = chosen;
      }
      return true;
    }
    case kRecordQuick:
      return recordingText(text);
    case kShoutcast:
      return broadcastText(text);
    case kPurchasesongdetails:
      return purchaseText(text);
    case kTageditfield:
      return tagEditorText(text);
    case kHidlearn:
      // Counts as answered even when nothing is being learned: the field then reads empty.
      text = learningText();
      return true;
    default:
      return false;
  }
}

// UTF-8 characters of a text: bytes that do not continue a character.
size_t characterCount(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. An accented
  // letter stored as C3 A9 therefore counts once, for C3.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

constexpr const char* kBullet = "\xE2\x80\xA2";  // U+2022

}  // namespace

bool settingStatusText(TurnovaSkinInterface& surface, int valueId, const std::string& spec, int player,
                       std::string& text) {
  // SettingTexts dereferences the owner, so a surface without an application must be dealt with
  // before one is built. The search field alone can still answer, since it needs only the
  // specifier.
  if (!surface.owner) {
    if (valueId != kSearchfield) return false;
    text = spec;
    return true;
  }
  return SettingTexts(surface, spec, player).answer(valueId, text);
}

// One bullet for each character and not for each byte, so accented letters do not lengthen the
// result. An empty secret gives an empty text.
std::string maskedSecret(const std::string& secret) {
  std::string shown;
  for (size_t i = characterCount(secret); i > 0; --i) shown += kBullet;
  return shown;
}

std::string maskedCardNumber(const std::string& number) {
  std::string digits;
  // Spaces and dashes are dropped, so the grouping the user typed affects neither the length test
  // nor which digits come last.
  for (char c : number)
    if (c >= '0' && c <= '9') digits += c;
  // With four digits or fewer, the last four would be the whole number, so all of them are hidden.
  if (digits.size() <= 4) return maskedSecret(digits);
  std::string shown;
  for (int i = 0; i < 4; ++i) shown += kBullet;
  // The number of bullets is fixed whatever the length: "1234 5678 9012 3456" gives four bullets,
  // a space and "3456".
  return shown + " " + digits.substr(digits.size() - 4);
}

}  // namespace deckcore
