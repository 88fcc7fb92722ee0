/*
 * Stores the sampler's slots as a named folder of numbered files and brings them back. Slot i owns
 * "<i+1>.ini" with its settings and, for a captured loop, "<i+1>.wav" with the audio. Saving
 * prepares every settings file before replacing any and removes leftovers last; loading applies a
 * settings file entry by entry in the order it is written. sampleSlotFileText and
 * readSampleSlotFileEntries are the two halves of the text format and must change together. Set
 * names are checked before they become part of a path, since they come from typed text or
 * settings.
 */
#include "sampler/sample_sets.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/forms/prompter.h"
#include "platform/system/file_replacement.h"
#include "platform/system/regular_file.h"
#include "menus/popup_menus.h"
#include "sampler/sample_slot.h"
#include "sampler/sampler_engine.h"
#include "sampler/sampler_window.h"
#include "shell/app_globals.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"

namespace turnova {

using namespace slot_parameter;

// The name must stay a single folder name. ".." is refused anywhere, so "a..b" is not accepted
// either, and a zero character is refused because it would end the path early in C calls. A
// leading dot is allowed.
bool isValidSampleSetName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QStringLiteral("..")) &&
         name != u"." && !name.contains(QChar(0));
}

QString sampleSetsFolder() { return userSettingsDir + QStringLiteral("/samplesets"); }

// Ends in a slash, so callers append a file name directly.
QString sampleSetFolder(const QString& name) { return sampleSetsFolder() + u'/' + name + u'/'; }

bool isInsideSampleSets(const QString& path) {
  // Canonical paths have their links resolved, so a set folder that is a link to somewhere else
  // does not count as inside. A folder that does not exist resolves to empty and gives false.
  const QString root = QFileInfo(sampleSetsFolder()).canonicalFilePath();
  const QFileInfo file(path);
  const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
  if (root.isEmpty() || folder.isEmpty()) return false;
  // A set folder is one level below the root.
  return QFileInfo(folder).absolutePath() == root;
}

namespace {

QString number(double v) { return shortestNumberText(v, NumberWidth::Double); }

// A slot's file: a dozen keys and one source path (PATH_MAX), with room to spare.
constexpr int64_t kMaxSampleSlotFileBytes = 64 * 1024;

}  // namespace

// SOURCEFILE comes first because loading applies lines in order: the sample is loaded, then its
// volumes, EQ and loop points are set. Numbers stand without quotes, as in "VOLUME",0.8.
QByteArray sampleSlotFileText(const SampleSlotFile& s) {
  const std::pair<const char*, QString> lines[] = {
      {"SOURCEFILE", u'"' + s.sourceFile + u'"'},
      {"LOOPSAMPLE", s.loopSample ? QStringLiteral("\"TRUE\"") : QStringLiteral("\"FALSE\"")},
      {"VOLUME", number(s.volume)},
      {"VOLUME_CUE", number(s.volumeCue)},
      {"VOLUME_2", number(s.volume2)},
      {"EQ_LOW", number(s.eqLow)},
      {"EQ_MID", number(s.eqMid)},
      {"EQ_HIGH", number(s.eqHigh)},
      {"OUTPUTCHANNEL", number(s.outputChannel)},
      {"SOURCELOOP_START", number(s.sourceLoopStart)},
      {"SOURCELOOP_END", number(s.sourceLoopEnd)},
  };
  QByteArray text;
  for (const auto& [key, value] : lines) text += '"' + QByteArray(key) + "\"," + value.toUtf8() + "\r\n";
  return text;
}

// Never fails: a line that does not start with a quoted key is skipped. Entries keep their order
// and duplicates, so when a key appears twice the load applies both and the later one stands.
std::vector<std::pair<QString, QString>> readSampleSlotFileEntries(const QByteArray& text) {
  std::vector<std::pair<QString, QString>> entries;
  for (QString line : QString::fromUtf8(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'"')) continue;
    const qsizetype keyEnd = trimmed.indexOf(u'"', 1);
    if (keyEnd < 0) continue;
    const QString key = trimmed.mid(1, keyEnd - 1);
    QString value = trimmed.mid(keyEnd + 1).trimmed();
    // The comma is optional, and spaces around it are dropped.
    if (value.startsWith(u',')) value = value.mid(1).trimmed();
    // A text value runs to the last quote of the line, so a path holding quotes reads whole.
    if (value.startsWith(u'"')) {
      // For "SOURCEFILE","/m/a "live".mp3" the value is /m/a "live".mp3. If the opening quote is
      // the only one, the rest of the line is taken.
      const qsizetype end = value.lastIndexOf(u'"');
      value = end > 0 ? value.mid(1, end - 1) : value.mid(1);
    }
    entries.emplace_back(key, value);
  }
  return entries;
}

// Gives a finite number for any text: empty, "abc", "nan", "inf" and "0,5" all become 0. The
// user's locale plays no part, so a set reads the same on every machine.
double sampleSlotNumber(const QString& value) {
  const QString v = value.trimmed();
  bool ok = false;
  const double d = v.toDouble(&ok);  // the "C" form: sign, digits, point, exponent
  return ok && std::isfinite(d) ? d : 0.0;
}

// ---- the window's sample-set commands ----

void frmSampler2::btnSaveSampleset_Click() {
  using tnv::platform::PromptAnswer;
  using tnv::platform::prompter;
  // An invalid name or a declined overwrite asks again; only cancelling or an empty name leaves
  // without saving.
  for (;;) {
    const tnv::platform::InputAnswer answer = prompter().input(appName.toStdString(), "Enter name for sample set...", "");
    const QString name = QString::fromStdString(answer.text);
    if (!answer.accepted || name.isEmpty()) return;
    if (!isValidSampleSetName(name)) {
      prompter().message("A sample set name cannot hold \"/\", \"\\\" or \"..\".", appName.toStdString(),
                         tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
      continue;
    }
    if (folderExists(sampleSetFolder(name)) &&
        prompter().message("This sampleset already exists. Are you sure you want to overwrite it?",
                           ("Sampleset " + name + " already exists").toStdString(), tnv::platform::PromptButtons::YesNo,
                           tnv::platform::PromptIcon::Question) != PromptAnswer::Yes)
      continue;
    // Also succeeds when the folder is already there. saveSampleSet does not create it, so this
    // must come first.
    if (!QDir().mkpath(sampleSetFolder(name))) {
      prompter().message(("Could not create the sample set folder " + sampleSetFolder(name)).toStdString(),
                         appName.toStdString(), tnv::platform::PromptButtons::Ok,
                         tnv::platform::PromptIcon::Warning);
      return;
    }
    // The result can be ignored because saveSampleSet reports its own failures to the user.
    saveSampleSet(name);
    return;
  }
}

// Expects the set's folder to exist. The first failure goes into `failure`, which stops the
// remaining slots and skips the later phases; the slots then keep their changed flags and the
// current set name stays as it was.
bool frmSampler2::saveSampleSet(const QString& name) {
  if (!isValidSampleSetName(name)) return false;
  const QString folder = sampleSetFolder(name);
  SamplerEngine& engine = samplerEngine();
  // Every new file is written beside the old one and replaces it only when all were written;
  // a capture's audio is replaced by the engine itself, only once it is whole.
  std::vector<std::unique_ptr<tnv::platform::FileReplacement>> slotFiles;
  // Files the new state no longer has. They are only noted here and removed after all replacements
  // succeeded, so a failed save does not delete them.
  QStringList stale;
  QString failure;
  for (int i = 0; i < kSampleSetSlots && failure.isEmpty(); ++i) {
    CSample& s = sample(i);
    const QString n = QString::number(i + 1);
    const QString ini = folder + n + QStringLiteral(".ini"), wav = folder + n + QStringLiteral(".wav");
    if (s.file.isEmpty()) {
      // An empty slot must have no files, or the next load would fill it from the older set.
      stale << ini << wav;
      continue;
    }
    if (s.isLoop) {
      // A captured loop is stored as audio, because its source file names only the song it was
      // taken from.
      if (engine.sampler_StoreToDisk(i, wav, 0) != 0) {
        failure = wav + QStringLiteral(": the sample could not be written");
        break;
      }
    } else {
      // loadSampleSet prefers a wav beside the settings file, so one left from an earlier capture
      // would be played instead of this slot's source.
      stale << wav;
    }
    SampleSlotFile entries;
    entries.sourceFile = s.file;
    entries.loopSample = row(i).chkLoopSample->selected();
    entries.volume = s.getMainVolume();
    entries.volumeCue = s.getCueVolume();
    entries.volume2 = engine.sampler_GetVolume(i, 2);
    entries.eqLow = engine.sampler_GetEQParameter(i, 0);
    entries.eqMid = engine.sampler_GetEQParameter(i, 1);
    entries.eqHigh = engine.sampler_GetEQParameter(i, 2);
    entries.outputChannel = s.getOutputChannel();
    entries.sourceLoopStart = s.srcLoopStart;
    entries.sourceLoopEnd = s.srcLoopEnd;
    auto file = std::make_unique<tnv::platform::FileReplacement>(QFile::encodeName(ini).toStdString());
    const QByteArray text = sampleSlotFileText(entries);
    if (!file->ok() || !file->write(text.constData(), static_cast<size_t>(text.size()))) {
      failure = ini + QStringLiteral(": ") + QString::fromStdString(file->error());
      break;
    }
    slotFiles.push_back(std::move(file));
  }
  // Files are replaced one by one. A failure stops the rest, but those already replaced stay
  // replaced.
  for (auto& file : slotFiles) {
    if (!failure.isEmpty()) break;
    struct stat st;
    // An existing file keeps its permissions; a new one gets 0644.
    const bool existed = ::stat(file->target().c_str(), &st) == 0;
    if (!file->commit(existed ? st.st_mode : 0644, ::geteuid(), ::getegid()))
      failure = QFile::decodeName(file->target().c_str()) + QStringLiteral(": ") + QString::fromStdString(file->error());
  }
  if (failure.isEmpty()) {
    // The folder check keeps the removal to files directly within a set folder, even when that
    // folder is a link. A file that cannot be removed does not stop the others, but the save then
    // counts as failed.
    for (const QString& path : stale)
      if (QFileInfo::exists(path) && isInsideSampleSets(path) && !QFile::remove(path))
        failure = path + QStringLiteral(": could not be removed");
  }
  if (!failure.isEmpty()) {
    writeLog(QStringLiteral("Error saving sample set ") + name + QStringLiteral(": ") + failure, true);
    tnv::platform::prompter().message(("The sample set " + name + " could not be saved.\r\n" + failure).toStdString(),
                                      appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                      tnv::platform::PromptIcon::Warning);
    return false;
  }
  // Reached only when everything was written and cleaned up, so a cleared flag means the slot
  // matches the disk.
  for (int i = 0; i < kSampleSetSlots; ++i) sample(i).changed = false;
  setWindowTitle(QStringLiteral("Sampler - ") + name);
  settings.sampleSetName = name;
  return true;
}

void frmSampler2::btnLoadSampleset_Click() {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Clear Sampleset"), QStringLiteral("SAMPLER_CLEARSET"), QString());
  int sets = 0;
  const QStringList names =
      QDir(sampleSetsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
  for (const QString& name : names) {
    frmMenus::AddItem(name, QStringLiteral("SAMPLER_LOADSET"), QString());
    ++sets;
  }
  // An entry without a command, so the menu explains why there is nothing to load.
  if (sets == 0) frmMenus::AddItem(QStringLiteral("No Sample Sets saved yet"), QString(), QString());
  SysMenPopup_Show(-1, -1, false, 0);
}

// Throws on an invalid name before any slot is touched. A slot with neither file keeps its present
// content, as loading does not clear slots first.
void frmSampler2::loadSampleSet(const QString& name) {
  // The name may come from the settings file: it names one folder under samplesets or nothing.
  if (!isValidSampleSetName(name)) throw std::runtime_error("not a sample set name: " + name.toStdString());
  const QString folder = sampleSetFolder(name);
  SamplerEngine& engine = samplerEngine();
  for (int i = 0; i < kSampleSetSlots; ++i) {
    CSample& s = sample(i);
    const QString n = QString::number(i + 1);
    const QString ini = folder + n + QStringLiteral(".ini"), wav = folder + n + QStringLiteral(".wav");
    // A wav marks the slot as a capture: its audio comes from this file, and SOURCEFILE below only
    // says which song it was taken from.
    const bool hasWav = QFileInfo(wav).isFile();
    if (hasWav) s.LoadSample(wav);
    // A wav without a settings file is still loaded, with no stored settings applied.
    if (!QFileInfo::exists(ini)) continue;
    // A slot's file is a few keys and a path: a special file or a larger one is refused and the
    // slot keeps what the sample gave it.
    QString why;
    const auto bytes = tnv::platform::readRegularFile(ini, kMaxSampleSlotFileBytes, &why);
    if (!bytes) {
      writeLog(ini + QStringLiteral(" not read: ") + why, true);
      // A file that cannot be read skips this slot's settings only; the other slots still load.
      continue;
    }
    // Keys without a branch below are passed over, so an unfamiliar line does not stop the load.
    for (const auto& [key, value] : readSampleSlotFileEntries(*bytes)) {
      if (key == u"SOURCEFILE") {
        // A name of PATH_MAX or more is no path: the slot would only carry it into its title.
        if (value.size() >= PATH_MAX) {
          writeLog(ini + QStringLiteral(": a source name of %1 characters skipped").arg(value.size()), true);
          continue;
        }
        if (hasWav) {
          // The capture is already loaded from the wav. Marking it a loop makes a later save store
          // its audio again, while tag and file name point to the original song and audioFile to
          // the wav.
          s.isLoop = true;
          s.Tag = getTagFromFile(value);
          s.audioFile = wav;
          s.file = value;
        } else {
          s.LoadSample(value);
        }
        showSlotTitle(i);
        s.changed = false;
      } else if (key == u"LOOPSAMPLE") {
        // Only the exact text TRUE selects the box. It is set before the handler is called for
        // this slot.
        row(i).chkLoopSample->setSelected(value == u"TRUE");
        chkLoopSample_Click(i);
      } else if (key == u"VOLUME") {
        s.setMainVolume(sampleSlotNumber(value));
      } else if (key == u"VOLUME_CUE") {
        s.setCueVolume(sampleSlotNumber(value));
      } else if (key == u"EQ_LOW") {
        engine.sampler_SetEQParameter(i, 0, sampleSlotNumber(value));
      } else if (key == u"EQ_MID") {
        engine.sampler_SetEQParameter(i, 1, sampleSlotNumber(value));
      } else if (key == u"EQ_HIGH") {
        engine.sampler_SetEQParameter(i, 2, sampleSlotNumber(value));
      } else if (key == u"OUTPUTCHANNEL") {
        // Stored as a number text and rounded to a whole channel; a text that is no number gives
        // channel 0.
        s.setOutputChannel(static_cast<int>(std::lround(sampleSlotNumber(value))));
      } else if (key == u"SOURCELOOP_START") {
        s.srcLoopStart = sampleSlotNumber(value);
      } else if (key == u"SOURCELOOP_END") {
        s.srcLoopEnd = sampleSlotNumber(value);
      }
    }
  }
  setWindowTitle(QStringLiteral("Sampler - ") + name);
  settings.sampleSetName = name;
  updateControls();
}

}  // namespace turnova
