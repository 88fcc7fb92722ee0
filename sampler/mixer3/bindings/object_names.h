#pragma once
// Ids back to words for the input bindings, through the vocabulary lists: the first entry from
// entry 1 on whose word maps to the id, else the number as text.
#include <QString>

namespace turnova {

// Reads the vocabulary lists once a run, at their first need; they stay as read.
void ensureObjectLists();

QString getTypeName(int typeId);
QString getValueName(int valueId);

}  // namespace turnova
