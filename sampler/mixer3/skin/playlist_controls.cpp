#include "skin/playlist_controls.h"

#include <QDrag>

#include "shell/program_drag.h"
#include "shell/shell_windows.h"

// What the skin sets on the playlist window's controls, and the window the skin reader fills.
namespace turnova {

std::unique_ptr<TextBox> copyOf(const TextBox& box) { return std::make_unique<TextBox>(box); }

std::unique_ptr<controls::Button> copyOf(const controls::Button& button) {
  // No parent: the array owns its elements, the window that shows them places them.
  auto copy = std::make_unique<controls::Button>();
  copy->setGeometry(button.geometry());
  copy->setFont(button.font());
  copy->setBackColor(button.BackColor());
  copy->setForeColor(button.ForeColor());
  copy->setButtonBackColor(button.ButtonBackColor());
  copy->setAlignment(button.Alignment());
  copy->setCaption(button.Caption());
  copy->setToolTipText(button.ToolTip());
  copy->Tag = button.Tag;
  const auto& [background, mouseDown, mouseover, active] = button.pictures();
  copy->setPictures(background, mouseDown, mouseover, active);
  return copy;
}

// The current row's file leaves the list as a drag of the program's own, which the decks and
// the sampler take, and as a file URL for other programs.
void dragRowsOut(CustomListBox& list, ProgramDragSource source) {
  list.RowDragStart = [&list, source](int) {
    const int row = list.getSelectedItem();
    auto* drag = new QDrag(&list);
    drag->setMimeData(makeProgramDrag(source, row > 0 ? list.GetItemByColumnName(row, QStringLiteral("FileName")) : QString()));
    drag->exec(Qt::CopyAction);
  };
}

PlaylistWindowControls::PlaylistWindowControls() {
  for (auto& list : lists) list = std::make_unique<CustomListBox>();
  dragRowsOut(LB1(), {ProgramDragSource::Playlist, 0});
  dragRowsOut(LB2(), {ProgramDragSource::PlaylistFiles, 0});
}


namespace {
PlaylistWindowControls* installedWindow = nullptr;
CustomListBox* installedMenuList = nullptr;

// The controls without a window: there is no frame to paint and no client area to place them
// in, so a resize leaves them where they are.
class WindowlessPlaylistControls final : public PlaylistWindowControls {
 public:
  void Form_Resize() override {}
};
}  // namespace

PlaylistWindowControls& frmPlaylist::controls() {
  // With a screen the window is made now and installs itself, so the skin styles its controls.
  if (!installedWindow) frmPlaylistWindow();
  static auto* plain = new WindowlessPlaylistControls;  // widgets: never destroyed after the application
  return installedWindow ? *installedWindow : *plain;
}
void frmPlaylist::setControls(PlaylistWindowControls* window) { installedWindow = window; }

CustomListBox& frmMenus::LB1() {
  static auto* plain = new CustomListBox;
  return installedMenuList ? *installedMenuList : *plain;
}
void frmMenus::setLB1(CustomListBox* list) { installedMenuList = list; }

}  // namespace turnova
