#include "skin/skin.h"

// The skin's tab-order text until it is built: none, and nothing to apply.
namespace turnova {

QString CSkin::getTabOrderXML() const { return {}; }
void CSkin::initTabOrderFromXML(QString&) {}

}  // namespace turnova
