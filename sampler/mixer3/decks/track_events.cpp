#include "decks/track_events.h"

#include <cmath>
#include <vector>

#include "decks/deck_state.h"

namespace turnova {
namespace {

// The times of the type's events in frame order, at most kEtcoSlots.
std::vector<double> eventTimes(const EtcoFrame& frame, std::uint8_t type) {
  std::vector<double> times;
  for (const EtcoEvent& e : frame.events)
    if (e.type == type && times.size() < static_cast<size_t>(kEtcoSlots)) times.push_back(e.ms);
  return times;
}

std::uint32_t wholeMs(double ms) { return static_cast<std::uint32_t>(std::llround(ms)); }

}  // namespace

void readTrackEvents(DeckState& d, const std::string& etco) {
  clearTrackData(d);
  const EtcoFrame frame = parseEtco(etco);
  if (frame.readable) {
    const std::vector<double> cues = eventTimes(frame, kEtcoHotCue);
    const std::vector<double> marks = eventTimes(frame, kEtcoBeatMark);
    const std::vector<double> starts = eventTimes(frame, kEtcoLoopStart);
    const std::vector<double> ends = eventTimes(frame, kEtcoLoopEnd);
    for (size_t i = 0; i < cues.size(); ++i) d.hotCues[i] = cues[i];
    for (size_t i = 0; i < marks.size(); ++i) d.beatGridMarks[i] = marks[i];
    for (size_t i = 0; i < std::max(starts.size(), ends.size()); ++i)
      d.storedLoops[i] = {i < starts.size() ? starts[i] : 0.0, i < ends.size() ? ends[i] : 0.0};
  }
  d.loadedTrackEvents = trackEventsSignature(d);
}

void clearTrackData(DeckState& d) {
  d.hotCues.fill(0.0);
  d.beatGridMarks.fill(0.0);
  d.storedLoops.fill(StoredLoop{});
  d.loadedTrackEvents = trackEventsSignature(d);
}

std::string storeTrackEvents(const DeckState& d, const std::string& etco) {
  EtcoFrame frame = parseEtco(etco);
  if (!etco.empty() && !frame.readable) return etco;  // another time-stamp format: left alone
  std::string out = etco;
  // Clear the track data the frame holds; a hot cue or mark at 0 ms is neither written nor removed.
  // Only the events the deck has slots for are its own: further ones stay in the frame.
  int seen[256] = {};
  for (const EtcoEvent& e : frame.events) {
    const bool slotKind = e.type == kEtcoHotCue || e.type == kEtcoBeatMark;
    const bool loopKind = e.type == kEtcoLoopStart || e.type == kEtcoLoopEnd;
    if (!(slotKind || loopKind) || seen[e.type]++ >= kEtcoSlots) continue;
    if (loopKind || e.ms > 0) out = etcoRemoveEvent(out, e.type, e.ms);
  }
  for (double t : d.hotCues)
    if (t > 0) out = etcoAddEvent(out, kEtcoHotCue, wholeMs(t));
  for (double t : d.beatGridMarks)
    if (t > 0) out = etcoAddEvent(out, kEtcoBeatMark, wholeMs(t));
  for (const StoredLoop& l : d.storedLoops)
    if (l.endMs > 0) {
      out = etcoAddEvent(out, kEtcoLoopStart, wholeMs(l.startMs));
      out = etcoAddEvent(out, kEtcoLoopEnd, wholeMs(l.endMs));
    }
  return out;
}

std::string trackEventsSignature(const DeckState& d) { return storeTrackEvents(d, std::string(1, '\x02')); }

}  // namespace turnova
