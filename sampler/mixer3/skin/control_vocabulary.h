#pragma once
// The closed word tables of the control vocabulary: type words to ObjectTypeId and value words
// to ObjectValueId. In the main program every text that names a type or a value goes through
// these two lookups. A word is matched whole, ignoring letter case and surrounding blanks;
// anything else (prefixes, numbers, inner blanks) gives 0.
#include <QString>
#include <QStringView>

#include <span>

#include "skin/object_ids.h"

namespace turnova {

int objectTypeFromName(QStringView word);
int valueIdFromName(QStringView word);

struct VocabularyWord {
  const char* word;  // lower case
  int id;
};
// Every value word with its id, in id order (synonyms next to each other).
std::span<const VocabularyWord> valueWordTable();
std::span<const VocabularyWord> typeWordTable();

}  // namespace turnova
