// The sampler's buttons (value "sampler"): the specifier names the command, the player is the
// slot (0-5), or the deck whose loop a capture takes. Words compare exactly, prefixes in any case.
#include "buttons/button_press.h"
#include "menus/popup_menus.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_engine.h"
#include "sampler/sampler_window.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using slot_parameter::kPlayState;
using slot_parameter::kPosition;
using slot_parameter::kRepeat;

// A bad slot is reported here, so callers only have to return.
bool validSlot(int slot) {
  if (slot >= 0 && slot < kSampleSlots) return true;
  buttons::ignoredOutOfRange("sampler slot", slot);
  return false;
}

// The number of the specifier's last character ('createfromloop:3' is slot 3).
int lastDigit(const QString& s) { return static_cast<int>(buttons::number(s.right(1))); }

void captureLoop(const QString& s, int deck) {
  int target = -1;
  // "free" takes the first slot without a file and does nothing when all are taken. Any other
  // ending is read as a slot number from its last character alone, so "createfromloop:12" means
  // slot 2.
  if (s.right(4).compare(QLatin1String("free"), Qt::CaseInsensitive) == 0) {
    for (int slot = 0; slot < kSampleSlots && target < 0; ++slot)
      if (sample(slot).file.isEmpty()) target = slot;
    if (target < 0) return;
  } else {
    target = lastDigit(s);
    if (!validSlot(target)) return;
  }
  sample(target).CreateFromLoop(deck);
}

// Four outputs, the slot's own (for all slots: slot 0's) in bold; a choice runs its item text
// as a script that sets the channel through the value engine.
void outputMenu(int slot, bool allSlots) {
  const int current = sample(allSlots ? 0 : slot).getOutputChannel();
  // The item text is completed below with the channel and the slot: the third item for slot 4 runs
  // "setabs Sampler,outputchannel 2 4". Titles count from 1, channels from 0.
  const QString command = allSlots ? QStringLiteral("setabs Sampler,alloutputchannels ")
                                   : QStringLiteral("setabs Sampler,outputchannel ");
  frmMenus::ClearList();
  for (int i = 0; i < 4; ++i) {
    frmMenus::AddItem(QStringLiteral("Output #%1").arg(i + 1), QStringLiteral("CUSTOM"),
                      command + QString::number(i) + u' ' + QString::number(slot));
    // The count equals the position of the item just added, so this has to follow AddItem
    // directly.
    if (i == current) frmMenus::SetBold(frmMenus::NumberOfItems());
  }
  SysMenPopup_Show(-1, -1, false, slot);
}

void samplerCommand(ButtonPress& p) {
  // The sampler is set up before any command touches the engine, the slots or the window.
  initSampler();
  const QString& s = p.spec();
  const int slot = p.player;
  SamplerEngine& e = samplerEngine();
  const auto is = [&](const char* word) { return s == QLatin1String(word); };
  const auto begins = [&](const char* prefix) { return startsWith(s, QLatin1String(prefix)); };

  if (is("play")) {
    // Play state is 0 or 1, so subtracting it from 1 toggles it. The position is not touched,
    // unlike in the next two commands.
    if (validSlot(slot)) e.sampler_SetParameter(slot, kPlayState, 1 - e.sampler_GetParameter(slot, kPlayState, 0), 0);
  } else if (is("playfromstart")) {
    if (!validSlot(slot)) return;
    // The position goes back to 0 before play starts, so nothing is heard from the old place.
    e.sampler_SetParameter(slot, kPosition, 0, 0);
    e.sampler_SetParameter(slot, kPlayState, 1, 0);
  } else if (is("stop")) {
    if (!validSlot(slot)) return;
    // Here the order is reversed: the slot is halted first and then rewound, so the start does not
    // sound.
    e.sampler_SetParameter(slot, kPlayState, 0, 0);
    e.sampler_SetParameter(slot, kPosition, 0, 0);
  } else if (is("bendup") || is("benddown")) {
    // Both directions share one call and differ only in the sign of the 1.5.
    if (validSlot(slot)) sample(slot).setPitchMode(5, is("bendup") ? 1.5 : -1.5, 0);
  } else if (is("loop_sample")) {
    if (!validSlot(slot)) return;
    CSample& sampleSlot = sample(slot);
    sampleSlot.setparameter(kRepeat, 1 - sampleSlot.getparameter(kRepeat, 0), 0);
  } else if (begins("createfromloop:")) {
    // The player is a deck in this command, so it does not go through the slot check; the target
    // slot comes from the specifier.
    captureLoop(s, p.player);
  } else if (is("opensampler")) {
    frmSampler2& window = samplerWindow();
    if (window.isVisible())
      window.hide();
    else
      window.show();
  } else if (is("loadsampleset")) {
    samplerWindow().btnLoadSampleset_Click();
  } else if (is("savesampleset")) {
    samplerWindow().btnSaveSampleset_Click();
  } else if (is("loadsamplesetonstartup")) {
    settings.loadSampleSetOnStartup = !settings.loadSampleSetOnStartup;
  } else if (is("outputchannel")) {
    if (validSlot(slot)) outputMenu(slot, false);
  } else if (begins("outputchannel:")) {
    // With a digit the channel is set directly, through the same value the menu items use:
    // "outputchannel:2" sets channel 2, titled "Output #3" in the menu.
    skinSetValue(kValueSampler, QStringLiteral("outputchannel"), lastDigit(s), slot);
  } else if (is("alloutputchannels")) {
    // The exact word must be tested before the prefix below, which has no colon and would match
    // the bare word too, setting a channel instead of opening the menu.
    outputMenu(slot, true);
  } else if (begins("alloutputchannels")) {
    skinSetValue(kValueSampler, QStringLiteral("alloutputchannels"), lastDigit(s), slot);
  } else if (is("match")) {
    if (validSlot(slot)) samplerWindow().SysMenPopup_Match(-1, -1, false, slot);
  }
}

}  // namespace

// One handler serves the single value id; the table is built on the first call and the reference
// stays valid afterwards.
const ButtonTable& samplerButtons() {
  static const ButtonTable table = {{kValueSampler, samplerCommand}};
  return table;
}

}  // namespace turnova
