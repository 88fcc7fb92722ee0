/*
 * Builds the options window's pages into the form, then registers the callbacks that fill them.
 * Building happens at once, while filling is left to the form, which gets the captions a callback
 * serves, one separate caption and the callback itself. Each callback captures the form by
 * reference, so it may run only while that form exists.
 */
#include "options/options_pages.h"

#include "options/options_form.h"

namespace turnova {

void buildOptionsPages(OptionsForm& form) {
  buildInOutPage(form);
  buildSoundPage(form);
  buildVisualsPage(form);
  buildPlaylistPage(form);
  buildGeneralPage(form);
  buildZorbPage(form);
  buildKeyboardPage(form);
  buildVinylPage(form);
  buildDebugPage(form);
  // "In/Out" and "Sound" share one fill, as do "Playlist" and "General".
  form.addFillSection({QStringLiteral("In/Out"), QStringLiteral("Sound")}, QStringLiteral("In/Out"), [&form] {
    fillInOutPage(form);
    fillSoundPage(form);
    showAsioInfo(form);
  });
  // The separate caption need not be the first in the list: here it is General, though Playlist
  // leads.
  form.addFillSection({QStringLiteral("Playlist"), QStringLiteral("General")}, QStringLiteral("General"),
                      [&form] { fillGeneralAndPlaylistPages(form); });
  form.addFillSection({QStringLiteral("Zorb")}, QStringLiteral("Zorb"), [&form] { fillZorbPage(form); });
  form.addFillSection({QStringLiteral("Visuals")}, QStringLiteral("Visuals"), [&form] { fillVisualsPage(form); });
  form.addFillSection({QStringLiteral("Keyboard")}, QStringLiteral("Keyboard"), [&form] { fillKeyboardPage(form); });
  form.addFillSection({QStringLiteral("Vinyl Control")}, QStringLiteral("Vinyl Control"), [&form] { fillVinylPage(form); });
  form.addFillSection({QStringLiteral("Debug")}, QStringLiteral("Debug"), [&form] { fillDebugPage(form); });
}

}  // namespace turnova
