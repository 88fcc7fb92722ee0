// The controller-description callbacks: each takes the engine's arguments, reads the specifier
// as UTF-8 (null as empty, never kept past the call) and runs the value-engine operation.
#include "skin/value_callbacks.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>

#include "controllers/controllers.h"
#include "decks/deck_state.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_errors.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova {

namespace {

QString specifierOf(const char* spec) { return spec ? QString::fromUtf8(spec) : QString(); }

// The engine makes the calls only from inside the device calls of the main program's thread.
void assertMainThread() {
  // Passes when there is no application object, and vanishes entirely in builds with NDEBUG.
  assert(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// Owns the characters that cbGetText points its caller to. It is shared by all ids and players, so
// any further call replaces them.
QString lastText;  // what the text callback handed out last

}  // namespace

extern "C" {

int32_t cbObjectType(const char* word) {
  assertMainThread();
  return objectTypeFromName(specifierOf(word));
}
int32_t cbValueId(const char* word) {
  assertMainThread();
  return valueIdFromName(specifierOf(word));
}
int32_t cbGetState(int32_t id, const char* spec, int32_t player) {
  assertMainThread();
  return skinGetState(id, specifierOf(spec), value_engine::mainSkinWindow(), player) ? -1 : 0;
}
double cbGetValue(int32_t id, const char* spec, int32_t player) {
  assertMainThread();
  return skinGetValue(id, specifierOf(spec), player);
}
double cbGetMin(int32_t id, const char* spec, int32_t player) {
  assertMainThread();
  return skinGetMin(id, specifierOf(spec), player);
}
double cbGetMax(int32_t id, const char* spec, int32_t player) {
  assertMainThread();
  return skinGetMax(id, specifierOf(spec), player);
}
double cbGetValueRel(int32_t id, const char* spec, int32_t player) {
  assertMainThread();
  return skinGetValueRel(id, specifierOf(spec), player);
}
void cbSetValue(int32_t id, const char* spec, int32_t player, double value) {
  assertMainThread();
  // The callback takes the value last, but skinSetValue takes it before the player. Both numbers
  // convert silently, so a swap would still compile.
  skinSetValue(id, specifierOf(spec), value, player);
}
void cbSetValueRel(int32_t id, const char* spec, int32_t player, double value) {
  assertMainThread();
  skinSetValueRel(id, specifierOf(spec), value, player);
}
void cbResetValue(int32_t id, const char* spec, int32_t player) {
  assertMainThread();
  skinResetValue(id, specifierOf(spec), player);
}
void cbPressButton(int32_t id, const char* spec, int32_t player, int32_t released) {
  assertMainThread();
  // Any nonzero flag counts as a release and is reduced to 1.
  skinPressButton(released != 0 ? 1 : 0, id, specifierOf(spec), player);
}
void cbMoveRelative(int32_t id, const char* spec, int32_t player, double step, double multiplier, double time) {
  assertMainThread();
  skinMoveRelative(id, specifierOf(spec), player, step, multiplier, time);
}
void cbGetText(int32_t id, const char* spec, int32_t player, const char16_t** text, int32_t* length) {
  assertMainThread();
  lastText = skinGetText(id, specifierOf(spec), player, QStringLiteral("0.0"));
  // The pointer goes into lastText, not a local string, so it outlives this call. Either output
  // may be null, and the length counts UTF-16 units without the terminator.
  if (text) *text = reinterpret_cast<const char16_t*>(lastText.utf16());
  if (length) *length = static_cast<int32_t>(lastText.size());
}

}  // extern "C"

// Built on the first call and kept until the program ends, so the reference stays valid. The
// entries are matched by position, and several share a signature, so a wrong order could compile
// unnoticed.
const TnvSkinCallbacks& skinCallbacks() {
  static const TnvSkinCallbacks table{cbObjectType, cbValueId,    cbGetState,    cbGetValue,     cbGetMin,
                                      cbGetMax,     cbGetValueRel, cbSetValue,   cbSetValueRel,  cbResetValue,
                                      cbPressButton, cbMoveRelative, cbGetText};
  return table;
}

void* initDeviceFromXML(const QString& path, void* midiOut) {
  // A named local keeps the UTF-8 bytes alive for the whole device call.
  const QByteArray utf8 = path.toUtf8();
  return csInitHIDDevice(utf8.constData(), midiOut, skinCallbacks());
}

// Works out one movement d, then either passes it to the jog wheel or adds it to the current
// value. With step 0.1 and multiplier 2, d is 0.2, so a volume of 0.5 becomes 0.7.
void skinMoveRelative(int id, const QString& specifier, int player, double step, double multiplier, double time) {
  const double d = step * (multiplier == 0 ? 1 : multiplier);
  // The disc mode is set before the move and stays set afterwards. A step of -1 with multiplier
  // 0.5 and scale 100 moves the jog by -50.
  const auto jog = [&](int discMode, double scale, bool touched) {
    checkedAt(players, player).discMode = discMode;
    jogMove(player, static_cast<float>(d * scale), touched, static_cast<float>(time), 1.0f);
  };
  switch (id) {
    case kValuePitchbend:
    case kValuePitchbendUp:
    case kValuePitchbendDown: jog(0, 30, false); return;
    case kValuePitch:
      // The comparison is case-sensitive: "pitch" leaves the switch and changes the value, while
      // "Pitch" jogs, so a step of 0.5 gives 0.5 x 5 = 2.5 ticks.
      if (specifier == u"pitch") break;
      jog(1, 5, specifier == u"touch");
      return;
    case kValuePlaylist: jog(2, 100, false); return;
    default: break;
  }
  // Reached by ids without a jog case and by the "pitch" specifier; time plays no part here.
  skinSetValue(id, specifier, skinGetValue(id, specifier, player) + d, player);
}

}  // namespace turnova
