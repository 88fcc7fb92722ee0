// Bodies of the decoder placeholders (see their headers).
#include <array>
#include <mutex>
#include <vector>

#include "effects/timecode_decoders.h"

namespace deckcore {

double IdleFinalScratch::getParameter(int id) { return id >= 0 && id < kParameters ? parameters_[id] : 0.0; }
void IdleFinalScratch::setParameter(int id, double value) {
  if (id >= 0 && id < kParameters) parameters_[id] = value;
}
double MsPinky::getParameter(int id) { return id >= 0 && id < kParameters ? parameters_[id] : 0.0; }
void MsPinky::setParameter(int id, double value) {
  if (id >= 0 && id < kParameters) parameters_[id] = value;
}
FinalScratch* createFinalScratch(double sampleRate) { return new IdleFinalScratch(sampleRate); }

namespace {
struct CodeEntry {
  int a = 0, b = 0, c = 0;
};
std::mutex codeLock;
std::array<std::vector<CodeEntry>, 7> codeTables;
}  // namespace

void* initCodeTable(int kind, int count) {
  if (kind < 0 || kind >= 7 || count < 0) return nullptr;
  std::lock_guard<std::mutex> hold(codeLock);
  codeTables[kind].assign(static_cast<std::size_t>(count), CodeEntry{});
  return codeTables[kind].data();
}

int addCode(int index, int a, int b, int c, int kind) {
  if (kind < 0 || kind >= 7) return 0;
  std::lock_guard<std::mutex> hold(codeLock);
  auto& table = codeTables[kind];
  if (index < 0 || index >= static_cast<int>(table.size())) return 0;
  table[index] = {a, b, c};
  return index + 1;
}

}  // namespace deckcore
