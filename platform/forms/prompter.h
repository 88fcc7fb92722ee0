#pragma once
// The one way both deliverables ask the user something: message boxes, input boxes and file
// dialogs. The installed prompter shows Qt dialogs; tests install a ScriptedPrompter so no
// test ever waits on a modal window. Text is UTF-8 throughout.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tnv::platform {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Information, Question, Warning, Critical };
// The numbers of the answers are the classic dialog result ids, which callers store and compare.
enum class PromptAnswer : int { None = 0, Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct InputAnswer {
  bool accepted = false;  // OK rather than Cancel (or close)
  std::string text;       // the edited text, also after Cancel
};

struct FileDialogRequest {
  std::string title;
  std::string folder;             // start folder; may be empty
  std::string fileName;           // proposed name; may be empty
  std::vector<std::string> filters;  // e.g. "Playlists (*.m3u *.m3u8)"
  int filterIndex = 1;               // the filter selected when the dialog opens, from 1
  // The filter selected when the dialog closed (from 1), written back by the dialog.
  mutable int chosenFilterIndex = 0;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual PromptAnswer message(const std::string& text, const std::string& caption,
                               PromptButtons buttons, PromptIcon icon) = 0;
  virtual InputAnswer input(const std::string& title, const std::string& prompt,
                            const std::string& initialText) = 0;
  // Chosen path, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> openFile(const FileDialogRequest& request) = 0;
  // Several existing files at once, in the order the dialog hands them back; empty when the
  // dialog was cancelled. This form offers one file through openFile().
  virtual std::vector<std::string> openFiles(const FileDialogRequest& request) {
    auto one = openFile(request);
    return one ? std::vector<std::string>{*one} : std::vector<std::string>{};
  }
  virtual std::optional<std::string> saveFile(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> chooseFolder(const FileDialogRequest& request) = 0;
  // A question that does not hold up the caller: call on the GUI thread; done runs there
  // with the answer once it is given. This form answers at once through message().
  virtual void ask(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon,
                   std::function<void(PromptAnswer)> done) {
    done(message(text, caption, buttons, icon));
  }
  // A line for the user that asks nothing and holds up nothing (a recording that stopped, a
  // library in use): no dialog, no focus taken. The Qt form shows the latest lines in a small
  // notice strip at the foot of the screen, titled with the latest line, until it is clicked.
  // Any thread; the strip is drawn on the GUI thread.
  virtual void notify(const std::string& text) = 0;
};

// The prompter in force: the Qt one unless another was installed.
Prompter& prompter();
// Installs a prompter (not owned); null puts the Qt one back.
void setPrompter(Prompter* p);

// Answers from a script, in order, and records every question asked. When the script runs
// dry it answers Cancel (or No for yes/no questions) and notes it, so a test fails rather
// than hangs.
class ScriptedPrompter : public Prompter {
 public:
  struct Asked {
    std::string kind;  // "message", "input", "open", "save", "folder", "notice"
    std::string text;  // message text, input prompt or dialog title
    std::string caption;
  };

  void answer(PromptAnswer a);
  void answerInput(bool accepted, std::string text);
  // filterIndex: the filter the user picks (0 keeps the request's own).
  void answerFile(std::optional<std::string> path, int filterIndex = 0);
  // The files the next multi-file open dialog returns (empty: cancelled). Without one scripted,
  // openFiles takes the next answerFile instead.
  void answerFiles(std::vector<std::string> paths);

  std::vector<Asked> asked() const;
  int unanswered() const;

  PromptAnswer message(const std::string& text, const std::string& caption, PromptButtons buttons,
                       PromptIcon icon) override;
  InputAnswer input(const std::string& title, const std::string& prompt,
                    const std::string& initialText) override;
  std::optional<std::string> openFile(const FileDialogRequest& request) override;
  std::vector<std::string> openFiles(const FileDialogRequest& request) override;
  std::optional<std::string> saveFile(const FileDialogRequest& request) override;
  std::optional<std::string> chooseFolder(const FileDialogRequest& request) override;
  // Recorded as kind "notice".
  void notify(const std::string& text) override;

 private:
  std::optional<std::string> nextFile(const char* kind, const FileDialogRequest& request);

  mutable std::mutex mutex_;
  std::deque<PromptAnswer> answers_;
  std::deque<InputAnswer> inputs_;
  std::deque<std::pair<std::optional<std::string>, int>> files_;
  std::deque<std::vector<std::string>> fileLists_;
  std::vector<Asked> asked_;
  int unanswered_ = 0;
};

// Installs a prompter for the lifetime of a scope (tests).
class ScopedPrompter {
 public:
  explicit ScopedPrompter(Prompter& p) { setPrompter(&p); }
  ~ScopedPrompter() { setPrompter(nullptr); }
  ScopedPrompter(const ScopedPrompter&) = delete;
  ScopedPrompter& operator=(const ScopedPrompter&) = delete;
};

}  // namespace tnv::platform
