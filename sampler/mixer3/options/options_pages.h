#pragma once
// The pages of the options window, each built into the form in form order and filled by the
// form's fill sections. User-interface thread only.
namespace turnova {

class OptionsForm;

void buildInOutPage(OptionsForm& form);
void fillInOutPage(OptionsForm& form);
// The ASIO facts line, the rate box and the exclusive-mode box for the chosen driver.
void showAsioInfo(OptionsForm& form);
void buildSoundPage(OptionsForm& form);
void fillSoundPage(OptionsForm& form);
void buildGeneralPage(OptionsForm& form);
void buildHardwareFrame(OptionsForm& form);
void fillHardwareFrame(OptionsForm& form);
void buildPlaylistPage(OptionsForm& form);
void fillPlaylistPage(OptionsForm& form);
void fillGeneralAndPlaylistPages(OptionsForm& form);
void buildZorbPage(OptionsForm& form);
void fillZorbPage(OptionsForm& form);
void buildVisualsPage(OptionsForm& form);
void fillVisualsPage(OptionsForm& form);
void buildKeyboardPage(OptionsForm& form);
void fillKeyboardPage(OptionsForm& form);
void buildVinylPage(OptionsForm& form);
void fillVinylPage(OptionsForm& form);
// The vinyl tools' figures and texts (vinyl_calibration.h) onto the page's controls.
void showVinylTools(OptionsForm& form);
void buildDebugPage(OptionsForm& form);
void fillDebugPage(OptionsForm& form);

}  // namespace turnova
