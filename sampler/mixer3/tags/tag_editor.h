#pragma once
// The tag editor frmTagEditor ("Tag Editor"): a fixed tool window that edits the common text
// frames of one track's tag, either a deck's loaded tag (the subject is the deck number) or the
// library's tag of a file (the subject is its path). Every field writes its frame into the tag
// object as it changes; OK queues a file's tag for writing (pendingTags) and refreshes its rows,
// or redraws a deck's titles. Closing the window without OK puts the tag back as it was when
// the editor was filled. User-interface thread only.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "controls/simple_controls.h"

namespace turnova {

class CID3v2Tag;

// The five-star rating box: half stars from the pictures star.png, star_half.png and
// star_empty.png of the program folder.
class StarRatingBox final : public QWidget {
 public:
  explicit StarRatingBox(QWidget* parent = nullptr);
  int rating = 5;        // half stars, 0..10
  int hoverRating = -1;  // half stars under the pointer, -1 none
  std::function<void()> Clicked;
  int starWidth() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
};

class TagEditForm final : public QWidget {
 public:
  TagEditForm();

  QLabel lblFileName, lblTitle, lblVersion, lblArtist, lblAlbum, lblYear, lblGenre, lblMood, lblComments, lblURL,
      lblTrack, lblBPM, lblColor, lblRating, lblKbps, lblSmp, lblBitrate, lblSampleRate, lblVBR;
  QLineEdit txtTitle, txtVersion, txtArtist, txtAlbum, txtYear, txtMood, txtURL, txtTrack, txtBPM;
  QComboBox txtGenre, cmbColor;
  QPlainTextEdit txtComments;
  StarRatingBox picRating;
  controls::Button cmdDivBPM, cmdTap, Command1;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

namespace frmTagEditor {

// The subject: a deck number (0 to 3) as text, or a file path.
void setTag(const QString& tag);
// Shows the window, not modal; a deck subject whose deck holds no track shows "No File Loaded".
void Show();
bool Visible();
// Chooses the tag from the subject and fills every field.
void UpdateStuff();
// Closes the window; its state goes with it.
void Unload();

// The loaded window, null when it is not loaded.
TagEditForm* loaded();
// The tag being edited (null when none).
std::shared_ptr<CID3v2Tag> editedTag();
// The handlers of the buttons and of the "URL" label.
void Command1_Click();
void cmdDivBPM_Click();
void cmdTap_Click();
void lblURL_Click();
// Opens a web address; the desktop's browser unless replaced (tests; an empty function restores).
void setUrlOpener(std::function<void(const QUrl&)> opener);

}  // namespace frmTagEditor
}  // namespace turnova
