/*
 * Runs the options window: it shows a page by showing and hiding controls according to their Tag,
 * and restarts the sound output on OK if an output setting changed. The constructor registers the
 * form, has buildOptionsPages fill formOrder_ and fills_, and then opens the first tab through
 * itemClick. itemClick lets showConfiguration fill the page before it lays the page out, so a fill
 * may still change tags and texts. On OK the decks pass through savedDecks: saveDecks writes it
 * while the engine still runs, restartOutput reads and clears it, and unload then gives the form
 * up.
 */
#include "options/options_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "controls/simple_controls.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "options/options_dialog.h"
#include "options/options_layout.h"
#include "options/options_services.h"
#include "platform/forms/twips.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "shell/switches.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

// Set by the constructor and cleared in unload, before the deferred delete, so a new window can be
// opened while the old one still waits to be destroyed.
OptionsForm* loaded = nullptr;

// The captions are also keys: fills_ is looked up by them and a control's Tag must begin with one.
// No caption may be the beginning of another, or choosing the shorter one would show both pages.
// The strip counts its tabs from 1.
const char* const kTabs[] = {"In/Out", "Sound",    "Visuals",       "Playlist", "General",
                             "Zorb",   "Keyboard", "Vinyl Control", "Debug"};
const QString kAlways = QStringLiteral("Always");
// Twips measured from the window's edges; at 15 twips a pixel the columns begin 40 pixels down,
// the left one 24 pixels in.
constexpr int kColumnTop = 600, kLeftColumn = 360, kRightColumn = 3675, kFrameGap = 50, kMinimumHeight = 5000;
// Twips between the columns, and right of the widest frame.
constexpr int kColumnGap = 60, kRightMargin = 345;
// Pixels the strip keeps beyond its row: a row measured before the strip is drawn may come
// out a little narrower than drawn.
constexpr int kTabSlack = 8;

QString tagOf(const QWidget* w) { return w->property("Tag").toString(); }

}  // namespace

OptionsForm* optionsForm() { return loaded; }

// Both conversions round to the nearest whole, so a trip through pixels can shift a value: at 15
// twips a pixel, 100 twips become 7 pixels, which read back as 105.
int OptionsForm::px(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelX())); }
int OptionsForm::twips(int pixels) { return static_cast<int>(std::lround(pixels * tnv::platform::twipsPerPixelX())); }

OptionsForm::OptionsForm() {
  loaded = this;
  // Stays true through the build and the first page's fill; itemClick puts back the value it
  // found, so only the end of this constructor clears it.
  filling = true;
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  setObjectName(QStringLiteral("frmOptions"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);

  SimpleTabStrip1 = new controls::SimpleTabStrip(this);
  SimpleTabStrip1->setObjectName(QStringLiteral("SimpleTabStrip1"));
  SimpleTabStrip1->setProperty("Tag", kAlways);
  SimpleTabStrip1->setGeometry(px(120), px(120), px(7215), px(375));
  formOrder_.push_back(SimpleTabStrip1);
  Command1 = addButton(this, QStringLiteral("Command1"), QStringLiteral("OK"), 7440, 120, 735, 375, kAlways);
  Command1->Click = [this] { pressOk(); };
  Timer1.setInterval(500);
  Timer1.setObjectName(QStringLiteral("Timer1"));

  for (const char* caption : kTabs) SimpleTabStrip1->addTab(QString::fromLatin1(caption));
  // The strip as wide as its tabs in the window's own font, so none is drawn smaller or out
  // of reach of a click; OK beside it.
  SimpleTabStrip1->resize(std::max(px(7215), SimpleTabStrip1->ownFontRowWidth() + kTabSlack), px(375));
  // Placed again because the strip's width is known only once its tabs are added. At 15 twips a
  // pixel a strip of the least width gives 8 + 481 + 7 = 496 pixels, the 7440 twips the button was
  // created with.
  Command1->setGeometry(SimpleTabStrip1->x() + SimpleTabStrip1->width() + px(105), px(120),
                        std::max(px(735), options::neededWidth(Command1)), px(375));
  // Must be set before the first itemClick, since showConfiguration reads the page to fill from
  // selectedTab and not from an argument.
  SimpleTabStrip1->selectedTab = 1;
  SimpleTabStrip1->drawTabs();
  SimpleTabStrip1->itemClick = [this](const QString& caption, int itemNr) { itemClick(caption, itemNr); };
  pageFilled.fill(false);

  buildOptionsPages(*this);
  itemClick(SimpleTabStrip1->getCaption(1), 1);
  filling = false;
  // Cleared last, so nothing the build or the first fill did counts as a change that OK would
  // answer with a restart.
  outputChanged = false;
}

OptionsForm::~OptionsForm() {
  Timer1.stop();
  // By the time the deferred delete runs, another form may have registered itself; its pointer
  // must stay.
  if (loaded == this) loaded = nullptr;
}

void OptionsForm::addFillSection(const QStringList& captions, const QString& section, std::function<void()> fill) {
  // Each caption gets its own copy of the fill. A section shared by two tabs therefore runs once
  // for each of them, and registering a caption again replaces its earlier fill.
  for (const QString& caption : captions) fills_[caption] = {section, fill};
}

// Does nothing for an unknown caption. It does not refill a page already filled: for that, the
// tab's pageFilled entry has to be cleared first.
void OptionsForm::chooseTab(const QString& caption) {
  for (int n = 1; n <= SimpleTabStrip1->tabCount(); ++n) {
    if (SimpleTabStrip1->getCaption(n) != caption) continue;
    SimpleTabStrip1->selectedTab = n;
    SimpleTabStrip1->drawTabs();
    itemClick(caption, n);
  }
}

void OptionsForm::itemClick(const QString& caption, int) {
  if (caption.isEmpty()) return;
  try {
    // Saved and put back, not simply set to false, because the constructor calls this while
    // filling has to stay true. showConfiguration catches a fill's standard exceptions itself, so
    // the flag is restored after those too.
    const bool wasFilling = filling;
    filling = true;
    showConfiguration();
    filling = wasFilling;

    std::vector<QWidget*> leftColumn, rightColumn;
    for (QWidget* w : formOrder_) {
      const QString tag = tagOf(w);
      // The page match ignores case, the column endings below do not. "SoundMAIN" belongs to the
      // Sound page and its left column; a tag with neither ending is shown at the place its
      // builder gave it.
      if (tag != kAlways && !tag.startsWith(caption, Qt::CaseInsensitive)) {
        w->hide();
        continue;
      }
      w->show();
      if (tag.endsWith(QStringLiteral("MAIN"))) leftColumn.push_back(w);
      else if (tag.endsWith(QStringLiteral("RIGHT"))) rightColumn.push_back(w);
    }
    // Has to follow the loop above, which shows the check box again whenever its page is chosen.
    // The test reads the entry's data, not its visible text.
    if (auto* driver = control<QComboBox>(QStringLiteral("cmbOutputDriver"));
        driver && driver->currentData().toString() != u"Windows Audio Session") {
      if (auto* exclusive = control<QWidget>(QStringLiteral("chkExclusiveMode"))) exclusive->hide();
    }
    // The frames fitted to their texts; a column's frames as wide as its widest.
    const auto place = [this](const std::vector<QWidget*>& column, int x) {
      // The first pass finds the widest member, the second stacks them. Frames of 200 and 240
      // pixels at x = 24 both become 240 wide, and the column ends at 264; members that are not
      // frames keep their own width. An empty column returns its x and the column top.
      int width = 0, y = px(kColumnTop);
      for (QWidget* w : column) {
        if (qobject_cast<QGroupBox*>(w)) options::fitToTexts(w);
        width = std::max(width, w->width());
      }
      for (QWidget* w : column) {
        w->setGeometry(x, y, qobject_cast<QGroupBox*>(w) ? width : w->width(), w->height());
        y += w->height() + px(kFrameGap);
      }
      return std::pair{x + width, y};
    };
    const auto [leftEnd, leftBottom] = place(leftColumn, px(kLeftColumn));
    // The right column moves over when the left one is wide: at 15 twips a pixel it starts at 245,
    // but a left column ending at 264 pushes it to 268.
    const auto [rightEnd, rightBottom] =
        place(rightColumn, std::max(px(kRightColumn), leftEnd + px(kColumnGap)));
    // An empty right column still reports its starting x as its end, so it is left out here, or it
    // would widen a page that has only one column.
    const int width = std::max({Command1->x() + Command1->width() + px(300), leftEnd + px(kRightMargin),
                                rightColumn.empty() ? 0 : rightEnd + px(kRightMargin)});
    const int height = std::max(SimpleTabStrip1->y() + SimpleTabStrip1->height() + std::max(leftBottom, rightBottom) + px(100),
                                px(kMinimumHeight));
    // A changed size brings a resizeEvent, which stretches the key list on the Keyboard page, so
    // the frames must have their places by now.
    setFixedSize(width, height);
    logLayout(caption);
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in itemClick: %1 (%2)").arg(QString::fromUtf8(e.what()), caption), true);
  }
}

void OptionsForm::showConfiguration() {
  const int tab = SimpleTabStrip1->selectedTab;
  // pageFilled is indexed by the strip's own tab number, so its size must stay above the highest
  // tab number; a number outside it fills nothing.
  if (tab < 0 || tab >= static_cast<int>(pageFilled.size()) || pageFilled[static_cast<std::size_t>(tab)]) return;
  // Marked before the fill runs, so a fill that chooses its own tab again does not start itself
  // over. A fill that throws is not tried again in this opening.
  pageFilled[static_cast<std::size_t>(tab)] = true;
  const QString caption = SimpleTabStrip1->getCaption(tab);
  const auto section = fills_.find(caption);
  if (section == fills_.end()) return;
  try {
    ++sectionFills[section->second.first];
    section->second.second();
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in showConfiguration: %1 (%2)").arg(QString::fromUtf8(e.what()), caption));
  }
}

// Does not set deckStateSaved: a caller that saves ahead of OK must set it, or pressOk may save
// again over the first state.
void OptionsForm::saveDecks() {
  for (int d = 0; d < 4; ++d) {
    SavedDeckState& s = savedDecks[static_cast<std::size_t>(d)];
    s.playing = IsStopped(d) ? 2 : 1;
    s.positionMs = std::round(GetSongPosition(d));
    s.pitch = players[static_cast<std::size_t>(d)].pitch;
    s.pitchTarget = players[static_cast<std::size_t>(d)].pitchTarget;
    // Noted before the stop below, because restartOutput starts vinyl control again only on decks
    // marked here.
    s.vinyl = vinylActive[static_cast<std::size_t>(d)];
    if (s.vinyl) optionsServices().stopVinylControl(d);
  }
}

// Also works with nothing saved: decks with a file are then reloaded with their own pitch, but
// neither moved to a position nor started. It holds the calling thread until the decks are decoded
// or the time budget is spent.
void OptionsForm::restartOutput(int waitBeforeStartMs) {
  OptionsServices& services = optionsServices();
  // The record's own pitch of a deck saved by nobody survives its reload as well.
  std::array<std::pair<float, float>, 4> ownPitch{};
  for (int d = 0; d < 4; ++d)
    ownPitch[static_cast<std::size_t>(d)] = {players[static_cast<std::size_t>(d)].pitch,
                                             players[static_cast<std::size_t>(d)].pitchTarget};
  // Each time stamp is named after the step that begins there, so a step lasts from its own stamp
  // to the next: closing at 1000 and waiting at 1040 log "closing 40 ms".
  const double closing = exactTimeMs();
  services.closeSoundEngine();
  const double waiting = exactTimeMs();
  if (waitBeforeStartMs > 0) services.waitMs(waitBeforeStartMs);
  const double starting = exactTimeMs();
  services.InitSoundEngine();
  const double reloading = exactTimeMs();
  hide();
  // Every deck is loaded and put at its place first, and started only once its track is
  // decoded there: a deck started at a place its loader has not reached yet would play on in
  // silence and be heard again only later in the track.
  std::array<bool, 4> loaded{};
  // In this function loaded is the local array of reloaded decks, which hides the form pointer of
  // the same name.
  for (int d = 0; d < 4; ++d) {
    DeckState& deck = players[static_cast<std::size_t>(d)];
    const SavedDeckState& s = savedDecks[static_cast<std::size_t>(d)];
    if (deck.fileName.isEmpty()) continue;
    loaded[static_cast<std::size_t>(d)] = true;
    services.LoadSong(d);
    // True for 1 and 2 alike: a deck that was stopped gets its position and pitch back too, it
    // just is not started below.
    if (s.playing) {
      SetSongPosition(d, s.positionMs);
      deck.pitch = s.pitch;
      deck.pitchTarget = s.pitchTarget;
    } else {
      deck.pitch = ownPitch[static_cast<std::size_t>(d)].first;
      deck.pitchTarget = ownPitch[static_cast<std::size_t>(d)].second;
    }
    SetPitch(d, 0);
  }
  const double decoding = exactTimeMs();
  for (;;) {
    // Only decks that were playing are waited for, so with none of them the loop ends on its first
    // pass. The budget covers all decks together, not each one.
    bool held = true;
    for (int d = 0; d < 4; ++d) {
      const SavedDeckState& s = savedDecks[static_cast<std::size_t>(d)];
      if (loaded[static_cast<std::size_t>(d)] && s.playing == 1 && !services.decodedAt(d, s.positionMs)) held = false;
    }
    // A decoder that cannot keep up (or a track that stopped decoding) starts late, not never.
    if (held || exactTimeMs() - decoding > kRestartDecodeBudgetMs) break;
    services.pauseMs(2);
  }
  const double startingDecks = exactTimeMs();
  for (int d = 0; d < 4; ++d) {
    const SavedDeckState& s = savedDecks[static_cast<std::size_t>(d)];
    if (!loaded[static_cast<std::size_t>(d)]) continue;
    if (s.playing == 1) SetPause(d, 0);
    // Independent of the play state: a stopped deck gets its vinyl control back as well.
    if (s.vinyl) services.startVinylControl(d, d, vinylKind[static_cast<std::size_t>(d)]);
  }
  // Back to "nothing saved", so a later restart cannot put decks at stale positions.
  savedDecks = {};
  deckStateSaved = false;
  writeLog(QStringLiteral("Output restarted: closing %1 ms, wait %2 ms, device start %3 ms, decks reloaded %4 ms, "
                          "decoded to their places %5 ms")
               .arg(std::lround(waiting - closing))
               .arg(std::lround(starting - waiting))
               .arg(std::lround(reloading - starting))
               .arg(std::lround(decoding - reloading))
               .arg(std::lround(startingDecks - decoding)));
}

void OptionsForm::pressOk() {
  // Set once and never cleared: clearing the focus and restarting the output can run other
  // handlers, and a second OK or a close in that time must not start the work again.
  if (unloading_) return;
  unloading_ = true;
  // A text box whose edit is not committed yet commits now.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  // Tested only after the edit above is committed, because that edit's handler may be what sets
  // the flag.
  if (outputChanged) {
    if (!settings.outputDriver.startsWith(QStringLiteral("ASIO"), Qt::CaseInsensitive)) lastFailedDriver.clear();
    // A state saved earlier is kept. With no output running there is nothing to read, and
    // restartOutput then reloads the decks without starting them.
    if (!deckStateSaved && (optionsServices().asioRunning() || soundEngineRunning)) saveDecks();
    restartOutput(200);
    outputChanged = false;
  }
  optionsServices().applyAsioChannels(false);
  unload();
}

void OptionsForm::unload() {
  hide();
  Timer1.stop();
  if (loaded == this) loaded = nullptr;
  // Deferred because this usually runs inside the OK button's own Click handler; deleting the form
  // at once would destroy the button in the middle of its call.
  deleteLater();
}

void OptionsForm::closeEvent(QCloseEvent* event) {
  // The close box finishes like OK, so a changed output never stays closed.
  event->ignore();
  // While an OK is already being worked off, this returns at once and the close is merely ignored.
  pressOk();
}

void OptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The tabs have their places once the strip is drawn, at the first showing.
  logLayout(SimpleTabStrip1->getCaption(SimpleTabStrip1->selectedTab));
}

void OptionsForm::logLayout(const QString& caption) const {
  // The report is built only when everything is logged. The Xvfb test starts the program with
  // -logall and finds the controls to click from the logged places.
  if (logAll) writeLog(QStringLiteral("Options page \"%1\" laid out: %2").arg(caption, options::layoutReport(*this)));
}

void OptionsForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (SimpleTabStrip1->getCaption(SimpleTabStrip1->selectedTab) != u"Keyboard") return;
  QWidget* frame = control<QWidget>(QStringLiteral("Frame8"));
  if (!frame) return;
  // Leaves 600 twips below the frame. At 15 twips a pixel, a 500 pixel window with the frame at y
  // = 40 gives 7500 - 600 - 600 = 6300 twips, a frame of 420 pixels; at 500 twips or less the
  // frame keeps its height.
  const int h = twips(height()) - twips(frame->y()) - 600;
  if (h > 500) frame->resize(frame->width(), px(h));
  if (QWidget* keys = control<QWidget>(QStringLiteral("LB_Keyb"))) {
    // Uses the frame's new height, so it must follow the resize above; the list's y is taken as
    // counted from the frame's top.
    const int k = twips(frame->height()) - twips(keys->y()) - 150;
    if (k > 0) keys->resize(keys->width(), px(k));
  }
}

// ---- building ----

QGroupBox* OptionsForm::addFrame(const QString& name, const QString& caption, const QString& tag, int width, int height) {
  auto* frame = new QGroupBox(caption, this);
  frame->setObjectName(name);
  frame->setProperty("Tag", tag);
  // Only the size is set: itemClick places the frame, and only if its tag ends in MAIN or RIGHT.
  // Within a column, frames stand in the order they were added.
  frame->resize(px(width), px(height));
  formOrder_.push_back(frame);
  return frame;
}

QLabel* OptionsForm::addLabel(QWidget* parent, const QString& text, int left, int top, const QString& tag) {
  auto* label = new QLabel(text, parent);
  // A label gets no object name, so control() cannot find it by one.
  label->setProperty("Tag", tag);
  label->move(px(left), px(top));
  label->adjustSize();
  formOrder_.push_back(label);
  return label;
}

QComboBox* OptionsForm::addCombo(QWidget* parent, const QString& name, int left, int top, int width,
                                 const QStringList& items, bool editable, const QString& tag, const QString& toolTip) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setProperty("Tag", tag);
  box->setEditable(editable);
  if (editable) {
    box->setInsertPolicy(QComboBox::NoInsert);
    // Typed text stands as typed: no completion to a list entry of other letter case.
    box->setCompleter(nullptr);
  }
  box->addItems(items);
  // Adding items to an empty combo selects the first one; an editable box is cleared so it does
  // not show a value nobody chose.
  if (editable) box->setEditText(QString());
  box->setGeometry(px(left), px(top), px(width), px(315));
  box->setToolTip(toolTip);
  formOrder_.push_back(box);
  return box;
}

QLineEdit* OptionsForm::addText(QWidget* parent, const QString& name, int left, int top, int width, int maxLength,
                                const QString& tag, const QString& toolTip) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setProperty("Tag", tag);
  // Zero or less keeps Qt's own length limit.
  if (maxLength > 0) box->setMaxLength(maxLength);
  box->setGeometry(px(left), px(top), px(width), px(285));
  box->setToolTip(toolTip);
  formOrder_.push_back(box);
  return box;
}

controls::SimpleCheckBox* OptionsForm::addCheck(QWidget* parent, const QString& name, const QString& caption, int left,
                                                int top, int width, const QString& tag, const QString& toolTip) {
  auto* box = new controls::SimpleCheckBox(parent);
  box->setObjectName(name);
  box->setProperty("Tag", tag);
  // The tag is held twice on these controls, as a property that the page layout reads and as a
  // member; retag keeps the two in step.
  box->Tag = tag;
  box->setCaption(caption);
  box->setToolTipText(toolTip);
  box->setGeometry(px(left), px(top), px(width), px(255));
  formOrder_.push_back(box);
  return box;
}

controls::Button* OptionsForm::addButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                                         int width, int height, const QString& tag) {
  auto* button = new controls::Button(parent);
  button->setObjectName(name);
  button->setProperty("Tag", tag);
  button->Tag = tag;
  button->setCaption(caption);
  button->setGeometry(px(left), px(top), px(width), px(height));
  // The face is dark blue: a black caption would hardly show on it.
  button->setForeColor(0xFFFFFF);
  formOrder_.push_back(button);
  return button;
}

void OptionsForm::addToOrder(QWidget* control, const QString& tag) {
  control->setProperty("Tag", tag);
  // Entries are never taken out again, so a control listed here must live as long as the form.
  formOrder_.push_back(control);
}

void OptionsForm::retag(const QString& from, const QString& to) {
  for (QWidget* w : formOrder_) {
    // Compares the whole tag with its letter case, unlike itemClick. Called from a page's fill,
    // the new tag already counts in the layout that follows.
    if (tagOf(w) != from) continue;
    w->setProperty("Tag", to);
    if (auto* drawn = dynamic_cast<controls::OwnerDrawnControl*>(w)) drawn->Tag = to;
  }
}

void OptionsForm::onChange(QComboBox* box, std::function<void(const QString&)> handler) {
  // Sent for the user's choice even when the entry stays the same, and an editable box may report
  // the same text again when editing ends, so handlers must bear being run twice with one value.
  QObject::connect(box, &QComboBox::activated, box, [box, handler](int index) { handler(box->itemText(index)); });
  if (QLineEdit* edit = box->lineEdit())
    QObject::connect(edit, &QLineEdit::editingFinished, box, [box, handler] { handler(box->currentText()); });
}

void OptionsForm::onChange(QLineEdit* box, std::function<void(const QString&)> handler) {
  QObject::connect(box, &QLineEdit::editingFinished, box, [box, handler] { handler(box->text()); });
}

void OptionsForm::setText(QComboBox* box, const QString& text) {
  // MatchFixedString alone would ignore letter case. Text missing from the list still shows in an
  // editable box, while a fixed list keeps its former entry.
  const int at = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (at >= 0) box->setCurrentIndex(at);
  if (box->isEditable()) box->setEditText(text);
}

void OptionsForm::showText(const char* name, const QString& text) const {
  // The name may belong to a text box or a combo, so both are tried; a name without such a control
  // changes nothing.
  if (auto* box = control<QLineEdit>(QString::fromLatin1(name))) box->setText(text);
  if (auto* box = control<QComboBox>(QString::fromLatin1(name))) setText(box, text);
}

void OptionsForm::showChecked(const char* name, bool on) const {
  if (auto* box = control<controls::SimpleCheckBox>(QString::fromLatin1(name))) box->setSelected(on);
}

void OptionsForm::bindCheck(controls::SimpleCheckBox* box, bool& setting) {
  // Keeps a reference to the setting, which must outlive the box, and replaces any Click handler
  // assigned before.
  box->Click = [box, &setting] { setting = box->selected(); };
}

// ---- what the rest of the program calls ----

void showOptionsDialog() {
  // Before the start has finished nothing the pages read is there yet.
  if (!startupDone) return;
  OptionsForm* form = optionsForm();
  // Created without a parent; the form deletes itself through unload, so no caller may keep the
  // pointer past OK.
  if (!form) form = new OptionsForm();
  form->show();
  form->raise();
  form->activateWindow();
}

// False also while the form exists but is hidden, as during the deck reload in restartOutput.
bool frmOptions::Visible() { return optionsForm() && optionsForm()->isVisible(); }

}  // namespace turnova
