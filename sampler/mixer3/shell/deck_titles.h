#pragma once
// Deck titles. Placeholder until the deck-title job is built.
#include <QString>

namespace turnova {

void setDeckTitle(int deck, const QString& title);

}  // namespace turnova
