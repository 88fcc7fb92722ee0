#pragma once
// What a program plays, shown to the desktop: Linux panels, lock screens and messenger plug-ins
// read the playing track from a media player's MPRIS 2 interface on the D-Bus session bus. The
// program owns the name it is given, org.mpris.MediaPlayer2.<player> (with ".instance<pid>" when
// another run holds it), and serves /org/mpris/MediaPlayer2: the player's identity, and
// Metadata (title and artist) and PlaybackStatus ("Playing", "Paused", "Stopped"), announced by
// PropertiesChanged when they change. It takes no commands: the methods answer, and do nothing.
// Without a session bus nothing is sent and nothing fails.
//
// Threads: built, set and deleted on the window thread. The bus is joined on a thread of its
// own, so a slow bus never holds the window thread; the bus's own thread reads the state under
// the lock to answer the desktop.
#include <memory>
#include <string>
#include <thread>

class QDBusVirtualObject;

namespace tnv::platform {

class NowPlayingMpris {
 public:
  // address: a D-Bus address; empty: no bus, every call does nothing. player: the last part of
  // the bus name ("turnova", "turnova_fe").
  NowPlayingMpris(const std::string& address, const std::string& player);
  ~NowPlayingMpris();
  NowPlayingMpris(const NowPlayingMpris&) = delete;
  NowPlayingMpris& operator=(const NowPlayingMpris&) = delete;

  // The track now heard; an empty title and artist with playing false: nothing plays.
  void show(const std::string& artist, const std::string& title, bool playing);
  // Playing or paused, the track kept.
  void setPlaying(bool playing);

  // The session bus of this desktop session; empty when there is none.
  static std::string sessionBusAddress();

  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // The state the bus's thread reads (defined in the implementation).
  struct Link;

 private:
  std::shared_ptr<Link> link_;
  std::shared_ptr<QDBusVirtualObject> object_;  // registered while the link is joined
  std::thread joiner_;
};

}  // namespace tnv::platform
