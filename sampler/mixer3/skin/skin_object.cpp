/*
 * Builds one skin control from its element text, in layers: constructor defaults, then a named
 * preset, then the object's own keys, each later layer overwriting the earlier. initFromXML drives
 * this; it calls Init for the per-window state records, initFromObj for the preset and
 * readPosition for the rectangle, which picture keys then use as area or frame size. Lengths are
 * multiplied by the global skinZoom while they are read, so the zoom has to be set before loading.
 * The window's state pictures must be in place by then too, because their pointers are copied.
 */
#include "skin/skin_object.h"

#include "skin/control_vocabulary.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/skin_window.h"
#include "skin/skin_zoom.h"
#include "skin/tag_text.h"

namespace turnova {

// Every slot starts with an empty record rather than null, because initFromObj and callers of
// getAdditionalPic dereference it without a check.
CSkinObject::CSkinObject() {
  for (auto& pic : additionalPics) pic = std::make_shared<CSkinImageRef>();
}

// Replaces all records, so earlier drawing and mouse state is lost; a negative count gives none.
void CSkinObject::Init(int stateInfos) { stateData.assign(static_cast<std::size_t>(std::max(stateInfos, 0)), {}); }

void CSkinObject::initFromXML(const QString& objText, const std::vector<std::shared_ptr<CSkinObject>>& presets,
                              int stateInfos, CSkinWindow& window, QString& objLcase) {
  QString text = objText;
  if (objLcase.isEmpty()) objLcase = lowerCaseCopy(text);
  // Every key is its first occurrence anywhere in the object, nested elements included.
  const auto key = [&](const char* name) {
    // Each lookup starts again from the beginning, so the order of keys in the text does not
    // matter.
    int next = 0;
    return getNextXMLTag(text, QString::fromLatin1(name), false, 1, next, objLcase);
  };

  Init(stateInfos);
  // Set before the preset is applied, so that a preset's deck can replace it and the object's own
  // player key can replace both.
  player = -1;

  if (const QString preset = lowerCaseCopy(key("loadpreset")); !preset.isEmpty()) {
    // Entry 0 is never looked at. The comparison ignores case, the first match wins, and an
    // unknown name leaves the defaults.
    for (std::size_t i = 1; i < presets.size(); ++i) {
      if (presets[i] && lowerCaseCopy(presets[i]->name) == preset) {
        initFromObj(*presets[i]);
        break;
      }
    }
  }
  if (QString v = key("name"); !v.isEmpty()) name = v;
  if (QString v = key("type"); !v.isEmpty()) objtype = objectTypeFromName(v);
  if (QString v = key("value"); !v.isEmpty()) value = valueIdFromName(v);
  if (QString v = key("valuespecifier"); !v.isEmpty()) valueSpecifier = v;
  const std::pair<const char*, QString*> actions[] = {{"left-action", &leftButtonAction},
                                                      {"center-action", &centerButtonAction},
                                                      {"right-action", &rightButtonAction},
                                                      {"doubleclick-action", &doubleClickAction}};
  for (const auto& [k, field] : actions)
    if (QString v = key(k); !v.isEmpty()) *field = lowerCaseCopy(v);
  if (QString v = key("drawtype"); !v.isEmpty()) drawType = toInt32(leadingNumber(v));
  // Assigned even when the key is missing, which is why a preset's invert is not inherited.
  invert = parseYesNo(key("invert"), false);
  if (const QString v = lowerCaseCopy(key("player")); v == QLatin1String("auto")) {
    player = -1;
  } else if (!v.isEmpty()) {
    player = toInt32(leadingNumber(v));
  }
  // A position key replaces the preset's rectangle as a whole: coordinates it leaves out are read
  // as 0, not inherited.
  if (QString v = key("position"); !v.isEmpty()) readPosition(v);

  CSkin* skin = window.skin;
  const std::pair<const char*, std::int32_t*> colors[] = {
      {"color", &color}, {"color2", &color2}, {"color3", &color3}, {"color4", &color4}};
  for (const auto& [k, field] : colors)
    if (QString v = key(k); !v.isEmpty()) *field = skin ? static_cast<std::int32_t>(skin->GetColor(v)) : 0;
  if (key("drawtime") == QLatin1String("always")) drawAlways = true;
  tooltipText = key("tooltip");

  for (int i = 1; i <= 4; ++i) {
    // The temporary byte array lives until the end of this statement, long enough for key to read
    // the name. Numbers 1 to 4 in the text fill slots 0 to 3; an absent one keeps the preset's
    // picture.
    QString picText = key(QStringLiteral("additionalpic_%1").arg(i).toLatin1().constData());
    if (picText.isEmpty()) continue;
    const QString ref = getXMLTag(picText, QStringLiteral("ref"));
    std::shared_ptr<CPicture> statePic;
    bool isStatePic = true;
    if (ref == QLatin1String("background")) statePic = window.background;
    else if (ref == QLatin1String("selected")) statePic = window.selected;
    else if (ref == QLatin1String("mouseover")) statePic = window.mouseover;
    else if (ref == QLatin1String("active")) statePic = window.active;
    else isStatePic = false;
    if (isStatePic) {
      // The state pictures are the whole window: the object's own rectangle is the area, and
      // stays it when the object moves.
      auto entry = std::make_shared<CSkinImageRef>();
      entry->pic = statePic;
      entry->position = position;
      additionalPics[i - 1] = entry;
    } else if (skin) {
      // Dividing by the zoom gives back the frame size in the source picture. The unrounded field
      // is needed: a width of 5 at zoom 0.5 is 2.5, which gives 5 again, while the rounded 2 would
      // give 4. A percentage width is negative here and makes the loader take the picture whole.
      const int w = toInt32(position->WidthSng / skinZoom);
      const int h = toInt32(position->HeightSng / skinZoom);
      if (auto entry = skin->getImage(picText, w, h)) additionalPics[i - 1] = entry;
    }
  }
  if (skin) Font = skin->getFontHandle(key("font"), Font);
}

void CSkinObject::readPosition(QString positionText) {
  const double z = skinZoom;
  const auto number = [&](const char* k) { return leadingNumber(getXMLTag(positionText, QString::fromLatin1(k))); };
  CExtendedRect& r = *position;
  r.leftSng = static_cast<float>(number("x") * z);
  r.left = toInt16(r.leftSng);
  r.topSng = static_cast<float>(number("y") * z);
  r.top = toInt16(r.topSng);
  r.WidthSng = static_cast<float>(number("width") * z);
  r.Width = toInt16(r.WidthSng);
  r.HeightSng = static_cast<float>(number("height") * z);
  r.Height = toInt16(r.HeightSng);
  // A width that is missing or rounds to 0 is taken from x2. With neither key x2 counts as 0, so x
  // 10 gives right 0 and Width -10.
  if (r.Width != 0) {
    r.right = toInt16(double(r.left) + r.Width);
  } else {
    const double x2 = number("x2") * z;
    r.right = toInt16(x2);
    r.WidthSng = static_cast<float>(x2 - r.leftSng);
    // Taken from the unrounded edges, so it can differ from right - left: x 1 and x2 2 at zoom 1.5
    // give edges 2 and 3 but a Width of 2.
    r.Width = toInt16(r.WidthSng);
  }
  if (r.Height != 0) {
    r.bottom = toInt16(double(r.top) + r.Height);
  } else {
    const double y2 = number("y2") * z;
    r.bottom = toInt16(y2);
    r.HeightSng = static_cast<float>(y2 - r.topSng);
    r.Height = toInt16(r.HeightSng);
  }
  // Decided before the percentages, which would otherwise be compared with pixels; a square counts
  // as 1.
  r.direction = r.Height >= r.Width ? 1 : 0;
  // Percentages of the window replace the pixel edges; right and bottom stay in pixels.
  const auto percent = [&](const char* k, std::int16_t& whole, float& single) {
    const std::int32_t p = toInt32(number(k));
    if (p > 0) {
      // The minus sign marks a percentage: 50 is stored as -50, without zoom. Zero, negative or
      // missing keys leave the pixel value.
      whole = toInt16(-p);
      single = static_cast<float>(-p);
    }
  };
  percent("widthprcnt", r.Width, r.WidthSng);
  percent("heightprcnt", r.Height, r.HeightSng);
  percent("xprcnt", r.left, r.leftSng);
  percent("yprcnt", r.top, r.topSng);
}

// The rectangle is copied by value, so a later position key cannot change the preset's; state
// records are not taken over.
void CSkinObject::initFromObj(const CSkinObject& preset) {
  name = preset.name;
  objtype = preset.objtype;
  value = preset.value;
  valueSpecifier = preset.valueSpecifier;
  leftButtonAction = preset.leftButtonAction;
  rightButtonAction = preset.rightButtonAction;
  centerButtonAction = preset.centerButtonAction;
  doubleClickAction = preset.doubleClickAction;
  player = preset.player;
  *position = *preset.position;
  color = preset.color;
  color2 = preset.color2;
  color3 = preset.color3;
  color4 = preset.color4;
  drawType = preset.drawType;
  for (std::size_t i = 0; i < additionalPics.size(); ++i) {
    // The picture and its area are the preset's own records, not copies.
    auto entry = std::make_shared<CSkinImageRef>();
    entry->pic = preset.additionalPics[i]->pic;
    entry->position = preset.additionalPics[i]->position;
    additionalPics[i] = entry;
  }
  Font = preset.Font;
  Pen = preset.Pen;
}

const std::shared_ptr<CSkinImageRef>& CSkinObject::getAdditionalPic(int i) const { return checkedAt(additionalPics, i); }

void CSkinObject::setAdditionalPic(int i, std::shared_ptr<CSkinImageRef> ref) { checkedAt(additionalPics, i) = std::move(ref); }

// The reference is good only until the next Init, which refills the vector.
CSkinObjectStateData& CSkinObject::getStateInfo(int i) { return checkedAt(stateData, i); }

}  // namespace turnova
