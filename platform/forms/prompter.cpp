/*
 * Puts messages, text prompts, file dialogs and passing notices to the user through Qt, or plays
 * them back from a script. Callers reach either form through prompter(), which reads an atomic
 * pointer and falls back to a lazily built Qt object. The Qt side runs its modal dialogs through
 * onGuiThread, which hands the answer back to the asking thread, while ask() and notify() return
 * without waiting. The scripted side keeps a queue of answers per sort of question, all under one
 * mutex with the record of what was asked, so answers must be queued before the question comes.
 */
#include "platform/forms/prompter.h"

#include "platform/window/gui_thread.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <functional>

namespace tnv::platform {
namespace {

// The length is passed explicitly, so a zero byte inside the string does not cut it short.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string u8(const QString& s) { return s.toUtf8().toStdString(); }

// Dialogs live on the GUI thread; a question from another thread waits for its answer there.
template <typename R>
R onGuiThread(const std::function<R()>& fn) {
  // R must be default-constructible, and that default is the result unless fn assigns one: None
  // for a PromptAnswer, nothing for an optional path. The lambda writes into this stack frame by
  // reference, so the call has to finish before this function returns.
  R result{};
  runOnGuiThread([&] { result = fn(); });
  return result;
}

// Joins the filters with the separator Qt's file dialogs expect: "A (*.a)" and "B (*.b)" become "A
// (*.a);;B (*.b)". A filter must not contain ";;" itself, since saveFile splits the text there
// again to number the filters.
QString filterText(const FileDialogRequest& r) {
  QStringList parts;
  for (const auto& f : r.filters) parts << qs(f);
  return parts.join(";;");
}

// Serves ask(); message() carries its own copy of this mapping and of the button mapping below, so
// a new enum value has to be added in both places.
QMessageBox::Icon iconFor(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons standardButtons(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok: return QMessageBox::Ok;
    case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

// The notice strip: a frameless window that never takes focus, at the foot of the screen the
// pointer is on, holding the latest few lines; a click hides it until the next line.
class NoticeStrip : public QLabel {
 public:
  NoticeStrip()
      : QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMargin(8);
    setStyleSheet(QStringLiteral("QLabel { background: #302018; color: #ffd8a0; border: 1px solid #806040; }"));
  }
  void add(const QString& line) {
    // Lines are kept oldest first, so trimming drops from the front: after a, b, c, d, e the strip
    // shows b to e.
    lines_.append(line);
    while (lines_.size() > kLines) lines_.removeFirst();
    setText(lines_.join(QLatin1Char('\n')));
    setWindowTitle(line);
    // The size must be settled before the move below, which places the strip by its width and
    // height.
    adjustSize();
    // screenAt gives null when the pointer is on no screen; the primary screen is used then, and
    // with no screen at all the strip stays where it was.
    if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos())
                                                                          : QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Centred, with a gap above the bottom edge. On a 1920x1040 area at the origin, a 300x60
      // strip goes to x = 959 - 150 = 809 and y = 1039 - 60 - 24 = 955.
      move(area.center().x() - width() / 2, area.bottom() - height() - 24);
    }
    show();
    raise();
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    // Forgetting the lines as well as hiding means the next notice appears alone, not below ones
    // already dismissed. The widget itself is kept for add() to show again.
    lines_.clear();
    hide();
  }

 private:
  static constexpr int kLines = 4;
  QStringList lines_;
};

class QtPrompter : public Prompter {
 public:
  void notify(const std::string& text) override {
    // The strip is a widget, so a plain QGuiApplication is not enough; without a QApplication the
    // notice is dropped.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    const QString line = qs(text);
    // Holds its own copy of the line, because the queued call may run after notify() has returned
    // and the caller's text is gone.
    const auto show = [line] {
      // Built on the first notice, and on the GUI thread since both paths below run this lambda
      // there. It is never deleted, so no widget destructor runs during static destruction, after
      // the application object may have ended.
      static NoticeStrip* const strip = new NoticeStrip;
      strip->add(line);
    };
    // Never waits: from another thread the line is queued for the GUI thread's next turn.
    if (QThread::currentThread() == app->thread()) show();
    else QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
  }
  PromptAnswer message(const std::string& text, const std::string& caption, PromptButtons buttons,
                       PromptIcon icon) override {
    return onGuiThread<PromptAnswer>([&] {
      QMessageBox box;
      box.setWindowTitle(qs(caption));
      box.setText(qs(text));
      box.setWindowFlag(Qt::WindowStaysOnTopHint);
      switch (icon) {
        case PromptIcon::None: break;
        case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
        case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
        case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case PromptIcon::Critical: box.setIcon(QMessageBox::Critical); break;
      }
      switch (buttons) {
        case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case PromptButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case PromptButtons::YesNoCancel:
          box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
          break;
      }
      switch (box.exec()) {
        case QMessageBox::Ok: return PromptAnswer::Ok;
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        // Reached when the box ends without one of the three results above. A yes/no caller gets
        // No, so it never sees a Cancel it did not offer.
        default: return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
      }
    });
  }

  // A non-modal box: the caller's event loop (a host's frame loop) keeps running while it is open.
  void ask(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon,
           std::function<void(PromptAnswer)> done) override {
    // Widgets are created here directly, without onGuiThread, which is why the caller must already
    // be on the GUI thread. The box has no parent and outlives this call; WA_DeleteOnClose frees
    // it after it closes.
    auto* box = new QMessageBox(iconFor(icon), qs(caption), qs(text), standardButtons(buttons));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The callback is moved into the connection because this function returns long before the
    // answer. The finished code is ignored; the clicked button decides, and closing the box with
    // no button recorded falls through to No for yes/no questions and Cancel otherwise.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
      const QMessageBox::StandardButton b = box->standardButton(box->clickedButton());
      done(b == QMessageBox::Yes  ? PromptAnswer::Yes
           : b == QMessageBox::No ? PromptAnswer::No
           : b == QMessageBox::Ok ? PromptAnswer::Ok
           : buttons == PromptButtons::YesNo ? PromptAnswer::No
                                             : PromptAnswer::Cancel);
    });
    box->show();
  }

  InputAnswer input(const std::string& title, const std::string& prompt,
                    const std::string& initialText) override {
    return onGuiThread<InputAnswer>([&] {
      QInputDialog dlg;
      dlg.setWindowTitle(qs(title));
      dlg.setLabelText(qs(prompt));
      dlg.setTextValue(qs(initialText));
      dlg.setOkButtonText("Ok");
      dlg.setCancelButtonText("Cancel");
      dlg.setWindowFlag(Qt::WindowStaysOnTopHint);
      const bool ok = dlg.exec() == QDialog::Accepted;
      return InputAnswer{ok, u8(dlg.textValue())};
    });
  }

  std::optional<std::string> openFile(const FileDialogRequest& r) override {
    return onGuiThread<std::optional<std::string>>([&]() -> std::optional<std::string> {
      const QString p = QFileDialog::getOpenFileName(nullptr, qs(r.title), qs(r.folder), filterText(r));
      // Qt reports a cancelled dialog as an empty path, which becomes "nothing" here and in
      // saveFile and chooseFolder.
      if (p.isEmpty()) return std::nullopt;
      return u8(p);
    });
  }

  std::vector<std::string> openFiles(const FileDialogRequest& r) override {
    return onGuiThread<std::vector<std::string>>([&] {
      // A dialog object is used rather than Qt's static helper so that its name box can still be
      // read after it closes.
      QFileDialog dlg(nullptr, qs(r.title), qs(r.folder), filterText(r));
      dlg.setFileMode(QFileDialog::ExistingFiles);
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      std::vector<std::string> chosen;
      if (dlg.exec() != QDialog::Accepted) return chosen;
      QStringList files = dlg.selectedFiles();
      // Names typed into the name box ("a.mp3" "b.mp3") are taken as typed and in that order;
      // the dialog's own answer follows its view and may miss names outside the shown folder.
      if (const auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); edit && edit->text().contains(u'"')) {
        QStringList typed;
        const QStringList tokens = edit->text().split(u'"');
        // Splitting at quotes puts the names at odd positions: "a.mp3" "b.mp3" gives an empty
        // piece, a.mp3, a space, b.mp3 and an empty piece, so 1 and 3 are read.
        for (qsizetype i = 1; i < tokens.size(); i += 2) {
          // A relative name is resolved against the dialog's folder, while an absolute one keeps
          // its own. Names that are not existing files are left out.
          const QFileInfo f(QDir(dlg.directory()), tokens[i]);
          if (!tokens[i].isEmpty() && f.isFile()) typed << f.absoluteFilePath();
        }
        if (!typed.isEmpty()) files = typed;
      }
      for (const QString& p : files) chosen.push_back(u8(p));
      return chosen;
    });
  }

  std::optional<std::string> saveFile(const FileDialogRequest& r) override {
    return onGuiThread<std::optional<std::string>>([&]() -> std::optional<std::string> {
      const QString start = r.fileName.empty() ? qs(r.folder) : qs(r.folder) + "/" + qs(r.fileName);
      const QStringList filters = filterText(r).split(";;");
      // The request counts filters from 1, so index 2 picks filters[1]. An index out of range
      // leaves the choice empty, and the dialog decides.
      QString selected = r.filterIndex >= 1 && r.filterIndex <= filters.size() ? filters[r.filterIndex - 1] : QString();
      const QString p = QFileDialog::getSaveFileName(nullptr, qs(r.title), start, filterText(r), &selected);
      if (p.isEmpty()) return std::nullopt;
      // Qt has overwritten selected with the filter in use at closing. Its position is turned back
      // to counting from 1, and a text not in the list gives -1 + 1 = 0. A cancelled dialog leaves
      // the field untouched.
      r.chosenFilterIndex = static_cast<int>(filters.indexOf(selected)) + 1;
      return u8(p);
    });
  }

  std::optional<std::string> chooseFolder(const FileDialogRequest& r) override {
    return onGuiThread<std::optional<std::string>>([&]() -> std::optional<std::string> {
      const QString p = QFileDialog::getExistingDirectory(nullptr, qs(r.title), qs(r.folder));
      if (p.isEmpty()) return std::nullopt;
      return u8(p);
    });
  }
};

// Atomic because questions may come from any thread while a prompter is being swapped. It does not
// own its target, which must outlive every caller still using the reference from prompter().
std::atomic<Prompter*> installed{nullptr};

}  // namespace

Prompter& prompter() {
  if (Prompter* p = installed.load()) return *p;
  static QtPrompter qtPrompter;
  return qtPrompter;
}

void setPrompter(Prompter* p) { installed.store(p); }

void ScriptedPrompter::answer(PromptAnswer a) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(a);
}

// Text prompts have their own queue, so their order matters only among themselves, not against
// answer() or the file answers.
void ScriptedPrompter::answerInput(bool accepted, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  inputs_.push_back(InputAnswer{accepted, std::move(text)});
}

// One queue serves openFile, saveFile and chooseFolder alike, so paths must be scripted in the
// order those dialogs will open.
void ScriptedPrompter::answerFile(std::optional<std::string> path, int filterIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.push_back({std::move(path), filterIndex});
}

void ScriptedPrompter::answerFiles(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  fileLists_.push_back(std::move(paths));
}

// Returns a copy taken under the lock, so a test can inspect it while other threads go on asking.
std::vector<ScriptedPrompter::Asked> ScriptedPrompter::asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

int ScriptedPrompter::unanswered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unanswered_;
}

// The scripted answer is not checked against the buttons offered. The inherited ask() also comes
// through here and calls done after this returns, when the mutex is free again, so done may ask
// another question.
PromptAnswer ScriptedPrompter::message(const std::string& text, const std::string& caption,
                                       PromptButtons buttons, PromptIcon) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.push_back({"message", text, caption});
  // A dry script still answers, but counts it. An Ok-only box gets Ok, its sole button, and is
  // counted too.
  if (answers_.empty()) {
    ++unanswered_;
    if (buttons == PromptButtons::Ok) return PromptAnswer::Ok;
    return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
  }
  const PromptAnswer a = answers_.front();
  answers_.pop_front();
  return a;
}

InputAnswer ScriptedPrompter::input(const std::string& title, const std::string& prompt,
                                    const std::string& initialText) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.push_back({"input", prompt, title});
  if (inputs_.empty()) {
    ++unanswered_;
    return InputAnswer{false, initialText};
  }
  InputAnswer a = inputs_.front();
  inputs_.pop_front();
  return a;
}

std::optional<std::string> ScriptedPrompter::nextFile(const char* kind, const FileDialogRequest& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.push_back({kind, r.title, r.folder});
  if (files_.empty()) {
    ++unanswered_;
    return std::nullopt;
  }
  // Copies the entry out, so it survives the pop_front that follows.
  auto [path, filterIndex] = files_.front();
  files_.pop_front();
  // A scripted index of 0 keeps the request's own: with filterIndex 1, a scripted 2 reports 2 and
  // a scripted 0 reports 1. It is written even when the scripted path is "nothing".
  r.chosenFilterIndex = filterIndex ? filterIndex : r.filterIndex;
  return path;
}

std::optional<std::string> ScriptedPrompter::openFile(const FileDialogRequest& r) { return nextFile("open", r); }
std::vector<std::string> ScriptedPrompter::openFiles(const FileDialogRequest& r) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fileLists_.empty()) {
      asked_.push_back({"open", r.title, r.folder});
      std::vector<std::string> paths = std::move(fileLists_.front());
      fileLists_.pop_front();
      return paths;
    }
  }
  auto one = nextFile("open", r);
  return one ? std::vector<std::string>{*one} : std::vector<std::string>{};
}

void ScriptedPrompter::notify(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  asked_.push_back({"notice", text, {}});
}

std::optional<std::string> ScriptedPrompter::saveFile(const FileDialogRequest& r) { return nextFile("save", r); }
std::optional<std::string> ScriptedPrompter::chooseFolder(const FileDialogRequest& r) {
  return nextFile("folder", r);
}

}  // namespace tnv::platform
