#pragma once
// The guard against an operation defined twice, once for real and once as a temporary body
// noting its calls. The program holds no such body; the guard keeps a future one honest.
//
// A caller calls such an operation under its real name, declared once in the folder of the
// subsystem that will own it. The temporary body is the only definition, a strong one in that
// folder, marked with TNV_PLACEHOLDER(name) just before it:
//
//   TNV_PLACEHOLDER(SysMen_Click);
//   void SysMen_Click(const QString& category, const QString& caption) { ... note the call ... }
//
// The mark records the name in a table the program can list. The change that builds the real
// function deletes the placeholder and its mark: a definition left beside the real one is a
// duplicate-symbol error at link time, and the placeholder check (a build step and a test)
// fails on a recorded name defined twice anywhere in the program or exported by the engine.
// Never a weak symbol, never a link option that lets one definition hide another.
//
// Threads: records are made during static initialisation; reading the table is safe from any
// thread after main has started.
#include <string>
#include <vector>

namespace tnv {

struct Placeholder {
  std::string name;  // the operation's name as the mark spells it
  std::string file;  // the source file that holds the temporary body
};

// Records one placeholder; returns true so it can initialise a static.
bool recordPlaceholder(const char* name, const char* file) noexcept;
// Every placeholder linked into this process, in the order they were recorded.
std::vector<Placeholder> placeholders();

}  // namespace tnv

#define TNV_PLACEHOLDER_JOIN2(a, b) a##b
#define TNV_PLACEHOLDER_JOIN(a, b) TNV_PLACEHOLDER_JOIN2(a, b)
#define TNV_PLACEHOLDER(name)                                                        \
  [[maybe_unused]] static const bool TNV_PLACEHOLDER_JOIN(tnvPlaceholder_, __LINE__) = \
      ::tnv::recordPlaceholder(#name, __FILE__)
