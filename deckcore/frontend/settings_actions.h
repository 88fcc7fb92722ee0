#pragma once
// What the options pages' actions share between their files: the controller assignment texts,
// whose fields are carried apart (a device name from a USB descriptor may hold ":=" or ":-:"),
// and the vinyl-control tables the plug-in list may name.
//
// Threads: plain functions; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// One field of a controller assignment, with "%" and ":" written as "%25" and "%3A", so the
// separators ":-:" and ":=" can only be the text's own.
std::string encodeControllerField(std::string_view field);
std::string decodeControllerField(std::string_view field);

// "name:-:number:=value" (just "name:=value" for an empty number) with each field encoded.
std::string controllerAssignmentText(const std::string& name, const std::string& number, const std::string& value);
// The fields of such a text, decoded; false without ":=".
bool parseControllerAssignment(std::string_view text, std::string& name, std::string& number, std::string& value);

// The audio settings of the options pages (actions_audio_settings.cpp).
enum class AudioSetting {
  OutputDeviceList, InputDeviceList, OutputDeviceSet, InputDeviceSet, OutputChannelList, InputChannelList,
  OutputChannelSet, InputChannelSet, DeviceChanged, BufferSizeSet, BufferSizeList, Apply,
};

// The vinyl types with their labels, numbers and table files, in the list's order.
struct VinylTable {
  const char* label;
  int type;
  const char* file;
};
const std::vector<VinylTable>& vinylTables();

// Unpacks each downloaded table archive ("<table>.zip") of the vinyl-control folder whose table
// is still missing: only the member named as the table, by its file name; how many became
// tables. The vinyl type list runs it; a finished download may too.
int unpackVinylPluginArchives(const std::string& folder);

}  // namespace deckcore
