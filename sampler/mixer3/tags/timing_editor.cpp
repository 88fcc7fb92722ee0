// The timing and cue point editor. It keeps no copy of the codes: every change is made in the
// chosen deck's tag through the one ETCO code (decks/etco_frame.h), which lets events of
// different types share a time and never drops bytes it cannot read, and the list is rebuilt
// from the tag. User-interface thread only.
#include "tags/timing_editor.h"

#include <QCloseEvent>
#include <QLocale>
#include <QMenu>

#include <cmath>

#include "decks/deck_state.h"
#include "decks/etco_frame.h"
#include "skin/etco_removal.h"
#include "tags/id3v2_tag.h"

namespace turnova {

namespace {

TimingForm* theForm = nullptr;
int chosenDeck = -1;  // -1 until a player is chosen

const QStringList kStartCodes{"001 - End of initial silence", "002 - intro start", "003 - mainpart start",
                              "004 - outro start", "006 - verse start", "007 - refrain start",
                              "008 - interlude start", "009 - theme start", "010 - variation start"};
const QStringList kEndCodes{"005 - outro end", "010 - intro end", "011 - mainpart end", "012 - verse end",
                            "013 - refrain end", "014 - theme end", "253 - audio end (start of silence)"};
const QStringList kOtherCodes{"011 - key change", "012 - time change", "224 - Cue Point"};

// The name of an event type: the last code list entry with that number, else the number.
QString eventName(int type) {
  QString name = QString::number(type);
  for (const QStringList* codes : {&kStartCodes, &kEndCodes, &kOtherCodes})
    for (const QString& code : *codes)
      if (code.left(3).toInt() == type) name = code.mid(6);
  return name;
}

std::shared_ptr<CID3v2Tag> chosenTag() {
  if (chosenDeck < 0) return nullptr;
  return players[static_cast<std::size_t>(chosenDeck)].tag;
}

void relist() {
  const auto tag = chosenTag();
  frmTiming::AddCodesToList(tag ? tag->getFrameText("ETCO") : std::string());
}

// The first selected row's time and type; false without a selection.
bool selectedEvent(std::uint32_t& ms, int& type) {
  if (!theForm || theForm->LB1.getNbSelectedItems() < 1) return false;
  const int row = theForm->LB1.getSelectedItem(1);
  bool okMs = false, okType = false;
  ms = theForm->LB1.GetItemByColumnName(row, QStringLiteral("EventTimeMs")).toUInt(&okMs);
  type = theForm->LB1.GetItemByColumnName(row, QStringLiteral("EventNr")).toInt(&okType);
  return okMs && okType;
}

void setCode(const QString& code) {
  if (theForm) theForm->lblCode.setText(code);
}

}  // namespace

TimingForm::TimingForm()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmTiming"));
  setWindowTitle(QStringLiteral("Timing and Cue Point Tag Editor"));
  setFixedSize(480, 300);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0, 0, 64));
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  const auto place = [this](QWidget& w, int x, int y, int width, int height) {
    w.setParent(this);
    w.setGeometry(x, y, width, height);
  };
  place(Option1, 8, 6, 100, 20);
  Option1.setCaption(QStringLiteral("Player 1"));
  place(Option2, 372, 6, 100, 20);
  Option2.setCaption(QStringLiteral("Player 2"));
  Option1.Click = [] { frmTiming::choosePlayer(0); };
  Option2.Click = [] { frmTiming::choosePlayer(1); };
  place(Label5, 8, 36, 220, 22);
  Label5.setText(QStringLiteral("Intro"));
  auto* sections = new QMenu(&Label5);
  for (const char* s : {"Intro", "Main", "Refrain", "Outro", "Cue Point"}) {
    const QString section = QString::fromLatin1(s);
    sections->addAction(section, this, [section] { frmTiming::chooseSection(section); });
  }
  Label5.setMenu(sections);
  place(Command2, 8, 62, 106, 26);
  Command2.setCaption(QStringLiteral("Start"));
  Command2.Click = frmTiming::Command2_Click;
  place(Command3, 122, 62, 106, 26);
  Command3.setCaption(QStringLiteral("Stop"));
  Command3.Click = frmTiming::Command3_Click;
  const auto combo = [&](QLabel& label, const char* text, QComboBox& box, const QStringList& codes, int y) {
    place(label, 8, y, 40, 22);
    label.setText(QLatin1String(text));
    place(box, 52, y, 176, 22);
    box.setEditable(true);
    box.addItems(codes);
    box.setEditText(QStringLiteral("00 - None"));
    connect(&box, &QComboBox::textActivated, this, [](const QString& code) { setCode(code); });
  };
  combo(lblStart, "Start", Combo1, kStartCodes, 104);
  combo(lblEnd, "End", Combo2, kEndCodes, 130);
  combo(lblOther, "Other", Combo3, kOtherCodes, 156);
  place(lblCode, 8, 186, 220, 20);
  lblCode.setText(QStringLiteral("000 - None"));
  place(Command1, 8, 212, 220, 26);
  Command1.setCaption(QStringLiteral("Add Time Code"));
  Command1.Click = frmTiming::Command1_Click;

  place(LB1, 240, 34, 232, 258);
  LB1.setFontByName(QStringLiteral("Tahoma"), 10);
  LB1.PrintString = QStringLiteral("%[EventName]\\\\\\%[EventTime]");
  LB1.BackColor = 0x600000;  // RGB(0, 0, 96)
  LB1.ForeColor = 0xFFFFFF;
  LB1.SelectForeColor = 0;
  LB1.SetNumberOfColumns(4);
  LB1.SetColumnName(0, QStringLiteral("EventName"), 0);
  LB1.SetColumnName(1, QStringLiteral("EventTime"), 1);
  LB1.SetColumnName(2, QStringLiteral("EventTimeMs"), 3);
  LB1.SetColumnName(3, QStringLiteral("EventNr"), 3);
  LB1.SortHeader = 1;
  // The list never removes a row itself: the event leaves the tag and the list is rebuilt.
  LB1.ItemDelete = [](int, bool& cancel) {
    cancel = true;
    frmTiming::deleteSelected();
  };
  LB1.KeyPress = [](short& keyCode) { frmTiming::moveSelected(keyCode); };
  LB1.ClearList();
  LB1.RedrawListbox();
}

void TimingForm::closeEvent(QCloseEvent* event) {
  event->accept();
  frmTiming::Unload();
}

namespace frmTiming {

TimingForm* loaded() { return theForm; }

TimingForm& load() {
  if (!theForm) {
    theForm = new TimingForm;
    chosenDeck = -1;
  }
  return *theForm;
}

void Show() {
  TimingForm& f = load();
  f.show();
  f.raise();
}

void Unload() {
  if (!theForm) return;
  TimingForm* f = theForm;
  theForm = nullptr;
  chosenDeck = -1;
  f->hide();
  f->deleteLater();
}

void AddCodesToList(const std::string& etco) {
  if (!theForm) return;
  CustomListBox& list = theForm->LB1;
  list.ClearList();
  const EtcoFrame frame = parseEtco(etco);
  // Only a frame in milliseconds is listed: its whole, readable events.
  if (etco.size() >= 2 && frame.readable && frame.format == 2) {
    for (const EtcoEvent& e : frame.events)
      list.AddItem({eventName(e.type), QLocale().toString(e.ms / 1000.0, 'g', QLocale::FloatingPointShortest),
                    QString::number(e.ms), QString::number(e.type)});
    list.SortItems(static_cast<short>(list.SortHeader));
  }
  list.RedrawListbox();
}

void choosePlayer(int deck) {
  if (!theForm) return;
  chosenDeck = deck;
  theForm->Option1.setSelected(deck == 0);
  theForm->Option2.setSelected(deck == 1);
  relist();
}

void chooseSection(const QString& section) {
  if (theForm) theForm->Label5.setText(section);
}

void Command1_Click() {
  const auto tag = chosenTag();
  if (!theForm || !tag) return;
  const int type = theForm->lblCode.text().left(3).trimmed().toInt();
  // The event type is one byte: a code label past it stores nothing.
  if (type < 0 || type > 255) return;
  const double position = players[static_cast<std::size_t>(chosenDeck)].positionMs;
  tag->addToETCO(static_cast<std::int64_t>(std::llround(position)), static_cast<std::uint8_t>(type));
  relist();
}

void Command2_Click() {
  if (!theForm) return;
  const QString section = theForm->Label5.text();
  const char* code = section == u"Main" ? "003" : section == u"Outro" ? "004" : section == u"Refrain" ? "007"
                     : section == u"Cue Point" ? "224" : "002";
  setCode(QLatin1String(code));
  Command1_Click();
}

void Command3_Click() {
  if (!theForm) return;
  const QString section = theForm->Label5.text();
  if (section != u"Cue Point")
    setCode(QLatin1String(section == u"Main" ? "011" : section == u"Outro" ? "005" : section == u"Refrain" ? "013" : "010"));
  Command1_Click();
}

void deleteSelected() {
  const auto tag = chosenTag();
  std::uint32_t ms = 0;
  int type = 0;
  if (!tag || !selectedEvent(ms, type)) return;
  // A time the frame does not hold, or a damaged frame, comes back unchanged.
  tag->setFrame("ETCO", removeETCOEvent(tag->getFrameText("ETCO"), static_cast<std::int32_t>(ms)));
  relist();
}

void moveSelected(int keyCode) {
  const auto tag = chosenTag();
  std::uint32_t ms = 0;
  int type = 0;
  if ((keyCode != 37 && keyCode != 39) || !tag || !selectedEvent(ms, type)) return;
  const std::string before = tag->getFrameText("ETCO");
  const std::string without = removeETCOEvent(before, static_cast<std::int32_t>(ms));
  if (without == before) return;
  std::int64_t to = static_cast<std::int64_t>(ms) + (keyCode == 37 ? -10 : 10);
  const double length = players[static_cast<std::size_t>(chosenDeck)].lengthMs;
  if (to < 0) to = 0;
  if (keyCode == 39 && to > length) to = std::llround(length);
  const std::string moved = etcoAddEvent(without, static_cast<std::uint8_t>(type), static_cast<std::uint32_t>(to));
  // Onto an event of the same type at that time the event would be lost: it stays where it was.
  if (moved == without) return;
  tag->setFrame("ETCO", moved);
  relist();
}

}  // namespace frmTiming
}  // namespace turnova
