#pragma once
// The recorder of the mix (a file or a broadcast plug-in), as the mix feeds it.
// Placeholder until the recorder lands: it takes samples and keeps none.
// Threads: addSample runs on the audio thread and never blocks or allocates.
namespace deckcore {

class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void addSample(float, float) {}
};

}  // namespace deckcore
