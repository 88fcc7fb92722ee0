// The sampler window's popup menus and the commands behind them: tempo matching, getting a
// deck's loop, sample sets, clearing the slots and saving a captured loop shifted into phase.
#include <QFileInfo>

#include <cmath>
#include <exception>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "sampler/sample_sets.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_engine.h"
#include "sampler/sampler_window.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

namespace turnova {

using namespace slot_parameter;

namespace {

// The menus write these categories into their items and SysMen_Click compares against them, so
// both sides must share the same text.
const QString kMatch = QStringLiteral("SAMPLER_MATCH");
const QString kGetLoop = QStringLiteral("SAMPLER_GETLOOP");

// The slot others are brought into step with is slot 0; slot 0 itself is compared with slot 1, as
// it cannot be its own reference.
int referenceSlot(int slot) { return slot == 0 ? 1 : 0; }

// The number after the prefix when the caption is the prefix and a number 1..count.
int captionNumber(const QString& caption, const QString& prefix, int count) {
  // Builds each possible caption and compares it whole, so "Match Deck 12" is not taken for deck
  // 1. The result is one-based, which leaves 0 free to mean no match and lets callers test it as a
  // condition.
  for (int n = 1; n <= count; ++n)
    if (caption == prefix + QString::number(n)) return n;
  return 0;
}

}  // namespace

// Takes category and caption in the opposite order to SysMen_Click and passes slot 0, so it suits
// commands that act on the whole sampler. The window is created if it does not exist yet.
void samplerSysMenClick(const QString& category, const QString& caption) {
  samplerWindow().SysMen_Click(caption, category, 0, 0, QString());
}

void frmSampler2::SysMenPopup_Match(int x, int y, bool toTop, int slot) {
  frmMenus::ClearList();
  for (int d = 0; d < 4; ++d)
    if (!players[static_cast<size_t>(d)].fileName.isEmpty())
      frmMenus::AddItem(QStringLiteral("Match Deck %1").arg(d + 1), kMatch, QString());
  // The limit of 10 drops slots without a known tempo, since getBPM then answers with a fallback
  // of 6 times the speed. The slot itself is left out because matching it to itself would be
  // pointless.
  for (int j = 0; j < kSampleSlots; ++j)
    if (j != slot && sample(j).getBPM(true) > 10)
      frmMenus::AddItem(QStringLiteral("Match Sample %1").arg(j + 1), kMatch, QString());
  SysMenPopup_Show(x, y, toTop, slot);
}

void frmSampler2::SysMenPopup_Advanced(int x, int y, bool toTop, int slot) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Save shifted sample"), QStringLiteral("SAMPLER_SHIFT"), QString());
  SysMenPopup_Show(x, y, toTop, slot);
}

void frmSampler2::SysMenPopup_GetLoop(int x, int y, bool toTop, int slot) {
  frmMenus::ClearList();
  for (int d = 0; d < 4; ++d)
    if (!players[static_cast<size_t>(d)].fileName.isEmpty() &&
        deckEngine().dsp_asio_getPlayerParameter(d, kLoopOn, 0, 0) == 1.0)
      frmMenus::AddItem(QStringLiteral("Get Loop From Deck %1").arg(d + 1), kGetLoop, QString());
  // Keeps the menu from opening empty, and its item starts no command.
  if (frmMenus::NumberOfItems() == 0) frmMenus::AddItem(QStringLiteral("No loops active to get"), QString(), QString());
  SysMenPopup_Show(x, y, toTop, slot);
}

void frmSampler2::SysMen_Click(const QString& caption, const QString& category, int slot, int, const QString&) {
  try {
    // The commands below reach into the slots and the engine, so the sampler must be started
    // first; when it already is, this changes nothing.
    initSampler();
    if (category == kMatch) {
      CSample& s = sample(slot);
      // The slot's tempo is taken without its speed and the target's with it, so the quotient is
      // the speed to set. A sample of 100 BPM matched to one heard at 128 gets 1.28, whatever
      // speed it had before.
      const double base = s.getBPM(false);
      double target = 0;
      if (const int deck = captionNumber(caption, QStringLiteral("Match Deck "), 4))
        target = GetBPM(deck - 1, true, true);
      else if (const int other = captionNumber(caption, QStringLiteral("Match Sample "), kSampleSlots))
        target = sample(other - 1).getBPM(true);
      // A caption that names no deck or slot leaves the target at 0, and the speed is then left
      // alone.
      if (target > 0) s.setPitch(target / base, 10);
    } else if (category == kGetLoop) {
      if (const int deck = captionNumber(caption, QStringLiteral("Get Loop From Deck "), 4)) {
        // The deck's loop may have been switched off since the menu was shown; the slot then makes
        // no capture.
        sample(slot).CreateFromLoop(deck - 1);
        // There can be slots without a row in the window, and row() must not be asked for one of
        // those.
        if (slot < kRows) {
          showSlotTitle(slot);
          row(slot).chkLoopSample->setSelected(true);
        }
      }
    } else if (category == u"SAMPLER_LOADSET") {
      // In this category the caption is the name of the set.
      loadSampleSet(caption);
    } else if (category == u"SAMPLER_CLEARSET") {
      // The first four slots: the fifth row keeps its sample.
      for (int i = 0; i < 4; ++i) sample(i).CloseSample();
      updateControls();
    } else if (category == u"SAMPLER_SHIFT") {
      saveShiftedSample(slot);
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error: (") + category + u':' + caption + QStringLiteral("): ") +
                 QString::fromUtf8(e.what()),
             true);
  }
}

// Compares where the slot and its reference stand in their loops, turns the difference into a
// frame offset and has the engine write the loop rotated by it. The slot's audioFile changes last,
// after a successful write; the earlier exits leave it as it was.
void frmSampler2::saveShiftedSample(int slot) {
  using tnv::platform::prompter;
  CSample& s = sample(slot);
  if (!s.isLoop) {
    prompter().message("Sample must be a loop", appName.toStdString(), tnv::platform::PromptButtons::Ok,
                       tnv::platform::PromptIcon::None);
    return;
  }
  CSample& r = sample(referenceSlot(slot));
  double tr = r.getTime(), ts = s.getTime();
  const double vr = r.getparameter(kSpeed, 0), vs = s.getparameter(kSpeed, 0);
  // Length in milliseconds of the file at normal speed, or 0 while the rate is unknown, which the
  // check below turns into an early exit.
  const auto lengthMs = [](const CSample& c) {
    const double rate = c.getparameter(kSampleRate, 0);
    return rate > 0 ? c.getparameter(kLength, 0) / (rate / 1000) : 0.0;
  };
  const double lr = lengthMs(r), ls = lengthMs(s);
  // Without speed or length there is no period to bring the loops into phase over.
  if (vr <= 0 || vs <= 0 || lr <= 0 || ls <= 0) {
    writeLog(QStringLiteral("Save shifted sample: sample %1 and sample %2 need a length and a speed")
                 .arg(slot + 1)
                 .arg(referenceSlot(slot) + 1));
    return;
  }
  double period;
  // Length divided by speed is the time one pass takes to play. The shorter pass becomes the
  // period, and the position in the longer loop is reduced to match it.
  if (lr / vr < ls / vs) {
    period = lr / vr;
    while (ts / vs > period) ts -= period / vs;
  } else {
    period = ls / vs;
    while (tr * vr > vs * ls) tr -= period / vr;
  }
  // At normal speed, a slot at 100 ms and a reference at 250 ms give -150.
  double d = ts / vs - tr / vr;
  // The shift wraps by a whole period into the half period on either side.
  if (d > period / 2) d -= period;
  // With a period of 1000 ms, -700 becomes 300 here, just as the line before turns 700 into -300.
  if (d < -period / 2) d += period;
  d /= vs;

  QString target = s.audioFile;
  const bool inSet = !target.isEmpty() && isInsideSampleSets(target);
  QString question = QStringLiteral("Make sure the loop is running synchronized with sample 1.\r\n") +
                     QStringLiteral("Do you want to save the sample with a shift of ") +
                     QString::number(std::nearbyint(d * 10) / 10, 'f', 1) + QStringLiteral(" ms?\r\n");
  // Only a set's own file is overwritten: a capture outside a set is saved to a new file.
  question += inSet ? QStringLiteral("The original file will be overwritten. (") + getFileNameOnly(target) + u')'
                    : QStringLiteral("The sample will be saved to a new file.");
  if (prompter().message(question.toStdString(), appName.toStdString(), tnv::platform::PromptButtons::YesNo,
                         tnv::platform::PromptIcon::Question) != tnv::platform::PromptAnswer::Yes)
    return;
  if (!inSet) {
    tnv::platform::FileDialogRequest request;
    request.title = "Save shifted sample";
    request.fileName = (QFileInfo(s.file).completeBaseName() + QStringLiteral(" loop.wav")).toStdString();
    request.filters = {"WAV files (*.wav)"};
    // Cancelling the dialog ends the command with nothing written.
    const auto chosen = prompter().saveFile(request);
    if (!chosen) return;
    target = QString::fromStdString(*chosen);
    // The first comparison catches the same path even if the track is gone. The second resolves
    // links, and needs the target to exist because the canonical path of a missing file is empty.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(s.file).absoluteFilePath() ||
        (QFileInfo::exists(target) && QFileInfo(target).canonicalFilePath() == QFileInfo(s.file).canonicalFilePath())) {
      prompter().message("The sample cannot be saved over the track it was taken from.", appName.toStdString(),
                         tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
      return;
    }
  }
  // Milliseconds to whole frames with the sign turned: -150 ms at 44100 Hz gives an offset of
  // +6615.
  const int offset = static_cast<int>(std::nearbyint(-d * s.getparameter(kSampleRate, 0) / 1000));
  if (samplerEngine().sampler_StoreToDisk(slot, target, offset) != 0) {
    writeLog(QStringLiteral("Save shifted sample: could not write ") + target, true);
    prompter().message(("The sample could not be written to " + target).toStdString(), appName.toStdString(),
                       tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
    return;
  }
  // The slot now streams from the written file, so its record has to name that file; a later shift
  // of the same slot starts from it.
  s.audioFile = target;
}

}  // namespace turnova
