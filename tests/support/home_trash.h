#pragma once
// A test's own home trash, for the test's time: XDG_DATA_HOME set to a folder of the test and
// HOME to the folder that holds it, both given back at the end.
//
// The desktop's rules send a file to the home trash ($XDG_DATA_HOME/Trash) only when it lies on
// the home's file system; otherwise to a trash at the top of its own (".Trash-<uid>"). A test's
// files lie under /tmp, which can be a file system of its own (Debian 13 keeps it in memory), so
// the home moves beside them.
#include <cstdlib>
#include <optional>
#include <string>

namespace tnv::testing {

class HomeTrashIn {
 public:
  explicit HomeTrashIn(const std::string& dataFolder)
      : oldData_(get("XDG_DATA_HOME")), oldHome_(get("HOME")) {
    ::setenv("XDG_DATA_HOME", dataFolder.c_str(), 1);
    ::setenv("HOME", dataFolder.substr(0, dataFolder.find_last_of('/')).c_str(), 1);
  }
  ~HomeTrashIn() {
    put("XDG_DATA_HOME", oldData_);
    put("HOME", oldHome_);
  }
  HomeTrashIn(const HomeTrashIn&) = delete;
  HomeTrashIn& operator=(const HomeTrashIn&) = delete;

 private:
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> oldData_, oldHome_;
};

}  // namespace tnv::testing
