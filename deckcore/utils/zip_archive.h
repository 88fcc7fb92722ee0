#pragma once
// Reading ZIP archives (zipped skins, karaoke pairs) through libzip. Member names come from
// outside files: extraction writes each member under the last part of its name, directly in
// the target folder, never through a link and never outside the folder.
#include <string>
#include <string_view>
#include <vector>

namespace deckcore {

// Result codes of extractZipEntries (numbered as the classic unzip tools number them).
enum ZipResult : int {
  kZipOk = 0,
  kZipArchiveUnreadable = -1,
  kZipMemberRefused = 2,   // a name reduced to nothing usable, a link, an encrypted member,
                           // a damaged member, or the size limit reached
  kZipMemberMissing = 11,  // a wanted name is not in the archive
  kZipWriteFailed = 50,
};

struct ZipLimits {
  unsigned long long maxTotalBytes = 1ull << 30;
  unsigned long long maxMembers = 100000;
};

// Member names in archive order (folders included, as stored); empty when unreadable.
std::vector<std::string> listZipEntries(std::string_view archivePath);

// Extracts the members with the given names into `targetFolder`, each under its file name
// without folders, replacing files of that name. Returns kZipOk, or the most serious problem
// met while the other members were still extracted.
int extractZipEntries(std::string_view archivePath, const std::vector<std::string>& names,
                      std::string_view targetFolder, const ZipLimits& limits = {});

// The file name a member is written under: its last part after '/' or '\'; empty when that
// part is empty, "." or "..", holds a control character, or is over 255 bytes.
std::string safeMemberFileName(std::string_view memberName);

// A fresh folder for extracted members that only this user can enter (0700, an unpredictable
// name beginning with `prefix`), inside `parent`, which is made (0700) when missing; empty
// when either cannot be made.
std::string makePrivateExtractFolder(std::string_view parent, std::string_view prefix);

}  // namespace deckcore
