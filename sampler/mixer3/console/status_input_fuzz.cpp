// Any bytes as a status client's input, arriving in pieces (split where a byte 0xFF stands) and
// cut as the server cuts them, keeping what it keeps: the elements found must be those a cut of
// the whole input finds, each text free of its own end tag, and no cut may claim more bytes than
// it was given.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "console/status_input.h"

namespace {

bool sameElements(const std::vector<turnova::StatusElement>& a, const std::vector<turnova::StatusElement>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].isAuth != b[i].isAuth || a[i].text != b[i].text) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray whole, pending;
  std::vector<turnova::StatusElement> found;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xFF) {
      pending += char(data[i]);
      whole += char(data[i]);
      continue;
    }
    turnova::StatusInputCut cut = turnova::cutStatusInput(pending);
    if (cut.consumed < 0 || cut.consumed > pending.size()) __builtin_trap();
    for (turnova::StatusElement& e : cut.elements) {
      const QByteArray end = e.isAuth ? "</auth>" : "</cmd>";
      if (e.text.toLower().contains(end)) __builtin_trap();
      found.push_back(std::move(e));
    }
    pending.remove(0, cut.consumed);
  }
  if (!sameElements(found, turnova::cutStatusInput(whole).elements)) __builtin_trap();
  return 0;
}
