#pragma once
// Where the online sources reach their servers, and the MediaNet credentials. None is built
// in: they are read from "online_services.ini" in the user's settings folder
// ($XDG_DATA_HOME/Turnova/settings/<user>), one "key=value" a line, "#" starting a remark:
//   cddb_server       the CD database, e.g. http://host (":port" allowed); "/~cddb/cddb.cgi" follows
//   medianet_server   the MediaNet web-service host with its path, e.g. host/api/
//   medianet_api_key  MediaNet's API key
//   medianet_secret   MediaNet's signing secret
//   vidnest_server    the VidNest host, e.g. http://host; "/xml/genres.xml" follows
// A file that users other than its owner may read or write is refused whole, since it holds
// secrets. No value of it is ever written to a log.
#include <string>

namespace deckcore {

struct OnlineSettings {
  std::string cddbServer;
  std::string mediaNetServer;
  std::string mediaNetApiKey;
  std::string mediaNetSecret;
  std::string vidNestServer;
};

std::string onlineSettingsPath();
// False (settings empty) when the file is missing, unreadable or open to other users; `error`
// then says which, without any value of the file.
bool loadOnlineSettings(OnlineSettings* settings, std::string* error);

}  // namespace deckcore
