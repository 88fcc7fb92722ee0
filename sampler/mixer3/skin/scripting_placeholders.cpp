#include "skin/scripting.h"

namespace turnova {
namespace {
QString persistentVars;
}

QString getPersistentVarsXML() { return persistentVars; }
void loadScriptVars(const QString& xml) { persistentVars = xml; }
[[gnu::weak]] void setScriptVar(const QString&, const QString&) {}

}  // namespace turnova
