#include "skin/scripting.h"

namespace turnova {
namespace {
QString persistentVars;
}

QString getPersistentVarsXML() { return persistentVars; }
void loadScriptVars(const QString& xml) { persistentVars = xml; }

}  // namespace turnova
