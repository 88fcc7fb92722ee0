#include "skin/skin.h"

// The tab groups, start positions and tab order of the skin windows, until the skin windows
// are built: no tab groups, the screen's corner, no tab order.
namespace turnova {

int CSkinTabGroup::getCurTab() const { return 1; }
int CSkinWindow::getNbTabGroups() const { return 0; }
CSkinTabGroup* CSkinWindow::getTabGroup(int) { return nullptr; }
int CSkinWindow::getStartPos(int) const { return 0; }
QString CSkin::getTabOrderXML() const { return {}; }
void CSkin::initTabOrderFromXML(QString&) {}

}  // namespace turnova
