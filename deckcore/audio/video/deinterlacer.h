#pragma once
// Deinterlaces one decoded video frame through libavfilter's yadif, with the frames around it
// as its temporal neighbours (yadif weighs the fields of the frames before and after).
struct AVFrame;

namespace deckcore {

// Writes the deinterlaced picture of `current` into `out` (a new reference); previous and next
// may be null. False when the filter cannot run; `out` is then untouched.
bool deinterlaceFrame(const AVFrame* previous, const AVFrame* current, const AVFrame* next, AVFrame* out);

}  // namespace deckcore
