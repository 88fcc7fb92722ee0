#pragma once
// A command from a remote client never puts a dialog on the DJ's screen, where it would wait
// for an answer nobody at the client can give and stop the frame (and so every status stream)
// while it waits. While a RemoteCommandScope lives, a question asked on its thread is declined
// at once as a careful DJ would decline it (Cancel where it offers one, else No; no text, no
// file, no folder), so the action that asked does not go ahead, and the log says what was not
// asked; a notice that only offers OK is logged instead of shown, and the action goes on.
// Scopes nest; questions from other threads reach the prompter in force as before.
//
// Thread rules: a scope is opened and closed on the user-interface thread.
namespace turnova {

class RemoteCommandScope {
 public:
  // remote false: the scope changes nothing (for callers whose origin decides).
  explicit RemoteCommandScope(bool remote = true);
  ~RemoteCommandScope();
  RemoteCommandScope(const RemoteCommandScope&) = delete;
  RemoteCommandScope& operator=(const RemoteCommandScope&) = delete;

 private:
  bool remote_;
};

}  // namespace turnova
