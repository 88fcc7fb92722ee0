#pragma once
// The two online catalogues browsed as library folders: MediaNet ("medianet:" + search words)
// and VidNest ("vidnest:" + genre + "/" + search words). Their transfers collect into the
// folder object's downloadText, with the progress rising to 0.7 as the reply arrives.
#include <cstddef>
#include <string>
#include <string_view>

#include "library/sources/online_settings.h"
#include "library/sources/online_transfer.h"

namespace deckcore {

class TagCacheDirectory;

// Collects a chunk into the folder's downloadText; 0 (ending the transfer) when a stop is
// requested or the reply would pass the size cap.
size_t downloadWriteCallback(char* data, size_t size, size_t count, void* folder);

// Sends one MediaNet request on `handle` (made with newTransfer): GET, or POST of `body` when
// it is not empty. The address is the medianet_server setting with "?" + query + "&ApiKey=" +
// key, and with `signing` "&signature=" + HMAC-MD5 of the query and key under the signing
// secret (see mediaNetAddress). Returns the reply, or "" after a failure or a stop.
std::string mediaNetRequest(const std::string& body, TagCacheDirectory* folder, CURL* handle, const std::string& query,
                            bool secure, bool signing);

// The address of a MediaNet request. A request asked `secure`, or one that carries the key to
// a server other than this machine's loopback, goes over https whatever the setting says: the
// key is a secret and never crosses the network in clear.
std::string mediaNetAddress(const OnlineSettings& settings, const std::string& query, bool secure, bool signing);
bool isLoopbackHost(std::string_view address);

// Limits of the catalogue transfers (tests shorten them).
TransferLimits& catalogueTransferLimits();

// The cache file name of a genre's song list: the name itself when it holds only letters,
// digits, blanks, "_" and "-", else a name made from its MD5, so a server cannot pick a path.
std::string vidNestListFileName(const std::string& genre);

}  // namespace deckcore
