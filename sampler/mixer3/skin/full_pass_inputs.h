#pragma once
// What a full pass of a skin window instance draws from, read without drawing: for every object
// of the instance's current tabs its value, text, state and mouse state, by the kind of object.
// A window whose inputs read the same as at its last full pass would draw the same pixels again,
// so the frame loop's passes leave it as it is. Objects that change by themselves (a scrolling
// text that scrolls, the waveforms of a loaded track, a spectrum that moves, the information
// displays) cannot be read so: a window holding one is drawn every time. User-interface thread
// only.

class QString;

namespace turnova {

class CPicture;
class CSkinWindow;

// Reads the instance's inputs for a full pass into its back buffer and keeps them; true when they
// are the same as those kept at the last call for the instance (and none changes by itself).
bool fullPassInputsUnchanged(const CPicture& backBuffer, CSkinWindow& window, int instance);
// Forgets every instance's kept inputs (a new skin, new back buffers, the periodic full frame):
// the next passes draw.
void forgetFullPassInputs();

}  // namespace turnova
