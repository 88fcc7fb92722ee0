// The light-show link: one client on a polled loopback listener, admitted by the installation's
// token within a time limit, whose commands run only when they name one of the link's words; and
// the decks' states sent to it each frame.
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
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// The words a peer may send, each acting as the front end's own control for it: a button (its
// press and release, the peer's argument as the button's specifier unless the word fixes one) or
// a slider (the argument is its position, 0 to 1). Decks and mixer only: nothing that touches
// files, plug-ins or scripts, and the named commands only with the fixed words below.
struct LinkWord {
  const char* word;
  const char* value;      // the front end's value word
  const char* specifier;  // fixed; empty: the peer's argument
  bool slider;
};
const LinkWord kLinkWords[] = {
    {"play", "play", "", false},
    {"pause", "pause", "", false},
    {"stop", "keyboard", "stop", false},
    {"cue", "cue", "", false},
    {"play_pause", "pause", "", false},  // the pause button turns play on and off
    {"sync", "matchbpm", "", false},
    {"volume", "volume_player", "", true},
    {"crossfader", "crossfader", "", true},
    {"pitch", "pitch", "", true},
    {"eq_high", "effect", "eq_high", true},
    {"eq_mid", "effect", "eq_mid", true},
    {"eq_low", "effect", "eq_low", true},
    {"gain", "effect", "amp_set", true},
    {"loop", "loop", "", false},
    {"loop_exit", "keyboard", "loop_stop", false},
    {"reloop", "loop_reloop", "", false},
    {"mute", "keyboard", "volume_mute", false},
    {"master_volume", "volume_master", "", true},
    {"pfl", "volume_cue", "", false},
    {"effect_active", "effectonoff", "", false},
};

// The effects effect_active switches, as the deck's effect buttons name them (any case). The link
// has no effect of its own to fall back on, so a command without one of them is refused.
const char* const kEffectNames[] = {"echo", "flanger", "gapper", "filter", "bitcrusher", "equalizer", "tempocontrol"};

bool effectNamed(const std::string& argument) {
  const std::string name = toLower(argument);
  for (const char* e : kEffectNames)
    if (name == e) return true;
  return false;
}

const LinkWord* linkWord(const std::string& name) {
  for (const LinkWord& w : kLinkWords)
    if (name == w.word) return &w;
  return nullptr;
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
  double connectedAt = 0;  // when the client not admitted yet was taken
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
double NetworkConnection::now() const { return clock ? clock() : tnv::platform::monotonicMs(); }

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
    s.connectedAt = now();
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
      } else if (now() - s.connectedAt >= kTokenWaitMs) {
        // The link serves one client: a silent one would keep every other out.
        say("Light-show client refused: no token in time");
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
  const double at = now();
  if (at - s.rateWindowStart >= 1000) {
    s.rateWindowStart = at;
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
  // Commands: "[deck N] word [argument]", run only when the word is one of the link's.
  for (const std::string& command : link.receiveCommands()) {
    std::string rest = command;
    int deck = 0;
    if (rest.compare(0, 5, "deck ") == 0 && rest.size() >= 7 && rest[5] >= '1' && rest[5] <= '4' && rest[6] == ' ') {
      deck = rest[5] - '1';
      rest.erase(0, 7);
    }
    const size_t space = rest.find(' ');
    const std::string name = rest.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : rest.substr(space + 1);
    bool clean = !name.empty();
    for (char c : name) clean = clean && ((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'));
    for (char c : argument) clean = clean && static_cast<unsigned char>(c) >= 0x20;
    const LinkWord* word = clean ? linkWord(name) : nullptr;
    const int id = word && skinInterface ? skinInterface->getValueId(word->value) : 0;
    if (id <= 0) {
      if (link.log) link.log("Light-show command refused: " + std::string(clean ? name : "(not plain text)"));
      continue;
    }
    if (word->slider) {
      const std::string number = argument.size() > 1 && argument[0] == '-' ? argument.substr(1) : argument;
      const double position = toDouble(argument);
      if (number.empty() || !isNumber(number) || !std::isfinite(position)) {
        if (link.log) link.log("Light-show command refused: " + name + " needs a position from 0 to 1");
        continue;
      }
      skinInterface->setRelative(id, word->specifier, deck, position);
      continue;
    }
    if (name == "effect_active" && !effectNamed(argument)) {
      if (link.log)
        link.log("Light-show command refused: effect_active needs an effect: echo, flanger, gapper, filter, "
                 "bitcrusher, equalizer or tempocontrol");
      continue;
    }
    const std::string specifier = *word->specifier ? std::string(word->specifier) : argument;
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
