// The playlist window's skin section: colours, fonts, list icons, frame pictures, scroll
// arrows, double-click scripts, and the skin objects that picture its fixed controls or add
// buttons and text boxes.
#include <array>
#include <functional>
#include <initializer_list>
#include <iterator>

#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "skin/object_ids.h"
#include "skin/playlist_controls.h"
#include "skin/skin.h"
#include "skin/skin_numbers.h"
#include "skin/tag_text.h"

namespace turnova {

namespace {

// Used only when an icon is cut out of a larger picture; LoadIcon2, which takes a whole picture,
// is given no transparent colour.
constexpr std::int32_t kIconTransparentColor = 0x00FF40FF;  // red 255, green 64, blue 255

// Red sits in the lowest byte: rgb(0, 0, 64) is 0x400000. Nothing is clamped, so each part must be
// 0 to 255 or it spills into the next.
std::int32_t rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// A colour key: its "r", "g" and "b", each missing one 0; def when the key is missing.
std::int32_t colorKey(QString& section, const char* key, std::int32_t def) {
  const QString text = getXMLTag(section, QString::fromLatin1(key));
  // The default replaces the whole key and never fills in a part: with red 10 and blue 30 given,
  // green is 0 and the result 0x1E000A.
  return text.isEmpty() ? def : static_cast<std::int32_t>(colorFromComponents(text));
}

// The default XML serves only a missing or empty key. A name that is given goes to the skin's
// getFont, and its result is returned unchecked.
std::shared_ptr<CSkinFont> fontKey(CSkin& skin, QString& section, const char* key, const char* defaultXml) {
  const QString fontName = getXMLTag(section, QString::fromLatin1(key));
  if (!fontName.isEmpty()) return skin.getFont(fontName);
  auto font = std::make_shared<CSkinFont>();
  font->initFromXML(QString::fromLatin1(defaultXml));
  return font;
}

// A missing key hands getImage an empty text. The result may be null: the arrow loop tests for
// that, while the frame pictures are stored as they come.
std::shared_ptr<CSkinImageRef> imageKey(CSkin& skin, QString& section, const char* key) {
  QString text = getXMLTag(section, QString::fromLatin1(key));
  return skin.getImage(text, -1, -1);
}

// The object's "additionalpic_<n>" as a picture area, n from 1.
std::optional<CImageReference> imageOf(const CSkinObject& obj, int n) {
  const auto& ref = obj.getAdditionalPic(n - 1);
  return ref ? ref->getCImgRef() : std::nullopt;
}

// LoadPlaylist clears the pictures and sets the background of what is listed here. A fixed button
// left out would keep the pictures of the previous skin. Check2 is handled beside each loop, as it
// is not a Button.
std::array<controls::Button*, 7> fixedButtons(PlaylistWindowControls& w) {
  return {&w.btnAdd, &w.btnPlaylist, &w.btnSort, &w.cmdSwitchPlaylist, &w.btnMode, &w.cmdDrives, &w.cmdFavDirs};
}

// Colours, fonts and arrows go to all three lists alike. Icons do not: LB1 and LB2 share one set
// and LB3 has its own.
void forEachList(PlaylistWindowControls& w, const std::function<void(CustomListBox&)>& f) {
  f(w.LB1());
  f(w.LB2());
  f(w.LB3());
}

// Puts an image area into a list as an icon: the whole picture as it is, else the area.
void loadIconInto(CustomListBox& list, int iconNumber, const CSkinImageRef& ref) {
  // The reference must hold both a picture and a position; callers test the picture before they
  // come here.
  const CExtendedRect& r = *ref.position;
  // Comparing sizes is enough: an area inside a 64x32 picture that is itself 64x32 can only start
  // at the corner, so left and top need no test.
  if (r.Width == ref.pic->right && r.Height == ref.pic->bottom)
    list.LoadIcon2(iconNumber, ref.pic);
  else
    list.LoadIcon(ref.pic->hdc, r.left, r.top, r.right, r.bottom, iconNumber, kIconTransparentColor);
}

}  // namespace

// Without a picture both lists keep the icon they had.
void CSkinWindow::loadListIcon(int iconNumber, const CSkinImageRef& ref) {
  if (!ref.pic) return;
  loadIconInto(frmPlaylist::controls().LB1(), iconNumber, ref);
  loadIconInto(frmPlaylist::controls().LB2(), iconNumber, ref);
}

void CSkinWindow::loadTreeIcon(int iconNumber, const CSkinImageRef& ref) {
  if (ref.pic) loadIconInto(frmPlaylist::controls().LB3(), iconNumber, ref);
}

// This is the list of the menus form, not the playlist window's own LB1, and its icons are
// numbered separately.
void CSkinWindow::loadMenuIcon(int iconNumber, const CSkinImageRef& ref) {
  if (ref.pic) loadIconInto(frmMenus::LB1(), iconNumber, ref);
}

// Kind 3 loads into the tree list LB3, any other kind into both LB1 and LB2. A menuIcon of 0 or
// more also puts the picture into the menus' list under that number; -1 leaves the menus alone.
void CSkinWindow::loadIconFromXML(int iconNumber, QString& text, const QString& key, const QString& defaultPic,
                                  int kind, int menuIcon) {
  PlaylistWindowControls& w = frmPlaylist::controls();
  if (QString given = getXMLTag(text, key); !given.isEmpty()) {
    const auto ref = skin->getImage(given, -1, -1);
    // A key that is given but yields no image leaves the icon as it was; the default picture is
    // not tried.
    if (!ref) return;
    if (kind == 3)
      loadTreeIcon(iconNumber, *ref);
    else
      loadListIcon(iconNumber, *ref);
    if (menuIcon >= 0) loadMenuIcon(menuIcon, *ref);
    return;
  }
  // Defaults come from the folder of the default skin, not of the one being loaded. They are
  // always whole pictures, so they go straight to LoadIcon2 without the area test.
  const auto pic = skin->LoadPic3(defaultPic, programFolder + QStringLiteral("/skins/") + defaultSkinName + u'/', false);
  if (!pic) return;
  if (kind == 3) {
    w.LB3().LoadIcon2(iconNumber, pic);
  } else {
    w.LB1().LoadIcon2(iconNumber, pic);
    w.LB2().LoadIcon2(iconNumber, pic);
  }
  if (menuIcon >= 0) frmMenus::LB1().LoadIcon2(menuIcon, pic);
}

// With an empty section every key is missing, so each setting falls back to its default and no
// objects are added.
void CSkinWindow::LoadDefaultPlaylist(CSkin& skinP) { LoadPlaylist(QString(), skinP); }

// Works from cleanup to content: old pictures and extra controls go, then colours, fonts, icons
// and arrows are set, and only then are the section's objects read and applied to the controls.
void CSkinWindow::LoadPlaylist(const QString& sectionText, CSkin& skinP) {
  QString section = sectionText;
  // Must be set before the icons are loaded, because loadIconFromXML reads this member. Only the
  // address is kept, so the skin has to outlive its use by the window.
  skin = &skinP;
  PlaylistWindowControls& w = frmPlaylist::controls();

  // The pictures of the skin before go first: the controls redraw with every change below.
  for (controls::Button* b : fixedButtons(w)) b->setPictures(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  w.Check2.setPictures(std::nullopt, std::nullopt, std::nullopt, std::nullopt);

  w.BackColor = colorKey(section, "window-background-color", rgb(0, 0, 64));
  const auto windowColour = static_cast<std::uint32_t>(w.BackColor);
  w.Check2.setBackColor(windowColour);
  for (controls::Button* b : fixedButtons(w)) b->setBackColor(windowColour);

  // The extra controls of the skin loaded before go first.
  for (int i = w.btnButton.UBound(); i >= 1; --i) w.btnButton.Unload(i);
  // Element 0 is the template and stays. Counting down removes the highest index each time.
  for (int i = w.txtText.UBound(); i >= 1; --i) w.txtText.Unload(i);
  // Only the template is left at this point. Buttons added later for the skin's objects get no
  // background call of their own.
  w.btnButton(0).setBackColor(windowColour);

  // Matched by position with listDefaults below: a key added, removed or moved here needs the same
  // change there.
  const std::pair<const char*, std::int32_t CustomListBox::*> listColors[] = {
      {"playlist-background-color", &CustomListBox::BackColor},
      {"playlist-background-color2", &CustomListBox::BackColor2},
      {"playlist-font-color", &CustomListBox::ForeColor},
      {"playlist-selected-font-color", &CustomListBox::SelectForeColor},
      {"playlist-selected-back-color", &CustomListBox::SelectBackColor},
      {"playlist-scrollbar-color", &CustomListBox::scrollBarColor},
      {"playlist-scrollbar-pressed-color", &CustomListBox::scrollBarPressedColor}};
  // The -1 lies outside the range of rgb, so a missing second background stays distinct from every
  // real colour, black included.
  const std::int32_t listDefaults[] = {rgb(25, 25, 25),    -1, rgb(255, 255, 255), rgb(255, 255, 255), rgb(0, 0, 192),
                                       rgb(205, 212, 225), rgb(64, 64, 128)};
  for (std::size_t i = 0; i < std::size(listColors); ++i) {
    const auto& [key, field] = listColors[i];
    // The key is read once, for LB1, and the other two lists copy the result.
    w.LB1().*field = colorKey(section, key, listDefaults[i]);
    w.LB2().*field = w.LB1().*field;
    w.LB3().*field = w.LB1().*field;
  }

  // The skin holds the font and all three lists are handed the same object.
  skinP.playlistFont = fontKey(skinP, section, "playlist-font",
                               "<pointsize>8</pointsize><bold>no</bold><face>Arial</face><allowsmaller>no</allowsmaller>");
  forEachList(w, [&](CustomListBox& l) { l.setRowFont(skinP.playlistFont); });
  skinP.playlistFontSelected =
      fontKey(skinP, section, "playlist-font-selected",
              "<pointsize>8</pointsize><bold>yes</bold><face>Arial</face><allowsmaller>no</allowsmaller>");
  forEachList(w, [&](CustomListBox& l) { l.setBoldRowFont(skinP.playlistFontSelected); });
  // Runs after both the normal and the selected font are set, so positions are worked out once per
  // list.
  forEachList(w, [](CustomListBox& l) { l.updateItemPositions(); });

  // kind picks the lists as in loadIconFromXML, number is the icon's index there, and menuNumber
  // its index in the menus' list, or -1 for none.
  struct Icon {
    const char* key;
    const char* defaultPic;
    int kind, number, menuNumber;
  };
  // The two numberings differ: an open playlist is 4 in the tree but 6 in the menus, while a
  // closed one is 5 in both. Several entries share a default picture, so without keys of their own
  // they look the same.
  static const Icon icons[] = {{"icon-file", "file", 1, 1, -1},
                               {"icon-file-new", "file_new", 1, 2, -1},
                               {"icon-file-hot", "file_hot", 1, 3, -1},
                               {"icon-file-link", "file_lnk", 1, 4, -1},
                               {"icon-file-played", "file_played", 1, 5, -1},
                               {"icon-folder-closed", "folder_closed", 3, 1, 2},
                               {"icon-folder-open", "folder_open", 3, 2, 3},
                               {"icon-folder-autoplay", "folder_closed", 3, 3, 4},
                               {"icon-playlist-open", "folder_open", 3, 4, 6},
                               {"icon-playlist-closed", "folder_closed", 3, 5, 5},
                               {"icon-playlist-autoplay", "folder_closed", 3, 6, 7},
                               {"icon-smartlist-open", "folder_open", 3, 7, 9},
                               {"icon-smartlist-closed", "folder_closed", 3, 8, 8},
                               {"icon-smartlist-autoplay", "folder_closed", 3, 9, 10}};
  for (const Icon& icon : icons)
    loadIconFromXML(icon.number, section, QString::fromLatin1(icon.key), QString::fromLatin1(icon.defaultPic), icon.kind,
                    icon.menuNumber);

  const std::pair<const char*, std::shared_ptr<CSkinImageRef> CSkin::*> edges[] = {
      {"image-edge-right", &CSkin::pl_Edge_Right},           {"image-edge-righttop", &CSkin::pl_Edge_RightTop},
      {"image-edge-leftbottom", &CSkin::pl_Edge_LeftBottom}, {"image-edge-lefttop", &CSkin::pl_Edge_LeftTop},
      {"image-edge-rightbottom", &CSkin::pl_Edge_RightBottom}, {"image-edge-top", &CSkin::pl_Edge_Top},
      {"image-edge-left", &CSkin::pl_Edge_Left},             {"image-edge-bottom", &CSkin::pl_Edge_Bottom}};
  for (const auto& [key, field] : edges) skinP.*field = imageKey(skinP, section, key);

  // The place in this array is the arrow number given to setUpDownArrows: image-scrollbar-down is
  // 2.
  const char* arrows[] = {"image-scrollbar-up", "image-scrollbar-up-selected", "image-scrollbar-down",
                          "image-scrollbar-down-selected"};
  for (int arrow = 0; arrow < 4; ++arrow) {
    const auto ref = imageKey(skinP, section, arrows[arrow]);
    if (!ref || !ref->pic || !ref->pic->hdc) continue;  // the lists keep their own arrows
    forEachList(w, [&](CustomListBox& l) { l.setUpDownArrows(arrow, ref->pic->hdc); });
  }

  skinP.pl_Action_pl_DoubleClick = getXMLTag(section, QStringLiteral("action-pl-doubleclick"));
  skinP.pl_Action_plbrowser_DoubleClick = getXMLTag(section, QStringLiteral("action-plbrowser-doubleclick"));

  // Redrawn only now, once colours, fonts, icons and arrows are all in place.
  forEachList(w, [](CustomListBox& l) {
    l.ShowIcons = true;
    l.RedrawListbox(true);
  });

  // Has to come before the loops below, which walk the tab groups read from the section.
  LoadWindow(section, skinP, 1);


  // Each extra button or text is a control of its own: a window holds a few dozen; those past
  // the bound are dropped with one line, so a skin of thousands neither fills memory nor stalls.
  constexpr int kMaxExtraControls = 256;
  int dropped = 0;
  // Groups count from 0 up to and including getNbTabGroups(), tabs and objects from 1. Group 0
  // holds the objects that stand outside any tabs element.
  for (int g = 0; g <= getNbTabGroups(); ++g) {
    const CSkinTabGroup& group = *getTabGroup(g);
    for (int t = 1; t <= group.getNbTabs(); ++t) {
      const CSkinTab& tab = *group.getTab(t);
      for (int o = 1; o <= tab.getNbObjs(); ++o) {
        const auto& obj = tab.getObj(o);
        if (!obj) continue;
        // Element 0 is the template, so UBound() equals the number of extra controls. Buttons and
        // texts are counted apart: the 257th button is dropped while texts may still be added.
        // Objects that picture fixed controls are never dropped.
        if ((obj->objtype == kTypeButton && w.btnButton.UBound() >= kMaxExtraControls) ||
            (obj->objtype == kTypeText && w.txtText.UBound() >= kMaxExtraControls)) {
          ++dropped;
          continue;
        }
        applyPlaylistObject(*obj, g, t, o);
      }
    }
  }
  if (dropped > 0)
    writeLog(QStringLiteral("Warning: skin: %1 buttons and texts of the playlist window past the first %2 of each dropped")
                 .arg(dropped)
                 .arg(kMaxExtraControls),
             true);
  // Called once, after the last control has been added, so the layout covers all of them.
  w.Form_Resize();
}

// What one object of the playlist section does to the window's controls.
void CSkinWindow::applyPlaylistObject(const CSkinObject& obj, int group, int tab, int index) {
  PlaylistWindowControls& w = frmPlaylist::controls();
  // Records which object a control came from: the fourth object of tab 1 in group 0 gives "0/1/4".
  const QString tag = QStringLiteral("%1/%2/%3").arg(group).arg(tab).arg(index);
  const auto normal = imageOf(obj, 1);
  if (obj.objtype == kTypePlaylist) {
    // Without a first picture the object is ignored, even if it has others.
    if (!normal) return;
    controls::Button* fixed = nullptr;
    switch (obj.value) {
      case kValueAddtoplaylistmenu: fixed = &w.btnAdd; break;
      case kValuePlaylistmenu: fixed = &w.btnPlaylist; break;
      case kValueSortmenu: fixed = &w.btnSort; break;
      case kValueModemenu: fixed = &w.btnMode; break;
      case kValueSelectdrive: fixed = &w.cmdDrives; break;
      case kValueFavouritedirectories: fixed = &w.cmdFavDirs; break;
      case kValueCases: fixed = &w.cmdSwitchPlaylist; break;
      // The only fixed control that also takes the fourth picture. It returns here because it
      // cannot be held in the Button pointer used after the switch. Note the order of the
      // arguments: pictures 1, 3, 2, 4.
      case kValueAutoadvance: w.Check2.setPictures(normal, imageOf(obj, 3), imageOf(obj, 2), imageOf(obj, 4)); return;
      // Any other value names no control of this window, so the object has no effect.
      default: return;
    }
    fixed->setPictures(normal, imageOf(obj, 3), imageOf(obj, 2), std::nullopt);
  } else if (obj.objtype == kTypeButton) {
    // Loading right after the highest index keeps the array without gaps, which the unloading loop
    // in LoadPlaylist relies on.
    controls::Button& b = w.btnButton.Load(w.btnButton.UBound() + 1);
    // The first picture decides for all: without it the button gets none, whatever else the object
    // gives.
    if (normal)
      b.setPictures(normal, imageOf(obj, 3), imageOf(obj, 2), imageOf(obj, 4));
    else
      b.setPictures(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    b.setCaption(obj.name);
    b.Tag = tag;
  } else if (obj.objtype == kTypeText) {
    TextBox& t = w.txtText.Load(w.txtText.UBound() + 1);
    t.Text = obj.name;
    // Two zeros count as no colours given, and the box keeps those of the template. If either is
    // set both are applied, so a font colour alone also makes the background 0, black.
    if (obj.color != 0 || obj.color2 != 0) {
      t.ForeColor = obj.color;
      t.BackColor = obj.color2;
    }
    t.Tag = tag;
  }
}

}  // namespace turnova
