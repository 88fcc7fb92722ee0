#pragma once
// The escapes of the tag-structured texts the skin writes (variables and state): "&", "<" and ">"
// only, so a value can never close or open an element. The reader turns back these three alone,
// "&amp;" last, so texts written before the escapes read the same.
#include <string>
#include <string_view>

namespace deckcore {

inline std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

inline std::string xmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '&') {
      const std::string_view rest = text.substr(k);
      if (rest.starts_with("&lt;")) {
        out += '<';
        k += 3;
        continue;
      }
      if (rest.starts_with("&gt;")) {
        out += '>';
        k += 3;
        continue;
      }
      if (rest.starts_with("&amp;")) {
        out += '&';
        k += 4;
        continue;
      }
    }
    out += text[k];
  }
  return out;
}

}  // namespace deckcore
