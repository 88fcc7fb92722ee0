// The purchases database vidnest.db in the data folder: which file holds a bought store item.
// Keys and file names are bound values, never part of the SQL text.
//
// Threads: the window thread (the finished-task handler runs there too); SQLDatabase keeps a
// connection per thread besides.
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "library/cache/sql_database.h"

namespace deckcore {

bool Turnova::openPurchases() {
  if (purchasesDatabase) return purchasesDatabase->isOpen();
  if (!application) return false;
  purchasesDatabase = std::make_shared<SQLDatabase>(application->dataFolder + "/vidnest.db");
  if (!purchasesDatabase->isOpen()) return false;
  purchasesDatabase->exec(
      "CREATE TABLE IF NOT EXISTS purchases (ID INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, filename TEXT);"
      "CREATE INDEX IF NOT EXISTS purchases_key ON purchases (key)");
  return true;
}

std::string Turnova::getPurchasedFile(const std::string& purchaseKey) {
  if (!openPurchases()) return {};
  return purchasesDatabase->getValue("SELECT filename FROM purchases WHERE key=?", {purchaseKey});
}

void Turnova::addPurchase(const std::string& path, const std::string& key) {
  if (!openPurchases()) return;
  const std::string id = purchasesDatabase->getValue("SELECT ID FROM purchases WHERE key=?", {key});
  if (!id.empty())
    purchasesDatabase->exec("UPDATE purchases SET filename=? WHERE key=?", {path, key});
  else
    purchasesDatabase->exec("INSERT INTO purchases (key, filename) VALUES (?, ?)", {key, path});
}

}  // namespace deckcore
