// Turnova's broadcast plug-in: encodes the mix (1024-frame blocks of 16-bit stereo) to MP3 or
// Ogg Vorbis and streams it to an Icecast 2 or Shoutcast server through libshout. The same
// source is built under the five plug-in names; each reads the server settings from its own
// file "<name>.ini" in the user's settings folder ($XDG_DATA_HOME/Turnova/settings/<user>),
// created with defaults and user-only permissions when missing (and refused when another user
// may read or write it: it holds the password), and logs to "<name>.log" there. The password is
// never written to the log. "tls=auto" (the default) asks the server for TLS and goes on without
// it when the server has none, "tls=on" streams only over TLS, "tls=off" never asks; "ca_file="
// names the certificates a server's is checked against (the system's by default).
//
// Threads: init and quit run on the host's control thread, modifySamples on the recorder
// thread; a sender thread of the plug-in connects (retrying) and sends, so a slow or absent
// server never holds up the recorder thread. The sender's socket never blocks: it looks at the
// stop flag between short waits, so quit returns promptly even while a server does not answer.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <shout/shout.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/broadcast/winamp_dsp.h"
#include "audio/recorder/stream_encoders.h"

namespace {

constexpr size_t kQueueLimit = 4 << 20;  // about four minutes of 128 kbit/s; older bytes go first

struct Settings {
  std::string protocol = "icecast2";  // or "shoutcast"
  std::string host = "127.0.0.1";
  int port = 8000;
  std::string mount = "/turnova";
  std::string user = "source";
  std::string password;  // none built in: the user sets it
  std::string format = "mp3";  // or "ogg"
  int bitrate = 128;           // kbit/s (Ogg: the VBR quality aimed near it)
  std::string tls = "auto";    // or "on", "off"
  std::string caFile;          // certificates to check the server's against; empty: the system's
  std::string name;            // the stream's name; empty: libshout's default
};

constexpr auto kPoll = std::chrono::milliseconds(20);  // the sender's wait between looks at its socket
constexpr size_t kUnsentLimit = 1 << 20;               // bytes libshout may hold unsent before we wait

// The plug-in's file name without its ending: handed over by the host at init (which loads it
// from a descriptor), else the loader's.
std::string pluginName(const WinampDspModule* module) {
  std::string name;
  if (module && module->userData) {
    name = static_cast<const char*>(module->userData);
  } else {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&pluginName), &info) || !info.dli_fname) return "dsp_broadcast";
    name = info.dli_fname;
  }
  name = name.substr(name.find_last_of('/') + 1);
  return name.substr(0, name.rfind('.'));
}

// The user folder the main program keeps settings in; the same name cleaning as the program's.
std::string settingsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base = data && *data == '/' ? data : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.local/share";
  std::string user;
  if (const passwd* pw = getpwuid(geteuid())) user = pw->pw_name;
  std::string cleaned;
  for (char c : user)
    if (!std::strchr(".,/\\+?@:\"", c)) cleaned += c;
  if (cleaned.empty()) cleaned = "Default";
  return base + "/Turnova/settings/" + cleaned;
}

void makeFolders(const std::string& path) {
  for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) ::mkdir(path.substr(0, at).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

// The server a host handed over before init (its own settings in place of the file's); taken
// by the next init.
std::mutex pendingLock;
std::unique_ptr<Settings> pendingServer;

class Plugin {
 public:
  int init(const WinampDspModule* module) {
    name_ = pluginName(module);
    const std::string folder = settingsFolder();
    makeFolders(folder);
    logPath_ = folder + "/" + name_ + ".log";
    settingsPath_ = folder + "/" + name_ + ".ini";
    std::unique_ptr<Settings> handed;
    {
      std::lock_guard hold(pendingLock);
      handed = std::move(pendingServer);
    }
    if (handed) {
      s_ = *handed;  // the host keeps these settings: the file is neither read nor made
      if (s_.port <= 0 || s_.port > 65535 || s_.bitrate < 8 || s_.bitrate > 320 || s_.host.empty()) {
        log("unusable server settings from the program");
        return 1;
      }
    } else if (!loadSettings()) {
      return 1;
    }
    ogg_ = s_.format == "ogg";
    if (s_.password.empty()) {
      log("no password set in " + settingsPath_ + ": not broadcasting");
      return 1;
    }
    stop_ = false;
    sender_ = std::thread([this] { send(); });
    log("broadcasting " + s_.format + " to " + s_.host + ":" + std::to_string(s_.port) + s_.mount + " (" + s_.protocol + ")");
    return 0;
  }

  int modifySamples(const short* samples, int frames, int rate) {
    // The encoder starts with the first block, at the mix's own rate.
    if (!encoderOpen_ && !encoderFailed_) {
      std::string error;
      auto sink = [this](const unsigned char* b, size_t n) {
        enqueue(b, n);
        return true;
      };
      encoderOpen_ = ogg_ ? oggEncoder_.open(rate, oggQuality(), sink, &error)
                          : mp3Encoder_.open(rate, 2, s_.bitrate, sink, &error);
      encoderFailed_ = !encoderOpen_;
      if (encoderFailed_) log("encoder not started at " + std::to_string(rate) + " Hz: " + error);
    }
    if (!encoderOpen_) return frames;
    if (ogg_) {
      unit_.resize(static_cast<size_t>(frames) * 2);
      for (size_t i = 0; i < unit_.size(); ++i) unit_[i] = samples[i] / 32768.0f;
      oggEncoder_.write(unit_.data(), frames);
    } else {
      mp3Encoder_.write(samples, frames);
    }
    return frames;
  }

  int state(std::string* why) {
    std::lock_guard hold(stateLock_);
    *why = stateWhy_;
    return state_;
  }

  void quit() {
    if (sender_.joinable()) {
      {
        std::lock_guard hold(lock_);
        stop_ = true;
      }
      wake_.notify_all();
      sender_.join();
    }
    log("stopped");
  }

 private:
  void setState(int state, const std::string& why) {
    std::lock_guard hold(stateLock_);
    state_ = state;
    stateWhy_ = s_.host + ":" + std::to_string(s_.port) + (why.empty() ? std::string() : ": " + why);
  }

  float oggQuality() const { return std::clamp((s_.bitrate - 64) / 256.0f, 0.0f, 1.0f); }

  void log(const std::string& line) {
    std::lock_guard hold(logLock_);
    // Only onto a regular file: a FIFO or a device in its place is neither waited on nor written.
    const int fd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    const std::string text = std::string(stamp) + " " + name_ + ": " + line + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
  }

  bool loadSettings() {
    const int fd = ::open(settingsPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string text = "protocol=" + s_.protocol + "\nhost=" + s_.host + "\nport=" + std::to_string(s_.port) +
                               "\nmount=" + s_.mount + "\nuser=" + s_.user + "\npassword=\nformat=" + s_.format +
                               "\nbitrate=" + std::to_string(s_.bitrate) + "\ntls=" + s_.tls + "\n";
      [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
      ::close(fd);
      log("settings created in " + settingsPath_);
    }
    const int readFd = ::open(settingsPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (readFd < 0) {
      log("cannot read " + settingsPath_);
      return false;
    }
    struct stat info{};
    std::string text;
    if (::fstat(readFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      ::close(readFd);
      log(settingsPath_ + " is refused: it holds the password, so only its owner may read or write it (chmod 600)");
      return false;
    }
    char chunk[4096];
    for (ssize_t got; (got = ::read(readFd, chunk, sizeof chunk)) > 0 && text.size() < (1u << 20);)
      text.append(chunk, static_cast<size_t>(got));
    ::close(readFd);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq == std::string::npos || line[0] == '#') continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "protocol") s_.protocol = value;
      else if (key == "host") s_.host = value;
      else if (key == "port") s_.port = std::atoi(value.c_str());
      else if (key == "mount") s_.mount = value;
      else if (key == "user") s_.user = value;
      else if (key == "password") s_.password = value;
      else if (key == "format") s_.format = value;
      else if (key == "bitrate") s_.bitrate = std::atoi(value.c_str());
      else if (key == "tls") s_.tls = value;
      else if (key == "ca_file") s_.caFile = value;
    }
    if ((s_.protocol != "icecast2" && s_.protocol != "shoutcast") || (s_.format != "mp3" && s_.format != "ogg") ||
        s_.port <= 0 || s_.port > 65535 || s_.bitrate < 8 || s_.bitrate > 320 ||
        (s_.protocol == "shoutcast" && s_.format != "mp3") || (s_.tls != "auto" && s_.tls != "on" && s_.tls != "off") ||
        (s_.protocol == "shoutcast" && s_.tls == "on")) {
      log("unusable settings in " + settingsPath_);
      return false;
    }
    return true;
  }

  void enqueue(const unsigned char* bytes, size_t size) {
    {
      std::lock_guard hold(lock_);
      queue_.insert(queue_.end(), bytes, bytes + size);
      if (queue_.size() > kQueueLimit) queue_.erase(queue_.begin(), queue_.begin() + (queue_.size() - kQueueLimit));
    }
    wake_.notify_all();
  }

  // Connects without blocking: false when the stop flag was raised first.
  shout_t* connect() {
    shout_t* shout = shout_new();
    if (!shout) return nullptr;
    const bool icecast = s_.protocol == "icecast2";
    // Shoutcast's protocol has no TLS; an Icecast server is asked for it unless the user said no.
    const int tls = !icecast || s_.tls == "off" ? SHOUT_TLS_DISABLED : s_.tls == "on" ? SHOUT_TLS_AUTO_NO_PLAIN : SHOUT_TLS_AUTO;
    const std::string bitrate = std::to_string(s_.bitrate);
    if (shout_set_host(shout, s_.host.c_str()) != SHOUTERR_SUCCESS ||
        shout_set_port(shout, static_cast<unsigned short>(s_.port)) != SHOUTERR_SUCCESS ||
        shout_set_user(shout, s_.user.c_str()) != SHOUTERR_SUCCESS ||
        shout_set_password(shout, s_.password.c_str()) != SHOUTERR_SUCCESS ||
        (icecast && shout_set_mount(shout, s_.mount.c_str()) != SHOUTERR_SUCCESS) ||
        shout_set_protocol(shout, icecast ? SHOUT_PROTOCOL_HTTP : SHOUT_PROTOCOL_ICY) != SHOUTERR_SUCCESS ||
        shout_set_content_format(shout, s_.format == "ogg" ? SHOUT_FORMAT_OGG : SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO,
                                 nullptr) != SHOUTERR_SUCCESS ||
        shout_set_audio_info(shout, SHOUT_AI_BITRATE, bitrate.c_str()) != SHOUTERR_SUCCESS ||
        shout_set_tls(shout, tls) != SHOUTERR_SUCCESS ||
        (!s_.name.empty() && shout_set_meta(shout, SHOUT_META_NAME, s_.name.c_str()) != SHOUTERR_SUCCESS) ||
        (!s_.caFile.empty() && shout_set_ca_file(shout, s_.caFile.c_str()) != SHOUTERR_SUCCESS) ||
        shout_set_nonblocking(shout, 1) != SHOUTERR_SUCCESS) {
      log(std::string("settings refused: ") + shout_get_error(shout));
      shout_free(shout);
      return nullptr;
    }
    int state = shout_open(shout);
    while (state == SHOUTERR_BUSY && !stopping()) {
      std::this_thread::sleep_for(kPoll);
      state = shout_get_connected(shout);
    }
    if (state != SHOUTERR_SUCCESS && state != SHOUTERR_CONNECTED) {
      if (!stopping()) {
        log("cannot connect to " + s_.host + ":" + std::to_string(s_.port) + ": " + shout_get_error(shout));
        // A server that answered and said no, or one that cannot be reached.
        const bool refused = state == SHOUTERR_NOLOGIN;
        setState(refused ? kBroadcastRefused : kBroadcastNotConnected, shout_get_error(shout));
      }
      shout_close(shout);
      shout_free(shout);
      return nullptr;
    }
    log("connected");
    setState(kBroadcastOnAir, {});
    return shout;
  }

  bool stopping() {
    std::lock_guard hold(lock_);
    return stop_;
  }

  // Sends a chunk without blocking: libshout keeps what the socket does not take yet and this
  // waits (looking at the stop flag) while it holds much. False when the connection failed.
  bool sendChunk(shout_t* shout, const std::vector<unsigned char>& chunk) {
    const auto sent = [](int result) { return result == SHOUTERR_SUCCESS || result == SHOUTERR_BUSY; };
    if (!sent(shout_send(shout, chunk.data(), chunk.size()))) return false;
    while (shout_queuelen(shout) > static_cast<ssize_t>(kUnsentLimit) && !stopping()) {
      std::this_thread::sleep_for(kPoll);
      if (!sent(shout_send(shout, nullptr, 0))) return false;  // no bytes: pushes on what it holds
    }
    return true;
  }

  void send() {
    // libshout writes to its socket without MSG_NOSIGNAL: a server that goes away would raise
    // SIGPIPE, whose default action ends the whole host program. Blocked on this thread, the
    // write fails with EPIPE instead, and the sender connects again.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    const timespec now{};
    shout_t* shout = nullptr;
    std::vector<unsigned char> chunk;
    std::unique_lock hold(lock_);
    while (!stop_) {
      if (!shout) {
        hold.unlock();
        shout = connect();
        hold.lock();
        if (!shout) {
          wake_.wait_for(hold, std::chrono::seconds(2), [&] { return stop_; });
          continue;
        }
      }
      // Woken for new bytes, or after a short wait to push on what libshout still holds.
      wake_.wait_for(hold, kPoll, [&] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      chunk.assign(queue_.begin(), queue_.end());
      queue_.clear();
      hold.unlock();
      if (!sendChunk(shout, chunk)) {
        log(std::string("sending failed: ") + shout_get_error(shout) + "; reconnecting");
        setState(kBroadcastNotConnected, shout_get_error(shout));
        shout_close(shout);
        shout_free(shout);
        shout = nullptr;
        sigtimedwait(&brokenPipe, nullptr, &now);  // the refused write's signal, if any, taken
      }
      hold.lock();
    }
    hold.unlock();
    if (shout) {
      shout_close(shout);
      shout_free(shout);
    }
  }

  Settings s_;
  std::string name_, logPath_, settingsPath_;
  deckcore::Mp3StreamEncoder mp3Encoder_;
  deckcore::OggStreamEncoder oggEncoder_;
  bool ogg_ = false;
  bool encoderOpen_ = false, encoderFailed_ = false;
  std::vector<float> unit_;
  std::mutex lock_, logLock_, stateLock_;
  int state_ = kBroadcastConnecting;
  std::string stateWhy_;
  std::condition_variable wake_;
  std::deque<unsigned char> queue_;
  bool stop_ = false;
  std::thread sender_;
};

Plugin* plugin = nullptr;

int init(WinampDspModule* module) {
#ifdef TNV_SANITIZED
  // libshout 2.4's shout_free frees nothing once shout_close has run, so every closed
  // connection's record stays behind. Kept mapped after this plug-in is unloaded, the library
  // is named in the leak report, where the leak checker's suppressions can name it.
  static void* const keptMapped = dlopen("libshout.so.3", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  (void)keptMapped;
#endif
  shout_init();
  plugin = new Plugin;
  const int r = plugin->init(module);
  return r;
}
int modifySamples(WinampDspModule*, short* samples, int frames, int, int channels, int rate) {
  if (plugin && channels == 2) plugin->modifySamples(samples, frames, rate);
  return frames;
}
void quit(WinampDspModule*) {
  if (plugin) plugin->quit();
  delete plugin;
  plugin = nullptr;
  shout_shutdown();
}

WinampDspModule module = {"Turnova broadcast (Icecast 2 / Shoutcast)", nullptr, nullptr, nullptr, init,
                          modifySamples, quit, nullptr};
WinampDspModule* getModule(int index) { return index == 0 ? &module : nullptr; }
WinampDspHeader header = {kDspHeaderVersion, "Turnova broadcast", getModule};

}  // namespace

extern "C" __attribute__((visibility("default"))) WinampDspHeader* winampDSPGetHeader2() { return &header; }

extern "C" __attribute__((visibility("default"))) int turnovaBroadcastState(char* why, int capacity) {
  std::string text;
  const int state = plugin ? plugin->state(&text) : kBroadcastNotConnected;
  if (why && capacity > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(why, text.data(), n);
    why[n] = 0;
  }
  return state;
}

extern "C" __attribute__((visibility("default"))) void turnovaBroadcastServer(const BroadcastServerRecord* server) {
  if (!server) return;
  auto s = std::make_unique<Settings>();
  s->host = server->host ? server->host : "";
  s->port = server->port;
  s->password = server->password ? server->password : "";
  s->name = server->name ? server->name : "";
  s->bitrate = server->bitrate;
  if (server->mount && server->mount[0] == '/') s->mount = server->mount;
  if (server->format && (std::strcmp(server->format, "mp3") == 0 || std::strcmp(server->format, "ogg") == 0))
    s->format = server->format;
  std::lock_guard hold(pendingLock);
  pendingServer = std::move(s);
}
