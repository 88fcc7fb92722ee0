// Any bytes as what a second start sends over the hand-over socket, arriving in pieces (split
// where a byte 0xFF stands): the line taken from it and the item it would open.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "shell/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray received;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xFF) {
      received += char(data[i]);
      continue;
    }
    QString line;
    const turnova::HandOverLine result = turnova::takeHandOverLine(received, line);
    if (result == turnova::HandOverLine::Incomplete) continue;
    if (result == turnova::HandOverLine::Complete) {
      if (line.contains(u'\n')) __builtin_trap();
      turnova::CommandLine cmd;
      cmd.args << line;
      if (cmd.item().startsWith(u'-')) __builtin_trap();  // a switch is never opened
    }
    break;  // the connection ends after its first line
  }
  return 0;
}
