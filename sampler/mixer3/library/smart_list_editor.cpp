// The smart-list editor. Lines of the rule text are joined by CR LF as the smart-list files keep
// them; the file is written in UTF-8, as the engine reads it. User-interface thread only.
#include "library/smart_list_editor.h"

#include <QFile>
#include <QFileInfo>

#include "decks/deck_operations.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/log.h"
#include "shell/settings_file.h"

namespace turnova {

namespace {

// The one editor window: null until load() makes it and again after Unload(). The title bar's
// close button merely hides it, since the form is not set to delete on close, so the pointer stays
// valid and Show() brings the same form back.
SmartPlaylistForm* theForm = nullptr;
const QString kCrLf = QStringLiteral("\r\n");

bool endsWithCi(const QString& text, const char* tail) { return text.endsWith(QLatin1String(tail), Qt::CaseInsensitive); }

// The text as the editor joins it (a text box keeps plain line feeds).
QString ruleText() { return theForm ? theForm->txtSPL.toPlainText().replace(u'\n', kCrLf) : QString(); }
// Turns CR LF back into the line feeds the box works with; ruleText() does the reverse, so the
// handlers can read, edit and set the text in CR LF form throughout.
void setRuleText(const QString& text) {
  if (theForm) theForm->txtSPL.setPlainText(QString(text).replace(kCrLf, QStringLiteral("\n")));
}

// Tells the operators that make a line of their own from those that make a rule with a quoted
// value. Case is ignored because the operator box is editable and can hold typed text.
bool isOrdering(const QString& op) {
  return op.compare(QLatin1String("sort by"), Qt::CaseInsensitive) == 0 ||
         op.compare(QLatin1String("group by"), Qt::CaseInsensitive) == 0 ||
         op.compare(QLatin1String("group by range"), Qt::CaseInsensitive) == 0;
}

void refuseQuote() {
  tnv::platform::prompter().message("A value cannot hold a double quote.", "Smart Playlist Editor",
                                    tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
}

// Every line holds its double quotes in pairs: a value with a quote of its own does not.
bool quotesPaired(const QString& text) {
  // An odd count refuses the text: title is "a"b" has three quotes on its line.
  for (const QString& line : text.split(kCrLf))
    if (line.count(u'"') % 2) return false;
  return true;
}

}  // namespace

SmartPlaylistForm::SmartPlaylistForm()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmSmartPlaylist"));
  setWindowTitle(QStringLiteral("Smart Playlist Editor"));
  setFixedSize(520, 300);
  const auto place = [this](QWidget& w, int x, int y, int width, int height) {
    // The controls are members of the form and also its Qt children. Members are destroyed before
    // the QWidget base and detach themselves then, so the parent does not delete them a second
    // time.
    w.setParent(this);
    w.setGeometry(x, y, width, height);
  };
  place(lblName, 8, 6, 504, 20);
  QFont bold = lblName.font();
  bold.setBold(true);
  lblName.setFont(bold);
  place(cmbLeftOperand, 8, 32, 110, 22);
  cmbLeftOperand.setEditable(true);
  cmbLeftOperand.addItems({"title", "artist", "genre", "album", "bpm", "year", "comments", "any", "createddays",
                           "modifieddays", "path"});
  place(cmdOperand, 122, 32, 110, 22);
  cmdOperand.setEditable(true);
  cmdOperand.addItems({"contains", "is", "startswith", ">", ">=", "<", "<=", "sort by", "group by", "group by range"});
  place(txtSearchString, 236, 32, 140, 22);
  place(cmdAddRule, 380, 31, 76, 24);
  cmdAddRule.setCaption(QStringLiteral("Add Rule"));
  place(cmdAddOR, 460, 31, 52, 24);
  cmdAddOR.setCaption(QStringLiteral("OR"));
  place(txtSPL, 8, 62, 504, 198);
  txtSPL.setFont(QFont(QStringLiteral("Tahoma"), 9));
  txtSPL.setLineWrapMode(QPlainTextEdit::NoWrap);
  place(cmdCancel, 352, 268, 76, 24);
  cmdCancel.setCaption(QStringLiteral("Cancel"));
  place(cmdSave, 436, 268, 76, 24);
  cmdSave.setCaption(QStringLiteral("Save"));
  cmdSave.setFont(bold);
  cmdAddRule.Click = frmSmartPlaylist::cmdAddRule_Click;
  cmdAddOR.Click = frmSmartPlaylist::cmdAddOR_Click;
  cmdSave.Click = frmSmartPlaylist::cmdSave_Click;
  cmdCancel.Click = frmSmartPlaylist::cmdCancel_Click;
  // Fires for typed operators as well as picked ones. Connected after the lists are filled, and
  // theForm is still null during construction, so the handler does no work until load() has
  // returned.
  connect(&cmdOperand, &QComboBox::currentTextChanged, this, [] { frmSmartPlaylist::cmdOperand_Change(); });
}

namespace frmSmartPlaylist {

SmartPlaylistForm* loaded() { return theForm; }

SmartPlaylistForm& load() {
  if (!theForm) theForm = new SmartPlaylistForm;
  return *theForm;
}

void Show() {
  SmartPlaylistForm& f = load();
  f.show();
  f.raise();
}

void Unload() {
  if (!theForm) return;
  SmartPlaylistForm* f = theForm;
  // Cleared first, so that from here on the handlers return early and load() makes a new form.
  theForm = nullptr;
  f->hide();
  // Cancel reaches this from a button that is a member of the form, so the form must outlive the
  // click; it is deleted later, from the event loop.
  f->deleteLater();
}

void loadSPL(const QString& path) {
  SmartPlaylistForm& f = load();
  f.FileN = path;
  f.lblName.setText(QFileInfo(path).fileName());
  f.txtSPL.clear();
  if (!QFileInfo::exists(path)) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    writeLog(QStringLiteral("Error while loading SPL: ") + file.errorString() + QStringLiteral(" (") + path + u')', true);
    return;
  }
  QStringList lines;
  while (!file.atEnd()) {
    // readLine() keeps the line ending, so LF and CR LF files both come out as bare lines and are
    // joined again with CR LF.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    lines << QString::fromUtf8(line);
  }
  setRuleText(lines.join(kCrLf));
}

bool saveSPL() {
  if (!theForm) return false;
  const QString text = ruleText();
  if (!quotesPaired(text)) {
    refuseQuote();
    return false;
  }
  // Written whole or not at all: the old list stays until the new one is complete.
  QString why;
  // loadSPL() drops the closing CR LF added here, so repeated loading and saving does not grow the
  // text.
  if (!replaceFile(theForm->FileN, (text + kCrLf).toUtf8(), &why)) {
    writeLog(QStringLiteral("Error while saving SPL: ") + why + QStringLiteral(" (") + theForm->FileN + u')', true);
    return false;
  }
  return true;
}

void cmdAddRule_Click() {
  if (!theForm) return;
  SmartPlaylistForm& f = *theForm;
  const QString field = f.cmbLeftOperand.currentText(), op = f.cmdOperand.currentText();
  const QString value = f.txtSearchString.text();
  if (!isOrdering(op) && value.contains(u'"')) {
    refuseQuote();
    return;
  }
  QString text = ruleText();
  // A hand-typed " or" gets its space, so that the tests below recognise it. After artist is "X"
  // or, the new rule continues that line; after artist is "X" alone it starts a new one.
  if (endsWithCi(text, " or")) text += u' ';
  if (!text.isEmpty() && !text.endsWith(kCrLf) && !endsWithCi(text, " or ")) text += kCrLf;
  QString line;
  if (isOrdering(op)) {
    // The field stands before the word range: bpm with an empty value gives group by bpm range 5.
    if (op == u"group by range") line = QStringLiteral("group by ") + field + QStringLiteral(" range ") + (value.isEmpty() ? QStringLiteral("5") : value);
    else line = op + u' ' + field;
    // An ordering line is never joined to a rule by " or ".
    if (endsWithCi(text, " or ")) text = text.left(text.size() - 4) + kCrLf;
  } else {
    line = field + u' ' + op + QStringLiteral(" \"") + value.trimmed() + u'"';
  }
  setRuleText(text + line);
}

void cmdAddOR_Click() {
  if (!theForm) return;
  QString text = ruleText();
  // Takes off one line break, so the next rule joins the last line: title is "A" becomes title is
  // "A" or, with a space after it. If a blank line still ends the text, or the text is empty, no "
  // or " is added.
  if (text.endsWith(kCrLf)) text.chop(2);
  if (!text.isEmpty() && !text.endsWith(kCrLf)) text += QStringLiteral(" or ");
  setRuleText(text);
}

void cmdOperand_Change() {
  if (!theForm) return;
  const QString op = theForm->cmdOperand.currentText();
  // "group by range" is left out because it takes its range from the value box, which must stay
  // enabled.
  const bool noValue = op.compare(QLatin1String("sort by"), Qt::CaseInsensitive) == 0 ||
                       op.compare(QLatin1String("group by"), Qt::CaseInsensitive) == 0;
  if (noValue) theForm->txtSearchString.clear();
  theForm->txtSearchString.setEnabled(!noValue);
}

void cmdSave_Click() {
  if (!theForm) return;
  if (!saveSPL() && !quotesPaired(ruleText())) return;  // refused: the editor stays open
  const QString file = theForm->FileN;
  // Hidden, not unloaded: loaded() still returns the form, with its file and text.
  theForm->hide();
  frmPlaylist::ChangeDirectory(playlistKey(file), 1);
}

void cmdCancel_Click() { Unload(); }

}  // namespace frmSmartPlaylist
}  // namespace turnova
