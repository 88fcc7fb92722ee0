#pragma once
// The script variables as far as the shell uses them. Placeholder bodies until the scripting
// issue lands: the persistent variables are kept as the text they were given.
#include <QString>

namespace turnova {

// The persistent script variables as <VAR> elements, each followed by CR LF.
QString getPersistentVarsXML();
// Adds the variables of such elements.
void loadScriptVars(const QString& xml);
// Sets a named script value (such as "vstnb", the plug-in slot of a preset).
void setScriptVar(const QString& name, const QString& value);

}  // namespace turnova
