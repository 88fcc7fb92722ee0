#pragma once
// frmOptions, the one options window: a tab strip chooses a page, and every page is a set of
// frames whose controls write their settings the moment they change. Each control carries a
// Tag (a dynamic property) naming its page: "Always", a page caption followed by "MAIN" or
// "RIGHT" for a frame of the left or right column, any other text beginning with a caption for
// a control of that page. The window is built afresh at each showing, fills a page from the
// settings the first time its tab is chosen in that opening (handlers only display while it
// fills), and on OK or its close box restarts the sound output when an output setting
// changed, putting every loaded deck back where it was. User-interface thread only.
#include <QDialog>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace turnova::controls {
class Button;
class SimpleCheckBox;
class SimpleTabStrip;
}  // namespace turnova::controls

namespace turnova {

// A deck as the output restart puts it back.
struct SavedDeckState {
  int playing = 0;  // 1 playing, 2 not, 0 nothing saved
  double positionMs = 0.0;
  float pitch = 0.0f, pitchTarget = 0.0f;
  bool vinyl = false;
};

class OptionsForm : public QDialog {
 public:
  OptionsForm();
  ~OptionsForm() override;

  // The dialog's state for one opening.
  bool filling = false;
  bool outputChanged = false;
  bool deckStateSaved = false;
  std::array<bool, 11> pageFilled{};
  std::array<SavedDeckState, 4> savedDecks{};
  int inputRowCount = 4, outputRowCount = 4;
  // How often each shared fill section ran in this opening ("In/Out", "General", "Zorb").
  std::map<QString, int> sectionFills;

  controls::SimpleTabStrip* SimpleTabStrip1 = nullptr;
  controls::Button* Command1 = nullptr;
  QTimer Timer1;

  // The tab strip's choice: shows the page of that caption and fills it the first time.
  void itemClick(const QString& caption, int itemNr);
  // Chooses the tab with that caption as a click on it would (tests, the In/Out rebuild).
  void chooseTab(const QString& caption);
  void showConfiguration();
  // OK: the restart when an output setting changed, the channel routing, then unload.
  void pressOk();
  // The decks' play state, position, pitch and vinyl control saved for a restart; vinyl
  // control is stopped where it ran.
  void saveDecks();
  // Closes and starts the output again and reloads every deck that holds a file; a deck that
  // played starts again once its track is decoded at its place (at most this long).
  void restartOutput(int waitBeforeStartMs);
  static constexpr double kRestartDecodeBudgetMs = 3000.0;

  // A control of the form by its name.
  template <typename T>
  T* control(const QString& name) const {
    return findChild<T*>(name);
  }

  // Building the pages: places and sizes in twips, inside the frame (or the form). Every
  // control joins the form order with its Tag.
  QGroupBox* addFrame(const QString& name, const QString& caption, const QString& tag, int width, int height);
  QLabel* addLabel(QWidget* parent, const QString& text, int left, int top, const QString& tag);
  QComboBox* addCombo(QWidget* parent, const QString& name, int left, int top, int width, const QStringList& items,
                      bool editable, const QString& tag, const QString& toolTip = QString());
  QLineEdit* addText(QWidget* parent, const QString& name, int left, int top, int width, int maxLength,
                     const QString& tag, const QString& toolTip = QString());
  controls::SimpleCheckBox* addCheck(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                                     int width, const QString& tag, const QString& toolTip = QString());
  controls::Button* addButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                              int width, int height, const QString& tag);
  // Any other control (a list, an option button) joins the form order with its Tag.
  void addToOrder(QWidget* control, const QString& tag);
  // Every control of the form tagged from gets the Tag to (a page fill showing a frame).
  void retag(const QString& from, const QString& to);
  // A combo's or text box's change handler; it runs when the user chooses an entry or ends
  // typing (Return or leaving the box; OK ends it too), so a number typed digit by digit is
  // never taken on its way. Texts set by code run nothing. A check box's click handler runs
  // on the user's clicks only.
  void onChange(QComboBox* box, std::function<void(const QString&)> handler);
  void onChange(QLineEdit* box, std::function<void(const QString&)> handler);
  // The control's text set from code: its entry when the list has it.
  static void setText(QComboBox* box, const QString& text);
  // Page fills: a text box's or combo's text, a check box's state, by the control's name.
  void showText(const char* name, const QString& text) const;
  void showChecked(const char* name, bool on) const;
  // A check box that only stores its state in the setting.
  static void bindCheck(controls::SimpleCheckBox* box, bool& setting);

  // A page's fill section, run by each of the captions' tabs the first time it is chosen.
  void addFillSection(const QStringList& captions, const QString& section, std::function<void()> fill);

  static int px(int twips);
  static int twips(int pixels);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void unload();
  // The shown page's layout to the log, while everything is logged.
  void logLayout(const QString& caption) const;

  std::vector<QWidget*> formOrder_;
  // Fill sections of the pages by the caption of the tab that runs them.
  std::map<QString, std::pair<QString, std::function<void()>>> fills_;
  bool unloading_ = false;
};

// The window while it is loaded (null when not).
OptionsForm* optionsForm();
// The pages' frames and controls, in form order (options_pages.cpp).
void buildOptionsPages(OptionsForm& form);

}  // namespace turnova
