#pragma once
// The non-blocking line that tells the DJ of something the program could not do (a tag it may
// not write): a small window of its own at the foot of the mixer window, which takes no focus
// and no click, shows the last few lines, titled with the latest, and hides each after a while.
// Every line is logged as well. Nothing waits on it. User-interface thread only.
#include <QString>
#include <QStringList>

namespace turnova {

void showNotice(const QString& text);
// The lines shown now, oldest first.
QStringList shownNotices();

}  // namespace turnova
