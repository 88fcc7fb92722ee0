// Texts typed into the front end's text boxes: the tag editor's frames, the browser's search,
// the broadcast server and the purchase form. Each store replaces the whole text, unchanged.
//
// Decisions (the tests hold each one):
// | case                                  | decision                                                  |
// |---------------------------------------|-----------------------------------------------------------|
// | card security code                    | kept in the application's memory for this run only: no    |
// |                                       |  settings field, no file, no text shows it                |
// | card number, broadcast password       | stored whole where the settings keep them (the card in    |
// |                                       |  memory only, the password in its own 0600 file); every   |
// |                                       |  text that shows them masks them                          |
// | tag-editor frame id                   | four capital letters or digits; anything else (a 64 KB or |
// |                                       |  broken specifier) is dropped rather than made a frame    |
// | TBPM on a shared tag                  | every deck holding the same tag object takes the number   |
// | a purchase field shown as it is kept  | its text box edits the kept text in place (a key costs    |
// |                                       |  the same at any length); the country, shown cut, is      |
// |                                       |  written whole                                            |
// | card number, security code, password  | their text boxes edit the kept secret, not the masked     |
// |  typed into a text box                |  text, and draw it masked: the card's last four digits    |
// |                                       |  show, no digit of the code or the password does          |
//
// Threads: the window thread only, as the skin interface.
#include <algorithm>

#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "skin/skin_text_storage.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

bool isFrameId(const std::string& id) {
  return id.size() == 4 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The purchase form's field of a lower-case word; none for words the form does not have.
std::string* purchaseField(FrontEndSettings& s, const std::string& word) {
  const std::pair<const char*, std::string*> fields[] = {
      {"firstname", &s.purchaseFirstName},
      {"lastname", &s.purchaseLastName},
      {"address1", &s.purchaseAddress1},
      {"address2", &s.purchaseAddress2},
      {"city", &s.purchaseCity},
      {"state", &s.purchaseState},
      {"zipcode", &s.purchaseZipCode},
      {"country", &s.purchaseCountry},
      {"phonenumber", &s.purchasePhoneNumber},
      {"email", &s.purchaseEmail},
      {"creditcardnumber", &s.purchaseCreditCardNumber},
      {"creditexpiremonth", &s.purchaseCreditExpireMonth},
      {"creditexpireyear", &s.purchaseCreditExpireYear},
      {"outputdir", &s.purchaseOutputDir},
  };
  for (const auto& [name, field] : fields)
    if (word == name) return field;
  return nullptr;
}

// The texts a text box edits: the purchase fields shown exactly as they are kept, in place; the
// secrets shown masked, with their masks (each edit of those is stored through setText).
std::string* storedText(SkinInterface& surface, int valueId, const std::string& specifier, int, SkinTextMask& mask) {
  if (valueId != fe::kPurchasesongdetails && valueId != fe::kShoutcast) return nullptr;
  auto* front = dynamic_cast<TurnovaSkinInterface*>(&surface);
  Turnova* app = front ? front->owner : nullptr;
  // Only where the texts shown and the texts stored are one record.
  if (!app || !app->application || app->settings != &app->application->settings) return nullptr;
  FrontEndSettings& s = app->application->settings;
  if (valueId == fe::kShoutcast) {
    if (specifier != "password") return nullptr;
    mask = {true, 0};
    return &s.shoutcastPassword;
  }
  const std::string word = toLower(specifier);
  if (word == "country") return nullptr;  // shown cut
  if (word == "creditcardnumber") mask = {true, 4};
  if (word == "ccv") {
    mask = {true, 0};
    return &app->purchaseSecurityCode;
  }
  return purchaseField(s, word);
}

const bool storageSet = (setSkinTextStorage(&storedText), true);

}  // namespace

void TurnovaSkinInterface::setText(int valueId, std::string& specifier, int player, const std::string& text) {
  if (!owner) return SkinInterface::setText(valueId, specifier, player, text);
  Turnova& app = *owner;
  FrontEndSettings* s = app.application ? &app.application->settings : nullptr;
  switch (valueId) {
    case fe::kTageditfield: {
      if (!app.tagEditorTag || !isFrameId(specifier)) return;
      app.tagEditorTag->setFrame(specifier, text, 3);
      if (specifier == "TBPM") {
        const double bpm = toDouble(text);
        for (TurnovaPlayer* deck : app.players)
          if (deck && deck->tag == app.tagEditorTag) deck->setBpm(bpm, false);
      }
      return;
    }
    case fe::kSearchfield: specifier = text; return;
    case fe::kShoutcast: {
      if (!s) return;
      if (specifier == "server") {
        s->shoutcastServer = text;
        app.broadcastServer.host = text;
      } else if (specifier == "port") {
        s->shoutcastServerPort = text;
        const int port = toInt(text);
        app.broadcastServer.port = port > 0 && port < 65536 ? port : 8000;
      } else if (specifier == "password") {
        s->shoutcastPassword = text;
        app.broadcastServer.password = text;
      } else if (specifier == "description") {
        s->shoutcastDescription = text;
        app.broadcastServer.name = text;
      } else if (specifier == "mount") {
        s->shoutcastMount = text;
        app.broadcastServer.mount = broadcastMount(text);
      }
      return;
    }
    case fe::kPurchasesongdetails: {
      specifier = toLower(specifier);
      if (specifier == "ccv") {
        app.purchaseSecurityCode = text;
        return;
      }
      if (std::string* field = s ? purchaseField(*s, specifier) : nullptr) *field = text;
      return;
    }
    default: SkinInterface::setText(valueId, specifier, player, text);
  }
}

}  // namespace deckcore
