// Track conversion and song store actions: conversions queued for the background worker (audio
// CD tracks named from their tags), the purchase output folder, and purchases placed with the
// buyer's details. Every value put into a task's elements is escaped, so a name or a detail can
// never close or open an element of the task text.
//
// Threads: the window thread.
#include "devices/skin_vocabulary.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "skin/xml_escape.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// ".mp3" or ".flac" at the end of a name; empty when neither form is there.
std::string dottedExtension(const std::string& name) {
  const size_t n = name.size();
  if (n >= 4 && name[n - 4] == '.') return name.substr(n - 4);
  if (n >= 5 && name[n - 5] == '.') return name.substr(n - 5);
  return {};
}

std::string withoutExtension(const std::string& name) {
  return name.substr(0, name.size() - dottedExtension(name).size());
}

// A CD track's file name made of its tag's texts: no separators, no wildcard characters.
std::string cleanTrackName(std::string name) {
  for (char& c : name) {
    if (c == '*' || c == '/' || c == '\\')
      c = '-';
    else if (c == '?')
      c = ' ';
  }
  return name;
}

std::string element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
}

}  // namespace

bool TurnovaSkinInterface::runStoreAction(int valueId, const std::string& specifier, int player) {
  if (valueId == fe::kPurchasesongdetails) {
    if (hasPrefix(specifier, "outputdir:")) {
      if (owner && owner->application) owner->application->settings.purchaseOutputDir = specifier.substr(10);
      return true;
    }
    if (equalsNoCase(specifier, "outputdir")) {
      browseForFolder(fe::kPurchasesongdetails, "outputdir:%value%", player,
                      "Select the folder where purchased songs will be saved", std::string(), "All Files (*.*)|*.*");
      return true;
    }
    return false;
  }
  if (valueId != fe::kConverttrack && valueId != fe::kDownloadsong) return false;
  if (!owner || !owner->application) return true;
  Turnova& app = *owner;

  if (valueId == fe::kDownloadsong) {
    if (hasPrefixNoCase(specifier, "vidnest:") || hasPrefixNoCase(specifier, "medianet:")) {
      const bool vidNest = hasPrefixNoCase(specifier, "vidnest:");
      app.purchaseStoreName = vidNest ? "VidNest" : "MediaNet";
      app.purchaseItem = "<ID>" + xmlEscape(specifier.substr(vidNest ? 8 : 9)) + "</ID>";
      executeActionByName(kValueShowWindow, "_purchasewindow", 0, 0, 1);
      executeActionByName(kValueShowWindow, "_purchasewindow", 0, 1, 1);
    } else if (hasPrefixNoCase(specifier, "buy")) {
      const FrontEndSettings& s = app.application->settings;
      // The card number and security code live in this run's memory only; the worker keeps them
      // out of the tasks it saves.
      const std::string details =
          element("PURCHASE_FIRSTNAME", s.purchaseFirstName) + element("PURCHASE_LASTNAME", s.purchaseLastName) +
          element("PURCHASE_ADDRESS1", s.purchaseAddress1) + element("PURCHASE_ADDRESS2", s.purchaseAddress2) +
          element("PURCHASE_CITY", s.purchaseCity) + element("PURCHASE_STATE", s.purchaseState) +
          element("PURCHASE_ZIPCODE", s.purchaseZipCode) + element("PURCHASE_COUNTRY", s.purchaseCountry) +
          element("PURCHASE_PHONENUMBER", s.purchasePhoneNumber) + element("PURCHASE_EMAIL", s.purchaseEmail) +
          element("PURCHASE_CREDITCARDNUMBER", s.purchaseCreditCardNumber) +
          element("PURCHASE_CREDITEXPIREMONTH", s.purchaseCreditExpireMonth) +
          element("PURCHASE_CREDITEXPIREYEAR", s.purchaseCreditExpireYear) +
          element("PURCHASE_CCV", app.purchaseSecurityCode);
      app.addBackgroundTask(app.purchaseStoreName == "MediaNet" ? kTaskMediaNetDownload : kTaskVidNestDownload,
                            app.purchaseItem, s.purchaseOutputDir, details);
    }
    return true;
  }

  // converttrack
  std::string text = specifier, lower = toLower(text);
  const std::string dst = getXmlValueOr(text, lower, "dst", "");
  const std::string dstPath = getXmlValueOr(text, lower, "dstpath", "");
  std::vector<std::string> sources;
  {
    std::string rest = text, restLower = lower;
    for (std::string src = takeXmlValue(rest, restLower, "src"); !src.empty();
         src = takeXmlValue(rest, restLower, "src"))
      sources.push_back(src);
  }
  // Without a source named, the tracks selected in the player's browser tab (a skin button).
  if (sources.empty() && player >= 0 && player < 4)
    if (SkinListBox* files = app.getTabList(player, kValueFiles))
      for (SkinListItem* row : files->selectedItems())
        if (row)
          // A name holding "<" would be read back as other fields of the task: such a file is left out.
          if (std::string file = row->findColumnText("FileName"); !file.empty() && file.find('<') == std::string::npos) {
            text += "<src>" + file + "</src>";
            sources.push_back(std::move(file));
          }
  if (sources.empty()) return true;
  if (dstPath.empty()) {
    if (dst.empty()) {
      browseForFile(fe::kConverttrack, text + "<dstpath>%value%</dstpath>", player, "Select destination folder",
                    "track name will be ignored", std::string(), false,
                    "MP3 Files (*.mp3)|*.mp3|WAV Files (*.wav)|*.wav|AIFF Files (*.aiff)|*.aiff|Ogg Files "
                    "(*.ogg)|*.ogg|FLAC Files (*.flac)|*.flac");
    } else {
      for (const std::string& src : sources) app.addBackgroundTask(kTaskConvertSong, src, dst, std::string());
    }
    return true;
  }
  const std::string extension = dottedExtension(dstPath);
  const std::string folder = getFolderPath(dstPath);
  TagCache* cache = app.application->tagCache.get();
  for (const std::string& src : sources) {
    std::string destination;
    if (src.size() >= 4 && equalsNoCase(src.substr(src.size() - 4), ".cda")) {
      std::shared_ptr<CID3v2Tag> tag = cache ? cache->getTag(src) : nullptr;
      if (!tag) return true;
      destination = folder + cleanTrackName(tag->getFrameText("TRCK") + " - " + tag->getFrameText("TPE1") + " - " +
                                            tag->getFrameText("TIT2") + extension);
    } else {
      destination = folder + withoutExtension(getFileName(src)) + extension;
    }
    app.addBackgroundTask(kTaskConvertSong, src, destination, std::string());
  }
  return true;
}

}  // namespace deckcore
