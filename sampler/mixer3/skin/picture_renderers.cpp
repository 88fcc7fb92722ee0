// The loaded track's picture and the turning disc.
#include <cmath>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/folders.h"
#include "shell/text_utils.h"
#include "skin/renderer_support.h"
#include "skin/skin_renderers.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova {
namespace {

using namespace renderer;

constexpr double kTurn = 6.28318530717958;

std::shared_ptr<CPicture> folderPicture(const QString& folder, const CExtendedRect& p, bool onlyAlbumParent) {
  if (!appTagCache) return nullptr;
  const auto dir = appTagCache->getDirectoryFromCacheOnly(folder, false);
  if (!dir) return nullptr;
  // A folder with 4 subfolders and no tags still counts as an album parent; one with 5 does not.
  if (onlyAlbumParent && (dir->getNbTags() != 0 || dir->getNbSubdirs() >= 5)) return nullptr;
  return dir->getPicture(p.Height, p.Width, pictureCacheDir);
}

// The tag's picture, else its folder's, else the parent folder's when that holds only a few
// album folders and no tracks of its own.
std::shared_ptr<CPicture> trackPicture(CID3v2Tag& tag, const QString& file, const CExtendedRect& p) {
  if (auto pic = tag.getPicture(p.Height, p.Width, pictureCacheDir)) return pic;
  QString folder = getPathOnly(file);
  if (auto pic = folderPicture(folder, p, false)) return pic;
  while (folder.endsWith(u'/') || folder.endsWith(u'\\')) folder.chop(1);
  // A track in the root folder leaves nothing once the separators are chopped, so there is no
  // parent to ask.
  if (folder.isEmpty()) return nullptr;
  return folderPicture(getPathOnly(folder), p, true);
}

}  // namespace

void skinDrawSongPicture(CPicture& target, CSkinObject& obj, int player) {
  const DeckState& d = players.at(static_cast<std::size_t>(player));
  const CExtendedRect& p = *obj.position;
  CSkinObjectStateData& state = obj.getStateInfo(instanceIndex(obj, player));
  if (d.fileName != state.paramstr) {
    state.paramObj.reset();
    // Until the tag of the new file is read, the lookup is tried again at every drawing.
    if (d.tag && !d.fileName.isEmpty() && d.tag->file == d.fileName) {
      state.paramObj = trackPicture(*d.tag, d.fileName, p);
      // Noted even when no picture was found, so a track without one is not searched for again at
      // each drawing.
      state.paramstr = d.fileName;
    }
  }
  // The cast checks nothing, so this object's paramObj may hold only a CPicture.
  const auto pic = std::static_pointer_cast<CPicture>(state.paramObj);
  if (!pic || !pic->pic) return;
  // One side too large is enough to stretch the picture over the whole object, without keeping its
  // shape.
  if (pic->bottom > p.Height || pic->right > p.Width) {
    if (target.hdc && pic->hdc)
      tnv::gdi::StretchBlt(dcOf(target), p.left, p.top, p.Width, p.Height, dcOf(*pic), 0, 0, pic->right, pic->bottom,
                           tnv::gdi::SRCCOPY);
  } else {
    blit(target, p.left, p.top, pic->right, pic->bottom, *pic, 0, 0);
  }
}

double discAngle(double positionMs, bool thirtyThree) {
  // One turn in milliseconds: 1800 at 33 1/3, about 1333.33 at 45. At 33 1/3, position 2700 leaves
  // 900, half a turn.
  const double period = thirtyThree ? 60000 / (100.0 / 3) : 60000 / 45.0;
  const auto whole = static_cast<long long>(roundHalfEven(positionMs));
  const auto wholePeriod = static_cast<long long>(roundHalfEven(period));
  // The remainder keeps the sign of a negative position: -700 of 1800 is below zero until the loop
  // adds a turn, giving 1100 / 1800.
  double h = static_cast<double>(whole % wholePeriod) / period * kTurn;
  while (h < 0) h += kTurn;
  return h;
}

void skinDrawDisc(CPicture& target, CSkinObject& obj, int player) {
  const int t = obj.drawType;
  if (t < 0) return;
  const DeckState& d = players.at(static_cast<std::size_t>(player));
  const double h = discAngle(d.positionMs, obj.valueSpecifier.startsWith(QStringLiteral("33")));
  if (t == 0 || t == 4) {
    const CExtendedRect& p = *obj.position;
    // Angle between neighbouring dots: at pitch 0 it is 0.2 radians playing and 0.05 stopped, and
    // pitch 10 widens it by a tenth.
    const double m = (d.pitch / 100.0 + 1) * (IsStopped(player) ? 0.05 : 0.2);
    // Oldest dot first, so newer ones are drawn over it; i = 10 lies at the current angle, and
    // type 4 draws that one alone.
    for (int i = t == 0 ? 1 : 10; i <= 10; ++i) {
      const double o = h - (10 - i) * m;
      const int x = roundInt(p.Width / 2.0 * std::cos(o) * 0.8 + p.Width / 2.0 + p.left);
      const int y = roundInt(p.Height / 2.0 * std::sin(o) * 0.8 + p.Height / 2.0 + p.top);
      // The last argument is the share of black: 1 for i = 1, which makes the oldest dot wholly
      // black, down to 0.1 for i = 10.
      const std::uint32_t colour = colourMix(static_cast<std::uint32_t>(obj.color), 0, 1 - (i - 1) / 10.0f);
      if (t == 0)
        fill(target, x - 1, y - 1, x + 2, y + 2, colour);
      else
        fill(target, x - 2, y - 2, x + 2, y + 2, colour);
    }
  } else if (t == 2 || t == 3) {
    // The knob takes its value as a fraction of a turn, from 0 up to 1.
    skinDrawKnob(target, obj, h / kTurn, player, true, 0.17453278);
  }
}

}  // namespace turnova
