/*
 * Plays the source's side of an XDND drop from start to end in one blocking call. dropFileOnWindow
 * opens the connection, turns the path into a URI list and lets a Drop run the exchange: find a
 * window that takes drops, own the selection, announce the pointer, wait for consent, drop, wait
 * for the end. The target may ask for the data during either wait, so waitFor answers such
 * requests as it goes. One deadline bounds the waits together.
 */
#include "platform/window/xdnd_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tnv::platform {

namespace {

// The version used is the lower of this and the one the target announces.
constexpr long kHighestVersion = 5;

// The file's URL as a URI list: percent-encoded bytes, the list's line end.
std::string uriList(const std::string& path) {
  std::string url = "file://";
  // Read as unsigned so that bytes above 0x7F print as two hex digits: a space becomes %20 and a
  // UTF-8 é becomes %C3%A9. The slash stays plain because it separates the path's parts.
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~/", c) != nullptr;
    if (plain) {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url + "\r\n";
}

// One drop attempt on a display it borrows: the caller must keep the connection open until the
// destructor has destroyed the source window. The time allowed starts running at construction.
class Drop {
 public:
  Drop(Display* display, Window target, std::string data, int timeoutMs)
      : d_(display), target_(target), data_(std::move(data)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
    // The order must match AtomIndex, which indexes the result; a new name needs its enumerator at
    // the same place.
    const char* names[] = {"XdndAware",    "XdndProxy", "XdndEnter",     "XdndPosition",  "XdndStatus",
                           "XdndDrop",     "XdndLeave", "XdndFinished",  "XdndSelection", "XdndActionCopy",
                           "text/uri-list", "TARGETS",  "XdndTypeList"};
    XInternAtoms(d_, const_cast<char**>(names), std::size(names), False, atoms_);
  }
  ~Drop() {
    if (source_) XDestroyWindow(d_, source_);
  }

  bool run() {
    Window aware = 0;
    long version = 0;
    if (!findAwareWindow(aware, version)) return false;
    version = std::min(version, kHighestVersion);
    // A proxy, where the window names one, takes the messages meant for it.
    Window to = aware;
    // The proxy must name itself in its own XdndProxy property. That rules out a stale id left
    // behind by a window that has gone.
    if (Window proxy = windowProperty(aware, a(kProxy)); proxy && windowProperty(proxy, a(kProxy)) == proxy) to = proxy;

    // Not mapped, so nothing shows; it exists to own the selection and to be named as the source
    // in the messages.
    source_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, 0);
    // serverTime waits for a PropertyNotify on this window, which does not come without this mask.
    XSelectInput(d_, source_, PropertyChangeMask);
    const Time time = serverTime();
    XSetSelectionOwner(d_, a(kSelection), source_, time);
    // The server ignores a claim whose timestamp is out of date without raising an error, so
    // ownership has to be asked for.
    if (XGetSelectionOwner(d_, a(kSelection)) != source_) return false;

    int x = 0, y = 0;
    middleOnScreen(aware, x, y);
    // The version sits in the top byte, 5 giving 0x05000000. The clear lowest bit says that there
    // are no more than three types, all listed in the message itself.
    send(to, aware, a(kEnter), {static_cast<long>(source_), version << 24, static_cast<long>(a(kUriList)), 0, 0});
    // Root coordinates share one long, x in the upper 16 bits: 800, 450 gives 0x032001C2. The mask
    // keeps the sign bits of a negative y out of x.
    send(to, aware, a(kPosition),
         {static_cast<long>(source_), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF), static_cast<long>(time),
          static_cast<long>(a(kActionCopy))});
    XEvent status;
    // Bit 0 of the status is the target's consent. On refusal or silence the leave message tells
    // the target to forget the drag it was told of.
    if (!waitFor(a(kStatus), aware, status) || !(status.xclient.data.l[1] & 1)) {
      send(to, aware, a(kLeave), {static_cast<long>(source_), 0, 0, 0, 0});
      XFlush(d_);
      return false;
    }
    send(to, aware, a(kDrop), {static_cast<long>(source_), 0, static_cast<long>(time), 0, 0});
    XEvent finished;
    if (!waitFor(a(kFinished), aware, finished)) return false;
    // From version 5 the target says whether it took the drop.
    return version < 5 || (finished.xclient.data.l[1] & 1);
  }

 private:
  // Indexes into atoms_, in the order of the names given to XInternAtoms.
  enum AtomIndex {
    kAware, kProxy, kEnter, kPosition, kStatus, kDrop, kLeave, kFinished, kSelection, kActionCopy, kUriList,
    kTargets, kTypeList, kAtomCount
  };
  Atom a(AtomIndex i) const { return atoms_[i]; }

  // Gives 0 for a property that is absent or of another type, format or length, so callers can
  // treat all of these as no window.
  Window windowProperty(Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    Window result = 0;
    // Xlib hands back format 32 items as longs, even where a long has 64 bits; hence the cast to
    // unsigned long.
    if (XGetWindowProperty(d_, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &value) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
      result = *reinterpret_cast<unsigned long*>(value);
    if (value) XFree(value);
    return result;
  }

  // The window itself or its nearest ancestor below the root that announces XDND.
  bool findAwareWindow(Window& aware, long& version) {
    for (Window w = target_; w;) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(d_, w, a(kAware), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) == Success &&
          type == XA_ATOM && format == 32 && count == 1) {
        version = static_cast<long>(*reinterpret_cast<unsigned long*>(value));
        XFree(value);
        aware = w;
        // The first window with a valid XdndAware settles the search: a version below 3 fails here
        // and no ancestor is tried.
        return version >= 3;
      }
      if (value) XFree(value);
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d_, w, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      w = parent;
    }
    return false;
  }

  void middleOnScreen(Window w, int& x, int& y) {
    XWindowAttributes facts{};
    XGetWindowAttributes(d_, w, &facts);
    Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), facts.width / 2, facts.height / 2, &x, &y, &child);
  }

  // A timestamp of the server's: ownership and the drop must carry one the target can compare.
  Time serverTime() {
    // Appending zero items leaves the property's contents as they are, yet the server still sends
    // a PropertyNotify carrying its time.
    const unsigned char none = 0;
    XChangeProperty(d_, source_, a(kTypeList), XA_ATOM, 32, PropModeAppend, &none, 0);
    XEvent e;
    while (waitForEvent(e))
      if (e.type == PropertyNotify && e.xproperty.window == source_) return e.xproperty.time;
    // The deadline passed without a notification; CurrentTime lets the claim go ahead unstamped.
    return CurrentTime;
  }

  // With a proxy the two windows differ: the event travels to one while its window field still
  // names the real target. A client message holds five longs, so data must not be longer.
  void send(Window to, Window about, Atom type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d_;
    e.xclient.window = about;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    int i = 0;
    for (long v : data) e.xclient.data.l[i++] = v;
    XSendEvent(d_, to, False, NoEventMask, &e);
    XFlush(d_);
  }

  // The target asks for the data by the selection.
  void answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None means refused. It is replaced once the data has been stored, so a target asking for an
    // unknown type or selection still gets a reply.
    reply.xselection.property = None;
    // Older clients leave the property empty; the convention is then to use the target atom as its
    // name.
    const Atom property = request.property ? request.property : request.target;
    if (request.selection == a(kSelection)) {
      if (request.target == a(kUriList)) {
        XChangeProperty(d_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
        reply.xselection.property = property;
      } else if (request.target == a(kTargets)) {
        const Atom targets[] = {a(kTargets), a(kUriList)};
        XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets), 2);
        reply.xselection.property = property;
      }
    }
    XSendEvent(d_, request.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  // The next event, waiting until the deadline; false when it passed.
  bool waitForEvent(XEvent& e) {
    for (;;) {
      // Looked at before polling, since events may already lie in Xlib's own queue while the
      // socket stays silent. XPending also flushes requests still waiting to go out.
      if (XPending(d_) > 0) {
        XNextEvent(d_, &e);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The poll's result is not needed: after a timeout or an interruption the loop looks at the
      // queue and the clock again.
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
  }

  // The client message of that type about the target window; serves the data meanwhile.
  bool waitFor(Atom type, Window from, XEvent& message) {
    // Events that are neither a data request nor the awaited message are discarded; message holds
    // the answer when this returns true.
    while (waitForEvent(message)) {
      if (message.type == SelectionRequest) {
        answer(message.xselectionrequest);
      } else if (message.type == ClientMessage && message.xclient.message_type == type &&
                 static_cast<Window>(message.xclient.data.l[0]) == from) {
        return true;
      }
    }
    return false;
  }

  Display* d_;
  Window target_;
  std::string data_;
  std::chrono::steady_clock::time_point deadline_;
  Atom atoms_[kAtomCount] = {};
  Window source_ = 0;
};

// A window that is gone or never was raises an X error; it ends the drop, not the program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool dropFileOnWindow(unsigned long window, const std::string& path, int timeoutMs) {
  if (!window || path.empty()) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool done = false;
  {
    // Xlib's error handler is process-wide: another thread's display is not ours to silence
    // for long, so it is ours only for the drop.
    const auto previous = XSetErrorHandler(ignoreErrors);
    Drop drop(display, window, uriList(path), timeoutMs);
    done = drop.run();
    // X errors arrive after the request that caused them. The round trip brings them in while
    // ignoreErrors is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
  }
  // Closed after the block above, because Drop's destructor still uses the connection.
  XCloseDisplay(display);
  return done;
}

}  // namespace tnv::platform
