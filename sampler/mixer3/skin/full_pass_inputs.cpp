/*
 * Decides whether a window must be drawn again by writing down what its drawing would read and
 * comparing that with the list kept for the same window and instance. The objects of the current
 * tabs are visited in order and each adds its address, numbers and text. One that may change by
 * itself ends the reading: the kept list is emptied and the object remembered, so the next call
 * asks it first. The conditions in readObject have to follow those of the renderers; an input
 * missed here leaves an old picture on screen.
 */
#include "skin/full_pass_inputs.h"

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "skin/graph_renderers.h"
#include "skin/object_ids.h"
#include "skin/picture.h"
#include "skin/skin_draw.h"
#include "skin/skin_numbers.h"
#include "skin/skin_renderers.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

// The comparison leaves out the remembered object, which is not an input. A NaN among the numbers
// never equals itself, so such a window is drawn again.
struct Inputs {
  std::vector<double> numbers;
  QString texts;
  bool operator==(const Inputs& o) const { return numbers == o.numbers && texts == o.texts; }
  // The object that could not be read at the last reading: while it still cannot, the window is
  // drawn without reading the others.
  CSkinObject* changing = nullptr;
};

// Keys and remembered objects are bare addresses that own nothing, so the entries must be
// forgotten before a skin's windows and objects go. References into a map stay valid when other
// entries are added.
std::map<std::pair<const CSkinWindow*, int>, Inputs>& kept() {
  static std::map<std::pair<const CSkinWindow*, int>, Inputs> all;
  return all;
}

// A double holds whole numbers exactly up to 2^53, so addresses below that stay distinct.
double address(const void* p) { return static_cast<double>(reinterpret_cast<std::uintptr_t>(p)); }

bool samplerValue(int value) {
  return value == kValueSampler || value == kValueSamplercc || value == kValueSamplertext ||
         value == kValueWaveformcompleteSampler;
}

// An object's inputs as skinDrawObject's full pass reads them, each read only where the drawing
// reads it; false for one that may change by itself.
bool readObject(CSkinObject& obj, CSkinWindow& window, int instance, Inputs& in) {
  // A negative player follows the instance. So does 4 or above, except for sampler values: player
  // 5 stays 5 for those and becomes the instance's deck for others.
  const bool ownPlayer = obj.player < 0 || (obj.player >= 4 && !samplerValue(obj.value));
  const int player = ownPlayer ? instance : obj.player;
  CSkinObjectStateData& state = obj.getStateInfo(instance);
  const auto on = [&] { return skinGetState(obj.value, obj.valueSpecifier, window, player) ? 1.0 : 0.0; };
  // Another object in the same place counts as a change even when its values are equal.
  in.numbers.push_back(address(&obj));
  switch (obj.objtype) {
    case kTypeDebugText:
      if (!debugMode) return true;
      [[fallthrough]];
    case kTypeText:
    case kTypeTextPercentage: {
      // Seventeen digits tell any two doubles apart, so the smallest change of the value shows in
      // the text.
      const QString text = obj.objtype == kTypeTextPercentage
                               ? QString::number(skinGetValueRel(obj.value, obj.valueSpecifier, player), 'g', 17)
                               : skinGetText(obj.value, obj.valueSpecifier, player, QStringLiteral("0.0"));
      in.texts += text;
      // The separator keeps neighbouring texts apart: "ab", "c" must not compare equal to "a",
      // "bc".
      in.texts += QChar(0x1F);
      switch (obj.drawType) {
        case 2: in.numbers.push_back(on()); return true;
        case 3:
        case 8:
        case 9: {
          if (text.isEmpty()) return true;
          // Without its picture the text has yet to be rendered, which takes a drawing.
          if (!state.pic) return false;
          advanceScroll(state);
          const bool highlighted = obj.color2 > 0 && on() != 0;
          in.numbers.push_back(highlighted);
          return state.pic && scrollingTextRendered(state, text, highlighted);
        }
        case 5:
        case 6:
        case 7:
          in.numbers.insert(in.numbers.end(), {double(state.mouseDown), double(state.mouseover)});
          // The pressed and hover colours go before the state, so the state is read only when
          // neither of them applies.
          if (!(state.mouseDown && obj.color4 > 0) && !(state.mouseover && obj.color2 > 0)) in.numbers.push_back(on());
          return true;
        default: return true;
      }
    }
    case kTypeSlider: in.numbers.push_back(skinGetValueRel(obj.value, obj.valueSpecifier, player)); return true;
    case kTypeKnob: {
      // Only the part before the first bar names the value: "a | b" reads as "a".
      const QString spec = obj.valueSpecifier.isEmpty() ? QString() : obj.valueSpecifier.section(u'|', 0, 0).trimmed();
      in.numbers.push_back(skinGetValueRel(obj.value, spec, player));
      return true;
    }
    case kTypeButton: {
      in.numbers.insert(in.numbers.end(), {double(state.mouseDown), double(state.mouseover)});
      // The state is read where the drawing reads it, and only there: a read may have effects
      // of its own.
      const bool pressed = state.mouseDown;
      switch (obj.drawType) {
        case 1:
          if (!pressed) in.numbers.push_back(on());
          break;
        case 2:
        case 4: in.numbers.push_back(on()); break;
        case 3: {
          const auto& pic = obj.getAdditionalPic(3);
          // A pressed button with a loaded picture 3 shows that one whatever the state; without it
          // the state still decides.
          if (!(pressed && pic && pic->pic && pic->pic->pic)) in.numbers.push_back(on());
          break;
        }
        default: break;
      }
      return true;
    }
    case kTypeSpecial: break;
    default: return true;  // draws nothing
  }
  switch (obj.value) {
    case kValueWaveformcomplete:
    case kValueWaveformlocal:
      // Without a track the waveforms draw nothing.
      return players.at(static_cast<std::size_t>(player)).lengthMs == 0;
    case kValueCrossfadertype: {
      // Must give the same number as skinDrawCrossfaderCurve, where a negative one means the curve
      // chosen in the settings.
      int k = static_cast<int>(roundHalfEven(leadingNumber(obj.valueSpecifier)));
      if (k < 0) k = settings.crossfaderCurve;
      in.numbers.insert(in.numbers.end(), {crossfaderSteepness, double(settings.crossfaderCurve), crossfaderPos,
                                           double(state.mouseover), double(k)});
      // The curve's cache holds the curve of this steepness and number.
      return state.pic && state.param == static_cast<float>(crossfaderSteepness) && state.param2 == k;
    }
    case kValueSpectrum: {
      if (deckEngine().dsp_getEffectState(0, 1) != 1) return true;
      // Silent decks and no level ever shown draw no bars.
      for (int d = 0; d < 4; ++d)
        if (!IsStopped(d)) return false;
      // Once a level has been shown, each silent drawing shrinks maxLevel by just a thousandth, so
      // the window keeps being drawn long after the decks stop.
      return masterSpectrum.maxLevel == 0;
    }
    case kValueTouchpad: {
      // The pad's two values belong to the window's state for the instance, not to the object.
      const CSkinWindowStateData& w = window.getStateInfo(instance);
      in.numbers.push_back(skinGetValueRel(w.touchPadX_Value, w.touchPadX_ValueSpecifier, player));
      in.numbers.push_back(skinGetValueRel(w.touchPadY_Value, w.touchPadY_ValueSpecifier, player));
      return true;
    }
    case kValueEqualizerresponse: return equalizerResponseCurrent(window, obj, player);
    case kValueWaveformcompleteSampler:
    case kValueBothwaveforms:
    case kValuePlayerspectrum:
    case kValueSongpicture:
    case kValueDisc:
    case kValueInfobar:
    case kValueMainlcd: return false;
    default: return true;  // draws nothing
  }
}

}  // namespace

bool fullPassInputsUnchanged(const CPicture& backBuffer, CSkinWindow& window, int instance) {
  const auto key = std::make_pair(static_cast<const CSkinWindow*>(&window), instance);
  Inputs& last = kept()[key];
  if (last.changing) {
    Inputs ignored;
    // Asking this one object is enough while it still changes; what it adds is thrown away. When
    // it has settled, the full reading follows, but the emptied list makes this call return false
    // as well, so the settled state gets drawn once.
    if (!readObject(*last.changing, window, instance, ignored)) return false;
    last.changing = nullptr;
  }
  // Read into the buffers of the reading before the last, which hold about as much.
  static Inputs now;
  now.numbers.clear();
  now.texts.clear();
  now.numbers.reserve(last.numbers.size());
  now.texts.reserve(last.texts.size());
  // Inputs of the window as a whole. They also make every complete list non-empty, so an empty one
  // can stand for "nothing kept".
  now.numbers.insert(now.numbers.end(), {address(backBuffer.pic), double(backBuffer.right), double(backBuffer.bottom),
                                         address(window.background.get()), double(incrementalDraws),
                                         double(debugMode), double(settings.drawWaveform)});
  bool readable = true;
  // Group 0 is visited besides those up to the count, while objects are numbered from 1.
  for (int g = 0; g <= window.getNbTabGroups() && readable; ++g) {
    const auto& group = window.getTabGroup(g);
    if (!group) continue;
    const auto& tab = group->getCurrentTab(instance);
    if (!tab) continue;
    // Switching to another tab counts as a change even if that tab has no objects.
    now.numbers.push_back(address(tab.get()));
    for (int j = 1; j <= tab->getNbObjs() && readable; ++j)
      if (const auto& obj = tab->getObj(j)) {
        readable = readObject(*obj, window, instance, now);
        if (!readable) last.changing = obj.get();
      }
  }
  if (!readable) {
    // The window is about to be drawn from values not kept here, so a later reading must not match
    // the older list.
    last.numbers.clear();
    return false;
  }
  const bool same = !last.numbers.empty() && last == now;
  // The remembered object is null on both sides here, so the swap carries none into the shared
  // buffer.
  std::swap(last, now);
  return same;
}

void forgetFullPassInputs() { kept().clear(); }

}  // namespace turnova
