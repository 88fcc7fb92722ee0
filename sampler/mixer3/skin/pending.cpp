// Stand-ins for the playlist window's layout, until the library browser builds its window.
#include "platform/system/placeholders.h"
#include "skin/playlist_controls.h"

namespace turnova {

TNV_PLACEHOLDER(PlaylistWindowControls::Form_Resize);
void PlaylistWindowControls::Form_Resize() {}

}  // namespace turnova
