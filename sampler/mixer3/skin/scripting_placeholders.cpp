#include "skin/scripting.h"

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

}  // namespace turnova
