// Any bytes as a slot file of a sample set (sets are shared): every line splits into its key
// and value, each value reads as a number the way the set's load takes it, and the texts the
// load keeps write back out as a slot file.
#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sampler/sample_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  turnova::SampleSlotFile slot;
  for (const auto& [key, value] : turnova::readSampleSlotFileEntries(text)) {
    const double number = turnova::sampleSlotNumber(value);
    if (key == u"SOURCEFILE") slot.sourceFile = value;
    else if (key == u"OUTPUTCHANNEL") slot.outputChannel = static_cast<int>(std::lround(std::isfinite(number) ? number : 0));
    else if (key == u"VOLUME") slot.volume = number;
    else if (key == u"SOURCELOOP_END") slot.sourceLoopEnd = number;
  }
  (void)turnova::sampleSlotFileText(slot);
  return 0;
}
