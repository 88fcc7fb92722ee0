/*
 * Publishes the playing track on the D-Bus session bus as an MPRIS player. The constructor starts
 * a thread that connects, registers the object and takes the bus name, while show and setPlaying
 * write the shared Link under its lock and signal the change. The bus object answers property
 * reads from that same Link. A track set before the bus is joined is kept and announced once
 * joining succeeds. Destruction waits for the joining thread before it takes the object off the
 * bus.
 */
#include "platform/system/now_playing_mpris.h"

#include <sys/stat.h>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace tnv::platform {

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A track id travels as an object path, which cannot be empty, so "nothing plays" needs a path of
// its own.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Names and types here must agree with what properties() returns: a property listed here but
// absent there is answered with UnknownProperty.
const char* const kIntrospection = R"(<node>
 <interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/><method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
 </interface>
 <interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/><method name="Previous"/><method name="Pause"/><method name="PlayPause"/>
  <method name="Stop"/><method name="Play"/>
  <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
  <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
  <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
  <signal name="Seeked"><arg name="Position" type="x"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="Rate" type="d" access="read"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="read"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="v"/></method>
  <method name="GetAll"><arg direction="in" type="s"/><arg direction="out" type="a{sv}"/></method>
  <method name="Set"><arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="v"/></method>
  <signal name="PropertiesChanged"><arg type="s"/><arg type="a{sv}"/><arg type="as"/></signal>
 </interface>
</node>
)";

}  // namespace

// Shared with the joining thread and the bus's thread, which may still run while the owner goes.
struct NowPlayingMpris::Link {
  std::mutex lock;  // guards everything below
  QString name;     // the connection's name in Qt's registry
  // Set once the object and a bus name are both registered; until then, and for good if joining
  // fails, changes are stored but not sent.
  bool joined = false;
  QString artist, title;
  QString status = QStringLiteral("Stopped");
  int track = 0;  // counts the tracks shown, for their ids

  // Call with the lock held. Either a title or an artist alone is enough to count as a track.
  QVariantMap metadata() const {
    QVariantMap m;
    if (title.isEmpty() && artist.isEmpty()) {
      m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack)));
      return m;
    }
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/turnova/track/%1").arg(track))));
    m.insert(QStringLiteral("xesam:title"), title);
    // The artist goes out as a list of strings, the type MPRIS gives this field, even for a single
    // name.
    m.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    return m;
  }
  // Call with the lock held. An unknown interface gives an empty map, which Get turns into an
  // error and GetAll returns as it is.
  QVariantMap properties(const QString& interface) const {
    QVariantMap p;
    if (interface == kRootInterface) {
      p.insert(QStringLiteral("CanQuit"), false);
      p.insert(QStringLiteral("CanRaise"), false);
      p.insert(QStringLiteral("HasTrackList"), false);
      p.insert(QStringLiteral("Identity"), QStringLiteral("Turnova"));
      p.insert(QStringLiteral("SupportedUriSchemes"), QStringList());
      p.insert(QStringLiteral("SupportedMimeTypes"), QStringList());
    } else if (interface == kPlayerInterface) {
      p.insert(QStringLiteral("PlaybackStatus"), status);
      p.insert(QStringLiteral("Metadata"), metadata());
      p.insert(QStringLiteral("Rate"), 1.0);
      p.insert(QStringLiteral("Volume"), 1.0);
      // The 64-bit type matches the "x" declared in the introspection; a plain int would go out as
      // a 32-bit "i".
      p.insert(QStringLiteral("Position"), qlonglong(0));
      p.insert(QStringLiteral("MinimumRate"), 1.0);
      p.insert(QStringLiteral("MaximumRate"), 1.0);
      // With every ability false, a desktop that honours these flags offers no transport buttons.
      for (const char* flag : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
        p.insert(QString::fromLatin1(flag), false);
    }
    return p;
  }
  // Under the lock: tells the desktop what changed.
  void announce() {
    if (!joined) return;
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), kPropertiesInterface,
                                                      QStringLiteral("PropertiesChanged"));
    QVariantMap values;
    values.insert(QStringLiteral("PlaybackStatus"), status);
    values.insert(QStringLiteral("Metadata"), metadata());
    // The signal carries the interface, the new values and the names of properties to read again;
    // that last list is empty because both values are sent along.
    changed << kPlayerInterface << values << QStringList();
    // Looks up the open connection by its name in Qt's registry, so no connection object has to be
    // kept in the link.
    QDBusConnection(name).send(changed);  // queued: never waits for the bus
  }
};

namespace {

// The object the desktop talks to; it reads the link under its lock.
class MprisObject : public QDBusVirtualObject {
 public:
  explicit MprisObject(std::shared_ptr<NowPlayingMpris::Link> link) : link_(std::move(link)) {}

  QString introspect(const QString&) const override {
    // Only the interfaces: the bus puts the node around them.
    QString xml = QString::fromLatin1(kIntrospection);
    // The patterns include the line break, so the first and last lines of the introspection text
    // must keep exactly this form.
    xml.remove(QStringLiteral("<node>\n")).remove(QStringLiteral("</node>\n"));
    return xml;
  }

  // Returning false tells Qt that the message was not handled here; true means it was dealt with,
  // whether or not a reply went out.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString interface = message.interface(), member = message.member();
    const QVariantList args = message.arguments();
    if (interface == kPropertiesInterface) {
      // value() yields an invalid variant for a missing argument, so a malformed call ends up with
      // an empty name instead of reading past the list.
      const QString of = args.value(0).toString();
      if (member == QLatin1String("Get")) {
        QVariantMap all;
        {
          // Held just for the copy; the lookup and the reply then work on the map without blocking
          // the window thread.
          std::lock_guard<std::mutex> hold(link_->lock);
          all = link_->properties(of);
        }
        const QString name = args.value(1).toString();
        if (!all.contains(name))
          return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                          QStringLiteral("No property ") + name));
        // Get is declared to return a variant, so the value is wrapped; unwrapped, it would go out
        // under its own bare type.
        return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
      }
      if (member == QLatin1String("GetAll")) {
        std::lock_guard<std::mutex> hold(link_->lock);
        return connection.send(message.createReply(link_->properties(of)));
      }
      if (member == QLatin1String("Set"))
        return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                                        QStringLiteral("The player's properties are read only")));
      return false;
    }
    // D-Bus lets a caller leave out the interface, so an empty one is answered as a command too.
    if (interface == kRootInterface || interface == kPlayerInterface || interface.isEmpty()) {
      // The desktop's commands: answered, not carried out (the decks are the DJ's).
      if (message.type() == QDBusMessage::MethodCallMessage && !message.isReplyRequired()) return true;
      return connection.send(message.createReply());
    }
    return false;
  }

 private:
  std::shared_ptr<NowPlayingMpris::Link> link_;
};

}  // namespace

NowPlayingMpris::NowPlayingMpris(const std::string& address, const std::string& player) {
  // Leaves link_ null, which show, setPlaying and the destructor take as "no bus".
  if (address.empty()) return;
  link_ = std::make_shared<Link>();
  // Shared by all instances, so each gets a connection name of its own, the first ending in 0;
  // connecting under a name already in use would hand back the existing connection.
  static std::atomic<int> made{0};
  link_->name = QStringLiteral("turnova-now-playing-%1").arg(made++);
  // Made on this thread, so that calls Qt hands to the object's thread find an event loop.
  auto object = std::make_shared<MprisObject>(link_);
  // The thread captures its own shared pointers and strings and never this, so it does not depend
  // on members still being set below.
  joiner_ = std::thread([link = link_, object, bus = QString::fromStdString(address),
                         name = QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromStdString(player)] {
    QDBusConnection connection = QDBusConnection::connectToBus(bus, link->name);
    if (!connection.isConnected()) return;
    // The object is registered before the name is taken, so a client that sees the name appear can
    // query it at once.
    if (!connection.registerVirtualObject(QString::fromLatin1(kObjectPath), object.get())) return;
    // The first run takes the plain name, a second one its own instance name.
    if (!connection.registerService(name) &&
        !connection.registerService(name + QStringLiteral(".instance") + QString::number(::getpid())))
      return;
    // Locked only after the bus calls, so show and setPlaying do not wait while the bus is slow.
    // The announcement then sends whatever they stored in the meantime.
    std::lock_guard<std::mutex> hold(link->lock);
    link->joined = true;
    link->announce();
  });
  // Keeps the object alive after the thread ends, since the connection is given only a raw pointer
  // to it.
  object_ = std::move(object);
}

NowPlayingMpris::~NowPlayingMpris() {
  // Must come first: the thread may still be registering the object, and unregistering before it
  // finishes would leave a pointer to a deleted object on the connection.
  if (joiner_.joinable()) joiner_.join();
  if (!link_) return;
  {
    // The inner block drops this handle before the disconnect, because Qt keeps a connection open
    // while handles to it remain.
    QDBusConnection connection(link_->name);
    connection.unregisterObject(QString::fromLatin1(kObjectPath));
  }
  QDBusConnection::disconnectFromBus(link_->name);
}

std::string NowPlayingMpris::sessionBusAddress() {
  // A variable that is set but empty counts as unset.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  // Session managers that start the bus per user put it here without setting the variable.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat facts {};
    // A plain file or folder of that name is not taken for a bus.
    if (::stat(socket.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

void NowPlayingMpris::show(const std::string& artist, const std::string& title, bool playing) {
  if (!link_) return;
  std::lock_guard<std::mutex> hold(link_->lock);
  const QString a = QString::fromStdString(artist), t = QString::fromStdString(title);
  // Compared before the fields are overwritten. Tracks A, B, then A again get ids 1, 2 and 3,
  // while showing A twice in a row keeps 1.
  if (a != link_->artist || t != link_->title) ++link_->track;
  link_->artist = a;
  link_->title = t;
  // Playing wins even without a title or artist; otherwise an empty track means stopped and a
  // named one paused.
  link_->status = playing ? QStringLiteral("Playing") : a.isEmpty() && t.isEmpty() ? QStringLiteral("Stopped")
                                                                                    : QStringLiteral("Paused");
  link_->announce();
}

void NowPlayingMpris::setPlaying(bool playing) {
  if (!link_) return;
  std::lock_guard<std::mutex> hold(link_->lock);
  const QString status = playing ? QStringLiteral("Playing")
                         : link_->artist.isEmpty() && link_->title.isEmpty() ? QStringLiteral("Stopped")
                                                                             : QStringLiteral("Paused");
  // Repeated calls with the same state send no signal, so this can be called freely.
  if (status == link_->status) return;
  link_->status = status;
  link_->announce();
}

}  // namespace tnv::platform
