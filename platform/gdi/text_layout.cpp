#include "platform/gdi/text_layout.h"

#include <QFontMetrics>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tnv::gdi {
namespace {

constexpr int kDefaultCellHeight = 16;

// Widths of whole lines by font: lists and displays draw the same texts frame after frame, and
// measuring shapes the text each time. Per thread, a few fonts, cleared when it grows large.
class AdvanceCache {
 public:
  int of(const QFont& font, const QFontMetrics& fm, const QString& text) {
    Slot* slot = nullptr;
    for (Slot& s : slots_)
      if (s.used && s.font == font) slot = &s;
    if (!slot) {
      slot = &slots_[next_];
      next_ = (next_ + 1) % slots_.size();
      slot->used = true;
      slot->font = font;
      slot->widths.clear();
    }
    if (const auto it = slot->widths.constFind(text); it != slot->widths.cend()) return *it;
    const int width = fm.horizontalAdvance(text);
    if (text.size() > kMaxTextLength) return width;  // a long text would fill the cache alone
    if (slot->widths.size() >= kMaxTexts) slot->widths.clear();
    slot->widths.insert(text, width);
    return width;
  }

 private:
  static constexpr qsizetype kMaxTexts = 4096, kMaxTextLength = 512;
  struct Slot {
    bool used = false;
    QFont font;
    QHash<QString, int> widths;
  };
  std::array<Slot, 4> slots_;
  std::size_t next_ = 0;
};

int lineWidth(const QFont& font, const QFontMetrics& fm, const QString& text) {
  // Never destroyed: fonts must not outlive the application, and the threads that draw are few.
  thread_local auto* cache = new AdvanceCache;
  return cache->of(font, fm, text);
}

// "&&" shows one ampersand and "&x" shows x with x underlined (marked is its place in the
// result, the first marker's only; -1 none); a lone trailing ampersand is dropped.
QString resolvePrefixes(const QString& text, qsizetype& marked) {
  QString out;
  out.reserve(text.size());
  marked = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (++i < text.size()) {
        if (text[i] != u'&' && marked < 0) marked = out.size();
        out += text[i];
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Greedy breaking at spaces; a word wider than the box keeps a line of its own.
QStringList breakWords(const QFontMetrics& fm, const QString& paragraph, int width) {
  QStringList lines;
  QString current;
  for (const QString& word : paragraph.split(u' ')) {
    const QString candidate = current.isEmpty() ? word : current + u' ' + word;
    if (!current.isEmpty() && fm.horizontalAdvance(candidate) > width) {
      lines << current;
      current = word;
    } else {
      current = candidate;
    }
  }
  lines << current;
  return lines;
}

const QString kDots = QStringLiteral("...");

// The longest start of text, cut where cuttable says, that fits with "..." after it. A longer
// start is never narrower, so the cut is searched by halves: a long line is measured a few
// times, not once a character.
template <class Cuttable>
QString longestFittingStart(const QFontMetrics& fm, const QString& text, const QString& tail, int width,
                            Cuttable cuttable) {
  std::vector<qsizetype> cuts;
  for (qsizetype n = 1; n <= text.size(); ++n)
    if (cuttable(n)) cuts.push_back(n);
  const auto candidate = [&](qsizetype n) { return text.left(n) + kDots + tail; };
  std::size_t fits = 0, tooWide = cuts.size();  // cuts[0, fits) are known to fit, cuts[tooWide...) not
  while (fits < tooWide) {
    const std::size_t mid = fits + (tooWide - fits) / 2;
    if (fm.horizontalAdvance(candidate(cuts[mid])) <= width) fits = mid + 1;
    else tooWide = mid;
  }
  return fits == 0 ? QString() : candidate(cuts[fits - 1]);
}

QString wordEllipsis(const QFont& font, const QFontMetrics& fm, const QString& line, int width) {
  if (lineWidth(font, fm, line) <= width) return line;
  // Cut after a whole word (trailing blanks dropped); a first word too wide is cut inside.
  const auto atWordEnd = [&](qsizetype n) { return line[n - 1] != u' ' && n < line.size() && line[n] == u' '; };
  if (QString s = longestFittingStart(fm, line, {}, width, atWordEnd); !s.isEmpty()) return s;
  if (QString s = longestFittingStart(fm, line, {}, width, [](qsizetype) { return true; }); !s.isEmpty()) return s;
  return kDots;
}

QString pathEllipsis(const QFont& font, const QFontMetrics& fm, const QString& line, int width) {
  if (lineWidth(font, fm, line) <= width) return line;
  const qsizetype slash = std::max(line.lastIndexOf(u'\\'), line.lastIndexOf(u'/'));
  if (slash < 0) return wordEllipsis(font, fm, line, width);
  const QString fileName = line.mid(slash);  // with its separator
  const QString folder = line.left(slash);
  if (QString s = longestFittingStart(fm, folder, fileName, width, [](qsizetype) { return true; }); !s.isEmpty())
    return s;
  return kDots + fileName;  // the file name stays whole even when it alone is too wide
}

QString elided(const QFont& font, const QFontMetrics& fm, const QString& line, int width, std::uint32_t format) {
  if (format & DT_PATH_ELLIPSIS) return pathEllipsis(font, fm, line, width);
  if (format & DT_WORD_ELLIPSIS) return wordEllipsis(font, fm, line, width);
  return line;
}

// What a box can show. No run of characters is narrower than a quarter pixel a character, so
// of a line longer than four characters a pixel of its room no more shows, and lines below the
// room show nothing. Laid out whole, a text of millions of characters takes seconds and passes
// the range of Qt's measures, so a text is cut to its room first: a line too long keeps its
// start and its end (left and right alignment, the file name of a path ellipsis), a wrapped
// paragraph its start. Measuring and unclipped drawing have the largest room.
constexpr qsizetype kCharactersPerPixel = 4, kLineSlack = 64;
constexpr qsizetype kMaxShownCharacters = qsizetype(1) << 16;
constexpr qsizetype kMaxShownLines = 1024;

QString cutToRoom(const QString& text, qsizetype perLine, qsizetype lines, bool singleLine, bool wrapped) {
  qsizetype budget = std::min(kMaxShownCharacters, perLine * std::min(lines, kMaxShownCharacters));
  if (text.size() <= std::min(perLine, budget)) return text;
  QString out;
  for (qsizetype from = 0; from <= text.size() && lines > 0 && budget > 0; --lines) {
    qsizetype end = singleLine ? -1 : text.indexOf(u'\n', from);
    if (end < 0) end = text.size();
    const qsizetype length = end - from;
    const qsizetype keep = wrapped ? budget : std::min(perLine, budget / 2);
    if (length <= (wrapped ? keep : 2 * keep)) {
      out += QStringView(text).mid(from, length);
      budget -= length;
    } else if (wrapped) {
      out += QStringView(text).mid(from, keep);
      budget -= keep;
    } else {
      out += QStringView(text).mid(from, keep);
      out += QStringView(text).mid(end - keep, keep);
      budget -= 2 * keep;
    }
    if (end < text.size()) out += u'\n';
    from = end + 1;
  }
  return out;
}

}  // namespace

namespace {

QFont makeFont(const LogFont& request) {
  QFont f(QString::fromUtf8(request.faceName));
  f.setStyleStrategy(QFont::PreferDefault);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setWeight(static_cast<QFont::Weight>(std::clamp(request.weight == 0 ? 400 : request.weight, 1, 1000)));
  f.setItalic(request.italic);
  f.setUnderline(request.underline);
  f.setStrikeOut(request.strikeOut);
  if (request.height < 0) {
    f.setPixelSize(std::max(1, -request.height));
  } else {
    // A cell height: scale the character size so that ascent + descent comes to it.
    const int cell = request.height == 0 ? kDefaultCellHeight : request.height;
    f.setPixelSize(cell);
    const int measured = QFontMetrics(f).height();
    if (measured > 0 && measured != cell)
      f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(cell) * cell / measured))));
  }
  return f;
}

}  // namespace

QFont fontFor(const Font* font) {
  if (!font) {
    static const auto* stock = new QFont(makeFont(LogFont{}));  // kept past the application
    return *stock;
  }
  std::call_once(font->qtFontMade, [font] { font->qtFont = makeFont(font->request); });
  return font->qtFont;
}

TextLayout layOutText(const QFont& font, const QString& text, const Rect& rect, std::uint32_t format) {
  TextLayout layout;
  layout.font = font;
  const QFontMetrics fm(font);
  layout.ascent = fm.ascent();
  layout.lineHeight = fm.height();

  const bool clipped = !(format & (DT_CALCRECT | DT_NOCLIP));
  const qsizetype roomWidth = clipped ? std::max<qsizetype>(qsizetype(rect.right) - rect.left, 0) : kMaxShownCharacters;
  const qsizetype roomLines = clipped ? std::max<qsizetype>(qsizetype(rect.bottom) - rect.top, 0) / std::max(layout.lineHeight, 1) + 2
                                      : kMaxShownLines;
  QString shown = cutToRoom(text, roomWidth * kCharactersPerPixel + kLineSlack, roomLines, format & DT_SINGLELINE,
                            format & DT_WORDBREAK);
  qsizetype marked = -1;
  if (!(format & DT_NOPREFIX)) shown = resolvePrefixes(shown, marked);
  const QString resolved = shown;
  QStringList lines;
  const int boxWidth = rect.right - rect.left;
  if (format & DT_SINGLELINE) {
    shown.replace(u'\n', u' ').remove(u'\r');
    if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT)) shown = fm.elidedText(shown, Qt::ElideRight, boxWidth);
    lines << shown;
  } else {
    for (const QString& paragraph : shown.remove(u'\r').split(u'\n')) {
      if (format & DT_WORDBREAK) lines << breakWords(fm, paragraph, boxWidth);
      else lines << paragraph;
    }
  }

  if ((format & (DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && !(format & (DT_CALCRECT | DT_WORDBREAK)))
    for (QString& l : lines) l = elided(font, fm, l, boxWidth, format);
  for (const QString& l : lines) layout.width = std::max(layout.width, lineWidth(font, fm, l));
  layout.height = layout.lineHeight * static_cast<int>(lines.size());
  layout.top = rect.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM) layout.top = rect.bottom - layout.height;
    else if (format & DT_VCENTER) layout.top = rect.top + (rect.bottom - rect.top - layout.height) / 2;
  }
  layout.left = rect.left;
  layout.right = rect.left;
  bool first = true;
  int y = layout.top;
  qsizetype from = 0;  // where the next line starts in the resolved text
  for (const QString& l : lines) {
    TextLine line;
    line.text = l;
    qsizetype start = from;
    while (!first && start < resolved.size() && (resolved[start] == u'\n' || resolved[start] == u'\r' || resolved[start] == u' '))
      ++start;
    // The marked character is underlined where its line still shows it in place.
    const qsizetype at = marked - start;
    if (marked >= 0 && at >= 0 && at < l.size() && resolved.mid(start, at + 1) == l.left(at + 1)) {
      line.underlineX = static_cast<int>(fm.horizontalAdvance(l.left(at)));
      line.underlineWidth = static_cast<int>(fm.horizontalAdvance(l.mid(at, 1)));
    }
    from = start + l.size();
    line.width = lineWidth(font, fm, l);
    line.top = y;
    if (format & DT_CENTER) line.x = rect.left + (boxWidth - line.width) / 2;
    else if (format & DT_RIGHT) line.x = rect.right - line.width;
    else line.x = rect.left;
    layout.left = first ? line.x : std::min(layout.left, line.x);
    layout.right = first ? line.x + line.width : std::max(layout.right, line.x + line.width);
    first = false;
    layout.lines.push_back(line);
    y += layout.lineHeight;
  }
  return layout;
}

}  // namespace tnv::gdi
