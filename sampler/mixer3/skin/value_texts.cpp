// Display texts of values: times, track information, BPM and key, status words, plug-in,
// recorder and sampler texts; every other value is its number with one decimal. Numbers show
// the locale's decimal separator.
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "bindings/object_names.h"
#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/engine_ids.h"
#include "recorder/mix_recorder.h"
#include "shell/app_globals.h"
#include "shell/deck_titles.h"
#include "shell/exact_time.h"
#include "shell/musical_keys.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/value_engine_support.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

using namespace value_engine;

namespace {

// Uses the default QLocale for the separator. Whole numbers written with QString::number elsewhere
// in these texts do not pass through here.
QString F(double value, QStringView pattern) { return formatDigitPattern(value, pattern, QLocale()); }

// Minutes and seconds (hours first from an hour on), the seconds in the pattern; seconds that
// round up to 60 carry into the minutes.
QString T(double seconds, QStringView pattern) {
  // The scale comes from the digits after the point in the pattern: "00.0" gives 10 and "00" gives
  // 1, so rounding happens at the precision that will be shown.
  const qsizetype point = pattern.indexOf(u'.');
  const double scale = std::pow(10.0, point < 0 ? 0 : pattern.size() - point - 1);
  // This rounded copy only decides whether a minute is full; the text itself is made from the
  // unrounded seconds. With "00.0", 59.96 becomes 60.0 here and so counts as one minute.
  const double shown = std::copysign(std::floor(std::fabs(seconds) * scale + 0.5), seconds) / scale;
  long long minutes = 0, hours = 0;
  if (shown >= 60) {
    minutes = static_cast<long long>(std::floor(shown / 60));
    // After such a carry the remainder is slightly negative, 59.96 - 60 = -0.04, and the clamp to
    // 0 makes the text 01:00.0 with no stray minus sign.
    seconds = std::max(0.0, seconds - static_cast<double>(minutes) * 60);
  }
  // Hours are split off the minutes and appear only when there are some: 3725 s is 62 minutes,
  // shown as 01:02:05.
  if (minutes >= 60) {
    hours = minutes / 60;
    minutes -= hours * 60;
  }
  QString text;
  if (hours > 0) text = F(double(hours), u"00") + u':';
  return text + F(double(minutes), u"00") + u':' + F(seconds, pattern);
}

QString tabName(QString specifier) {
  if (!appSkin) return {};
  // Without a window prefix the name is looked up in the fx window, since no calling window is
  // passed to a text.
  const CSkinWindow* window = &appSkin->fx;
  // A match also strips the prefix from the specifier, so the code after the branches only has to
  // deal with the tab and group part.
  const auto cut = [&](const QString& prefix) {
    if (!specifier.startsWith(prefix, Qt::CaseInsensitive)) return false;
    specifier = specifier.mid(prefix.size());
    return true;
  };
  if (cut(QStringLiteral("main:"))) {
    window = &appSkin->Main;
  } else if (cut(QStringLiteral("player:"))) {
    window = &appSkin->player;
  } else if (cut(QStringLiteral("fx:"))) {
    window = &appSkin->fx;
  } else if (specifier.contains(u':')) {
    // Extra windows count from 1. The colon is part of the comparison, so a window name that
    // merely begins another one's name does not match.
    for (int i = 1; i <= appSkin->getNbWindows(); ++i)
      if (cut(appSkin->getWindow(i)->name + u':')) window = appSkin->getWindow(i);
  }
  const QStringList parts = specifier.split(u'|');
  const int group = parts.size() > 1 ? toInt32(leadingNumber(parts[1])) : 1;
  // The group number comes from skin text, so it is checked before the group pointer is
  // dereferenced. "2|3" asks for group 3, and a specifier without a bar means group 1.
  if (group < 1 || group > window->getNbTabGroups()) return {};
  const CSkinTabGroup& g = *window->getTabGroup(group);
  // The number in the specifier goes through the group's tab order before it selects a tab. The
  // tab can be missing, in which case the text is empty.
  const auto& tab = g.getTab(g.getTabOrder(toInt32(leadingNumber(specifier))));
  return tab ? tab->name : QString();
}

QString variableText(const QString& name) {
  // The first variable whose name matches, ignoring case, wins. A numeric value is reformatted, so
  // "3" shows as 3.0, while other text is returned unchanged; an unknown name gives an empty text.
  for (const ScriptVar& v : scriptVars)
    if (v.name.compare(name, Qt::CaseInsensitive) == 0) return isNumber(v.value) ? F(leadingNumber(v.value), u"0.0") : v.value;
  return {};
}

bool elapsedMode(int p) {
  const std::size_t d = deckIndex(p);
  // The size test must come first because it guards the array access. A deck without a display
  // setting counts as showing elapsed time.
  return d >= settings.timeDisplayMode.size() || settings.timeDisplayMode[d] == 1;
}

// Whole seconds of the track's length; the fraction is dropped.
double lengthSeconds(const DeckState& d) { return std::trunc(roundHalfEven(d.lengthMs) / 1000); }

// Both times are in milliseconds and the result is in seconds, as T expects. The elapsed texts
// read the record's positionMs instead.
double remainingSeconds(int p) { return (GetSongLength(p) - GetSongPosition(p)) / 1000; }

QString timeText(ValueId id, const QString& specifier, int p, QString fmt) {
  // The plain one-decimal pattern is widened so that the seconds keep two digits behind the colon:
  // 65.3 s reads 01:05.3 and not 01:5.3.
  if (fmt == u"0.0") fmt = QStringLiteral("00.0");
  const DeckState& d = record(p);
  const bool elapsed = elapsedMode(p);
  switch (id) {
    case kValueTimeinfo:
      // The first half follows the deck's time mode and the second is the track length in whole
      // seconds. At 65.3 s of a 200.9 s track, elapsed mode gives 01:05.3/03:20.
      return (elapsed ? T(d.positionMs / 1000, fmt) : u'-' + T(remainingSeconds(p), fmt)) + u'/' +
             T(lengthSeconds(d), u"00");
    case kValueTimeremaining:
      // Above an hour the decimals are dropped, whatever pattern the caller passed; T adds the
      // hours at that length.
      if (d.lengthMs - d.positionMs > 3600000) fmt = QStringLiteral("00");
      return (specifier == u"nomin" ? QString() : QStringLiteral("-")) + T(remainingSeconds(p), fmt);
    case kValueTimeelapsed:
      if (d.positionMs > 3600000) fmt = QStringLiteral("00");
      return T(d.positionMs / 1000, fmt);
    default:
      return elapsed ? T(d.positionMs / 1000, fmt) : u'-' + T(remainingSeconds(p), fmt);
  }
}

QString keyText(const QString& specifier, int p) {
  const DeckState& d = record(p);
  // The key shift follows the tempo effect's own ratio while that effect is on, and otherwise the
  // deck's pitch: 8 % becomes 1.08.
  const double ratio = effectOn(p, QStringLiteral("tempocontrol")) ? skinGetValue(kValueEffect, QStringLiteral("tempo_tempo"), p)
                                                                   : d.pitch / 100.0 + 1;
  // Twelve semitones make a doubling, so the shift is 12 times the base-2 logarithm: 1.08 gives
  // about 1.33, hence 1. Ratios of 0.01 or less get a fixed -80, as the logarithm has no usable
  // value at zero or below.
  const int s = ratio > 0.01 ? toInt32(std::log(ratio) * 12 / std::log(2.0)) : -80;
  const QString key = d.tag ? QString::fromStdString(d.tag->getFrameText("TKEY")) : QString();
  // Without a key in the tag only the shift can be shown, with a plus sign from 1 upwards and as
  // it stands for 0 and negative numbers.
  if (key.isEmpty()) return s < 1 ? QString::number(s) : u'+' + QString::number(s);
  int minor = 0;
  // The sum can be far below zero, and % keeps the sign of a negative number in C++. Adding
  // octaves first brings it into range: 2 - 80 = -78 ends at 6. The final % 12 handles sums of 12
  // and more.
  int k = parseMusicalKey(key, minor) + s;
  while (k < 0) k += 12;
  k %= 12;
  if (specifier == u"key") return getKeyName(k, minor);
  if (specifier.startsWith(u"cam", Qt::CaseInsensitive)) return getCamelotKey(k, minor);
  return getKeyName(k, minor) + QStringLiteral(" - ") + getCamelotKey(k, minor);
}

QString statusWord(int p) {
  const DeckState& d = record(p);
  // An empty deck has to be ruled out first, because the later tests would otherwise describe
  // positions that belong to no track.
  if (d.loadedMarker != kLoadedMarker) return QStringLiteral("CLOSED");
  if (!IsStopped(p)) return settings.automixActive ? QStringLiteral("PLAYING (AUTO)") : QStringLiteral("PLAYING");
  // Positions are compared as whole milliseconds, so 5000.2 and 5000.4 count as the same place. A
  // deck standing on its cue is READY, or AUTO CUED if that is also where the audio starts;
  // anywhere else it is PAUSED.
  if (roundHalfEven(d.positionMs) == roundHalfEven(d.cuePointMs))
    return roundHalfEven(d.audioStartMs) == roundHalfEven(d.positionMs) ? QStringLiteral("STOPPED (AUTO CUED)")
                                                                        : QStringLiteral("STOPPED (READY)");
  return QStringLiteral("PAUSED");
}

QString pitchText(const QString& specifier, int p) {
  const double v = skinGetValue(kValuePitch, QString(), p);
  // The magnitude is rounded to two decimals before it is split, so the coarse and fine parts come
  // from the same number: 3.456 becomes 3.46, giving 03 and 46.
  const double a = std::fabs(std::round(v * 100) / 100);
  if (specifier.compare(u"fine_only", Qt::CaseInsensitive) == 0) return F((a - std::trunc(a)) * 100, u"00");
  // Subtracting 0.499 before rounding drops the fraction of a two-decimal number: 3.99 gives 3.491
  // and then 3, while 3.00 gives 2.501 and also 3. The sign is written separately, so -0.50 still
  // shows its minus as -00; the fine part carries no sign.
  if (specifier.compare(u"coarse_only", Qt::CaseInsensitive) == 0)
    return (v < 0 ? QStringLiteral("-") : QString()) + F(roundHalfEven(a - 0.499), u"00");
  return F(v, u"0.00") + u'%';
}

QString cueText(const QString& specifier, int p) {
  const DeckState& d = record(p);
  const double n = leadingNumber(specifier);
  // A number selects a hot cue slot counted from 1 and takes precedence, so "3x" shows the time of
  // slot 3. The "x" ending matters only without a number; it then names the selected cue, index 2
  // as "3:", or nothing when the index is negative.
  if (n >= 1) return T(d.hotCues[slotIndex(n)] / 1000, u"00.0");
  if (specifier.endsWith(u'x')) return d.selectedHotCue < 0 ? QString() : QString::number(d.selectedHotCue + 1) + u':';
  return T(d.cuePointMs / 1000, u"00.0");
}

// Plug-in slot addressing: the master chain for a specifier ending in "main".
QString pluginText(ValueId id, const QString& specifier, int p) {
  const int deck = specifier.right(4).compare(u"main", Qt::CaseInsensitive) == 0 ? -1 : p;
  if (id == kValueEffectvstpreset || id == kValueEffectvstname) {
    // Plug-in slots are addressed from 100 upwards, so specifier "2" means slot 102. The deck
    // number -1 stands for the master chain in the calls below.
    const int slot = 100 + toInt32(leadingNumber(specifier));
    if (id == kValueEffectvstname) return sources().pluginText(PluginText::EffectName, deck, slot, 0).trimmed();
    return sources().pluginText(PluginText::PresetName, deck, slot, sources().currentPreset(deck, slot)).trimmed();
  }
  // Parameter specifiers have fixed columns: two characters for the slot, one separator and two
  // for the parameter. "01|05" is slot 101, parameter 5, and what follows, such as "main", is
  // ignored here.
  const int slot = 100 + toInt32(leadingNumber(specifier.mid(0, 2)));
  const int parameter = toInt32(leadingNumber(specifier.mid(3, 2)));
  if (id == kValueEffectvstparamname) return sources().pluginText(PluginText::ParamName, deck, slot, parameter).trimmed();
  return sources().pluginText(PluginText::ParamDisplay, deck, slot, parameter).trimmed() + u' ' +
         sources().pluginText(PluginText::ParamLabel, deck, slot, parameter).trimmed();
}

QString effectText(const QString& specifier, int p) {
  if (specifier.startsWith(u"loop", Qt::CaseInsensitive)) {
    record(p);
    const double rate = deckEngine().dsp_asio_getPlayerParameter(p, kParamFileRate, 0, 0);
    // The rate is the divisor below, so a deck whose engine reports none gets an empty text.
    if (rate <= 0) return {};
    // Loop effect lengths are held in samples, and rate / 1000 is samples per millisecond: 22050
    // at 44100 Hz shows as 500.0 ms.
    return F(skinGetValue(kValueEffect, specifier, p) / (rate / 1000), u"0.0") + QStringLiteral(" ms");
  }
  if (specifier == u"tempo_interpolation")
    return QString::number(toInt32(skinGetValue(kValueEffect, specifier, p) * 100)) + u' ' +
           F(deckEngine().dsp_asio_getPlayerParameter(p, 45, 0, 0) / 1920, u"00") + u'%';
  return F(skinGetValue(kValueEffect, specifier, p), u"0.0");
}

QString loopText(bool length, const QString& specifier, int p) {
  const double n = leadingNumber(specifier);
  // A slot number reads the stored loop, anything else the loop reported by the value sources. For
  // a stored loop from 1000 to 3000 ms the length text is 00:02.0 and the start text 00:01.0.
  if (n >= 1) {
    const StoredLoop& loop = record(p).storedLoops[slotIndex(n)];
    return T((length ? loop.endMs - loop.startMs : loop.startMs) / 1000, u"00.0");
  }
  const int deck = static_cast<int>(deckIndex(p));
  return T((length ? sources().loopLengthMs(deck) : sources().loopStartMs(deck)) / 1000, u"00.0");
}

QString recorderText(const QString& specifier) {
  // Milliseconds become seconds rounded to a tenth: 12340 ms gives 12.3. It is computed even while
  // idle, so each use below checks recordingActive before showing it.
  const double e = std::round((exactTimeMs() - recordStartTime) / 100) / 10;
  if (specifier.isEmpty()) return recordingActive ? QStringLiteral("Recording ") + T(e, u"00") : QStringLiteral("Idle");
  if (specifier == u"recording") return recordingActive ? QStringLiteral("Recording") : QStringLiteral("Idle");
  if (specifier == u"filename") return getFileNameOnly(recordFileName);
  if (specifier == u"time") return T(recordingActive ? e : 0, u"00");
  if (specifier == u"size") {
    const double bytes = sources().recordedBytes();
    // Nothing recorded yet gives an empty text, not a size of zero.
    return bytes >= 1 ? formatSize(toInt32(bytes), QStringLiteral("0.00")) : QString();
  }
  return {};
}

QString samplerText(const QString& specifier, int p) {
  // The sampler is started on first use, and this must happen before its slot is read.
  if (!samplerStarted) initSampler();
  const SampleSlotReading s = sources().sampleSlot(sampleSlot(p));
  // The title formatter also takes a bitrate and a sample rate; samples pass the fixed values 0
  // and 44100, where a deck's custom text passes its own.
  const auto title = [&](const QString& format) { return formatTitle(s.tag.get(), format, 0, 44100); };
  if (specifier == u"title") return title(settings.trackInfoTitleFormat);
  if (specifier == u"artist") return title(settings.trackInfoArtistFormat);
  if (specifier == u"trackinfo")
    return title(settings.trackInfoArtistFormat + QStringLiteral(" - ") + settings.trackInfoTitleFormat);
  if (specifier == u"bpm") return F(s.bpmAfterSpeed, u"000.00") + QStringLiteral(" BPM");
  return F(skinGetValue(kValueSamplertext, specifier, p), u"0.0");
}

// The deck's input: the timecode with its mode, a line input or a scratching wheel, the
// relative pitch fader, and the list a browsing wheel scrolls.
QString inputModeLine(int p) {
  const DeckState& d = record(p);
  const std::size_t i = deckIndex(p);
  QString text;
  // The sources exclude each other in this order: an active timecode hides a line input, and both
  // hide SIM. The fader and browsing marks further down are added independently of this choice.
  if (vinylActive[i]) {
    static const char* const labels[] = {"FS ", "MP ", "ZUV ", "SSL ", "TNV ", "MV ", "TS "};
    // The range test protects the table lookup. A kind outside 0 to 6 simply gets no label, but
    // its REL or ABS mode is still shown.
    if (vinylKind[i] >= 0 && vinylKind[i] <= 6) text = QString::fromLatin1(labels[vinylKind[i]]);
    text += settings.vinylRelative[i] ? QStringLiteral(" REL") : QStringLiteral(" ABS");
  } else if (d.sourceKind == kSourceLineInput) {
    text = QStringLiteral("LINE IN");
  } else if (d.discMode == 1) {
    text = QStringLiteral("SIM");
  }
  if (d.pitchSliderRelative && d.sourceKind != kSourceLineInput) text += QStringLiteral(" REL");
  if (d.discMode == 2) {
    switch (sources().activeListNumber()) {
      case 1: text += QStringLiteral(" BRWS PL"); break;
      case 2: text += QStringLiteral(" BRWS FILE"); break;
      case 3: text += QStringLiteral(" BRWS DIR"); break;
      default: break;
    }
  }
  // Most pieces begin with a blank so that they can be appended to anything; when one comes first,
  // as with a lone " REL", the blank is removed here.
  return text.trimmed();
}

QString lfoText(ValueId id, int p) {
  // The target value and its specifier are read from the deck's LFO record, and a shape outside
  // the three named ones gives an empty text.
  const LFOState& l = lfoRecord(p);
  if (id == kValueLfoControlvalue) return getValueName(l.controlValue);
  if (id == kValueLfoControlvaluespecifier) return l.controlValueSpecifier;
  static const char* const shapes[] = {"Sine", "Triangle", "Square"};
  return l.shape >= 0 && l.shape <= 2 ? QString::fromLatin1(shapes[l.shape]) : QString();
}

}  // namespace

// Takes the system locale's long time and keeps its first five characters, so 14:05:09 becomes
// 14:05.
QString getTimeText(const QTime& time) { return QLocale::system().toString(time, QLocale::LongFormat).left(5); }
QString getTimeText() { return getTimeText(QTime::currentTime()); }

// Picks a text by value id, mostly through the helpers above. The number format is used by the
// time and BPM texts alone; the rest have fixed patterns. Many cases first fetch the value with
// skinGetValue, so only its wording is decided here.
QString valueEngineGetText(ValueId id, const QString& specifier, int p, const QString& numberFormat) {
  switch (id) {
    // Program, windows and skin.
    case kValueConstant:
    case kValueCustomtext: return specifier;
    case kValueTabselect:
    case kValueTabname: return tabName(specifier);
    case kValueCurrentdeck:
      // The case of the specifier decides the case of the letter: player 1 is b for "ab" and B for
      // "AB". Any other specifier gives the number counted from 1, so the same player shows 2.
      if (specifier.startsWith(u"ab")) return QChar(u'a' + p);
      if (specifier.startsWith(u"AB")) return QChar(u'A' + p);
      return F(p + 1, u"0");
    case kValueVariable: return variableText(specifier);
    case kValueActivedeck: return u' ' + QString::number(activeDeck + 1);

    // Time, track and system.
    case kValueCurrenttime: return getTimeText();
    case kValueTimeused: {
      // Hours and minutes of the run, however many hours.
      const long long minutes = static_cast<long long>((exactTimeMs() - runStartTime) / 60000);
      return F(double(minutes / 60), u"00") + u':' + F(double(minutes % 60), u"00");
    }
    case kValueBatterystatus: return F(sources().batteryStatus() * 100, u"00") + u'%';
    case kValueTrackinfo: return record(p).trackInfo;
    case kValueTrackinfotitle: return record(p).trackInfoTitle;
    case kValueTrackinfoartist: return record(p).trackInfoArtist;
    case kValueTrackinfocustom: {
      const DeckState& d = record(p);
      // Without a tag there is nothing to format, so the text stays empty. Here the specifier is
      // the title format itself.
      return d.tag ? formatTitle(d.tag.get(), specifier, d.bitrateKbps, toInt32(d.fileSampleRate)) : QString();
    }
    case kValueTimeinfo:
    case kValueTimeremaining:
    case kValueTimeelapsed:
    case kValueTimeelapsedremaining: return timeText(id, specifier, p, numberFormat);
    case kValueTracklength: return T(lengthSeconds(record(p)), u"00");
    // An empty deck shows no tempo: the 50 BPM it keeps for its beat clock is no track's.
    case kValueBpmsong:
      if (record(p).fileName.isEmpty()) return QString();
      // A specifier, when given, is used as the digit pattern in place of the caller's format.
      return F(record(p).currentBpm, specifier.isEmpty() ? numberFormat : specifier);
    case kValueBpmdetection: {
      const DeckState& d = record(p);
      const std::size_t i = deckIndex(p);
      const QString fmt = specifier.isEmpty() ? numberFormat : specifier;
      // The detected tempo is that of the unpitched track, so it is scaled by the deck's speed:
      // 125 BPM at a pitch of 8 is 108 / 100 * 125 = 135.
      const double speed = 100.0 + d.pitch;
      // A tapped tempo can count its confidence above 100; the text shows at most 100 %.
      const int confidence = std::min(d.bpmConfidence, 100);
      return F(speed != 0 ? speed / 100 * detectedBpm[i] : 0, fmt) + QStringLiteral(" (") + QString::number(confidence) +
             QStringLiteral("%)");
    }
    case kValueLimiterCurrent: return u'-' + F(skinGetValue(id, specifier, p), u"00.0") + QStringLiteral(" dB");
    case kValueMusicalkey: return keyText(specifier, static_cast<int>(deckIndex(p)));
    case kValuePlayerstatus: return statusWord(p);

    // Mixer and output.
    case kValueVolumePlayerfade: return F(skinGetValueRel(id, specifier, p) * 100, u"00") + u'%';
    case kValueSplitcue:
      return splitCueMode == 0   ? QStringLiteral("Stereo Cue")
             : splitCueMode == 2 ? QStringLiteral("Split Cue")
             : splitCueMode == 1 ? QStringLiteral("Master Only")
                                 : QString();
    case kValueCrossfaderselection: {
      const int side = record(p).crossfaderSide;
      return side == 1 ? QStringLiteral("Left") : side == 2 ? QStringLiteral("Right") : side == 0 ? QStringLiteral("None") : QString();
    }

    // Transport, cue points, pitch and tempo.
    case kValuePitch: return pitchText(specifier, p);
    case kValuePitchrange: return F(skinGetValue(id, specifier, p), u"0") + u'%';
    case kValuePitchbrakespeed:
    case kValuePitchstartupspeed: return F(skinGetValue(id, specifier, p) / 1000, u"0.0");
    case kValueCue: return T(record(p).cuePointMs / 1000, u"00.0");
    case kValueCuepoint:
    case kValueCuepointset:
    case kValueCuepointaligned:
    case kValueCuepointactive: return cueText(specifier, p);

    // Effects, plug-ins and LFO.
    case kValueEffectvstparamname:
    case kValueEffectvstpreset:
    case kValueEffectvstname:
    case kValueEffectvst: return pluginText(id, specifier, p);
    case kValueEffect: return effectText(specifier, p);
    case kValueLfoControlvalue:
    case kValueLfoControlvaluespecifier:
    case kValueLfoShape: return lfoText(id, p);

    // Loops.
    case kValueLoopMove:
    case kValueLoopMovebeats:
    case kValueLoopMovemultiply:
    case kValueLoopStore:
    case kValueLoopRetrieve:
    case kValueLoopRetrieveactive: return loopText(false, specifier, p);
    case kValueLooplengthMove:
    case kValueLooplengthMovebeats:
    case kValueLooplengthMultiply: return loopText(true, specifier, p);

    // Sampler and recording.
    case kValueRecordQuick:
    case kValueRecordRecord: return recorderText(specifier);
    case kValueSamplercc:
      // The value is a speed factor with 1 as normal, so 1.08 reads 8.00%. Other specifiers have
      // no text.
      return specifier == u"pitch" ? F((skinGetValue(id, specifier, p) - 1) * 100, u"0.00") + u'%' : QString();
    case kValueSamplertext: return samplerText(specifier, p);

    // Vinyl control and inputs.
    case kValueVinylModeinfo: return inputModeLine(p);
    case kValueVinylMode: return settings.vinylRelative[deckIndex(p)] ? QStringLiteral("REL") : QStringLiteral("ABS");

    // Ids without a wording of their own fall through to here, so a newly added id shows its plain
    // number until it gets a case.
    default: return F(skinGetValue(id, specifier, p), u"0.0");
  }
}

}  // namespace turnova
