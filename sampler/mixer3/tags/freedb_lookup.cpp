/*
 * Looks up a CD's artist and titles in a CDDB-style database over HTTP, in two requests.
 * startFreedbQuery resets the record and sends the disc's query; handleFreedbReply then receives
 * the replies and passes them on according to the stage. A match leads to the read request, whose
 * reply fills the record and pendingCdRecord. The stage, track count and deadline live in one
 * shared Lookup, so a new start discards the previous lookup. Failures are logged and return the
 * stage to idle.
 */
#include "tags/freedb_lookup.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <optional>

#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "tags/audio_cd.h"
#include "tags/playlist_web_request.h"

namespace turnova {

namespace {

// 1048576, compared with the reply's size in UTF-16 units.
constexpr qsizetype kMaxReply = 1 << 20;
constexpr int kMaxTracks = 99;

// One lookup at a time: what the replies need of the disc, and where the lookup stands.
struct Lookup {
  enum Stage { kIdle, kQuerying, kReading } stage = kIdle;
  int tracks = 0;
  double deadlineMs = 0;
};
Lookup& lookup() {
  static Lookup l;
  return l;
}

// Holds an empty function until one is set; request() then goes through frmPlaylist.
std::function<void(const QString&, const QString&, const QString&)>& requester() {
  static std::function<void(const QString&, const QString&, const QString&)> r;
  return r;
}

void request(const QString& url, const QString& action, const QString& waitFor) {
  // Set afresh for each request, so the read gets the full time however long the query took.
  lookup().deadlineMs = exactTimeMs() + cdDatabaseTimeoutMs;
  if (requester()) requester()(url, action, waitFor);
  else frmPlaylist::RequestWebpage(url, action, waitFor);
}

void giveUp(const QString& why) {
  writeLog(QStringLiteral("CD database lookup ended: ") + why);
  // Going idle makes handleFreedbReply ignore replies that still arrive for this lookup.
  lookup().stage = Lookup::kIdle;
}

QString serverAddress() {
  // Trailing slashes are removed because the path appended below starts with one.
  QString s = cdDatabaseServer.trimmed();
  while (s.endsWith(u'/')) s.chop(1);
  if (!s.isEmpty() && !s.contains(QLatin1String("://"))) s.prepend(QStringLiteral("http://"));
  return s + QStringLiteral("/~cddb/cddb.cgi?cmd=");
}

// Anonymous: the protocol asks for a user and a host, not for whose they are.
QString helloAndProtocol() {
  return QStringLiteral("&hello=anonymous+localhost+Turnova+%1.%2&proto=1")
      .arg(programVersion.major)
      .arg(programVersion.minor);
}

// The reply's lines once it is complete (HTTP headers skipped): the status line alone, or for
// a list (status x1x) every line up to the one holding only ".". Nothing while it is not.
std::optional<QStringList> completeLines(const QString& text) {
  QString body = text;
  if (body.startsWith(QLatin1String("HTTP/"))) {
    const qsizetype end = body.indexOf(QLatin1String("\r\n\r\n"));
    // The blank line that ends the headers has not arrived yet, so the reply cannot be judged.
    if (end < 0) return std::nullopt;
    body = body.mid(end + 4);
  }
  QStringList lines;
  qsizetype at = 0;
  // Only lines closed by a newline are taken, so a line that is still arriving is not mistaken for
  // a whole one.
  for (qsizetype nl; (nl = body.indexOf(u'\n', at)) >= 0; at = nl + 1) {
    QString line = body.mid(at, nl - at);
    if (line.endsWith(u'\r')) line.chop(1);
    lines << line;
  }
  // The exception is a closing "." without its newline: the read request waits for just "\r\n.",
  // so the text may stop there.
  if (body.mid(at) == QLatin1String(".")) lines << QStringLiteral(".");
  if (lines.isEmpty() || lines[0].size() < 3) return std::nullopt;
  // The second digit tells whether a list follows: 210 and 211 announce one, while 200 is complete
  // with its status line.
  if (lines[0].at(1) != u'1') return QStringList{lines[0]};
  const qsizetype end = lines.indexOf(QStringLiteral("."));
  if (end < 0) return std::nullopt;
  return lines.mid(0, end);
}

// "artist / title" at the first " / " (so "AC/DC / Back in Black" keeps its band name).
bool splitArtistAndTitle(const QString& text, QString& artist, QString& title) {
  const qsizetype at = text.indexOf(QLatin1String(" / "));
  if (at < 0) return false;
  artist = text.left(at).trimmed();
  title = text.mid(at + 3).trimmed();
  return true;
}

void handleQueryReply(const QStringList& lines) {
  // For "200 rock 1234abcd Name" the words after the status become the match, with the category
  // first and the disc id second. In a list the candidate's own line has that order from its first
  // word.
  const QStringList status = lines[0].split(u' ', Qt::SkipEmptyParts);
  QStringList match;
  if (status[0] == QLatin1String("200")) match = status.mid(1);
  else if ((status[0] == QLatin1String("210") || status[0] == QLatin1String("211")) && lines.size() > 1)
    match = lines[1].split(u' ', Qt::SkipEmptyParts);  // the first candidate
  // Both go into the next request's address: a category is a word, a disc id eight hex digits.
  static const QRegularExpression category(QStringLiteral("^[a-z]+$")), discId(QStringLiteral("^[0-9a-f]{8}$"));
  if (match.size() < 2 || !category.match(match[0]).hasMatch() || !discId.match(match[1]).hasMatch())
    return giveUp(QStringLiteral("no match (") + lines[0] + u')');
  // Set before the request goes out, so a requester that answers within the call already finds the
  // stage its reply needs.
  lookup().stage = Lookup::kReading;
  request(serverAddress() + QStringLiteral("cddb+read+") + match[0] + u'+' + match[1] + helloAndProtocol(),
          QStringLiteral("getCDTracks"), QStringLiteral("\r\n."));
}

void handleReadReply(CueSheet& record, const QStringList& lines) {
  lookup().stage = Lookup::kIdle;
  if (!lines[0].startsWith(QLatin1String("210"))) return giveUp(lines[0]);
  // Track keys count from 0: a disc of 12 tracks accepts TTITLE0 to TTITLE11, and higher numbers
  // are ignored.
  const int bound = lookup().tracks > 0 ? std::min(lookup().tracks, kMaxTracks) : kMaxTracks;
  // A long value is continued on further lines of the same key: they are joined first.
  QString discTitle;
  std::map<int, QString> trackTitles;
  static const QRegularExpression trackKey(QStringLiteral("^TTITLE([0-9]{1,2})$"), QRegularExpression::CaseInsensitiveOption);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype eq = lines[i].indexOf(u'=');
    if (eq < 0 || lines[i].startsWith(u'#')) continue;
    // The value is not trimmed here, because a long one may be split at a space that joining must
    // keep.
    const QString key = lines[i].left(eq).trimmed(), value = lines[i].mid(eq + 1);
    if (key.compare(QLatin1String("DTITLE"), Qt::CaseInsensitive) == 0) {
      discTitle += value;
    } else if (const auto m = trackKey.match(key); m.hasMatch()) {
      const int k = m.captured(1).toInt();
      if (k < bound) trackTitles[k] += value;
    }
  }
  // A disc title without " / " names no artist, so the whole text becomes the title. With no disc
  // title in the reply both fields stay as they were.
  if (!discTitle.isEmpty() && !splitArtistAndTitle(discTitle, record.performer, record.title)) {
    record.title = discTitle;
    record.performer = QStringLiteral("Various Artists");
  }
  for (const auto& [k, text] : trackTitles) {
    // Grows the list up to this index; numbers the reply left out become empty tracks.
    if (record.tracks.size() <= static_cast<size_t>(k)) record.tracks.resize(static_cast<size_t>(k) + 1);
    CueTrack& t = record.tracks[static_cast<size_t>(k)];
    if (!splitArtistAndTitle(text, t.performer, t.title)) t.title = text.trimmed();
  }
  pendingCdRecord = record;
}

}  // namespace

void setFreedbRequester(std::function<void(const QString&, const QString&, const QString&)> r) {
  requester() = std::move(r);
}

void startFreedbQuery(CueSheet& record, const QString& drive) {
  CCd cd;
  cd.Init(drive);
  record = CueSheet{};
  record.path = drive;
  // Published with just the drive, so a record for this disc exists even when no lookup follows or
  // it fails.
  pendingCdRecord = record;
  // Reset before the early returns below, so that when no query is sent, late replies find the
  // idle stage and are dropped.
  lookup() = Lookup{};
  if (!cdDatabaseLookups || cdDatabaseServer.trimmed().isEmpty()) return;
  if (cd.NrOfTracks() == 0) {
    writeLog(QStringLiteral("No table of contents for a CD database lookup: ") + drive);
    return;
  }
  lookup().stage = Lookup::kQuerying;
  lookup().tracks = cd.NrOfTracks();
  // Spaces become plus signs because the command is part of a web address.
  request(serverAddress() + cd.QueryString().replace(u' ', u'+') + helloAndProtocol(), QStringLiteral("SearchCDID"),
          QString());
}

void handleFreedbReply(CueSheet& record, const QString& action, const QString& replyText) {
  Lookup& l = lookup();
  const bool query = action == QLatin1String("SearchCDID"), read = action == QLatin1String("getCDTracks");
  // A reply counts only when its action belongs to the current stage; a repeated query reply is
  // ignored once reading has begun.
  if ((!query || l.stage != Lookup::kQuerying) && (!read || l.stage != Lookup::kReading)) return;
  if (exactTimeMs() > l.deadlineMs) return giveUp(QStringLiteral("the server did not answer in time"));
  if (replyText.size() > kMaxReply) return giveUp(QStringLiteral("the reply is too large"));
  const std::optional<QStringList> lines = completeLines(replyText);
  // The stage stays as it is, so a later call can finish the job. It must bring the whole text
  // received so far, since nothing is kept between calls.
  if (!lines) return;
  if (query) handleQueryReply(*lines);
  else handleReadReply(record, *lines);
}

}  // namespace turnova
