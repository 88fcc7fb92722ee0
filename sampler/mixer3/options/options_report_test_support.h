#pragma once
// The options window's layout reports, which the program logs at each showing of a page while
// everything is logged: the places of its tabs, buttons and texts in the window, for checks
// that judge the layout or click a control by its text wherever the layout put it.
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace turnova::testing {

struct LayoutReport {
  QString page;
  QSize window;
  int rowNeeds = 0, rowHas = 0;
  bool shrunk = false;
  std::vector<std::pair<QString, QRect>> tabs, buttons, controls;  // controls by name
  struct Text {
    QString text;
    QRect place;
    int needs, has;
  };
  std::vector<Text> texts;

  // The place of the control of that name.
  std::optional<QRect> placeOfControl(const QString& name) const {
    for (const auto& [n, place] : controls)
      if (n == name) return place;
    return std::nullopt;
  }
  // The place of the first text or button with that text.
  std::optional<QRect> placeOf(const QString& text) const {
    for (const auto& [caption, place] : buttons)
      if (caption == text) return place;
    for (const Text& t : texts)
      if (t.text == text) return t.place;
    return std::nullopt;
  }
};

// The report lines of a log, of one page's showings or (an empty caption) of every page's.
inline QStringList layoutReportLines(const QString& log, const QString& page = QString()) {
  static const QRegularExpression head(QStringLiteral(R"re(Options page "([^"]*)" laid out: )re"));
  QStringList found;
  for (const QString& line : log.split(u'\n'))
    if (const auto m = head.match(line); m.hasMatch() && (page.isEmpty() || m.captured(1) == page)) found << line;
  return found;
}

inline LayoutReport parseLayoutReport(const QString& line) {
  LayoutReport r;
  static const QRegularExpression window(QStringLiteral(R"re(Options page "([^"]*)" laid out: window (\d+)x(\d+);)re"));
  static const QRegularExpression row(QStringLiteral(R"re( tab row needs (\d+) has (\d+)( shrunk)?;)re"));
  static const QRegularExpression place(
      QStringLiteral(R"re( (tab|button|control) "([^"]*)" (-?\d+),(-?\d+) (\d+)x(\d+);)re"));
  static const QRegularExpression text(
      QStringLiteral(R"re( text "(.*?)" (-?\d+),(-?\d+) (\d+)x(\d+) needs (-?\d+) has (-?\d+);)re"));
  if (const auto m = window.match(line); m.hasMatch()) {
    r.page = m.captured(1);
    r.window = QSize(m.captured(2).toInt(), m.captured(3).toInt());
  }
  if (const auto m = row.match(line); m.hasMatch()) {
    r.rowNeeds = m.captured(1).toInt();
    r.rowHas = m.captured(2).toInt();
    r.shrunk = m.hasCaptured(3);
  }
  for (auto it = place.globalMatch(line); it.hasNext();) {
    const auto m = it.next();
    const QRect rect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    (m.captured(1) == u"tab" ? r.tabs : m.captured(1) == u"button" ? r.buttons : r.controls).emplace_back(m.captured(2), rect);
  }
  for (auto it = text.globalMatch(line); it.hasNext();) {
    const auto m = it.next();
    r.texts.push_back({m.captured(1),
                       QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt()),
                       m.captured(6).toInt(), m.captured(7).toInt()});
  }
  return r;
}

// The last showing's report in the log, of any page (empty when none).
inline LayoutReport lastLayoutReport(const QString& log) {
  const QStringList lines = layoutReportLines(log);
  return lines.isEmpty() ? LayoutReport{} : parseLayoutReport(lines.last());
}

}  // namespace turnova::testing
