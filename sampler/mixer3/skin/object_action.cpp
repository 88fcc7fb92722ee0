// The object-action frame: chooses the action text for the mouse button, the player, and the
// family that carries the action out (drags, sliders, knobs, the default actions by value id,
// the action words), then the fallback words when nothing took the text.
#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>

#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_state.h"
#include "menus/popup_menus.h"
#include "sampler/sample_slot.h"
#include "shell/program_drag.h"
#include "skin/action_chains.h"
#include "skin/action_words.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/value_engine.h"
#include "tags/tag_editor.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

void defaultDragStart(const ProgramDragSource& source, const QString& file) {
  QObject* from = deckForms.value(source.kind == ProgramDragSource::DeckPicture ? source.index : 0);
  if (!from) return;
  auto* drag = new QDrag(from);
  drag->setMimeData(makeProgramDrag(source, file));
  drag->exec(Qt::CopyAction);
}

SkinDragStarter& dragStarter() {
  static SkinDragStarter starter = defaultDragStart;
  return starter;
}

const QString& buttonAction(const CSkinObject& obj, int buttons) {
  static const QString none;
  if (buttons & 1) return obj.leftButtonAction;
  if (buttons & 2) return obj.rightButtonAction;
  if (buttons & 4) return obj.centerButtonAction;
  if (buttons & 8) return obj.doubleClickAction;
  return none;
}

bool isDefault(const QString& action) { return action == u"default" || action == u"value"; }

// The knob size of a slider along its direction: the matching size of additional picture n.
int knobSize(const CSkinObject& obj, int picture, bool vertical) {
  const auto& ref = obj.getAdditionalPic(picture);
  if (!ref || !ref->position) return 0;
  return vertical ? ref->position->Height : ref->position->Width;
}

// Positions a slider from the pointer: the centre of its knob picture follows the pointer, and
// the top of a vertical slider is 1 (the lowest pitch on a vertical pitch slider). A slider no
// larger than its knob, or of a draw type that gives no direction, sets nothing.
void positionSlider(ObjectAction& a) {
  const CSkinObject& obj = a.object;
  const CExtendedRect& r = *obj.position;
  const int d = r.direction;
  bool vertical = false;
  int k = 0;
  switch (obj.drawType) {
    case 1: case 2: case 5:
      vertical = d == 1;
      k = knobSize(obj, 0, vertical);
      break;
    case 21: case 22:
      if (d != 0 && d != 1) return;
      vertical = d == 1;
      k = knobSize(obj, 1, vertical);
      break;
    case 0: case -1: case 3: case 4: case 6:
      vertical = d != 0;
      break;
    default:
      a.handled = false;
      return;
  }
  const double span = (vertical ? r.Height : r.Width) - k;
  if (span <= 0) return;
  double f = vertical ? 1 - ((a.y - r.top) - k / 2.0) / span : ((a.x - r.left) - k / 2.0) / span;
  if (f > 1) f = 1;
  if (!(f >= 0)) f = 0;
  if ((obj.value == kValuePitch || obj.value == kValuePitchto) && d == 1) f = 1 - f;
  skinSetValueRel(obj.value, obj.valueSpecifier, f, a.player);
}

// A knob's specifier without its sensitivity part.
QString knobSpecifier(const QString& specifier) { return specifier.section(u'|', 0, 0).trimmed(); }

void startDrag(ObjectAction& a) {
  if (a.action == u"dragtrack") {
    if (a.player < 0 || a.player >= static_cast<int>(players.size())) return;
    dragStarter()({ProgramDragSource::DeckPicture, a.player}, players[static_cast<std::size_t>(a.player)].fileName);
  } else {
    if (a.player < 0 || a.player >= kSampleSlots) return;
    const auto& slot = samples[static_cast<std::size_t>(a.player)];
    dragStarter()({ProgramDragSource::SamplerLabel, a.player}, slot ? slot->file : QString());
  }
}

void fallbackWords(const ObjectAction& a) {
  if (a.action == u"showtagedit") {
    frmTagEditor::setTag(QString::number(a.player));
    frmTagEditor::UpdateStuff();
    frmTagEditor::Show();
  } else if (a.action == u"showcuepopup") {
    SysMenPopup_CueDefault(-1, -1, 0, a.player);
  }
}

}  // namespace

bool objectKeepsItsPlayer(const CSkinObject& obj) {
  if (obj.player < 0) return false;
  if (obj.player < 4) return true;
  const bool sampler = obj.value == kValueSampler || obj.value == kValueSamplercc || obj.value == kValueSamplertext ||
                       obj.value == kValueWaveformcompleteSampler;
  return sampler && obj.player < kSampleSlots;
}

int objectActionPlayer(const CSkinObject& obj, int player) { return objectKeepsItsPlayer(obj) ? obj.player : player; }

void setSkinDragStarter(SkinDragStarter starter) { dragStarter() = starter ? std::move(starter) : defaultDragStart; }

namespace {
SkinObjectActionHandler& objectActionHandler() {
  static SkinObjectActionHandler handler;
  return handler;
}
void runObjectAction(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow& window,
                     int player);
}  // namespace

void setSkinObjectActionHandler(SkinObjectActionHandler handler) { objectActionHandler() = std::move(handler); }

void skinObjectAction(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow& window,
                      int player) {
  if (const auto& handler = objectActionHandler())
    handler(obj, x, y, buttons, shift, released, window, player);
  else
    runObjectAction(obj, x, y, buttons, shift, released, window, player);
}

namespace {
void runObjectAction(CSkinObject& obj, int x, int y, int buttons, int shift, bool released, CSkinWindow& window,
                     int player) {
  const QString& text = buttonAction(obj, buttons);
  const int button = (buttons & 1) ? 1 : (buttons & 2) ? 2 : (buttons & 4) ? 4 : 0;
  // Kept in the first record whatever the instance; a passing window without records has none.
  if (button != 0 && window.getNbStateInfos() > 0) window.getStateInfo(0).lastMouseButton = button;
  if (text.isEmpty()) return;

  ObjectAction a{obj, window, isDefault(text) ? QStringLiteral("default") : text, x, y, buttons, shift, released,
                 objectActionPlayer(obj, player), player};
  if (a.action == u"dragtrack" || a.action == u"dragsampler") {
    // A drag can only start while the button is down.
    if (!released) startDrag(a);
    return;
  }
  if (obj.objtype == kTypeSlider) {
    if (a.action == u"default") positionSlider(a);
    else if (a.action == u"reset") skinResetValue(obj.value, obj.valueSpecifier, a.player);
    else a.handled = false;
  } else if (obj.objtype == kTypeKnob) {
    if (a.action == u"reset") skinResetValue(obj.value, knobSpecifier(obj.valueSpecifier), a.player);
    else a.handled = false;
  } else if (!released && (obj.objtype == kTypeButton || obj.objtype == kTypeOnLoad) && a.action == u"default") {
    runPressChain(a);
  } else {
    runActionWords(a);
  }
  if (!a.handled) fallbackWords(a);
}
}  // namespace

void skinPressButton(int released, int valueId, const QString& specifier, int player) {
  CSkinObject button;
  button.objtype = kTypeButton;
  button.value = valueId;
  button.valueSpecifier = specifier;
  button.leftButtonAction = QStringLiteral("default");
  button.player = player;
  static CSkinWindow noSkin;
  CSkinWindow& deckWindow = appSkin ? appSkin->player : noSkin;
  skinObjectAction(button, 0, 0, 1, 0, released != 0, deckWindow, player);
}

void skinConsoleClick(const CSkinObject& obj, int x, int y) {
  if (obj.valueSpecifier != u"console") return;
  const int l = obj.position->left, t = obj.position->top;
  if (x > l + 5 && x < l + 22) {
    if (y > t + 15 && y < t + 30) consolePage = 0;
    else if (y > t + 30 && y < t + 45) consolePage = 1;
  }
}

}  // namespace turnova
