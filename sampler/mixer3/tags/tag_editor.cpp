// The tag editor window. Each field writes its frame as soon as its text changes (not while the
// fields are being filled); the BPM box also drives a deck's tempo in deck mode. The window is
// made on first use and deleted when it closes, so its state (the tap series among it) lives as
// long as the window. User-interface thread only.
#include "tags/tag_editor.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <array>
#include <cmath>
#include <optional>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/deck_titles.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_files.h"
#include "tags/tag_write_refusals.h"

namespace turnova {

namespace {

// The editor's state beside its controls.
struct EditorState {
  QString subject;  // the window's Tag: a deck number or a file path
  // Shared with the deck, the pending queue or whoever else holds the object. The fields write
  // straight into it, so the other holders see an edit before OK is pressed.
  std::shared_ptr<CID3v2Tag> editedTag;
  bool deckMode = false;
  int deck = -1;
  // Starts true so that the change signals sent while load() fills the lists write nothing.
  // UpdateStuff() clears it once the fields match the tag.
  bool updating = true;
  // Milliseconds from exactTimeMs(), oldest first. 101 taps give the 100 intervals that the
  // longest average covers.
  std::array<double, 101> tapTimes{};
  int tapCount = 0;
  // The tag and the deck's tempo as filled, put back when the window closes without OK.
  std::optional<CID3v2Tag> original;
  float originalBpm = 0.0f;
  bool originalBpmFromTag = false, originalBpmConfirmed = false;
};

// Null while no window is loaded, which the handlers test first. Unload() clears it before the
// object itself is deleted.
TagEditForm* theForm = nullptr;
EditorState state;
// Kept outside EditorState, so a replaced opener survives unloading and reloading the window.
std::function<void(const QUrl&)> urlOpener;

struct StarPictures {
  QImage full, empty, half;
};
const StarPictures& stars() {
  // Loaded once for the program's life; a missing picture draws as an outlined square.
  static const StarPictures pics = [] {
    // programFolder is read on the first call only, so it has to be set before anything asks for a
    // star, the window's constructor included.
    StarPictures p{QImage(programFolder + QStringLiteral("/star.png")),
                   QImage(programFolder + QStringLiteral("/star_empty.png")),
                   QImage(programFolder + QStringLiteral("/star_half.png"))};
    for (QImage* image : {&p.full, &p.empty, &p.half})
      if (image->isNull()) {
        *image = QImage(16, 16, QImage::Format_ARGB32);
        image->fill(Qt::transparent);
        QPainter painter(image);
        painter.setPen(Qt::gray);
        painter.drawRect(1, 1, 13, 13);
        if (image != &p.empty) painter.fillRect(2, 2, image == &p.full ? 12 : 6, 12, QColor(240, 190, 40));
      }
    return p;
  }();
  return pics;
}

// The range is tested before the array is indexed, because the deck may be -1 (file mode) or
// whatever number the subject held.
bool deckHoldsTag(int deck) {
  return deck >= 0 && deck < static_cast<int>(players.size()) && players[static_cast<std::size_t>(deck)].tag;
}

// A subject that reads wholly as a number is a deck number.
std::optional<int> deckOfSubject(const QString& subject) {
  bool ok = false;
  const double n = subject.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return static_cast<int>(std::lround(n));
}

// The leading decimal number of a text ("." as the point), 0 when it has none.
double leadingNumber(const QString& text) {
  const QString t = text.trimmed();
  int end = 0;
  if (end < t.size() && (t[end] == u'+' || t[end] == u'-')) ++end;
  bool point = false;
  while (end < t.size() && (t[end].isDigit() || (t[end] == u'.' && !point))) {
    if (t[end] == u'.') point = true;
    ++end;
  }
  return t.left(end).toDouble();
}

std::string utf8(const QString& text) { return text.toStdString(); }
// A frame's text as shown: without the terminating NULs some writers store.
QString fromUtf8(const std::string& text) {
  QString shown = QString::fromStdString(text);
  while (shown.endsWith(QChar(0))) shown.chop(1);
  return shown;
}

// Red is in the lowest byte, the reverse of the usual RRGGBB order: 0x0000FF becomes QColor(255,
// 0, 0).
QColor colourOf(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Writes a text field into its frame unless the fields are being filled.
void connectFrame(QLineEdit& edit, const char* frame) {
  // The lambda keeps only the pointer to the frame name, so callers must pass a string that
  // outlives the field, such as a literal. With the field as context, the connection ends when the
  // field is destroyed.
  QObject::connect(&edit, &QLineEdit::textChanged, &edit, [frame](const QString& text) {
    if (state.updating || !state.editedTag) return;
    state.editedTag->setFrameID3v2(frame, utf8(text));
  });
}

// Runs for typing and also for the /2, x2 and Tap buttons, which only set the text and leave the
// storing to this handler. A decimal comma is accepted: "128,5" counts as 128.5.
void bpmChanged(const QString& text) {
  QString decimal = text;
  decimal.replace(u',', u'.');
  const double bpm = leadingNumber(decimal);
  if (!state.updating && state.editedTag) {
    const bool inRange = bpm >= 50 && bpm <= 200;
    if (state.deckMode) {
      if (deckHoldsTag(state.deck)) {
        DeckState& d = players[static_cast<std::size_t>(state.deck)];
        // The deck follows each keystroke, even out of range: typing 128 sets 1, then 12, then
        // 128. The tag and the two flags wait for a value from 50 to 200, so half-typed numbers
        // never reach the tag.
        d.bpm = static_cast<float>(bpm);
        if (inRange) {
          d.bpmFromTag = d.bpmConfirmed = true;
          d.tag->setBPM(bpm);
        }
      }
    } else if (inRange) {
      state.editedTag->setBPM(bpm);
    }
  }
  if (theForm) theForm->cmdDivBPM.setCaption(leadingNumber(text) > 100 ? QStringLiteral("/2") : QStringLiteral("x2"));
}

void colourChanged(const QString& text) {
  if (!state.updating && state.editedTag) state.editedTag->setFrameID3v2_TXXX("Color", utf8(text));
  if (!theForm) return;
  // The button colour stays when the text matches none of the skin's colours, as with an empty
  // text. The search starts at 2 because load() offers the names from that entry on.
  QColor background = theForm->palette().color(QPalette::Button);
  if (appSkin)
    for (int i = 2; i <= appSkin->getNbSongColors(); ++i)
      if (appSkin->getSongColor(i).name.compare(text, Qt::CaseInsensitive) == 0) {
        background = colourOf(appSkin->getSongColor(i).col);
        break;
      }
  theForm->lblColor.setAutoFillBackground(true);
  QPalette p = theForm->lblColor.palette();
  p.setColor(QPalette::Window, background);
  theForm->lblColor.setPalette(p);
}

void ratingClicked() {
  if (!theForm) return;
  StarRatingBox& box = theForm->picRating;
  // The pointer can be left of the first half star or past the last, where hoverRating is -1; such
  // a click changes neither the box nor the tag.
  if (box.hoverRating < 1 || box.hoverRating > 10) return;
  box.rating = box.hoverRating;
  // Half stars to the byte, halves to the even neighbour: 26, 51, 76, 102, 128 ... 255.
  if (!state.updating && state.editedTag)
    state.editedTag->setRating(static_cast<int>(std::nearbyint(box.hoverRating * 25.5)));
  box.update();
}

// Rows count from 1. The loop goes on after a match because the same file can stand in several
// rows of a list.
void refreshRows(const QString& file, int listNo) {
  CustomListBox& list = listNo == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
  for (int row = 1; row <= list.NumberOfItems; ++row) {
    if (list.GetItemByColumnName(row, QStringLiteral("FileName")) != file) continue;  // another file when only the case differs
    const frmPlaylist::TrackRow r = frmPlaylist::fillTagInfo(state.editedTag, listNo, false, IsLoadedSong(file), row);
    for (int c = 0; c < r.texts.size(); ++c) list.setItemByColumnNr(row, c, r.texts[c]);
    list.RedrawListbox();
  }
}

void takeSnapshot() {
  state.original.reset();
  // Copies the tag itself, not the pointer, since later edits change the shared object in place.
  // The deck's tempo and flags are saved separately because they live in DeckState and not in the
  // tag.
  if (state.editedTag) state.original = *state.editedTag;
  if (state.deckMode && deckHoldsTag(state.deck)) {
    const DeckState& d = players[static_cast<std::size_t>(state.deck)];
    state.originalBpm = d.bpm;
    state.originalBpmFromTag = d.bpmFromTag;
    state.originalBpmConfirmed = d.bpmConfirmed;
  }
}

// Puts back the tag (and a deck's tempo) as the editor found them.
void revertEdits() {
  // The old contents are assigned into the same object instead of swapping the pointer, so that
  // everyone who shares the tag gets them back.
  if (!state.editedTag || !state.original) return;
  *state.editedTag = *state.original;
  if (state.deckMode && deckHoldsTag(state.deck)) {
    DeckState& d = players[static_cast<std::size_t>(state.deck)];
    // The deck may have loaded another track since the fields were filled. Its tag is then a
    // different object, and the saved tempo must not be put on the new track.
    if (d.tag == state.editedTag) {
      d.bpm = state.originalBpm;
      d.bpmFromTag = state.originalBpmFromTag;
      d.bpmConfirmed = state.originalBpmConfirmed;
    }
  }
}

TagEditForm& load() {
  if (theForm) return *theForm;
  const double start = exactTimeMs();
  // Wipes the subject as well, so anything to be kept in the state must be stored after load()
  // returns.
  state = EditorState{};
  theForm = new TagEditForm;
  TagEditForm& f = *theForm;
  for (const QString& name : genreNames())
    if (!name.isEmpty()) f.txtGenre.addItem(name);
  f.cmbColor.addItem(QString());
  const int colours = appSkin ? appSkin->getNbSongColors() : 0;
  for (int i = 2; i <= colours; ++i) f.cmbColor.addItem(appSkin->getSongColor(i).name);
  f.cmbColor.setVisible(colours >= 2);
  f.lblColor.setVisible(colours >= 2);
  writeLog(QStringLiteral("Load: %1 ms").arg(std::round((exactTimeMs() - start) * 100) / 100));
  return f;
}

}  // namespace

// ---- the rating box ----

StarRatingBox::StarRatingBox(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

int StarRatingBox::starWidth() const { return stars().full.width(); }

void StarRatingBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const StarPictures& pics = stars();
  // A star under the pointer is previewed in place of the stored rating.
  const int shown = hoverRating >= 1 ? hoverRating : rating;
  for (int i = 0; i < 5; ++i) {
    // Star i covers half stars 2i+1 and 2i+2. With 5 shown, stars 0 and 1 are full, star 2 is half
    // and the last two are empty.
    const QImage& pic = shown >= 2 * (i + 1) ? pics.full : shown == 2 * i + 1 ? pics.half : pics.empty;
    painter.drawImage(i * pics.full.width(), 0, pic);
  }
}

void StarRatingBox::mouseMoveEvent(QMouseEvent* e) {
  // Rounds to the nearest half-star edge. With stars 16 pixels wide, x = 22 gives floor(2.75 +
  // 0.5) = 3, while x = 3 gives 0, which becomes -1 so that the stored rating is shown.
  const int value = static_cast<int>(std::floor(2.0 * e->position().x() / starWidth() + 0.5));
  hoverRating = value > 10 || value < 1 ? -1 : value;
  update();
}

void StarRatingBox::mousePressEvent(QMouseEvent* e) {
  // Brings hoverRating up to the point of the press first, because ratingClicked() takes the
  // rating from there and not from the event.
  mouseMoveEvent(e);
  if (e->button() == Qt::LeftButton && Clicked) Clicked();
}

// ---- the window ----

TagEditForm::TagEditForm()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmTagEdit"));
  setWindowTitle(QStringLiteral("Tag Editor"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);
  setFixedSize(420, 330);
  const int labelW = 44, fieldX = 52, fieldW = 210, rightLabelX = 270, rightX = 310, rightW = 102, rowH = 24;
  // The controls are members of the window and also its Qt children. Members are destroyed before
  // the QWidget base and leave their parent as they go, so Qt does not delete them a second time.
  const auto label = [this](QLabel& l, const char* text, int x, int y, int w) {
    l.setParent(this);
    l.setText(QLatin1String(text));
    l.setGeometry(x, y, w, 20);
  };
  const auto field = [this](QWidget& w, const char* name, int x, int y, int width, int height = 20) {
    w.setParent(this);
    w.setObjectName(QLatin1String(name));
    w.setGeometry(x, y, width, height);
  };
  lblFileName.setParent(this);
  lblFileName.setGeometry(8, 6, 404, 18);
  QPalette grey = lblFileName.palette();
  grey.setColor(QPalette::WindowText, Qt::darkGray);
  lblFileName.setPalette(grey);
  int y = 30;
  label(lblTitle, "Title", 8, y, labelW);
  field(txtTitle, "txtTitle", fieldX, y, fieldW);
  label(lblTrack, "Trck#", rightLabelX, y, 40);
  field(txtTrack, "txtTrack", rightX, y, rightW);
  y += rowH;
  label(lblArtist, "Artist", 8, y, labelW);
  field(txtArtist, "txtArtist", fieldX, y, fieldW);
  label(lblKbps, "kbps", rightLabelX, y, 40);
  label(lblBitrate, "", rightX, y, rightW);
  y += rowH;
  label(lblAlbum, "Album", 8, y, labelW);
  field(txtAlbum, "txtAlbum", fieldX, y, fieldW);
  label(lblSmp, "smp", rightLabelX, y, 40);
  lblSmp.setToolTip(QStringLiteral("Sampling Rate"));
  label(lblSampleRate, "", rightX, y, rightW);
  y += rowH;
  label(lblYear, "Year", 8, y, labelW);
  field(txtYear, "txtYear", fieldX, y, 50);
  label(lblGenre, "Genre", 108, y, 36);
  field(txtGenre, "txtGenre", 146, y, 116);
  txtGenre.setEditable(true);
  label(lblVBR, "", rightX, y, rightW);
  y += rowH;
  label(lblMood, "Mood", 8, y, labelW);
  field(txtMood, "txtMood", fieldX, y, fieldW);
  label(lblBPM, "BPM", rightLabelX, y, 40);
  field(txtBPM, "txtBPM", rightX, y, rightW);
  y += rowH;
  label(lblComments, "Comm", 8, y, labelW);
  field(txtComments, "txtComments", fieldX, y, fieldW, 40);
  txtComments.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  field(cmdDivBPM, "cmdDivBPM", rightX, y, rightW, 22);
  cmdDivBPM.setCaption(QStringLiteral("x2"));
  y += 46;
  label(lblVersion, "Version", 8, y, labelW);
  field(txtVersion, "txtVersion", fieldX, y, fieldW);
  field(cmdTap, "cmdTap", rightX, y, rightW, 22);
  cmdTap.setCaption(QStringLiteral("Tap"));
  y += rowH;
  label(lblURL, "URL", 8, y, labelW);
  lblURL.setCursor(Qt::UpArrowCursor);
  // A QLabel has no click signal, so the window watches the label's mouse presses in
  // eventFilter().
  lblURL.installEventFilter(this);
  field(txtURL, "txtURL", fieldX, y, fieldW + 150);
  y += rowH;
  label(lblColor, "Color", 8, y, labelW);
  field(cmbColor, "cmbColor", fieldX, y, fieldW);
  cmbColor.setEditable(true);
  y += rowH + 4;
  label(lblRating, "Rating", 8, y, labelW);
  // Exactly five pictures wide, matching the division by starWidth() that turns a pointer position
  // into half stars.
  field(picRating, "picRating", fieldX, y, 5 * stars().full.width(), stars().full.height());
  field(Command1, "Command1", rightX, y - 4, rightW, 26);
  Command1.setCaption(QStringLiteral("OK"));

  connectFrame(txtTitle, "TIT2");
  connectFrame(txtVersion, "TIT3");
  connectFrame(txtArtist, "TPE1");
  connectFrame(txtAlbum, "TALB");
  connectFrame(txtYear, "TYER");
  connectFrame(txtMood, "TMOO");
  connectFrame(txtURL, "WOAF");
  connectFrame(txtTrack, "TRCK");
  connect(&txtGenre, &QComboBox::currentTextChanged, this, [](const QString& text) {
    if (!state.updating && state.editedTag) state.editedTag->setFrameID3v2("TCON", utf8(text));
  });
  connect(&txtComments, &QPlainTextEdit::textChanged, this, [this] {
    // This signal carries no text, unlike those of the line edits, so the handler reads it from
    // the control.
    if (!state.updating && state.editedTag) state.editedTag->setFrameID3v2("COMM", utf8(txtComments.toPlainText()));
  });
  connect(&txtBPM, &QLineEdit::textChanged, this, bpmChanged);
  connect(&cmbColor, &QComboBox::currentTextChanged, this, colourChanged);
  picRating.Clicked = ratingClicked;
  cmdDivBPM.Click = frmTagEditor::cmdDivBPM_Click;
  cmdTap.Click = frmTagEditor::cmdTap_Click;
  Command1.Click = frmTagEditor::Command1_Click;
  // Enter anywhere but the comment box is OK (the window's default button).
  for (QLineEdit* edit : {&txtTitle, &txtVersion, &txtArtist, &txtAlbum, &txtYear, &txtMood, &txtURL, &txtTrack, &txtBPM})
    connect(edit, &QLineEdit::returnPressed, this, [] { frmTagEditor::Command1_Click(); });
}

bool TagEditForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &lblURL && event->type() == QEvent::MouseButtonPress) frmTagEditor::lblURL_Click();
  return QWidget::eventFilter(watched, event);
}

void TagEditForm::closeEvent(QCloseEvent* event) {
  // Closed by the user without OK: the edits since the editor was filled are undone.
  revertEdits();
  event->accept();
  // Has to follow revertEdits(), because it clears the snapshot that the revert needs. The window
  // outlives this handler since Unload() only schedules its deletion.
  frmTagEditor::Unload();
}

// ---- the window as the program calls it ----

namespace frmTagEditor {

TagEditForm* loaded() { return theForm; }
std::shared_ptr<CID3v2Tag> editedTag() { return state.editedTag; }

void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener = std::move(opener); }

void setTag(const QString& tag) {
  // Comes before the subject is stored, as a fresh load resets the state. Callers then use
  // UpdateStuff() and Show(), in that order.
  load();
  state.subject = tag;
}

void Show() {
  // Relies on UpdateStuff() having chosen the tag. The condition below tests for a missing tag
  // first: a deck number out of range leaves the tag null, so players is not indexed with it.
  TagEditForm& f = load();
  // The skin's action passes its player number whether or not the deck holds a track.
  if (state.deckMode && (!state.editedTag || players[static_cast<std::size_t>(state.deck)].fileName.isEmpty())) {
    tnv::platform::prompter().message("No File Loaded", "Tag Editor", tnv::platform::PromptButtons::Ok,
                                      tnv::platform::PromptIcon::Information);
    Unload();
    return;
  }
  f.show();
  f.raise();
}

bool Visible() { return theForm && theForm->isVisible(); }

void UpdateStuff() {
  TagEditForm& f = load();
  // Without this each setText() below would write its frame back, and the deck's tempo would be
  // replaced by the value rounded to two decimals for display.
  state.updating = true;
  state.editedTag.reset();
  if (const auto deck = deckOfSubject(state.subject)) {
    state.deckMode = true;
    state.deck = *deck;
    if (deckHoldsTag(state.deck)) state.editedTag = players[static_cast<std::size_t>(state.deck)].tag;
  } else {
    state.deckMode = false;
    state.deck = -1;
    // The pending queue comes first because it holds edits not yet written to the file. Editing
    // that same object is what lets a second OK go without queuing another tag.
    state.editedTag = findPendingTag(state.subject);
    if (!state.editedTag && appTagCache) state.editedTag = appTagCache->getTagByFilename(state.subject);
    if (!state.editedTag) state.editedTag = getTagFromFile(state.subject);
  }
  takeSnapshot();
  const std::shared_ptr<CID3v2Tag> t = state.editedTag;
  const auto frame = [&t](const char* id) { return t ? fromUtf8(t->getFrameID3v2(id)) : QString(); };
  f.lblFileName.setText(t ? t->file : QString());
  f.txtTitle.setText(frame("TIT2"));
  f.txtVersion.setText(frame("TIT3"));
  f.txtArtist.setText(frame("TPE1"));
  f.txtAlbum.setText(frame("TALB"));
  f.txtComments.setPlainText(frame("COMM").remove(QChar(0)));
  f.txtYear.setText(t ? fromUtf8(t->getYear()) : QString());
  f.txtGenre.setCurrentText(frame("TCON"));
  f.txtTrack.setText(frame("TRCK"));
  f.txtMood.setText(frame("TMOO"));
  f.txtURL.setText(frame("WOAF"));
  if (state.deckMode && deckHoldsTag(state.deck)) {
    const DeckState& d = players[static_cast<std::size_t>(state.deck)];
    f.txtBPM.setText(QString::number(std::round(double(d.bpm) * 100) / 100));
    f.lblBitrate.setText(QString::number(d.bitrateKbps));
    f.lblSampleRate.setText(QString::number(std::lround(d.fileSampleRate)));
    f.lblVBR.setText(d.hasXingHeader ? QStringLiteral("VBR MP3") : QString());
  } else {
    const double bpm = t ? t->getBPM() : 0.0;
    // A tag without a tempo shows an empty box and not 0.
    f.txtBPM.setText(bpm > 0 ? QString::number(bpm) : QString());
    f.lblBitrate.clear();
    f.lblSampleRate.clear();
    f.lblVBR.clear();
  }
  const QString colour = t ? fromUtf8(t->getFrameID3v2_TXXX("Color")) : QString();
  f.cmbColor.setCurrentText(colour);
  // Called directly because the combo box sends no signal when its text stays the same, and the
  // label must be painted even then. The updating flag is still set, so nothing is written.
  colourChanged(colour);
  // The reverse of ratingClicked(): 76 * 10 / 255 = 2.98 gives 3 half stars. Bytes between the
  // steps round to the nearest, so 64 also shows 3.
  f.picRating.rating = t ? static_cast<int>(std::lround(t->getRating() * 10.0 / 255.0)) : 0;
  f.picRating.update();
  state.updating = false;
}

void Unload() {
  if (!theForm) return;
  TagEditForm* f = theForm;
  // Cleared before the window is hidden, so a handler that runs meanwhile finds no form and
  // returns. Unloading does not undo edits; only closeEvent() does that.
  theForm = nullptr;
  state = EditorState{};
  f->hide();
  // Deferred because this can run inside the window's own close event or its OK button's handler.
  f->deleteLater();
}

void Command1_Click() {
  if (!theForm) return;
  try {
    const QString refusal = state.editedTag ? tagWriteRefusal(state.editedTag->file) : QString();
    if (state.deckMode) {
      if (deckHoldsTag(state.deck)) setDeckTitle(state.deck, QString());
      // The deck keeps what was typed for this run; the browser shows what the file holds.
      if (!refusal.isEmpty()) refuseTagWrite(state.editedTag->file, refusal);
    } else if (state.editedTag && !refusal.isEmpty()) {
      refuseTagWrite(state.editedTag->file, refusal);
    } else if (state.editedTag) {
      const QString file = state.editedTag->file;
      // A tag that came from the queue is already in it and has received the edits in place, so
      // only a newly edited one is added.
      if (!findPendingTag(file)) queuePendingTag(state.editedTag);
      if (appTagCache) appTagCache->updateTagByFilename(file, state.editedTag);
      refreshRows(file, 1);
      refreshRows(file, 2);
    }
  } catch (const std::exception& e) {
    tnv::platform::prompter().message(
        "Error occured (" + std::string(e.what()) + "), tag may not be updated.", utf8(appName),
        tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
    Unload();
    return;
  }
  // What OK took is kept when the window is closed later.
  takeSnapshot();
  // Hiding sends no close event, so nothing is reverted, and the window and its tap series stay
  // for the next Show().
  theForm->hide();
}

void cmdDivBPM_Click() {
  if (!theForm) return;
  const double bpm = leadingNumber(theForm->txtBPM.text());
  // Uses the same reading and limit as the button's caption, so it does what the caption says: 140
  // becomes 70, while exactly 100 becomes 200.
  const double result = bpm > 100 ? bpm / 2 : bpm * 2;
  theForm->txtBPM.setText(QLocale().toString(result, 'g', QLocale::FloatingPointShortest));
}

void cmdTap_Click() {
  if (!theForm) return;
  const double t = exactTimeMs();
  auto& times = state.tapTimes;
  int& count = state.tapCount;
  // A pause of more than two seconds starts a new series, so the gap does not spoil the average.
  if (count > 0 && t - times[static_cast<std::size_t>(count - 1)] > 2000) count = 0;
  times[static_cast<std::size_t>(count)] = t;
  if (count > 3) {
    // Needs five taps. At 0, 500, 1000, 1500 and 2000 ms, count is 4 and the mean interval is 2000
    // / 4 = 500 ms, which gives 120.
    const double bpm = 60000.0 / ((times[static_cast<std::size_t>(count)] - times[0]) / count);
    theForm->txtBPM.setText(QString::number(std::round(bpm * 100) / 100));
  }
  if (++count > 100) {
    // Drops the oldest tap once all 101 places are filled, so the next one goes to index 100, the
    // last valid place, and the average slides over the latest 100 intervals.
    for (std::size_t i = 1; i <= 100; ++i) times[i - 1] = times[i];
    count = 100;
  }
}

void lblURL_Click() {
  if (!theForm) return;
  QString text = theForm->txtURL.text().trimmed();
  if (text.isEmpty()) return;
  // Only web addresses open, and only through the desktop, never a shell; a text without a
  // scheme is taken for an http address.
  const bool web = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  if (!web) {
    if (text.contains(QLatin1String("://")) || QUrl(text).scheme().size() > 1) return;
    text.prepend(QStringLiteral("http://"));
  }
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return;
  if (urlOpener) urlOpener(url);
  else QDesktopServices::openUrl(url);
}

}  // namespace frmTagEditor
}  // namespace turnova
