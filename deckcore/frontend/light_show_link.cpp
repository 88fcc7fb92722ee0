// The light-show link: one client on a polled loopback listener, admitted by the installation's
// token, whose commands run only when they name an allowed value action; and the decks' states
// sent to it each frame.
//
// Threads: the window thread only (the frame tick); the sockets never block.
#include <cmath>
#include <cstdio>

#include "devices/skin_interface.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/turnova.h"
#include "library/tags/id3_tag.h"
#include "platform/net/loopback_listener.h"
#include "platform/system/monotonic_clock.h"
#include "skin/xml_escape.h"

namespace deckcore {

namespace {

// Value actions of the decks and the mixer a peer may run; nothing that touches files, plug-ins
// or scripts.
const char* const kAllowedActions[] = {
    "play",       "pause",      "stop",      "cue",          "play_pause", "sync",       "volume",
    "crossfader", "pitch",      "eq_high",   "eq_mid",       "eq_low",     "gain",       "loop",
    "loop_exit",  "reloop",     "mute",      "master_volume", "pfl",       "effect_active",
};

bool allowed(const std::string& name) {
  for (const char* a : kAllowedActions)
    if (name == a) return true;
  return false;
}

// Compares without stopping at the first difference.
bool sameSecret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0 && !b.empty();
}

}  // namespace

struct NetworkConnection::State {
  tnv::platform::LoopbackListener listener;
  std::string token, address;
  bool listening = false, admitted = false;
  std::string pending;  // received and not taken yet
  double rateWindowStart = 0;
  int rateCount = 0;
};

NetworkConnection::NetworkConnection(const std::string& address, int port, const std::string& token)
    : state_(std::make_unique<State>()) {
  state_->token = token;
  state_->address = address.empty() ? "127.0.0.1" : address;
  state_->listening = state_->listener.listen(state_->address, port) == 0;
}

NetworkConnection::~NetworkConnection() = default;

bool NetworkConnection::isListening() const { return state_->listening; }
int NetworkConnection::port() const { return state_->listener.port(); }
bool NetworkConnection::isConnected() { return state_->admitted && state_->listener.isConnected(); }

void NetworkConnection::close() {
  state_->listener.dropClient();
  state_->admitted = false;
  state_->pending.clear();
}

bool NetworkConnection::send(const std::string& text) {
  if (!isConnected()) return false;
  if (state_->listener.send(text)) return true;
  if (log) log("Light-show client lost while sending");
  close();
  return false;
}

std::vector<std::string> NetworkConnection::receiveCommands() {
  std::vector<std::string> commands;
  State& s = *state_;
  auto say = [&](const std::string& text) {
    if (log) log(text);
  };
  if (!s.listening) return commands;
  int refused = 0;
  if (s.listener.acceptPending(&refused)) {
    s.admitted = false;
    s.pending.clear();
    say("Light-show client connected from " + s.listener.peerAddress());
  }
  for (int i = 0; i < refused; ++i) say("Light-show client refused: one is connected");
  if (!s.listener.isConnected()) {
    s.admitted = false;
    return commands;
  }
  if (!s.listener.receive(s.pending, kMaxMessage)) {
    say("Light-show client closed");
    close();
    return commands;
  }
  if (!s.admitted) {
    const size_t eol = s.pending.find('\n');
    if (eol == std::string::npos) {
      if (s.pending.size() > 256) {
        say("Light-show client refused: no token");
        close();
      }
      return commands;
    }
    std::string line = s.pending.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!sameSecret(line, s.token)) {
      say("Light-show client refused: wrong token");
      close();
      return commands;
    }
    s.admitted = true;
    s.pending.erase(0, eol + 1);
    say("Light-show client admitted");
  }
  const double now = tnv::platform::monotonicMs();
  if (now - s.rateWindowStart >= 1000) {
    s.rateWindowStart = now;
    s.rateCount = 0;
  }
  for (;;) {
    const size_t open = s.pending.find("<cmd>");
    if (open == std::string::npos) {
      // Only the start of a tag may wait for more.
      const size_t lt = s.pending.rfind('<');
      s.pending.erase(0, lt == std::string::npos ? s.pending.size() : lt);
      break;
    }
    const size_t close = s.pending.find("</cmd>", open + 5);
    if (close == std::string::npos) {
      s.pending.erase(0, open);
      break;
    }
    std::string command = s.pending.substr(open + 5, close - open - 5);
    s.pending.erase(0, close + 6);
    if (++s.rateCount > kMaxCommandsPerSecond) {
      say("Light-show command refused: too many a second");
      continue;
    }
    if (static_cast<int>(commands.size()) >= kMaxCommandsPerCall) {
      say("Light-show command refused: too many at once");
      continue;
    }
    commands.push_back(std::move(command));
  }
  if (s.pending.size() > kMaxMessage) {
    say("Light-show client dropped: message too long");
    this->close();
  }
  return commands;
}

void Turnova::sendPlayerStates() {
  NetworkConnection& link = *lightShowLink;
  // Commands: "[deck N] action [specifier]", run only when the action is allowed.
  for (const std::string& command : link.receiveCommands()) {
    std::string rest = command;
    int deck = 0;
    if (rest.compare(0, 5, "deck ") == 0 && rest.size() >= 7 && rest[5] >= '1' && rest[5] <= '4' && rest[6] == ' ') {
      deck = rest[5] - '1';
      rest.erase(0, 7);
    }
    const size_t space = rest.find(' ');
    const std::string name = rest.substr(0, space);
    const std::string specifier = space == std::string::npos ? std::string() : rest.substr(space + 1);
    bool clean = !name.empty();
    for (char c : name) clean = clean && ((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'));
    for (char c : specifier) clean = clean && static_cast<unsigned char>(c) >= 0x20;
    const int id = clean && allowed(name) && skinInterface ? skinInterface->getValueId(name) : 0;
    if (id <= 0) {
      if (link.log) link.log("Light-show command refused: " + std::string(clean ? name : "(not plain text)"));
      continue;
    }
    skinInterface->executeActionByName(id, specifier, deck, 0, 1);
    skinInterface->executeActionByName(id, specifier, deck, 1, 1);
  }
  if (!link.isConnected()) return;

  std::string& text = lightShowText_;
  text.clear();
  const double now = clock();
  char number[64];
  for (int i = 0; i < 4; ++i) {
    TurnovaPlayer* deck = players[i];
    if (!deck) continue;
    const TurnovaPlayer::Spectrum& sp = deck->updateSpectrum();
    if (!(now - sp.peakTime < 500)) continue;
    text += "<SPEC><P>";
    text += static_cast<char>('0' + i);
    text += "</P><D>";
    // 64 bytes: each of the 16 bands four times; a zero peak gives zeros.
    for (int b = 0; b < 64; ++b) {
      const double v = sp.peak > 0 ? sp.bands[b / 4] * 255.0 / sp.peak : 0.0;
      text += static_cast<char>(static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v)));
    }
    text += "</D>";
    if (deck->tag && deck->tag->path != lightShowFiles_[i]) {
      text += "<FILENAME>" + xmlEscape(deck->tag->path) + "</FILENAME><LENGTH>";
      std::snprintf(number, sizeof number, "%.0f", deck->getLengthMs());
      text += number;
      text += "</LENGTH>";
      lightShowFiles_[i] = deck->tag->path;
    }
    std::snprintf(number, sizeof number, "<V>%d</V>", static_cast<int>(deck->getMainGain() * 255));
    text += number;
    std::snprintf(number, sizeof number, "<VU>%.0f</VU>", (deckVuLevel ? deckVuLevel(i) : 0.0) * 255);
    text += number;
    std::snprintf(number, sizeof number, "<B>%.2f</B>", deck->getBpm(true, false, 0, true));
    text += number;
    std::snprintf(number, sizeof number, "<BL>%d</BL><ST>N</ST>", static_cast<int>(deck->getBeatCounter()));
    text += number;
    std::snprintf(number, sizeof number, "<POS>%.0f</POS>", deck->getPositionMs());
    text += number;
    text += deck->getEngineParameter(0) >= 0.5 && deck->tag ? "<PL>1</PL>" : "<PL>0</PL>";
    text += "</SPEC>";
  }
  if (!text.empty()) link.send(text);
}

}  // namespace deckcore
