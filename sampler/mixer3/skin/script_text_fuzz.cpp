// Any bytes as a script file (skins and controller packs bring their own): read as the user's
// script (UTF-8, else Windows-1252; CR LF or LF; quote-aware lines), as an inline script text,
// as an expression, and as the persistent variables of a settings file, which are then written
// back and read again. Scripts are read, not run: running one would act on the program.
#include <unistd.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "skin/scripting.h"

namespace {

// A scratch folder holding the one input file, removed at exit.
struct Scratch {
  Scratch() {
    char name[] = "/tmp/tnv_script_text_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    folder = name;
    file = folder + "/fuzz.djscript";
  }
  ~Scratch() {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
  }
  std::string folder, file;
};

const std::string& scriptFile() {
  static const Scratch scratch;
  return scratch.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace turnova;
  clearScriptTables();
  FILE* f = std::fopen(scriptFile().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const int file = loadScript(QString::fromStdString(scriptFile()));
  if (file < 1 || size_t(file) >= scripts.size()) __builtin_trap();
  for (const QString& line : scripts[size_t(file)].lines)
    if (line != line.toLower()) __builtin_trap();

  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const int inlineScript = loadScript("script:" + text);
  if (inlineScript < 1 || size_t(inlineScript) >= scripts.size()) __builtin_trap();
  try {
    (void)evalExpression(text);
  } catch (const ScriptError&) {
  }
  (void)splitOutsideQuotes(text, " ");
  // Variables read from a settings file, written back and read again, come back as they were:
  // the escaping keeps every name and value whole and forges no element.
  loadScriptVars(text);
  for (ScriptVar& v : scriptVars) v.persistent = true;
  const std::vector<ScriptVar> read = scriptVars;
  const QString stored = getPersistentVarsXML();
  scriptVars.clear();
  loadScriptVars(stored);
  if (scriptVars.size() != read.size()) __builtin_trap();
  for (size_t i = 0; i < read.size(); ++i)
    if (scriptVars[i].name != read[i].name || scriptVars[i].value != read[i].value || scriptVars[i].fromSkin != read[i].fromSkin)
      __builtin_trap();
  return 0;
}
