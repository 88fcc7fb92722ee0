/*
 * Reads elements and attributes out of tagged text by plain string search, with no parse tree,
 * nesting or entity decoding. Most searches run on a lower-case copy and cut the value from the
 * original at the same offsets, which relies on both having the same length. Callers may keep that
 * copy between calls: refresh rebuilds it when the lengths differ, and takeXmlValue shortens both
 * strings together. Functions that receive the copy need the name in lower case already;
 * findXmlValue folds it itself, and takeXmlValueExact matches case as written.
 */
#include "utils/tag_reader.h"

#include "utils/text.h"

namespace deckcore {

namespace {

constexpr size_t npos = std::string::npos;

// Only the lengths are compared, so a caller that puts different text of equal length in place
// must clear lower first.
void refresh(const std::string& text, std::string& lower) {
  if (lower.size() != text.size()) lower = toLower(text);
}

std::string openTag(std::string_view name) { return "<" + std::string(name) + ">"; }
std::string closeTag(std::string_view name) { return "</" + std::string(name) + ">"; }

size_t from(int start) { return start < 0 ? 0 : static_cast<size_t>(start); }

// Position of the element's opening tag and its closing tag in `hay`; false when either is
// missing. The closing tag is looked for from the opening tag's position + the name's length.
bool locate(const std::string& hay, std::string_view name, size_t start, size_t& open,
            size_t& close) {
  open = hay.find(openTag(name), start);
  if (open == npos) return false;
  close = hay.find(closeTag(name), open + name.size());
  // The opening tag is name + 2 characters long, so this keeps the value's length from going below
  // zero. An empty value passes: in <a></a> the closing tag is at 3 = 0 + 1 + 2.
  return close != npos && close >= open + name.size() + 2;
}

std::string removeElement(const std::string& s, size_t open, size_t end) {
  return s.substr(0, open) + s.substr(end);
}

// Shared search of the attribute-aware readers: finds "<name" followed by a blank (attributes)
// or by '>' (none), skipping other occurrences.
enum class Opening { None, Attributes, Plain };
// Starts at pos and leaves it on the '<' of the match, with gt on the '>' that ends the tag. A
// search for title passes over <titles>, because the next character is neither a blank nor '>'.
Opening findOpening(const std::string& lower, std::string_view name, size_t& pos, size_t& gt) {
  const std::string pattern = "<" + std::string(name);
  for (; (pos = lower.find(pattern, pos)) != npos; ++pos) {
    const size_t after = pos + pattern.size();
    if (after >= lower.size()) return Opening::None;
    if (lower[after] == '>') {
      gt = after;
      return Opening::Plain;
    }
    if (lower[after] == ' ') {
      gt = lower.find('>', after);
      if (gt != npos) return Opening::Attributes;
    }
  }
  return Opening::None;
}

}  // namespace

// The value ends at the first closing tag, so an inner element of the same name cuts it short.
// endOffset is written only on success and can serve as the next start: <a>x</a> gives x and 8.
std::string getXmlValue(const std::string& text, std::string& lower, std::string_view name,
                        int start, int& endOffset) {
  refresh(text, lower);
  if (from(start) > lower.size()) return {};
  const std::string open = openTag(name);
  const size_t o = lower.find(open, from(start));
  if (o == npos) return {};
  const size_t valueAt = o + open.size();
  const std::string close = closeTag(name);
  const size_t c = lower.find(close, valueAt);
  if (c == npos) return {};
  endOffset = static_cast<int>(c + close.size());
  return text.substr(valueAt, c - valueAt);
}

std::string getXmlValueOr(const std::string& text, std::string& lower, std::string_view name,
                          std::string_view defaultValue) {
  int end = 0;
  std::string v = getXmlValue(text, lower, name, 0, end);
  // A missing element and an empty one both give the default.
  return v.empty() ? std::string(defaultValue) : v;
}

std::string findXmlValue(std::string& text, std::string_view name, bool remove, int start,
                         int* endOffset) {
  // Built anew on each call, as the caller holds no copy that could be kept in step with text.
  const std::string lower = toLower(text);
  const std::string lname = toLower(name);
  if (from(start) > lower.size()) return {};
  size_t o, c;
  if (!locate(lower, lname, from(start), o, c)) return {};
  // The closing tag is name + 3 characters long. In x<a>1</a>y, o is 1, c is 5 and end is 9;
  // removal leaves xy.
  const size_t end = c + lname.size() + 3;
  // The offset counts in the text before removal. After a removal, what followed the element
  // starts at o instead.
  if (endOffset) *endOffset = static_cast<int>(end);
  const size_t valueAt = o + lname.size() + 2;
  std::string value = text.substr(valueAt, c - valueAt);
  if (remove) text = removeElement(text, o, end);
  return value;
}

std::string findXmlValueOr(std::string& text, std::string_view name,
                           std::string_view defaultValue, bool remove) {
  std::string v = findXmlValue(text, name, remove, 0, nullptr);
  return v.empty() ? std::string(defaultValue) : v;
}

// Searches text itself, so the tag must match name in case. As in findXmlValue, endOffset refers
// to the text before the cut.
std::string takeXmlValueExact(std::string& text, std::string_view name, int& endOffset) {
  size_t o, c;
  if (!locate(text, name, 0, o, c)) return {};
  const size_t end = c + name.size() + 3;
  endOffset = static_cast<int>(end);
  const size_t valueAt = o + name.size() + 2;
  std::string value = text.substr(valueAt, c - valueAt);
  text = removeElement(text, o, end);
  return value;
}

std::string takeXmlValue(std::string& text, std::string& lower, std::string_view name,
                         std::string* lowerValue) {
  refresh(text, lower);
  size_t o, c;
  if (!locate(lower, name, 0, o, c)) return {};
  const size_t end = c + name.size() + 3;
  const size_t valueAt = o + name.size() + 2;
  std::string value = text.substr(valueAt, c - valueAt);
  // Must come before the cuts below, which make both offsets stale.
  if (lowerValue) *lowerValue = lower.substr(valueAt, c - valueAt);
  text = removeElement(text, o, end);
  // Cutting the same range from the copy keeps the lengths equal, so the next call finds it
  // current and need not lower the whole text again.
  lower = removeElement(lower, o, end);
  return value;
}

std::string getXmlValueWithAttributes(const std::string& text, std::string& lower,
                                      std::string_view name, int start, int& endOffset) {
  refresh(text, lower);
  if (from(start) > lower.size()) return {};
  const std::string close = closeTag(name);
  size_t pos = from(start), gt = 0;
  // An opening tag without a closing tag after it does not end the search; the step forward tries
  // the next occurrence.
  for (;; ++pos) {
    const Opening kind = findOpening(lower, name, pos, gt);
    if (kind == Opening::None) return {};
    if (kind == Opening::Attributes && lower[gt - 1] == '/') {
      endOffset = static_cast<int>(gt + 1);
      // A self-closing element returns the word empty, while an element with nothing between its
      // tags returns an empty string, as a missing one does. Only endOffset, left alone when
      // nothing is found, tells those two apart.
      return "empty";
    }
    const size_t searchFrom = kind == Opening::Plain ? pos + name.size() : gt + 1;
    const size_t c = lower.find(close, searchFrom);
    if (c == npos || c < gt + 1) continue;
    endOffset = static_cast<int>(c + close.size());
    return text.substr(gt + 1, c - gt - 1);
  }
}

std::string getXmlAttributes(const std::string& text, std::string& lower, std::string_view name,
                             int start, int& endOffset) {
  refresh(text, lower);
  if (from(start) > lower.size()) return {};
  size_t pos = from(start), gt = 0;
  const Opening kind = findOpening(lower, name, pos, gt);
  if (kind == Opening::None) return {};
  // The tag exists but has no attributes. endOffset keeps the caller's value here.
  if (kind == Opening::Plain) return "empty";
  // The list starts right after the name and so keeps its leading blank: <a b="1"/> gives the text
  // from 2 up to the slash at 8.
  const size_t listAt = pos + 1 + name.size();
  const bool selfClosing = lower[gt - 1] == '/';
  const size_t listEnd = selfClosing ? gt - 1 : gt;
  // For a self-closing tag this is the position of '>' itself, otherwise the one after it.
  endOffset = static_cast<int>(selfClosing ? gt : gt + 1);
  return text.substr(listAt, listEnd - listAt);
}

std::string getXmlAttribute(const std::string& attributes, const std::string& lowerAttributes,
                            std::string_view name) {
  const std::string pattern = std::string(name) + "=";
  const size_t p = lowerAttributes.find(pattern);
  if (p == npos || p + 1 >= lowerAttributes.size()) return {};
  const size_t q = p + pattern.size();
  // The value must open with a double quote directly after the equals sign; single quotes or a
  // blank there give an empty result.
  if (q >= lowerAttributes.size() || lowerAttributes[q] != '"') return {};
  const size_t close = lowerAttributes.find('"', q + 1);
  // The position comes from the lower-case list, so it is checked against attributes before
  // cutting, since substr throws when its start is past the end.
  if (close == npos || close > attributes.size()) return {};
  return attributes.substr(q + 1, close - q - 1);
}

std::string wrapString(const char* prefix, std::string_view text, const char* suffix) {
  // Building a std::string from a null pointer is not allowed, so a null prefix becomes an empty
  // one.
  std::string out = prefix ? prefix : "";
  out += text;
  if (suffix) out += suffix;
  return out;
}

}  // namespace deckcore
