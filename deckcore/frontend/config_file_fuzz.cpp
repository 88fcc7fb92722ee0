// Any bytes as the front end's config.xml (damaged by a crash, edited by hand, copied from
// another machine): the settings read, the keys no options page could have written repaired,
// and the file written again, which must be well-formed XML 1.0 in UTF-8 that reads back as XML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "frontend/front_end_settings.h"
#include "frontend/setting_names.h"
#include "utils/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  deckcore::FrontEndSettings settings;
  if (deckcore::readSettingsText(text, settings) != deckcore::SettingsFileState::Damaged)
    (void)deckcore::repairOptionSettings(text, settings);
  const std::string written = deckcore::settingsFileText(settings);
  if (!deckcore::isValidUtf8(written)) std::abort();
  for (char c : written)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') std::abort();
  pugi::xml_document document;
  if (!document.load_buffer(written.data(), written.size(), pugi::parse_default, pugi::encoding_utf8)) std::abort();
  deckcore::FrontEndSettings again;
  if (deckcore::readSettingsText(written, again) != deckcore::SettingsFileState::Read) std::abort();
  return 0;
}
