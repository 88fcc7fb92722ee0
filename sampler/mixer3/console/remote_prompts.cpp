// Thread rules: scopes on the user-interface thread; the declining prompter answers any thread,
// declining only on the scope's own.
#include "console/remote_prompts.h"

#include <QString>

#include <thread>

#include "platform/forms/prompter.h"
#include "shell/log.h"

namespace turnova {

namespace {

namespace pf = tnv::platform;

QString oneLine(const std::string& text) {
  QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).simplified();
  if (line.size() > 200) line = line.left(200) + QStringLiteral("...");
  return line;
}

class DecliningPrompter final : public pf::Prompter {
 public:
  pf::Prompter* inner = nullptr;  // the prompter in force before the first scope
  std::thread::id owner;

  pf::PromptAnswer message(const std::string& text, const std::string& caption, pf::PromptButtons buttons,
                           pf::PromptIcon icon) override {
    if (!mine()) return inner->message(text, caption, buttons, icon);
    return decline(text, buttons);
  }
  pf::InputAnswer input(const std::string& title, const std::string& prompt, const std::string& initialText) override {
    if (!mine()) return inner->input(title, prompt, initialText);
    refused(QStringLiteral("it would ask for text: \"%1\"").arg(oneLine(prompt.empty() ? title : prompt)));
    return {false, initialText};
  }
  std::optional<std::string> openFile(const pf::FileDialogRequest& request) override {
    if (!mine()) return inner->openFile(request);
    refusedDialog(request);
    return std::nullopt;
  }
  std::vector<std::string> openFiles(const pf::FileDialogRequest& request) override {
    if (!mine()) return inner->openFiles(request);
    refusedDialog(request);
    return {};
  }
  std::optional<std::string> saveFile(const pf::FileDialogRequest& request) override {
    if (!mine()) return inner->saveFile(request);
    refusedDialog(request);
    return std::nullopt;
  }
  std::optional<std::string> chooseFolder(const pf::FileDialogRequest& request) override {
    if (!mine()) return inner->chooseFolder(request);
    refusedDialog(request);
    return std::nullopt;
  }
  void ask(const std::string& text, const std::string& caption, pf::PromptButtons buttons, pf::PromptIcon icon,
           std::function<void(pf::PromptAnswer)> done) override {
    if (!mine()) return inner->ask(text, caption, buttons, icon, std::move(done));
    done(decline(text, buttons));
  }
  // A notice asks nothing: it is shown as always.
  void notify(const std::string& text) override {
    if (inner) inner->notify(text);
  }

 private:
  bool mine() const { return std::this_thread::get_id() == owner; }
  static void refused(const QString& why) { writeLog(QStringLiteral("Remote command refused: ") + why); }
  static void refusedDialog(const pf::FileDialogRequest& request) {
    refused(QStringLiteral("it would open the dialog \"%1\"").arg(oneLine(request.title)));
  }
  // Callers act on Yes or OK and stop on anything else, or stop on No: Cancel where the box has
  // one, else No, never lets a question's action go ahead.
  static pf::PromptAnswer decline(const std::string& text, pf::PromptButtons buttons) {
    if (buttons == pf::PromptButtons::Ok) {
      writeLog(QStringLiteral("Remote command: notice not shown: ") + oneLine(text));
      return pf::PromptAnswer::Ok;
    }
    refused(QStringLiteral("it would ask \"%1\"").arg(oneLine(text)));
    return buttons == pf::PromptButtons::YesNo ? pf::PromptAnswer::No : pf::PromptAnswer::Cancel;
  }
};

struct Remote {
  DecliningPrompter declining;
  int depth = 0;
};

Remote& remote() {
  static Remote r;
  return r;
}

}  // namespace

RemoteCommandScope::RemoteCommandScope(bool isRemote) : remote_(isRemote) {
  if (!remote_) return;
  Remote& r = remote();
  if (r.depth++ > 0) return;
  r.declining.inner = &pf::prompter();
  r.declining.owner = std::this_thread::get_id();
  pf::setPrompter(&r.declining);
}

RemoteCommandScope::~RemoteCommandScope() {
  if (!remote_) return;
  Remote& r = remote();
  if (--r.depth > 0) return;
  pf::setPrompter(r.declining.inner);
}

}  // namespace turnova
