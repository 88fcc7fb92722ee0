// The application object as the entry and the skin bindings see it: the mixer and decks joined
// to the folders, settings, log and controllers of TurnovaApplication, and the skin's saved
// state and window places kept in config.xml.
//
// Threads: the front end's main thread; writeLog from any thread.
#include "frontend/turnova.h"

#include <cstdio>
#include <cstdlib>

#include "effects/timecode_decoder.h"
#include "frontend/application.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_window.h"
#include "skin/xml_escape.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Where each shown window stands, in layout units of a scale of 1, so the next start puts it
// back: "<name>PLACE_<slot>" holding "x,y". The skin's own state text keeps sizes and tabs only;
// the skin reads the names it knows and passes over these.
std::string windowPlacesText(const Skin& skin) {
  std::string out;
  for (const auto& w : skin.windows) {
    const double layout = w->layoutScale > 0 ? w->layoutScale : 1.0;
    for (int slot = 0; slot < 4; ++slot) {
      const SkinWindowState& st = w->states[static_cast<std::size_t>(slot)];
      if (!st.shown) continue;
      const std::string tag = w->name + "PLACE_" + std::to_string(slot);
      out += "<" + tag + ">" + doubleToString(st.x / layout) + "," + doubleToString(st.y / layout) + "</" + tag + ">";
    }
  }
  return out;
}

void applyWindowPlaces(Skin& skin, const std::string& text) {
  std::string lower = toLower(text);
  int end = 0;
  if (xmlUnescape(getXmlValue(text, lower, "skinname", 0, end)) != skin.name) return;
  for (const auto& w : skin.windows) {
    for (int slot = 0; slot < 4; ++slot) {
      const std::string place = getXmlValue(text, lower, toLower(w->name) + "place_" + std::to_string(slot), 0, end);
      const std::size_t comma = place.find(',');
      if (comma == std::string::npos) continue;
      SkinWindowState& st = w->states[static_cast<std::size_t>(slot)];
      st.x = static_cast<float>(toDouble(place.substr(0, comma)));
      st.y = static_cast<float>(toDouble(place.substr(comma + 1)));
    }
  }
}

}  // namespace

Turnova::Turnova() { createDecks(); }

Turnova::Turnova(FrontEndEnvironment environment) {
  if (!environment.controllerDevices)
    environment.controllerDevices = makeHidControllerDevices([this] { return skinInterface; });
  application = std::make_unique<TurnovaApplication>(*this, std::move(environment));
  masterEffects = application->masterEffects.get();
  sampler = application->sampler.get();
  applicationFolder = application->applicationFolder;
  userDataFolder = application->dataFolder;
  settings = &application->settings;
  selectControllerTab = [this](const std::string& tab, int deck) {
    for (const auto& controller : application->connectedControllers)
      if (controller->isConnected()) controller->selectTab(tab, deck);
  };
  takeSettings();
  initEqType();
  // Without an external mixer the crossfader starts fully on the left side.
  if (!useExternalMixer) {
    setCrossfader(true, 0.0);
    setCrossfader(false, 0.0);
  }
  reapplyDecks();
  startBackgroundWorker();
  // The sample set of the last run, when the settings ask for it.
  if (application->settings.loadSampleSetOnStartup && !application->settings.sampleSet.empty())
    loadSampleSet(application->settings.sampleSet);
}

bool Turnova::isControllerTabSelected(const std::string& tab, int player) {
  if (!application) return false;
  for (const auto& controller : application->connectedControllers)
    if (controller && controller->isConnected() && controller->isTabSelected(tab, player)) return true;
  return false;
}

Turnova::~Turnova() {
  // The stress thread reads the application and posts to this object: it ends first.
  stressTest_.reset();
  // No device may call back into decks that are about to go.
  stopAudio(false);
  // The refill thread reads the tag cache: it ends before anything goes.
  stopBrowserRefill();
  if (!application) return;
  // The decks close their tracks while the tag cache and the day's history are still there.
  for (TurnovaPlayer* deck : players)
    if (deck && deck->tag) deck->unloadTrack();
  giveSettings();
  // Old daily history lists into their year's folders; the purchases database closes.
  archiveHistory();
  purchasesDatabase.reset();
  // The application's teardown deletes the decks; the mixer forgets them first.
  masterEffects = nullptr;
  sampler = nullptr;
  application.reset();
  settings = nullptr;
  selectControllerTab = nullptr;
}

void Turnova::takeSettings() {
  const FrontEndSettings& s = application->settings;
  skinName = s.skin;
  skinResize = s.skinResize;
  logAll = application->logging;
  useExternalMixer = s.useExternalMixer;
  crossfaderType = s.crossfaderType;
  crossfaderCurve = s.crossfaderCurve;
  crossfaderSpeed = s.crossfaderSpeed;
  crossfaderDisabled = s.disableCrossfader;
  automixMode = s.automixMode;
  automixRepeat = s.automixRepeat;
  cuePreFx = s.cuePreFx;
  eqType = s.eqType;
  for (int n = 0; n < 4; ++n) audioRouting[n] = s.decks[n];
  // Each deck starts with the vinyl type and mode its input was set up with.
  for (int n = 0; n < 4; ++n)
    if (players[n]) {
      players[n]->vinylType = s.decks[n].defaultVinyl;
      players[n]->relativeMode = s.decks[n].vcRelativeMode;
    }
  bufferSize = s.bufferSize;
  broadcastServer.host = s.shoutcastServer;
  const int port = std::atoi(s.shoutcastServerPort.c_str());
  broadcastServer.port = port > 0 ? port : 8000;
  broadcastServer.password = s.shoutcastPassword;
  broadcastServer.name = s.shoutcastDescription;
  broadcastServer.bitrate = s.shoutcastBitrate;
  broadcastServer.mount = s.shoutcastMount;
  broadcastServer.format = s.shoutcastFormat;
  takeBrowserSettings();
}

void Turnova::giveSettings() {
  FrontEndSettings& s = application->settings;
  s.skin = skinName;
  s.skinResize = skinResize;
  s.useExternalMixer = useExternalMixer;
  s.crossfaderType = crossfaderType;
  s.crossfaderCurve = crossfaderCurve;
  s.crossfaderSpeed = crossfaderSpeed;
  s.disableCrossfader = crossfaderDisabled;
  s.cuePreFx = cuePreFx;
  s.eqType = eqType;
  if (skin) {
    s.skinTabOrder = skin->saveState() + windowPlacesText(*skin);
    s.variables = skin->saveVariables();
  }
  giveBrowserSettings();
}

bool Turnova::saveSettings() {
  if (!application) return false;
  giveSettings();
  return application->saveSettings();
}

void Turnova::handleCommandLine(const std::string& text, bool fromSecondStart) {
  if (!application) return;
  application->handleCommandLine(text, fromSecondStart);
  logAll = application->logging;
}

void Turnova::prepareSkin() {
  if (!skin || !application) return;
  applyWindowPlaces(*skin, application->settings.skinTabOrder);
  application->startSkin(*skin);
}

void Turnova::connectControllers() {
  if (application) application->connectControllers();
}

void Turnova::writeLog(const std::string& text) {
  if (application)
    application->writeLog(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace deckcore
