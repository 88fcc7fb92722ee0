/*
 * Runs one frame through a yadif filter graph that is built for the call and freed at its end.
 * deinterlaceFrame feeds the previous, current and next frame with times 0, 1 and 2, ends the
 * input, and picks the output whose time is 1. Building the graph anew means no state passes from
 * one call to the next, at the price of a graph setup per frame.
 */
#include "audio/video/deinterlacer.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace deckcore {

namespace {

struct Graph {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  // Frees the filters with the graph, so source and sink need no freeing of their own, whichever
  // return is taken.
  ~Graph() { avfilter_graph_free(&graph); }

  bool build(const AVFrame* f) {
    if (!graph) return false;
    const std::string args = "video_size=" + std::to_string(f->width) + "x" + std::to_string(f->height) +
                             ":pix_fmt=" + av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format)) + ":time_base=1/25:pixel_aspect=1/1";
    AVFilterContext* yadif = nullptr;
    // The chain stops at the first failure, and its order matters: filters are created, then
    // linked, then the whole graph is configured. send_frame gives one output per input frame, and
    // deint=all treats frames that are not marked interlaced too.
    return avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph) >= 0 &&
           avfilter_graph_create_filter(&yadif, avfilter_get_by_name("yadif"), "yadif",
                                        "mode=send_frame:parity=auto:deint=all", nullptr, graph) >= 0 &&
           avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0 &&
           avfilter_link(source, 0, yadif, 0) >= 0 && avfilter_link(yadif, 0, sink, 0) >= 0 &&
           avfilter_graph_config(graph, nullptr) >= 0;
  }

  bool feed(const AVFrame* f, int64_t pts) {
    // The caller's frame is const, so the time is set on a new reference to the same data. The
    // buffer source takes over that reference, and av_frame_free then frees the empty shell.
    AVFrame* copy = av_frame_clone(f);
    if (!copy) return false;
    copy->pts = pts;
    const bool ok = av_buffersrc_add_frame(source, copy) >= 0;
    av_frame_free(&copy);
    return ok;
  }
};

// False for a null frame too. The graph is configured for one size and format, so a neighbour that
// differs, as after a change in mid-stream, is left out rather than fed.
bool sameShape(const AVFrame* a, const AVFrame* b) {
  return a && b && a->width == b->width && a->height == b->height && a->format == b->format;
}

}  // namespace

bool deinterlaceFrame(const AVFrame* previous, const AVFrame* current, const AVFrame* next, AVFrame* out) {
  Graph g;
  if (!current || !g.build(current)) return false;
  constexpr int64_t kCurrent = 1;
  if (sameShape(previous, current) && !g.feed(previous, 0)) return false;
  if (!g.feed(current, kCurrent)) return false;
  if (sameShape(next, current) && !g.feed(next, 2)) return false;
  // End of input: yadif gives out what it still holds.
  if (av_buffersrc_add_frame(g.source, nullptr) < 0) return false;
  // yadif may count time in half frames: outputs are matched in the input's time base.
  const AVRational in{1, 25}, outBase = av_buffersink_get_time_base(g.sink);
  AVFrame* f = av_frame_alloc();
  bool found = false;
  while (f && av_buffersink_get_frame(g.sink, f) >= 0) {
    // With an output time base of 1/50 the current frame comes out at 2, which rescales to 1 in
    // the input's 1/25.
    if (!found && av_rescale_q(f->pts, outBase, in) == kCurrent) {
      // out is first touched here, once a result is in hand, so every failure leaves its old
      // content.
      av_frame_unref(out);
      av_frame_move_ref(out, f);
      found = true;
    }
    av_frame_unref(f);
  }
  av_frame_free(&f);
  return found;
}

}  // namespace deckcore
