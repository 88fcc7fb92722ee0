/*
 * Holds the variable text unchanged between loadScriptVars and getPersistentVarsXML, overwrites
 * the first variable matching without regard to case or appends one, and gives a weak runScript
 * that only notes name, player and resume line in neighbourCalls().
 */
#include "skin/scripting.h"

#include "shell/pending_neighbours.h"

namespace turnova {
namespace {
QString persistentVars;
}

void setScriptVar(const QString& name, const QString& value, bool fromSkin) {
  for (ScriptVar& v : scriptVars)
    if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
      v.value = value;
      v.fromSkin = fromSkin;
      return;
    }
  scriptVars.push_back({name, value, 0, fromSkin});
}

QString getPersistentVarsXML() { return persistentVars; }
void loadScriptVars(const QString& xml) { persistentVars = xml; }
[[gnu::weak]] void runScript(const QString& nameOrText, int, int player, int, int, double, int resumeLine) {
  neighbourCalls() << QStringLiteral("runScript(%1,%2,%3)").arg(nameOrText).arg(player).arg(resumeLine);
}

}  // namespace turnova
