// Any bytes as a command line (elements split at zero bytes): the item to open, every switch
// and the values the start-up takes from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/switches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1, "turnova");
  parts.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) parts.emplace_back();
    else parts.back() += char(data[i]);
  }
  std::vector<const char*> argv;
  for (const std::string& p : parts) argv.push_back(p.c_str());
  const turnova::CommandLine cmd = turnova::commandLineFromArgv(int(argv.size()), argv.data());
  const QString item = cmd.item();
  if (item.startsWith(u'-')) __builtin_trap();  // a switch is never opened
  for (const char* name : {"-debug", "-logall", "-user:", "-playlistsdir:", "-script:", "-cdmp", "-cdj", "-nodx"}) {
    cmd.has(QString::fromLatin1(name));
    cmd.value(QString::fromLatin1(name));
    cmd.hasExact(QString::fromLatin1(name));
  }
  turnova::applyUserSwitch(cmd);
  turnova::applyPlaylistsDirSwitch(cmd);
  turnova::applyControllerSwitches(cmd);
  const QString script = turnova::commandLineScriptName(cmd);
  if (script.contains(u'/') || script.contains(u'\\')) __builtin_trap();  // a plain file name only
  return 0;
}
