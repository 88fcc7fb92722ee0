#include "shell/deck_titles.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <vector>

#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/musical_keys.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

struct TitlePiece {
  QString text;
  bool field = false;  // a field's value, else the format's own text
};

QString frameText(const CID3v2Tag* tag, const char* id) {
  return tag ? QString::fromStdString(tag->getFrameText(id)) : QString();
}

// A comment on one line: line breaks become blanks, NULs go, double blanks become one (once).
QString commentLine(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  text.remove(QChar(u'\0'));
  text.replace(QLatin1String("  "), QLatin1String(" "));
  while (text.startsWith(u' ')) text.remove(0, 1);
  while (text.endsWith(u' ')) text.chop(1);
  return text;
}

QString camelotKey(const CID3v2Tag* tag) {
  const QString key = frameText(tag, "TKEY");
  if (key.isEmpty()) return {};
  int minor = 0;
  const int semitone = parseMusicalKey(key, minor);
  return getCamelotKey(semitone, minor);
}

// Joins the pieces of an expanded format. The parts between " - " whose every field is empty go
// with their labels ("Comments: "); within a part, brackets round nothing but empty fields go,
// and so does the joining mark between an empty field and a filled one ("/" of Genre/Year).
// Text from no empty field is kept exactly as the format has it.
QString composeTitle(const std::vector<TitlePiece>& pieces) {
  // Each part's text with a mark for every field: empty or filled (their values aside).
  constexpr char16_t kEmpty = 0xE000, kFilled = 0xE001;
  struct Part {
    QString shape;
    QStringList values;
  };
  std::vector<Part> parts(1);
  for (const TitlePiece& piece : pieces) {
    if (piece.field) {
      parts.back().shape += QChar(piece.text.isEmpty() ? kEmpty : kFilled);
      if (!piece.text.isEmpty()) parts.back().values << piece.text;
      continue;
    }
    QString literal = piece.text;
    literal.remove(QChar(kEmpty)).remove(QChar(kFilled));
    const QStringList split = literal.split(QLatin1String(" - "));
    for (qsizetype i = 0; i < split.size(); ++i) {
      if (i > 0) parts.emplace_back();
      parts.back().shape += split[i];
    }
  }
  static const QRegularExpression emptyBrackets(
      QStringLiteral("\\s*(\\[[^\\w\\[\\]\\x{E001}]*\\x{E000}[^\\w\\[\\]\\x{E001}]*\\]|"
                     "\\([^\\w()\\x{E001}]*\\x{E000}[^\\w()\\x{E001}]*\\))"),
      QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression joinAfter(QStringLiteral("\\x{E000}[^\\w\\x{E000}\\x{E001}\\[\\]()]*(?=\\x{E001})"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression joinBefore(QStringLiteral("(?<=\\x{E001})[^\\w\\x{E000}\\x{E001}\\[\\]()]*\\x{E000}"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression blanks(QStringLiteral(" {2,}"));
  QStringList kept;
  for (Part& part : parts) {
    const bool empties = part.shape.contains(QChar(kEmpty));
    if (empties && part.values.isEmpty()) continue;
    if (empties) {
      part.shape.replace(emptyBrackets, QString());
      part.shape.replace(joinAfter, QString());
      part.shape.replace(joinBefore, QString());
      part.shape.remove(QChar(kEmpty));
      part.shape.replace(blanks, QStringLiteral(" "));
      part.shape = part.shape.trimmed();
    }
    QString text;
    qsizetype next = 0;
    for (QChar c : part.shape) {
      if (c == QChar(kFilled) && next < part.values.size()) text += part.values[next++];
      else text += c;
    }
    kept << text;
  }
  return kept.join(QLatin1String(" - "));
}

}  // namespace

QString formatTitle(const CID3v2Tag* tag, const QString& format, int kbps, int sampleRate) {
  const double bpm = tag ? tag->getBPM() : 0.0;
  // A number of 0 is one not known, shown like an empty tag field.
  const auto number = [](double value, const QString& text) { return value > 0 ? text : QString(); };
  const auto value = [&](const QString& name) -> std::optional<QString> {
    if (name == u"Comments") return commentLine(frameText(tag, "COMM"));
    if (name == u"Album") return frameText(tag, "TALB");
    if (name == u"Title") return frameText(tag, "TIT2");
    if (name == u"Artist") return frameText(tag, "TPE1");
    if (name == u"Genre") return frameText(tag, "TCON");
    if (name == u"Year") return frameText(tag, "TYER");
    if (name == u"Track") return frameText(tag, "TRCK");
    if (name == u"BPM") return number(bpm, formatNumber(bpm, QStringLiteral("0")));
    if (name == u"BPM0") return number(bpm, formatNumber(bpm, QStringLiteral("0.0")));
    if (name == u"BPM00") return number(bpm, formatNumber(bpm, QStringLiteral("0.00")));
    if (name == u"kbps") return number(kbps, QString::number(kbps));
    if (name == u"samplerate") return number(sampleRate, QString::number(sampleRate));
    if (name == u"FileNameOnly") return tag ? getFileNameOnly(tag->file) : QString();
    if (name == u"CamelotKey") return camelotKey(tag);
    for (const frmPlaylist::ListColumn& column : frmPlaylist::columnTable)
      if (column.caption == name) return tag ? QString::fromStdString(tag->getFrameText(column.frameId.toStdString())) : QString();
    return std::nullopt;
  };
  // The format's literal text and fields in order; a field's value is put in as it stands,
  // never read again as a format.
  std::vector<TitlePiece> pieces;
  for (qsizetype at = 0; at < format.size();) {
    const qsizetype open = format.indexOf(QLatin1String("%["), at);
    const qsizetype close = open < 0 ? -1 : format.indexOf(u']', open + 2);
    const std::optional<QString> filled = close < 0 ? std::nullopt : value(format.mid(open + 2, close - open - 2));
    if (!filled) {
      const qsizetype end = close < 0 ? format.size() : close + 1;
      pieces.push_back({format.mid(at, end - at), false});
      at = end;
      continue;
    }
    if (open > at) pieces.push_back({format.mid(at, open - at), false});
    pieces.push_back({*filled, true});
    at = close + 1;
  }
  return composeTitle(pieces);
}

void setDeckTitle(int deck, const QString& title) {
  if (deck < 0 || deck > 4) return;
  DeckState& d = players[static_cast<size_t>(deck)];
  if (!title.isEmpty()) {
    d.trackInfo = d.trackInfoTitle = title;
    d.trackInfoArtist.clear();
    return;
  }
  const QString& artistFormat = settings.trackInfoArtistFormat;
  const QString& titleFormat = settings.trackInfoTitleFormat;
  const QString full = artistFormat.isEmpty() ? titleFormat : artistFormat + QStringLiteral(" - ") + titleFormat;
  const int rate = static_cast<int>(std::lround(d.fileSampleRate));
  const CID3v2Tag* tag = d.tag.get();
  d.trackInfo = formatTitle(tag, full, d.bitrateKbps, rate);
  d.trackInfoArtist = formatTitle(tag, artistFormat, d.bitrateKbps, rate);
  d.trackInfoTitle = formatTitle(tag, titleFormat, d.bitrateKbps, rate);
}

}  // namespace turnova
