#pragma once
// The front end's own drawing state of a special object, one a player index, kept by the skin
// interface for the objects of its current skin.
//
// Threads: the window thread only.
#include <memory>
#include <string>
#include <vector>

namespace deckcore {

class CID3v2Tag;
class Picture;
class SkinObject;
class SkinWindow;
class TurnovaSkinInterface;

struct SpecialObjectState {
  // The song picture: a copy of the cover or folder picture, the file it belongs to, and the
  // object width it was made for.
  std::unique_ptr<Picture> picture;
  std::string pictureKey;
  float valueA = 0;  // song picture width; touchpad x value; plug-in editor opened (1)
  float valueB = 0;  // touchpad y value; the disc still turning (1)
  double smoothedRate = 0;
  double fade = 1.0;  // the crossfader curve's selection fade: 1 no frame, towards 0 opaque
  // The response curve: 512 compressed values and the settings they were computed for.
  std::vector<float> response;
  double responseSignature = -1;
  double lastPosition = -1e18;
  double lastStamp = -1e18;
  int curveType = -1;
  double curveSum = 0;
  bool flagCopies[2] = {false, false};
  // The video mix's scratch picture, one deck at a time.
  std::unique_ptr<Picture> scratch;
  // The controller-object list: the controller whose objects it lists.
  const void* controller = nullptr;
};

// The state of an object for a player index (made on first use); null outside 0..3.
SpecialObjectState* specialState(TurnovaSkinInterface& surface, SkinObject* object, int player);

}  // namespace deckcore
