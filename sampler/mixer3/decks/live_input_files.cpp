/*
 * Builds and reads names from the same three parts: the builders join them behind programFolder,
 * the readers take a name apart by the parts' lengths.
 */
#include "decks/live_input_files.h"

#include "shell/folders.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

namespace turnova {
namespace {

const QString kInput = QStringLiteral("input");
const QString kRecord = QStringLiteral("record");
const QString kExtension = QStringLiteral(".ogg");

}  // namespace

QString lineInputFile(int input) { return programFolder + u'/' + kInput + QString::number(input + 1) + kExtension; }

int lineInputOfFile(int deck, const QString& path) {
  const QString name = getFileNameOnly(path);
  if (name.compare(kInput + kExtension, Qt::CaseInsensitive) == 0) return deck >= 0 && deck <= 3 ? deck : 0;
  // Exactly one character may stand between the parts, so input12.ogg is an ordinary file.
  if (!(name.size() == kInput.size() + 1 + kExtension.size() && name.startsWith(kInput, Qt::CaseInsensitive) &&
        name.endsWith(kExtension, Qt::CaseInsensitive)))
    return -1;
  const int input = static_cast<int>(valOf(name.mid(kInput.size(), 1))) - 1;
  return input < 0 || input > 3 ? 0 : input;
}

QString liveRecordingFile(const QString& numberText) { return programFolder + u'/' + kRecord + numberText + kExtension; }

// Compares the whole path, case included, unlike lineInputOfFile, so a record1.ogg in another
// folder stays an ordinary file.
bool isLiveRecordingFile(const QString& path) { return path.startsWith(programFolder + u'/' + kRecord); }

int liveRecordingInput(const QString& path) {
  const int number = intValOf(getFileNameOnly(path).mid(kRecord.size()));
  return number > 0 ? number - 1 : -1;  // no input below the first
}

}  // namespace turnova
