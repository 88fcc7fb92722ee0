#pragma once
// One control of a skin window: what it shows (type, value id, specifier, player), where (its
// rectangle), what the mouse buttons do, its colours, font and extra pictures, and one state
// record per window instance for the renderers and the mouse handling. Built while its window
// loads; afterwards only its users change its fields. User-interface thread only.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"
#include "skin/extended_rect.h"
#include "skin/picture.h"
#include "skin/skin_images.h"

namespace turnova {

class CSkinWindow;

// The state of one object in one window instance. Times are kept as doubles: the scratch
// numbers of animated and throttled renderers hold milliseconds of uptime, which single
// precision stops resolving after a few hours.
struct CSkinObjectStateData {
  std::shared_ptr<CPicture> pic;  // the object's own drawing buffer, made by a renderer
  double param = 0;               // -999: nothing drawn yet (renderers that cache their value)
  double param2 = 0;
  QString paramstr;
  std::shared_ptr<void> paramObj;  // a picture a renderer keeps, or none
  double prevState = 0;            // value at the last drawing, rounded to 2 decimals
  QString prevStateStr;
  bool dirty = false;
  bool mouseDown = false;
  bool mouseover = false;
  double LastDrawTime = 0;  // ms of the last animation step
};

class CSkinObject {
 public:
  CSkinObject();

  QString name;
  std::int32_t objtype = 0;
  std::int32_t value = 0;
  QString valueSpecifier;  // case kept; tab-select objects get it rewritten by their window
  QString leftButtonAction, rightButtonAction, centerButtonAction, doubleClickAction;  // lower case
  std::int32_t player = 0;  // -1: the window instance's own deck
  std::shared_ptr<CExtendedRect> position = std::make_shared<CExtendedRect>();
  bool invert = false;
  // 0 none, -1 the window side, -2 the right side (left link only), n > 0 object n of the tab.
  std::int16_t linkLeft = 0, linkRight = 0, linkTop = 0, linkBottom = 0;
  std::int32_t color = 0, color2 = 0, color3 = 0, color4 = 0;  // 0x00BBGGRR
  std::int32_t drawType = 0;
  bool drawAlways = false;
  QString tooltipText;
  tnv::gdi::HFONT Font = nullptr;
  void* Pen = nullptr;  // made and kept by a renderer

  // Exactly stateInfos fresh records, 0 .. stateInfos - 1.
  void Init(int stateInfos);
  // Fills the object from the content of an <object> or <preset> element. presets are the
  // window's presets (entries 1..n); objLcase is the lower-cased objText, filled when empty.
  // Raises OverflowError when a zoomed rectangle leaves the 16-bit range.
  void initFromXML(const QString& objText, const std::vector<std::shared_ptr<CSkinObject>>& presets, int stateInfos,
                   CSkinWindow& window, QString& objLcase);
  // Starts as a copy of a preset: all but invert, the links, drawAlways and the tooltip.
  void initFromObj(const CSkinObject& preset);

  // Entries 0..3; RangeError outside.
  const std::shared_ptr<CSkinImageRef>& getAdditionalPic(int i) const;
  void setAdditionalPic(int i, std::shared_ptr<CSkinImageRef> ref);
  // Record of window instance i; RangeError outside.
  CSkinObjectStateData& getStateInfo(int i);
  int getNbStateInfos() const { return static_cast<int>(stateData.size()); }

 private:
  std::array<std::shared_ptr<CSkinImageRef>, 4> additionalPics;
  std::vector<CSkinObjectStateData> stateData;

  void readPosition(QString positionText);
};

}  // namespace turnova
