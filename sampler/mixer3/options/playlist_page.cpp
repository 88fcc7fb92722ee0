// The Playlist page: the lists' print formats, column and picture modes, the decks' title
// formats, the iTunes library file, and where audio CDs are looked up. Each change acts on the
// playlist window and the decks at once. The CD database server is only ever an http or
// https address the DJ typed, checked when the typing is done. User-interface thread only.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <cmath>

#include "controls/simple_controls.h"
#include "decks/deck_state.h"
#include "options/option_values.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "options/options_services.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/settings.h"
#include "skin/skin_numbers.h"
#include "tags/freedb_lookup.h"

namespace turnova {
namespace {

// Carried by each control of the page; the page's frames carry the same word with MAIN added.
const QString kTag = QStringLiteral("Playlist");

// The entries offered for both format boxes. Each pair of backslashes in the source is one
// character, so the formats hold three backslashes in a row before %[Length].
QStringList rowFormats() {
  return {kDefaultRowFormat, QStringLiteral("[%[BPM]] %[Artist] - %[Title]\\\\\\%[Length]"),
          QStringLiteral("%[File Name]\\\\\\%[Length]")};
}

// Builds one label and format box and ties it to a setting. The handler keeps a reference to that
// setting, so it must outlive the form, as the fields of the global settings do. The list number
// is 1 for the playlist and 2 for the browser.
void formatBox(OptionsForm& form, QGroupBox* f, const QString& name, const QString& label, int top, QString& setting, int list) {
  form.addLabel(f, label, 120, top + 30, kTag);
  QComboBox* box = form.addCombo(f, name, 1680, top, 4455, rowFormats(), true, kTag);
  form.onChange(box, [&form, &setting, list](const QString& text) {
    // A change made while the form is being filled comes from the settings, so it is neither
    // stored again nor sent to the list. The other change handlers of the page have the same
    // guard.
    if (form.filling) return;
    setting = text;
    optionsServices().applyListFormat(list, text);
  });
}

// Ties a check box to a bool held by reference. The setting is stored before updateGraphicMode,
// which is handed no mode of its own.
void pictureCheck(OptionsForm& form, QGroupBox* f, const QString& name, const QString& caption, int top, bool& setting) {
  auto* box = form.addCheck(f, name, caption, 120, top, 4000, kTag);
  box->Click = [box, &setting] {
    setting = box->selected();
    optionsServices().updateGraphicMode();
  };
}

// Lets the user pick the library file, starting from the name already in the box. The path is not
// stored here: that is left to the change handler of the box.
void chooseItunesFile(QLineEdit* fileBox) {
  tnv::platform::FileDialogRequest request;
  request.title = "Open";
  request.fileName = fileBox->text().toStdString();
  request.filters = {"iTunes Database file (*.xml)"};
  const auto chosen = tnv::platform::prompter().openFile(request);
  // A cancelled dialog leaves the box as it was and shows no restart message.
  if (!chosen) return;
  fileBox->setText(QString::fromStdString(*chosen));
  tnv::platform::prompter().message("You need to restart Turnova before the playlist will be read.", appName.toStdString(),
                                    tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Information);
}

}  // namespace

// Creates the controls and their handlers but shows no values; fillPlaylistPage does that
// afterwards, finding the controls by the names given here.
void buildPlaylistPage(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("Frame3"), QStringLiteral("Playlist Options"), QStringLiteral("PlaylistMAIN"), 6255, 3240);
  formatBox(form, f, QStringLiteral("Text4"), QStringLiteral("Playlist Format"), 240, settings.playlistFormat, 1);
  formatBox(form, f, QStringLiteral("txtBrowserFormat"), QStringLiteral("Browser Format"), 600, settings.browserFormat, 2);
  auto* columns = form.addCheck(f, QStringLiteral("chkPlaylistColumnMode"), QStringLiteral("Playlist Column Mode"), 120, 960, 4000, kTag);
  columns->Click = [columns] {
    settings.playlistColumnMode = columns->selected();
    optionsServices().setColumnMode(columns->selected());
  };
  form.addLabel(f, QStringLiteral("Picture Size"), 120, 1290, kTag);
  QComboBox* size = form.addCombo(f, QStringLiteral("cmbPictureSize"), 1680, 1260, 1095,
                                  {QStringLiteral("48"), QStringLiteral("64"), QStringLiteral("96"), QStringLiteral("128"),
                                   QStringLiteral("196"), QStringLiteral("256")},
                                  true, kTag);
  form.onChange(size, [&form](const QString& text) {
    if (form.filling) return;
    // The cast alone would cut the fraction off, 97.9 to 97, so the number is rounded first. This
    // runs at each change of the text, so typing 128 stores the sizes read from "1" and "12" on
    // the way.
    settings.pictureSize = static_cast<int>(roundHalfEven(leadingNumber(text)));
    optionsServices().updateGraphicMode();
  });
  pictureCheck(form, f, QStringLiteral("chkDirectoryBrowserPictureMode"), QStringLiteral("Directory Browser Picture Mode"), 1620,
               settings.folderBrowserPictureMode);
  pictureCheck(form, f, QStringLiteral("chkFileBrowserPictureMode"), QStringLiteral("File Browser Picture Mode"), 1860,
               settings.fileBrowserPictureMode);
  auto* waitlist = form.addCheck(f, QStringLiteral("chkDeleteWaitlistOnLoad1"), QStringLiteral("Delete Waitlist tracks on load"), 120,
                                 2100, 4000, kTag);
  waitlist->Click = [waitlist] { settings.deleteWaitlistOnLoad = waitlist->selected(); };
  const QString titleTip = QStringLiteral("How information is shown on the players");
  form.addLabel(f, QStringLiteral("Artist Info Format"), 120, 2430, kTag);
  QLineEdit* artist = form.addText(f, QStringLiteral("txtTrackInfoArtist"), 1680, 2400, 4455, 0, kTag, titleTip);
  form.onChange(artist, [&form](const QString& text) {
    if (form.filling) return;
    settings.trackInfoArtistFormat = text;
    // The new format is already stored at this point, and setDeckTitle is given only the deck
    // number.
    for (int deck = 0; deck < 4; ++deck) optionsServices().setDeckTitle(deck);
  });
  form.addLabel(f, QStringLiteral("Title Info Format"), 120, 2790, kTag);
  QLineEdit* title = form.addText(f, QStringLiteral("txtTrackInfoTitle"), 1680, 2760, 4455, 0, kTag, titleTip);
  form.onChange(title, [&form](const QString& text) {
    if (form.filling) return;
    settings.trackInfoTitleFormat = text;
    // Decks with no file loaded are passed over.
    for (int deck = 0; deck < 4; ++deck)
      if (!players[static_cast<std::size_t>(deck)].fileName.isEmpty()) optionsServices().setDeckTitle(deck);
  });

  QGroupBox* itunes = form.addFrame(QStringLiteral("frmItunesPlaylists"), QStringLiteral("iTunes Playlists"),
                                    QStringLiteral("PlaylistMAIN"), 6255, 1080);
  auto* read = form.addCheck(itunes, QStringLiteral("chkReadItunesPlaylists"), QStringLiteral("Read iTunes playlist database from"),
                             120, 240, 4000, kTag);
  // Ticking the box can start a read at once; clearing it only stores the setting and stops
  // nothing.
  read->Click = [read] {
    settings.readItunesPlaylists = read->selected();
    // A reader that has read playlists already is not started twice.
    if (!read->selected() || optionsServices().iTunesPlaylistCount() != 0) return;
    // Reached only with the box ticked and no playlists counted. An earlier start that has brought
    // no playlists passes that count, so it is stopped before a new one begins.
    optionsServices().stopinitItunesPlaylists();
    optionsServices().initItunesPlaylists(settings.itunesLibraryFile);
  };
  QLineEdit* file = form.addText(itunes, QStringLiteral("txtItunesDatabaseFile"), 120, 600, 5415, 0, kTag);
  // A new path is only stored; no read starts from here.
  form.onChange(file, [&form](const QString& text) {
    if (!form.filling) settings.itunesLibraryFile = text;
  });
  auto* browse = form.addButton(itunes, QStringLiteral("Command2"), QStringLiteral("..."), 5640, 570, 495, 345, kTag);
  browse->Click = [file] { chooseItunesFile(file); };

  QGroupBox* cd = form.addFrame(QStringLiteral("frmAudioCd"), QStringLiteral("Audio CDs"), QStringLiteral("PlaylistMAIN"), 6255, 960);
  form.addLabel(cd, QStringLiteral("CD database server"), 120, 270, kTag);
  QLineEdit* server = form.addText(cd, QStringLiteral("txtCdDatabaseServer"), 1680, 240, 4455, 0, kTag,
                                   QStringLiteral("An http or https address; empty: audio CDs are not looked up"));
  // Waits for the end of typing, unlike the other boxes, because a half-typed address would be
  // refused at every key. editingFinished comes on Return and when the box loses the focus.
  QObject::connect(server, &QLineEdit::editingFinished, server, [&form, server] {
    // An unchanged text is not checked again, so a second editingFinished, for instance the loss
    // of focus after Return, does nothing once the text matches the stored server.
    if (form.filling || server->text() == cdDatabaseServer) return;
    // The address is stored as the check hands it back, which need not be the typed text letter
    // for letter.
    if (const auto address = options::cdDatabaseServerFrom(server->text())) {
      cdDatabaseServer = *address;
      return;
    }
    tnv::platform::prompter().message("The CD database server must be an http or https address with a host name, such as "
                                      "http://cddb.example.org:8880.",
                                      appName.toStdString(), tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
    // Puts the last accepted server back. setText does not emit editingFinished, so this starts no
    // new check.
    server->setText(cdDatabaseServer);
  });
  auto* lookups = form.addCheck(cd, QStringLiteral("chkCdDatabaseLookups"), QStringLiteral("Look up audio CDs"), 120, 600, 4000, kTag);
  // Kept in a variable of its own beside cdDatabaseServer, not in the settings record.
  lookups->Click = [lookups] { cdDatabaseLookups = lookups->selected(); };
}

// Copies the stored values into the controls. They are looked up by name, so a control renamed in
// buildPlaylistPage has to be renamed here too.
void fillPlaylistPage(OptionsForm& form) {
  form.showText("txtTrackInfoArtist", settings.trackInfoArtistFormat);
  form.showText("txtTrackInfoTitle", settings.trackInfoTitleFormat);
  form.showChecked("chkDirectoryBrowserPictureMode", settings.folderBrowserPictureMode);
  form.showChecked("chkFileBrowserPictureMode", settings.fileBrowserPictureMode);
  form.showText("cmbPictureSize", QString::number(settings.pictureSize));
  form.showText("Text4", settings.playlistFormat);
  form.showText("txtBrowserFormat", settings.browserFormat);
  form.showChecked("chkPlaylistColumnMode", settings.playlistColumnMode);
  form.showText("txtItunesDatabaseFile", settings.itunesLibraryFile);
  form.showChecked("chkReadItunesPlaylists", settings.readItunesPlaylists);
  form.showText("txtCdDatabaseServer", cdDatabaseServer);
  form.showChecked("chkCdDatabaseLookups", cdDatabaseLookups);
  form.showChecked("chkDeleteWaitlistOnLoad1", settings.deleteWaitlistOnLoad);
}

}  // namespace turnova
