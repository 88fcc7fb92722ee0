#pragma once
// The script variables as far as the shell and the value engine use them. Placeholder bodies
// until the scripting issue lands: the persistent variables are kept as the text they were
// given.
#include <QString>

#include <vector>

namespace turnova {

// One script variable, in search order; reading it through the value engine counts its uses,
// and an often-read variable moves forward (the search is linear).
struct ScriptVar {
  QString name;   // compared without regard to case
  QString value;  // read as its leading number
  int useCount = 0;
  bool fromSkin = false;
};
inline std::vector<ScriptVar> scriptVars;

// Sets the variable of that name (such as "vstnb", the plug-in slot of a preset; found without
// regard to case), adding it at the end when new; fromSkin marks a variable set by the skin or
// a controller.
void setScriptVar(const QString& name, const QString& value, bool fromSkin = false);

// The persistent script variables as <VAR> elements, each followed by CR LF.
QString getPersistentVarsXML();
// Adds the variables of such elements.
void loadScriptVars(const QString& xml);

}  // namespace turnova
