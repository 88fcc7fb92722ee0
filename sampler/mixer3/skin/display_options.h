#pragma once
// Display options of the options dialog that the renderers read and that the settings file
// does not hold yet. User-interface thread only.
namespace turnova {

// Overviews fade the played part and redraw with every loop check; horizontal play lines white.
inline bool multiColoredWaveform = false;
// Scrolling waveforms always use the zoomable form.
inline bool waveformResampled = false;

}  // namespace turnova
