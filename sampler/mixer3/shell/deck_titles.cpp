#include "shell/deck_titles.h"

#include <cmath>

#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/musical_keys.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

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

}  // namespace

QString formatTitle(const CID3v2Tag* tag, const QString& format, int kbps, int sampleRate) {
  QString text = format;
  const double bpm = tag ? tag->getBPM() : 0.0;
  const auto put = [&](const char* field, const QString& value) {
    if (text.contains(QLatin1String(field))) text.replace(QLatin1String(field), value);
  };
  put("%[Comments]", commentLine(frameText(tag, "COMM")));
  put("%[Album]", frameText(tag, "TALB"));
  put("%[Title]", frameText(tag, "TIT2"));
  put("%[Artist]", frameText(tag, "TPE1"));
  put("%[Genre]", frameText(tag, "TCON"));
  put("%[Year]", frameText(tag, "TYER"));
  put("%[Track]", frameText(tag, "TRCK"));
  put("%[BPM]", formatNumber(bpm, QStringLiteral("0")));
  put("%[BPM0]", formatNumber(bpm, QStringLiteral("0.0")));
  put("%[BPM00]", formatNumber(bpm, QStringLiteral("0.00")));
  put("%[kbps]", QString::number(kbps));
  put("%[samplerate]", QString::number(sampleRate));
  put("%[FileNameOnly]", tag ? getFileNameOnly(tag->file) : QString());
  put("%[CamelotKey]", camelotKey(tag));
  for (const frmPlaylist::ListColumn& column : frmPlaylist::columnTable) {
    if (!text.contains(QLatin1String("%["))) break;
    text.replace(QStringLiteral("%[") + column.caption + u']',
                 tag ? QString::fromStdString(tag->getFrameText(column.frameId.toStdString())) : QString());
  }
  return text;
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
