// The Keyboard page: the editor of the key bindings. A key pressed in the key box (with its
// Ctrl, Alt and Shift) shows its binding; every edit of Command Type, Sub Command, Parameter or
// Player is stored at once in the bindings in memory, so the next key press anywhere uses it,
// and kept in the user's settings folder, so the next start has it too. "Save Preset" writes
// them into a preset. Presets load on a choice or Enter, never on a keystroke, and ask first
// when the bindings hold unsaved edits. Learn takes the command of a skin object the DJ clicks
// next. User-interface thread only.
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <optional>

#include "bindings/key_bindings.h"
#include "bindings/object_names.h"
#include "bindings/virtual_keys.h"
#include "controls/button.h"
#include "controls/custom_list_box.h"
#include "controls/simple_controls.h"
#include "options/option_values.h"
#include "options/options_dialog.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "skin/control_vocabulary.h"
#include "skin/object_lists.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::PromptButtons;
using tnv::platform::PromptIcon;

// Passed as the tag for each control this page adds.
const QString kTag = QStringLiteral("Keyboard");
// The Learn button's caption doubles as its state: learnClicked compares it with this text to tell
// a start from a cancel, and learnFromObject sets it again when learning ends. Changing the
// caption elsewhere would confuse the two.
const QString kLearn = QStringLiteral("Learn...");
// Begins with neither "player" nor "sample", so playerFrom turns it into -1, the number lookUpKey
// shows under this same text.
const QString kActivePlayer = QStringLiteral("Active Player");

// The page's own state for one opening of the dialog.
struct KeyboardPage {
  bool lookingUp = false;  // the editor is being filled from a binding: nothing is stored
  bool edited = false;     // the bindings differ from the preset last loaded or saved
};
// Shared by all the free functions below, so the handlers need no captures. buildKeyboardPage
// resets it for each new dialog.
KeyboardPage page;

// The helpers below use the result without testing it, so they may run only while the options
// dialog exists. learnFromObject, which the skin can reach after the dialog has closed, tests for
// null first.
OptionsForm* form() { return optionsForm(); }
QLineEdit* keyBox() { return form()->control<QLineEdit>(QStringLiteral("cmbKey")); }
QComboBox* combo(const char* name) { return form()->control<QComboBox>(QString::fromLatin1(name)); }
QLineEdit* paramBox() { return form()->control<QLineEdit>(QStringLiteral("txtParam")); }
controls::SimpleCheckBox* check(const char* name) {
  return form()->control<controls::SimpleCheckBox>(QString::fromLatin1(name));
}
CustomListBox* bindingList() { return form()->control<CustomListBox>(QStringLiteral("LB_Keyb")); }

// A command text's first word and everything after it (a parameter of several words stays
// whole).
QString firstWord(const QString& text) { return text.section(u' ', 0, 0); }
// "one two three" gives "two three", and a text without a blank gives an empty string. Joined to
// firstWord by one blank, a text that holds a blank comes back unchanged.
QString restAfterFirstWord(const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  return blank < 0 ? QString() : text.mid(blank + 1);
}

QStringList playerEntries() {
  return {QStringLiteral("Player 1"), QStringLiteral("Player 2"), QStringLiteral("Player 3"), QStringLiteral("Player 4"),
          kActivePlayer};
}
QStringList sampleEntries() {
  QStringList entries;
  for (int n = 1; n <= 5; ++n) entries << QStringLiteral("Sample %1").arg(n);
  return entries;
}

}  // namespace

namespace keyboard_page {

// "Player n" and "Sample n" give n - 1; anything else the active deck (-1).
int playerFrom(const QString& text) {
  // Both prefixes have six letters, so one cut at 6 serves the two lists: "Player 3" leaves "3"
  // and gives 2, "Sample 5" gives 4. Where no number is found it counts as 0, and 0 - 1 is again
  // -1, the active deck.
  const QString lower = text.toLower();
  if (!lower.startsWith(u"player") && !lower.startsWith(u"sample")) return -1;
  const double n = options::numberIn(text.mid(6).trimmed()).value_or(0.0);
  return static_cast<int>(std::nearbyint(n - 1.0));
}

void refreshKeyBindingList() {
  CustomListBox* list = bindingList();
  list->Working = true;
  list->ClearList();
  // Bindings are numbered from 1 here and in the other loops over keyBindings; index 0 is not a
  // binding.
  for (int i = 1; i <= keyBindingCount(); ++i) {
    const KeyBinding& b = keyBindings[static_cast<std::size_t>(i)];
    // A binding with a code above 255 gets no row but keeps its index, so the ID column can have
    // gaps and a binding cannot be assumed to have a row.
    if (b.keyCode > 255) continue;
    QString key = Keyb_GetKeyName(b.keyCode);
    if (b.shift) key += QStringLiteral(" +SHIFT");
    if (b.alt) key += QStringLiteral(" +ALT");
    if (b.ctrl) key += QStringLiteral(" +CTRL");
    QString command = firstWord(b.commandText);
    if (command.isEmpty()) command = getValueName(b.valueId);
    // Column 0 carries the binding's index because sorting separates row order from binding order;
    // deleteRow reads it back to find the binding. The player is shown from 1, so the active deck,
    // stored as -1, appears as 0.
    list->AddItem({QString::number(i), key, command, restAfterFirstWord(b.commandText), QString::number(b.player + 1)});
  }
  list->SortItems(1);
  list->Working = false;
}

// Writes the whole editor as one binding for the key and modifiers now shown. The guard matters
// because valueChanged and subCommandChanged end here: while a binding is being loaded, the editor
// holds half of the old one and half of the new, and storing that would overwrite the binding
// being read.
void storeKeyBinding() {
  if (page.lookingUp || form()->filling) return;
  const int player = playerFrom(combo("cmbPlayer")->currentText());
  // An empty box names no key (Escape's name is empty too, but it never reaches the box).
  const int code = keyBox()->text().isEmpty() ? 0 : Keyb_GetKeyCode(keyBox()->text());
  if (code == 0) return;
  Keyb_SetBinding(code, check("chkCtrl")->selected(), check("chkAlt")->selected(), check("chkShift")->selected(),
                  combo("cmbCommand")->currentText(), paramBox()->text(), player,
                  valueIdFromName(combo("cmbValue")->currentText()));
  // "Keyboard" with no sub command on an unbound key adds nothing, and so edits nothing.
  for (int i = 1; i <= keyBindingCount(); ++i) {
    const KeyBinding& b = keyBindings[static_cast<std::size_t>(i)];
    if (b.keyCode == code && b.ctrl == check("chkCtrl")->selected() && b.alt == check("chkAlt")->selected() &&
        b.shift == check("chkShift")->selected())
      page.edited = true;
  }
  // The flag may be set from an earlier edit, so the kept copy is written again even when this
  // call found no binding for the key. The list is rebuilt either way.
  if (page.edited) Keyb_SaveEditedBindings();
  refreshKeyBindingList();
}

// The help line and the default parameter of the chosen sub command.
void subCommandChanged() {
  QLabel* help = form()->control<QLabel>(QStringLiteral("lblKeybHelp"));
  help->clear();
  const QString value = combo("cmbValue")->currentText().toLower();
  const QString sub = combo("cmbCommand")->currentText().toLower();
  // The first entry that applies to the value and whose first word equals the sub command wins.
  // Both sides are lowered, so case does not matter, and a typed sub command finds its help as a
  // chosen one does.
  for (std::size_t i = 1; i < objectSpecifierList.size(); ++i) {
    const ObjectListEntry& e = objectSpecifierList[i];
    if (!e.appliesTo.toLower().contains(value) || firstWord(e.name).toLower() != sub) continue;
    help->setText(e.helpText);
    // Only an empty box takes the default, so a parameter typed by the DJ or just loaded from a
    // binding stays. Callers that load a binding must therefore set the parameter before calling
    // this.
    if (paramBox()->text().isEmpty() && !restAfterFirstWord(e.name).isEmpty())
      paramBox()->setText(restAfterFirstWord(e.name));
    break;
  }
  // Comes last so that a default parameter filled in above is part of what is stored.
  storeKeyBinding();
}

// The sub commands of the chosen value word; "sampler" turns the player list into samples.
void valueChanged() {
  QComboBox* commands = combo("cmbCommand");
  // clear() also empties the edit text, so the sub command is kept aside and put back, even when
  // the new list does not offer it.
  const QString keep = commands->currentText();
  const QString chosen = combo("cmbValue")->currentText();
  // The blank added to both sides makes the value match up to the end of a word: "key " is not
  // found in "keyboard ", while the last word of appliesTo still matches. With an empty value box
  // this is a lone blank, which each entry then contains, so all sub commands are offered.
  const QString wanted = chosen.toLower() + u' ';
  commands->clear();
  for (std::size_t i = 1; i < objectSpecifierList.size(); ++i) {
    const ObjectListEntry& e = objectSpecifierList[i];
    if (!(e.appliesTo + u' ').toLower().contains(wanted)) continue;
    // A script entry is offered with its full name; the others lose their default parameter here,
    // and subCommandChanged supplies it later.
    commands->addItem(chosen == u"ExecuteScript" ? e.name : firstWord(e.name));
  }
  commands->setEditText(keep);
  QLabel* heading = form()->control<QLabel>(QStringLiteral("lblPlayer"));
  QComboBox* players = combo("cmbPlayer");
  const QString player = players->currentText();
  // The heading's text records which list is in place, so the entries are replaced only when the
  // value crosses between sampler and the rest. The old text is put back as it was: "Player 2"
  // under the Sample heading still gives 1 in playerFrom, so the number survives the swap.
  if (heading->text() == u"Player" && chosen.toLower() == u"sampler") {
    heading->setText(QStringLiteral("Sample"));
    players->clear();
    players->addItems(sampleEntries());
    players->setEditText(player);
  } else if (heading->text() == u"Sample" && chosen.toLower() != u"sampler") {
    heading->setText(QStringLiteral("Player"));
    players->clear();
    players->addItems(playerEntries());
    players->setEditText(player);
  }
  storeKeyBinding();
}

// Loads the binding of the key and modifiers in the key box into the editor.
void lookUpKey() {
  if (keyBox()->text() == u"EL") keyBox()->setText(QStringLiteral("DEL"));
  // Holds off the stores at the end of valueChanged and subCommandChanged. They would otherwise
  // write to keyBindings while the loop below holds a reference into it. It must be cleared on
  // each way out, or later edits would be silently dropped.
  page.lookingUp = true;
  const int code = Keyb_GetKeyCode(keyBox()->text());
  const bool ctrl = check("chkCtrl")->selected(), alt = check("chkAlt")->selected(),
             shift = check("chkShift")->selected();
  bool found = false;
  // The loop does not stop at a match, so of two bindings with the same key and modifiers the
  // later one is shown.
  for (int i = 1; i <= keyBindingCount(); ++i) {
    const KeyBinding& b = keyBindings[static_cast<std::size_t>(i)];
    if (b.keyCode != code || b.alt != alt || b.shift != shift || b.ctrl != ctrl) continue;
    found = true;
    // The order counts. The value comes first because valueChanged rebuilds the sub command list;
    // the command and parameter come before subCommandChanged, which looks up the help by them;
    // the player comes last because valueChanged may swap that list and put the previous text
    // back.
    combo("cmbValue")->setEditText(getValueName(b.valueId));
    valueChanged();
    combo("cmbCommand")->setEditText(firstWord(b.commandText));
    paramBox()->setText(restAfterFirstWord(b.commandText));
    subCommandChanged();
    combo("cmbPlayer")->setEditText(b.player < 0 ? kActivePlayer : QStringLiteral("Player %1").arg(b.player + 1));
  }
  // An unbound key starts from a blank "Keyboard" entry. The sub command is emptied before
  // valueChanged, which would otherwise carry the previous key's command over.
  if (!found) {
    combo("cmbCommand")->setEditText(QString());
    combo("cmbPlayer")->setEditText(QString());
    paramBox()->clear();
    combo("cmbValue")->setEditText(QStringLiteral("Keyboard"));
    valueChanged();
  }
  page.lookingUp = false;
}

// A key pressed in the key box: its name (through the layout) and its modifiers.
void keyDown(int code, int shiftBits) {
  if (code <= 0) return;
  // A modifier key's own press holds it, whatever the event says of the state before it.
  if (code == 16) shiftBits |= 1;
  if (code == 17) shiftBits |= 2;
  if (code == 18) shiftBits |= 4;
  // The layout table is indexed by codes below 256; a higher code would run past that range, so it
  // goes through unmapped.
  const int mapped = code < 256 ? keyLayoutMap[static_cast<std::size_t>(code)] : code;
  const QString name = Keyb_GetKeyName(mapped);
  bool changed = keyBox()->text() != name;
  keyBox()->setText(name);
  // The bits are 1 for Shift, 2 for Ctrl and 4 for Alt. Pressing Ctrl (17) with Shift already held
  // turns 1 into 3, which ticks Shift and Ctrl and clears Alt.
  const std::pair<const char*, int> boxes[] = {{"chkShift", 1}, {"chkCtrl", 2}, {"chkAlt", 4}};
  for (const auto& [box, bit] : boxes) {
    const bool on = (shiftBits & bit) != 0;
    if (check(box)->selected() != on) changed = true;
    check(box)->setSelected(on);
  }
  // A held key repeats its press with the same name and modifiers; skipping the lookup then leaves
  // the text in the editor alone.
  if (changed) lookUpKey();
}

// Removes by moving the last binding into the gap, so just one other index changes. With five
// bindings and row ID 2 deleted, binding 5 is copied to 2, the last is dropped, and the row that
// said 5 now says 2. The list is not rebuilt here, since it still has to remove the row it is
// reporting.
void deleteRow(int row) {
  CustomListBox* list = bindingList();
  const int a = list->GetItemByColumnNr(row, 0).toInt();
  const int n = keyBindingCount();
  // An ID that is not a number reads as 0 and ends here, before any binding is touched.
  if (a < 1 || a > n) return;
  keyBindings[static_cast<std::size_t>(a)] = keyBindings[static_cast<std::size_t>(n)];
  keyBindings.pop_back();
  const int moved = list->GetItemNr(QStringLiteral("ID"), QString::number(n));
  // The moved binding may have no row, as codes above 255 are not listed; then there is nothing to
  // renumber.
  if (moved > 0) list->setItemByColumnNr(moved, 0, QString::number(a));
  page.edited = true;
  Keyb_SaveEditedBindings();
}

// Asks nothing and leaves the preset's own file alone. Because the bindings now count as edited,
// the next preset load warns first.
void clearAll() {
  clearKeyBindings();
  page.edited = true;
  Keyb_SaveEditedBindings();
  refreshKeyBindingList();
}

void loadPreset(const QString& name) {
  if (form()->filling || name.isEmpty()) return;
  // Enter on a half-typed or unknown name does nothing, and the bindings in use stay.
  if (!QFileInfo::exists(settingsDir + u'/' + name + QStringLiteral(".keyb"))) return;
  if (page.edited) {
    const std::string text = QStringLiteral(
        "The key bindings were changed and not saved. Load the preset \"%1\" and lose the changes?")
                                 .arg(name)
                                 .toStdString();
    if (tnv::platform::prompter().message(text, appName.toStdString(), PromptButtons::YesNo, PromptIcon::Warning) !=
        PromptAnswer::Yes) {
      // The box already shows the refused choice, so the name of the preset still in use is put
      // back.
      combo("cmbPreset")->setEditText(settings.keyboardPreset);
      return;
    }
  }
  Keyb_LoadKeybMap(name);
  // Drops the kept edits after the load, so the next start does not bring back what the DJ has
  // just agreed to lose.
  Keyb_ForgetEditedBindings();
  settings.keyboardPreset = name;
  page.edited = false;
  refreshKeyBindingList();
}

// A preset name becomes two file names in the settings folder: a name that would reach
// another folder, or none, is refused.
std::optional<QString> presetNameProblem(const QString& name) {
  if (name.isEmpty() || name == u"." || name == u"..")
    return QStringLiteral("Please enter a name for the preset.");
  for (QChar c : name)
    if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
      return QStringLiteral("A preset name cannot hold \"/\", \"\\\" or control characters.");
  return std::nullopt;
}

void savePreset() {
  auto& ask = tnv::platform::prompter();
  QString name = combo("cmbPreset")->currentText();
  if (name.compare(u"zorb_decks", Qt::CaseInsensitive) == 0 || name.compare(u"turnova", Qt::CaseInsensitive) == 0) {
    const QString question = QStringLiteral("Warning: You are trying to store your changes to the ") + appName +
                             QStringLiteral(" default preset.\r\nWhen upgrading ") + appName +
                             QStringLiteral(", this preset will be overwritten and your changes will be lost.\r\n"
                                            "Do you want to save your changes to a new preset file?");
    const PromptAnswer answer =
        ask.message(question.toStdString(), appName.toStdString(), PromptButtons::YesNoCancel, PromptIcon::Question);
    // Closing the question counts as Cancel. No goes on and overwrites the default preset under
    // its own name; Yes goes on with a newly typed one.
    if (answer == PromptAnswer::Cancel || answer == PromptAnswer::None) {
      ask.message("Your changes were not saved", appName.toStdString(), PromptButtons::Ok, PromptIcon::Information);
      return;
    }
    if (answer == PromptAnswer::Yes) {
      const auto typed = ask.input(appName.toStdString(), "Please enter a name for the new preset file", std::string());
      if (!typed.accepted || typed.text.empty()) return;
      name = QString::fromStdString(typed.text);
    }
  }
  // Placed after both routes, so a name typed in the prompt is checked just as one from the box
  // is.
  if (const auto problem = presetNameProblem(name)) {
    ask.message((*problem + QStringLiteral(" Nothing was saved.")).toStdString(), "Preset not saved",
                PromptButtons::Ok, PromptIcon::Warning);
    return;
  }
  QString why;
  // On failure the edited flag and the kept edits are left as they are, so the DJ can try another
  // name without losing anything. They are given up below only once the preset is written.
  if (!Keyb_SaveKeybMap(name, &why)) {
    ask.message(QStringLiteral("The preset could not be saved (%1)").arg(why).toStdString(), appName.toStdString(),
                PromptButtons::Ok, PromptIcon::Critical);
    return;
  }
  Keyb_ForgetEditedBindings();
  settings.keyboardPreset = name;
  page.edited = false;
  QComboBox* presets = combo("cmbPreset");
  // MatchFixedString ignores case, so saving "mine" when "Mine" is listed adds no second entry.
  if (presets->findText(name, Qt::MatchFixedString) < 0) presets->addItem(name);
  presets->setEditText(name);
}

// Unlike a preset, a layout replaces none of the DJ's edits, so no question is needed. The filling
// guard keeps a display update from changing the setting.
void chooseLayout(const QString& name) {
  if (form()->filling || name.isEmpty()) return;
  Keyb_LoadKeybLayout(name);
  settings.keyboardLayout = name;
}

// One button both starts and cancels. learnMode and learnToKeyboard are always set and cleared
// together, here and in learnFromObject, which ends a learn that succeeded.
void learnClicked() {
  controls::Button* learn = form()->control<controls::Button>(QStringLiteral("cmdLearn"));
  if (learn->Caption() != kLearn) {
    learnMode = learnToKeyboard = false;
    learn->setCaption(kLearn);
    return;
  }
  tnv::platform::prompter().message("You can now click on any button to bind it to the selected key.",
                                    appName.toStdString(), PromptButtons::Ok, PromptIcon::Information);
  // Set only after the message is answered, so learning starts when the DJ is ready to click. The
  // dialog is then minimized to uncover the skin.
  learnMode = learnToKeyboard = true;
  form()->showMinimized();
  learn->setCaption(QStringLiteral("Cancel"));
}

}  // namespace keyboard_page

namespace {

using namespace keyboard_page;

// The key box shows the key pressed, never a typed character.
class KeyCapture final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the box handle the focus itself as well.
    if (event->type() == QEvent::FocusIn) {
      if (auto* box = qobject_cast<QLineEdit*>(watched)) box->selectAll();
      return false;
    }
    // Taking the press here keeps the line edit from inserting a character, and also keeps Tab
    // from moving the focus: it is treated as a key to bind like the others.
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      keyDown(virtualKeyCode(*key), shiftState(*key));
      return true;
    }
    // Every key combination is the box's own: no window shortcut takes it first.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    // The release is swallowed to match the press; other events go on to the box.
    return event->type() == QEvent::KeyRelease;
  }
};

// Names of a folder's files with that extension, alphabetical, without it.
QStringList fileNames(const QString& folder, const QString& extension) {
  QStringList names;
  // "mine.keyb" with ".keyb" gives "mine"; dots inside the name stay. A folder that does not exist
  // gives an empty list.
  for (const QString& file : QDir(folder).entryList({u'*' + extension}, QDir::Files, QDir::Name))
    names << file.chopped(extension.size());
  return names;
}

void heading(OptionsForm& form, QWidget* parent, const char* name, const QString& text, int left, int top, int width) {
  QLabel* label = form.addLabel(parent, text, left, top, kTag);
  label->setObjectName(QString::fromLatin1(name));
  label->setAutoFillBackground(true);
  label->setStyleSheet(QStringLiteral("background-color: palette(highlight); color: white; font-weight: bold;"));
  label->setFixedSize(OptionsForm::px(width), OptionsForm::px(255));
}

}  // namespace

// Creates the controls and connects them but leaves most of the lists empty; fillKeyboardPage puts
// the entries and current settings in, finding the controls by the object names given here.
void buildKeyboardPage(OptionsForm& form) {
  page = {};
  // Edits kept from an earlier run are still edits: loading a preset asks before losing them.
  page.edited = Keyb_HasEditedBindings();
  QGroupBox* f = form.addFrame(QStringLiteral("Frame8"), QStringLiteral("Keyboard Configuration"),
                               QStringLiteral("KeyboardMAIN"), 6135, 5250);
  heading(form, f, "Label11", QStringLiteral("Keyboard Layout"), 120, 265, 5895);
  QComboBox* layouts = form.addCombo(f, QStringLiteral("Combo9"), 3000, 240, 2175, {}, true, kTag);
  heading(form, f, "Label16", QStringLiteral("Preset"), 120, 720, 5895);
  QComboBox* presets = form.addCombo(f, QStringLiteral("cmbPreset"), 3000, 700, 2175, {}, true, kTag);
  // The heading bars run from 120 for a width of 5895 and so pass under the boxes at 3000. Raising
  // the boxes keeps a bar from covering them.
  layouts->raise();
  presets->raise();
  heading(form, f, "Label17", QStringLiteral("Key"), 120, 1080, 1335);
  QLineEdit* key = form.addText(f, QStringLiteral("cmbKey"), 120, 1320, 1335, 0, kTag);
  // The filter is a child of the box and is deleted with it.
  key->installEventFilter(new KeyCapture(key));
  heading(form, f, "Label63", QStringLiteral("Command Type"), 1560, 1080, 2055);
  QComboBox* value = form.addCombo(f, QStringLiteral("cmbValue"), 1560, 1320, 2055, {}, true, kTag);
  heading(form, f, "Label18", QStringLiteral("Sub Command"), 3720, 1080, 2295);
  QComboBox* command = form.addCombo(f, QStringLiteral("cmbCommand"), 3720, 1320, 2295, {}, true, kTag);
  // The three modifier boxes have no handler here: keyDown sets them and looks the key up, while
  // ticking one by hand just changes which combination the next edit is stored under.
  form.addCheck(f, QStringLiteral("chkCtrl"), QStringLiteral("+CTRL"), 240, 1800, 1095, kTag);
  form.addCheck(f, QStringLiteral("chkAlt"), QStringLiteral("+ALT"), 240, 2040, 1095, kTag);
  form.addCheck(f, QStringLiteral("chkShift"), QStringLiteral("+SHIFT"), 240, 2280, 1095, kTag);
  // valueChanged finds this label by its name and reads its text to know which list the box below
  // holds, so its starting text must fit playerEntries.
  heading(form, f, "lblPlayer", QStringLiteral("Player"), 1560, 1800, 2055);
  QComboBox* player = form.addCombo(f, QStringLiteral("cmbPlayer"), 1560, 2040, 2055, playerEntries(), true, kTag);
  heading(form, f, "Label19", QStringLiteral("Parameter"), 3720, 1800, 2295);
  QLineEdit* param = form.addText(f, QStringLiteral("txtParam"), 3720, 2040, 2295, 0, kTag);
  form.addButton(f, QStringLiteral("cmdLearn"), kLearn, 1680, 2520, 1335, 375, kTag)->Click = [] { learnClicked(); };
  form.addButton(f, QStringLiteral("cmdClearPreset"), QStringLiteral("Clear All"), 3240, 2520, 1335, 375, kTag)->Click =
      [] { clearAll(); };
  form.addButton(f, QStringLiteral("cmdSavePreset"), QStringLiteral("Save Preset"), 4680, 2520, 1335, 375, kTag)->Click =
      [] { savePreset(); };
  QLabel* help = form.addLabel(f, QString(), 120, 3000, kTag);
  help->setObjectName(QStringLiteral("lblKeybHelp"));
  help->setAutoFillBackground(true);
  help->setStyleSheet(QStringLiteral("background-color: palette(highlight); color: white;"));
  help->setFixedSize(OptionsForm::px(5895), OptionsForm::px(255));
  auto* list = new CustomListBox(f);
  list->setObjectName(QStringLiteral("LB_Keyb"));
  list->setGeometry(OptionsForm::px(120), OptionsForm::px(3285), OptionsForm::px(5895), OptionsForm::px(1875));
  form.addToOrder(list, kTag);
  // The list removes a deleted row itself once the handler returns.
  list->ItemDelete = [](int item, bool&) { deleteRow(item); };

  // These signals come from a choice, Enter or leaving the box, not from setEditText. Code that
  // fills the editor must therefore call valueChanged and subCommandChanged itself, as lookUpKey
  // does.
  QObject::connect(value, &QComboBox::activated, value, [] { valueChanged(); });
  QObject::connect(value->lineEdit(), &QLineEdit::editingFinished, value, [] { valueChanged(); });
  QObject::connect(command, &QComboBox::activated, command, [] { subCommandChanged(); });
  QObject::connect(command->lineEdit(), &QLineEdit::editingFinished, command, [] { subCommandChanged(); });
  form.onChange(player, [](const QString&) { storeKeyBinding(); });
  form.onChange(param, [](const QString&) { storeKeyBinding(); });
  QObject::connect(presets, &QComboBox::activated, presets, [presets](int index) { loadPreset(presets->itemText(index)); });
  // Uses returnPressed where the value box uses editingFinished, because leaving the box with a
  // half-typed name must not load a preset.
  QObject::connect(presets->lineEdit(), &QLineEdit::returnPressed, presets, [presets] { loadPreset(presets->currentText()); });
  QObject::connect(layouts, &QComboBox::activated, layouts, [layouts](int index) { chooseLayout(layouts->itemText(index)); });
  QObject::connect(layouts->lineEdit(), &QLineEdit::returnPressed, layouts, [layouts] { chooseLayout(layouts->currentText()); });
}

void fillKeyboardPage(OptionsForm& form) {
  // Has to come before the loop below and before valueChanged, as both read the object lists.
  ensureObjectLists();
  QComboBox* value = form.control<QComboBox>(QStringLiteral("cmbValue"));
  value->clear();
  // Only values that apply to buttons are offered, since a key acts in a button's place.
  for (std::size_t i = 1; i < objectValueList.size(); ++i)
    if (objectValueList[i].appliesTo.toLower().contains(u"button")) value->addItem(objectValueList[i].name);
  value->setEditText(QStringLiteral("Keyboard"));
  // Fills the sub command list for "Keyboard". The store at its end does nothing while the key box
  // is empty.
  valueChanged();
  QComboBox* presets = form.control<QComboBox>(QStringLiteral("cmbPreset"));
  presets->clear();
  presets->addItems(fileNames(settingsDir, QStringLiteral(".keyb")));
  presets->setEditText(settings.keyboardPreset);
  QComboBox* layouts = form.control<QComboBox>(QStringLiteral("Combo9"));
  layouts->clear();
  layouts->addItems(fileNames(programFolder + QStringLiteral("/settings"), QStringLiteral(".keymap")));
  layouts->setEditText(settings.keyboardLayout);
  // Showing the layout loads it again, as choosing it does: a file changed since counts now.
  Keyb_LoadKeybLayout(settings.keyboardLayout);
  QComboBox* player = form.control<QComboBox>(QStringLiteral("cmbPlayer"));
  player->clear();
  player->addItems(playerEntries());
  player->setEditText(QString());

  CustomListBox* list = form.control<CustomListBox>(QStringLiteral("LB_Keyb"));
  list->SetNumberOfColumns(4);
  const char* const columns[] = {"ID", "Key", "Command", "Parameter", "Player"};
  // Keep the name "ID": deleteRow searches for the moved binding's row by it.
  for (short c = 0; c < 5; ++c) list->SetColumnName(c, QString::fromLatin1(columns[c]));
  const int usable = list->width() - 15;
  // Column 0 has no width and is not shown; it is there for deleteRow. The other four share the
  // usable width: a list 315 wide leaves 300, split into 90, 90, 75 and 45.
  std::vector<std::int32_t> widths{0};
  std::vector<bool> shown{false};
  for (double share : {0.30, 0.30, 0.25, 0.15}) {
    widths.push_back(static_cast<std::int32_t>(std::lround(usable * share)));
    shown.push_back(true);
  }
  list->setColumnWidth(widths, shown);
  list->setFontByName(QStringLiteral("Tahoma"), 8);
  list->ColumnMode = true;
  list->AnimateItems = false;
  list->Column_Select = 1;
  list->ListBoxName = QStringLiteral("Current keyboard Bindings");
  list->PrintString = QStringLiteral("[%1] %2 %3 (Player %4)");
  // Colours are 0xBBGGRR.
  list->SeperateBackColor1 = 0x190C0C;
  list->SeperateBackColor2 = 0x64283C;
  list->BackColor = 0xFFFFFF;
  list->BackColor2 = 0xF0F0F0;
  list->MouseOverBackColor1 = 0xFFB4B4;
  list->MouseOverBackColor2 = 0xFFC800;
  // Read in that order this is blue C6, green 40 and red 40, so the selected row is blue.
  list->SelectBackColor = 0xC64040;
  list->ForeColor = 0;
  refreshKeyBindingList();
}

// Called with the clicked object's command while learning. It fills the editor in the same order
// as lookUpKey, then stores the result under the key already in the key box; with that box empty,
// nothing is bound.
void frmOptions::learnFromObject(int, int value, const QString& specifier, int player, int instance) {
  OptionsForm* f = optionsForm();
  if (!f) {
    // With the dialog gone there is no key to bind to, so learning is switched off and later
    // clicks are not taken.
    learnMode = learnToKeyboard = false;
    return;
  }
  combo("cmbValue")->setEditText(getValueName(value));
  page.lookingUp = true;
  valueChanged();
  combo("cmbCommand")->setEditText(firstWord(specifier));
  paramBox()->setText(restAfterFirstWord(specifier));
  subCommandChanged();
  // The object's own player comes first, then its instance, and with neither the active deck.
  // Player -1 with instance 2 shows "Player 3", which is stored as 2.
  combo("cmbPlayer")->setEditText(player >= 0    ? QStringLiteral("Player %1").arg(player + 1)
                                  : instance < 0 ? kActivePlayer
                                                 : QStringLiteral("Player %1").arg(instance + 1));
  page.lookingUp = false;
  // The single store for the whole fill, made once the flag is cleared. Before that line it would
  // return without storing.
  storeKeyBinding();
  f->showNormal();
  f->control<controls::Button>(QStringLiteral("cmdLearn"))->setCaption(kLearn);
  learnMode = learnToKeyboard = false;
}

}  // namespace turnova
