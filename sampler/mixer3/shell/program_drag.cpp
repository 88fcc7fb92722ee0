/*
 * Turns a drag's source into "word:index" text under the program's MIME type and back again, both
 * directions sharing one word table.
 */
#include "shell/program_drag.h"

#include <QMimeData>
#include <QUrl>

namespace turnova {
namespace {

// Indexed by ProgramDragSource::Kind: keep the enum's order here, and the loop bound in
// programDragSource equal to the table's length.
constexpr const char* kKindWords[] = {"LB2", "LB1", "deck", "sampler"};

}  // namespace

QMimeData* makeProgramDrag(const ProgramDragSource& source, const QString& file) {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kProgramDragMimeType),
                QStringLiteral("%1:%2").arg(QLatin1String(kKindWords[source.kind])).arg(source.index).toUtf8());
  if (!file.isEmpty()) data->setUrls({QUrl::fromLocalFile(file)});
  return data;
}

std::optional<ProgramDragSource> programDragSource(const QMimeData& data) {
  const QString mime = QString::fromLatin1(kProgramDragMimeType);
  if (!data.hasFormat(mime)) return std::nullopt;
  const QString text = QString::fromUtf8(data.data(mime));
  const QString word = text.section(u':', 0, 0);
  bool ok = false;
  // Everything after the first colon must be a number: "deck:2" gives 2, while "deck" or
  // "deck:2:3" leaves ok false.
  const int index = text.section(u':', 1).toInt(&ok);
  if (!ok) return std::nullopt;
  for (int k = 0; k < 4; ++k)
    if (word == QLatin1String(kKindWords[k])) return ProgramDragSource{static_cast<ProgramDragSource::Kind>(k), index};
  return std::nullopt;
}

}  // namespace turnova
