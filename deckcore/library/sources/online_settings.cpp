/*
 * Finds the user's settings file and reads the servers and credentials of the online sources from
 * it. The path is built from the environment and the account name on each call, so a changed
 * XDG_DATA_HOME takes effect at once. Loading opens the file, checks the opened descriptor, and
 * only then reads and parses it.
 */
#include "library/sources/online_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utils/text.h"

namespace deckcore {
namespace {

// The user folder the main program keeps its settings in, with the program's name cleaning.
std::string userSettingsFolder() {
  // A relative or empty XDG_DATA_HOME is ignored in favour of .local/share under HOME.
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = data && *data == '/' ? data : std::string(home ? home : "") + "/.local/share";
  std::string user;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) user = found->pw_name;
  std::string cleaned;
  // An account "ann.b" gives the folder "annb"; with no account entry, or nothing left, it is
  // "Default".
  for (char c : user)
    if (!std::strchr(".,/\\+?@:\"", c)) cleaned += c;
  if (cleaned.empty()) cleaned = "Default";
  return base + "/Turnova/settings/" + cleaned;
}

}  // namespace

std::string onlineSettingsPath() { return userSettingsFolder() + "/online_services.ini"; }

bool loadOnlineSettings(OnlineSettings* settings, std::string* error) {
  *settings = OnlineSettings{};
  const std::string path = onlineSettingsPath();
  // O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // Checking the descriptor rather than the path ensures that the file judged is the file read.
  // Mode 0640 fails, as its group bit is set.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    *error = path + " is refused: it holds secrets, so only its owner may read or write it (chmod 600)";
    return false;
  }
  std::string text;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < (1u << 20)) text.append(chunk, size_t(got));
  ::close(fd);
  for (std::string line : split(text, "\n")) {
    line = trim(line);
    const size_t equals = line.find('=');
    // Only the first "=" divides, so values may contain more.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = toLower(trim(std::string_view(line).substr(0, equals)));
    const std::string value = trim(std::string_view(line).substr(equals + 1));
    if (key == "cddb_server") settings->cddbServer = value;
    else if (key == "medianet_server") settings->mediaNetServer = value;
    else if (key == "medianet_api_key") settings->mediaNetApiKey = value;
    else if (key == "medianet_secret") settings->mediaNetSecret = value;
    else if (key == "vidnest_server") settings->vidNestServer = value;
  }
  // True even if keys are absent; their fields stay empty.
  return true;
}

}  // namespace deckcore
