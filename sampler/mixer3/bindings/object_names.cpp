/*
 * Turns type and value ids back into words by running the name-to-id lookup over the list entries
 * until one gives the id, so no reverse table has to be kept in step.
 */
#include "bindings/object_names.h"

#include "skin/control_vocabulary.h"
#include "skin/object_lists.h"

namespace turnova {

namespace {

bool listsRead = false;

template <typename Lookup>
QString nameOf(const std::vector<ObjectListEntry>& list, int id, Lookup lookup) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (lookup(list[i].name) == id) return list[i].name;
  return QString::number(id);
}

}  // namespace

void ensureObjectLists() {
  if (listsRead) return;
  // Set before the read, so the lists are asked for once only.
  listsRead = true;
  readObjectLists(objectValueList, objectTypeList, objectSpecifierList);
}

QString getTypeName(int typeId) {
  ensureObjectLists();
  return nameOf(objectTypeList, typeId, [](const QString& w) { return objectTypeFromName(w); });
}

QString getValueName(int valueId) {
  ensureObjectLists();
  return nameOf(objectValueList, valueId, [](const QString& w) { return valueIdFromName(w); });
}

}  // namespace turnova
