#include "options/options_pages.h"

#include "options/options_form.h"

namespace turnova {

void buildOptionsPages(OptionsForm& form) {
  buildInOutPage(form);
  buildSoundPage(form);
  buildPlaylistPage(form);
  buildGeneralPage(form);
  buildZorbPage(form);
  // "In/Out" and "Sound" share one fill, as do "Playlist" and "General".
  form.addFillSection({QStringLiteral("In/Out"), QStringLiteral("Sound")}, QStringLiteral("In/Out"), [&form] {
    fillInOutPage(form);
    fillSoundPage(form);
    showAsioInfo(form);
  });
  form.addFillSection({QStringLiteral("Playlist"), QStringLiteral("General")}, QStringLiteral("General"),
                      [&form] { fillGeneralAndPlaylistPages(form); });
  form.addFillSection({QStringLiteral("Zorb")}, QStringLiteral("Zorb"), [&form] { fillZorbPage(form); });
}

}  // namespace turnova
