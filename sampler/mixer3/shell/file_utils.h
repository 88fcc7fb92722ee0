#pragma once
// Tests for files and folders, the system's special folders, the machine facts in the form
// callers once read them from the registry, and the folder picker. None reports an error:
// a failure gives an empty or false result. User-interface thread only.
#include <QString>

#include <cstdint>

namespace turnova {

// A file (hidden ones, whose names begin with ".", included) of that name exists; with "*"
// or "?" in the name, any file matches. False for an empty path.
bool fileExists(const QString& path);
// A folder, or a file, of that name exists (wildcards as fileExists). False for empty text.
bool folderExists(const QString& path);

// The special folder of a classic special-folder number (5 documents, 28 local application
// data, ...; 12 counts as 5) with a trailing "/", empty when it has no counterpart here.
QString getSpecialFolder(int csidl);

// The classic root keys callers pass.
inline constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
inline constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;

// The few machine facts callers read as registry values: under HKEY_LOCAL_MACHINE
// "HARDWARE\DESCRIPTION\System\CentralProcessor\<n>", "~Mhz" (the processor's top clock as
// "&h" and its hex digits, from /sys or /proc) and "ProcessorNameString". Any other key or
// value gives empty text, as does a processor that is not there.
QString getRegistryValue(std::uint32_t rootKey, const QString& subKey, const QString& valueName);
// The same, reading /proc and /sys below a root folder (tests pass a fake tree).
QString getRegistryValueUnder(const QString& fsRoot, std::uint32_t rootKey, const QString& subKey,
                              const QString& valueName);

// Asks the user for a folder through the prompter; empty text when cancelled.
QString browseForFolder(const QString& title);

}  // namespace turnova
