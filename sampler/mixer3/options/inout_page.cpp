// The In/Out page: the output driver (the device library's drivers, played through PortAudio,
// or the running JACK server as an "ASIO - " driver; the box shows what each really is and
// keeps the stored name as the entry's data), its output mode, the output rows (sound
// cards, or JACK channel pairs), rate and buffer, and four input rows with device and channel
// pair. Output settings wait for OK's restart; a driver change closes the output at once,
// saving the decks the first time. The driver box acts on a choice, never on typing. The
// desktop's devices are the last probe's (device_probe.h), filled in again when the probe the
// page asked for ends: the page never waits on PortAudio, whose JACK host waits on the JACK server.
// User-interface thread only.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cmath>
#include <span>

#include "controls/simple_controls.h"
#include "decks/asio_setup.h"
#include "decks/deck_engine.h"
#include "options/option_values.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "options/options_services.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/output_drivers.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "skin/skin_numbers.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

const QString kTag = QStringLiteral("In/Out");
constexpr int kRows = 4;
// The output limiter's effect id and its two parameters a mode other than 2 resets.
constexpr int kLimiterEffect = 4;
// ASIO facts by number.
constexpr int kFactOutputs = 0, kFactConnectedOutputs = 7, kFactInputs = 1, kFactLatency = 2, kFactRate = 4, kFactOutputType = 5, kFactInputType = 6;

bool isAsio(const QString& driver) { return driver.startsWith(QStringLiteral("ASIO"), Qt::CaseInsensitive); }

// Whether the engine's mix writes a driver's output sample type; 0 is a driver not yet opened.
// JACK is float only, so its type must pass as much as the integer ones.
bool outputTypeRendered(int type) {
  using tnv::platform::SampleType;
  switch (static_cast<SampleType>(type)) {
    case SampleType::Int16:
    case SampleType::Int24Packed:
    case SampleType::Int32:
    case SampleType::Float32:
    case SampleType::Int24In32: return true;
  }
  return type == 0;
}

QComboBox* box(OptionsForm& form, const QString& name, int row = -1) {
  return form.control<QComboBox>(row < 0 ? name : name + QString::number(row));
}
QLabel* label(OptionsForm& form, const QString& name, int row) { return form.control<QLabel>(name + QString::number(row)); }

// The stored name of the driver box's entry (its data).
QString chosenDriver(OptionsForm& form) { return box(form, QStringLiteral("cmbOutputDriver"))->currentData().toString(); }

void addDriver(QComboBox* drivers, const QString& stored) {
  drivers->addItem(QString::fromStdString(tnv::platform::shownDriverName(stored.toStdString())), stored);
}

// Shows the stored driver; one the lists lack (a server not running now, an older file's name)
// is added, so the page shows it and OK keeps it.
void showDriver(QComboBox* drivers, const QString& stored) {
  int at = drivers->findData(stored);
  if (at < 0 && !stored.isEmpty()) {
    addDriver(drivers, stored);
    at = drivers->count() - 1;
  }
  drivers->setCurrentIndex(at);
}

// An output mode entry: the routing, and the mode it stores (for mode 2 whether the master is
// on the right). The DJ reads the entries numbered in their order from 1; the stored numbers
// keep their meanings for older settings files.
struct ModeEntry {
  const char* text;
  int mode;
  bool masterOnRight;
};
constexpr ModeEntry kDeviceModes[] = {
    {"Master: Output", 0, false},
    {"Master: Front; Headphones: Rear", 1, false},
    {"Master: Left; Headphones: Right", 2, false},
    {"Master: Right; Headphones: Left", 2, true},
    {"Player 1: Front; Player 2: Rear", 3, false},
    {"Player 1: Card 1; Player 2: Card 2", 4, false},
    {"Master: Card 1; Headphones: Card 2", 5, false},
};
// JACK routes each pair by the output rows, so front/rear is the pair mode 5 (and 3 is 4).
constexpr ModeEntry kJackModes[] = {
    {"Master: Output 1", 0, false},
    {"Master: Left; Headphones: Right", 2, false},
    {"Master: Right; Headphones: Left", 2, true},
    {"Player 1: Output 1; Player 2: Output 2", 4, false},
    {"Master: Output 1; Headphones: Output 2", 5, false},
};
int modeData(int mode, bool masterOnRight) { return mode * 2 + (mode == 2 && masterOnRight ? 1 : 0); }

// The pairs j/j+1 while both channels exist.
QStringList channelPairs(int channels) {
  QStringList pairs;
  for (int j = 0; j + 1 < channels; j += 2) pairs << QStringLiteral("%1/%2").arg(j).arg(j + 1);
  return pairs;
}

// An output row's caption, which says when its pair has no playback port to go to (a JACK server
// of fewer ports than the program's): the DJ routes it, or picks another.
QString outputCaption(int row, const QString& pair, int connected) {
  QString caption = row < 2 ? QStringLiteral("ASIO Outputs %1").arg(row + 1) : QStringLiteral("ASIO Out %1 (Optional)").arg(row + 1);
  int left = -1, right = -1;
  parseAsioChannelPair(pair, left, right);
  if (left >= connected || right >= connected) caption += QStringLiteral(" - goes nowhere");
  return caption;
}

// Runs the lists' refill with the handlers only displaying.
template <typename F>
void displaying(OptionsForm& form, F&& f) {
  const bool was = form.filling;
  form.filling = true;
  f();
  form.filling = was;
}

void fillInputDevices(OptionsForm& form) {
  QStringList entries{QString()};
  const QStringList drivers = optionsServices().asioDriverNames();
  // One JACK server serves output and input alike: only the output's own is offered.
  for (int n = 1; n < drivers.size(); ++n)
    if (QStringLiteral("ASIO - ") + drivers[n] == settings.outputDriver) entries << settings.outputDriver;
  if (HasVinylControlData()) {
    for (int n = 0;; ++n) {
      const auto name = optionsServices().recorderDeviceName(n);
      if (!name) break;
      entries << QStringLiteral("DirectSound - %1 %2").arg(n + 1).arg(*name);
    }
  }
  for (int r = 0; r < kRows; ++r) {
    QComboBox* devices = box(form, QStringLiteral("cmbInputDev"), r);
    devices->clear();
    devices->addItems(entries);
    OptionsForm::setText(devices, settings.inputDevice[static_cast<std::size_t>(r)]);
  }
}

// The first two output rows: the last probe's devices, the stored card shown even when that probe
// lacks it (none ended yet, or the card is gone).
void fillSoundCards(OptionsForm& form) {
  QStringList devices;
  for (int n = 0; n < 10; ++n) {
    const auto name = optionsServices().audioDeviceName(n);
    if (!name) break;
    devices << QStringLiteral("%1 - %2").arg(n).arg(*name);
  }
  const auto shown = [&devices](int card) {
    for (const QString& d : devices)
      if (options::soundCardFrom(d) == card) return d;
    return QStringLiteral("%1 - ").arg(card);
  };
  for (int r = 0; r < 2; ++r) {
    QComboBox* row = box(form, QStringLiteral("cmbOutput"), r);
    row->clear();
    row->addItems(devices);
    OptionsForm::setText(row, shown(r == 0 ? settings.outputDevice1 : settings.outputDevice2));
  }
}

void fillOutputDevices(OptionsForm& form, const QString& driver) {
  OptionsServices& services = optionsServices();
  for (int r = 0; r < kRows; ++r) box(form, QStringLiteral("cmbOutput"), r)->clear();
  QComboBox* rate = box(form, QStringLiteral("Combo2"));
  QComboBox* buffer = box(form, QStringLiteral("Combo4"));
  auto* panel = form.control<controls::Button>(QStringLiteral("cmdASIOControlPanel"));
  rate->clear();
  if (isWindowsAudioDriver(driver)) {
    for (int r = 0; r < kRows; ++r) {
      label(form, QStringLiteral("lblSoundCard"), r)
          ->setText(r == 0 ? QStringLiteral("Sound Card 1") : QStringLiteral("Sound Card %1 (Optional)").arg(r + 1));
      const QString tag = r < 2 ? kTag : QString();
      label(form, QStringLiteral("lblSoundCard"), r)->setProperty("Tag", tag);
      box(form, QStringLiteral("cmbOutput"), r)->setProperty("Tag", tag);
    }
    fillSoundCards(form);
    rate->setEnabled(true);
    rate->addItems({QStringLiteral("44100"), QStringLiteral("48000"), QStringLiteral("96000")});
    buffer->setEnabled(true);
    panel->setEnabled(false);
  } else {
    services.InitASIO(true);
    const int outputs = static_cast<int>(services.asioParameter(kFactOutputs));
    const int connected = static_cast<int>(services.asioParameter(kFactConnectedOutputs));
    const int inputs = static_cast<int>(services.asioParameter(kFactInputs));
    for (int r = 0; r < kRows; ++r) {
      QLabel* caption = label(form, QStringLiteral("lblSoundCard"), r);
      caption->setText(outputCaption(r, settings.outputAsioChannels[static_cast<std::size_t>(r)], connected));
      caption->setProperty("Tag", kTag);
      QComboBox* row = box(form, QStringLiteral("cmbOutput"), r);
      row->setProperty("Tag", kTag);
      row->setEnabled(true);
      if (r > 0) row->addItem(QString());
      row->addItems(channelPairs(outputs));
      OptionsForm::setText(row, settings.outputAsioChannels[static_cast<std::size_t>(r)]);
      QComboBox* in = box(form, QStringLiteral("cmbInputASIOChan"), r);
      in->clear();
      in->addItem(QString());
      in->addItems(channelPairs(inputs));
      OptionsForm::setText(in, settings.inputAsioChannels[static_cast<std::size_t>(r)]);
    }
    for (int hz : {22050, 44100, 48000, 96000, 192000})
      if (services.canSampleRate(hz)) rate->addItem(QString::number(hz));
    rate->setEnabled(true);
    panel->setEnabled(true);
    buffer->setEnabled(false);
  }
}

// Asks for a probe of the devices; the rows and inputs that list them are filled again when it
// ends, while the page shows the last probe's meanwhile.
void probeDevicesForPage(OptionsForm& form) {
  OptionsServices& services = optionsServices();
  services.probeDevices();
  if (!services.devicesProbing() || form.findChild<QTimer*>(QStringLiteral("devicesProbed"))) return;
  auto* waiting = new QTimer(&form);
  waiting->setObjectName(QStringLiteral("devicesProbed"));
  QObject::connect(waiting, &QTimer::timeout, &form, [&form, waiting] {
    if (optionsServices().devicesProbing()) return;
    waiting->stop();
    waiting->deleteLater();
    displaying(form, [&form] {
      if (isWindowsAudioDriver(chosenDriver(form))) fillSoundCards(form);
      fillInputDevices(form);
    });
  });
  waiting->start(100);
}

void fillOutputModes(OptionsForm& form, const QString& driver) {
  QComboBox* modes = box(form, QStringLiteral("Combo7"));
  modes->clear();
  const bool asio = !isWindowsAudioDriver(driver);
  const auto entries = asio ? std::span<const ModeEntry>(kJackModes) : std::span<const ModeEntry>(kDeviceModes);
  for (std::size_t i = 0; i < entries.size(); ++i)
    modes->addItem(QStringLiteral("%1 - %2").arg(i + 1).arg(QLatin1String(entries[i].text)),
                   modeData(entries[i].mode, entries[i].masterOnRight));
  // The JACK list lacks the modes 1 and 3: they become the master and headphones pair mode.
  if (asio && (settings.outputMode == 1 || settings.outputMode == 3)) settings.outputMode = 5;
  modes->setCurrentIndex(modes->findData(modeData(settings.outputMode, settings.masterOnRight)));
}

void onOutputMode(OptionsForm& form, const QString& text) {
  QComboBox* modes = box(form, QStringLiteral("Combo7"));
  if (form.filling || text.isEmpty() || modes->currentIndex() < 0) return;
  form.outputChanged = true;
  const int data = modes->currentData().toInt();
  settings.outputMode = data / 2;
  if (settings.outputMode == 2) settings.masterOnRight = data % 2 == 1;
  if (settings.outputMode == 3 || settings.outputMode == 4) optionsServices().SetCrossfader(0.5f, false);
  if (settings.outputMode != 2) {
    for (int deck = 0; deck < 4; ++deck) {
      deckEngine().dsp_setParameter(deck, kLimiterEffect, 2, 1.0, 0);
      deckEngine().dsp_setParameter(deck, kLimiterEffect, 3, 1.0, 0);
    }
  }
}

void onDriverChosen(OptionsForm& form, const QString& driver) {
  if (form.filling) {
    showAsioInfo(form);
    return;
  }
  OptionsServices& services = optionsServices();
  if (!form.deckStateSaved && (services.asioRunning() || soundEngineRunning)) {
    form.saveDecks();
    form.deckStateSaved = true;
  }
  services.closeSoundEngine();
  form.outputChanged = true;
  settings.outputDriver = driver;
  displaying(form, [&] {
    fillOutputDevices(form, driver);
    fillOutputModes(form, driver);
  });
  if (isAsio(driver)) {
    const int type = static_cast<int>(services.asioParameter(kFactOutputType));
    if (!outputTypeRendered(type)) {
      tnv::platform::prompter().message(
          QStringLiteral("The output format of this driver is not supported by Turnova at this moment.\r\n"
                         "Turnova only supports 16 bit or 24 bit audio devices at this moment.\r\n"
                         "This soundcards output format is %1")
              .arg(type)
              .toStdString(),
          "Warning", tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Warning);
    }
    for (QString& input : settings.inputDevice)
      if (input.startsWith(QStringLiteral("ASIO "))) input = driver;
    const int inputs = static_cast<int>(services.asioParameter(kFactInputs));
    if (inputs >= 2 && settings.inputDevice[0].isEmpty()) {
      settings.inputDevice[0] = driver;
      settings.inputAsioChannels[0] = QStringLiteral("0/1");
    }
    if (inputs >= 4 && settings.inputDevice[1].isEmpty()) {
      settings.inputDevice[1] = driver;
      settings.inputAsioChannels[1] = QStringLiteral("2/3");
    }
    displaying(form, [&] {
      for (int r = 0; r < 2; ++r)
        OptionsForm::setText(box(form, QStringLiteral("cmbInputASIOChan"), r), settings.inputAsioChannels[static_cast<std::size_t>(r)]);
    });
  }
  displaying(form, [&] { fillInputDevices(form); });
  probeDevicesForPage(form);
  showAsioInfo(form);
  form.chooseTab(form.SimpleTabStrip1->getCaption(form.SimpleTabStrip1->selectedTab));
}

void onInputDevice(OptionsForm& form, int row, const QString& text) {
  if (form.filling) return;
  QString& input = settings.inputDevice[static_cast<std::size_t>(row)];
  input = text;
  if (text.startsWith(QStringLiteral("ASIO ")) && isAsio(settings.outputDriver) && text != settings.outputDriver) {
    tnv::platform::prompter().message(
        QStringLiteral("You have selected a different ASIO device for input as for output.\r\n"
                       "Turnova only supports one ASIO device at a time.\r\n"
                       "The input device will be set to %1\r\n"
                       "Change the output device on the sound tab if you want to use a different ASIO device.")
            .arg(settings.outputDriver)
            .toStdString(),
        "Bad Device", tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Information);
    input = settings.outputDriver;
    displaying(form, [&] { OptionsForm::setText(box(form, QStringLiteral("cmbInputDev"), row), input); });
  }
}

// The JACK control program, when one is installed; the output restarts only when the server
// came back with other facts.
void controlPanel(OptionsForm& form) {
  OptionsServices& services = optionsServices();
  services.InitASIO(false);
  const auto facts = [&services] {
    return std::array<double, 3>{services.asioParameter(kFactRate), services.asioParameter(kFactOutputs),
                                 services.asioParameter(kFactInputs)};
  };
  const auto before = facts();
  if (!services.startJackControlProgram()) {
    tnv::platform::prompter().message("No control panel for JACK was found (such as qjackctl).", appName.toStdString(),
                                      tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Information);
    return;
  }
  tnv::platform::prompter().message("Press OK when you are finished making changes.", appName.toStdString(),
                                    tnv::platform::PromptButtons::Ok, tnv::platform::PromptIcon::Information);
  if (facts() == before) return;
  form.saveDecks();
  form.restartOutput(0);
  form.show();
}

}  // namespace

void buildInOutPage(OptionsForm& form) {
  QGroupBox* out = form.addFrame(QStringLiteral("frameOutputs"), QStringLiteral("Outputs"), QStringLiteral("In/OutMAIN"), 6255, 3995);
  form.addLabel(out, QStringLiteral("Output Driver"), 120, 270, kTag);
  QComboBox* driver = form.addCombo(out, QStringLiteral("cmbOutputDriver"), 1680, 240, 4215, {}, false, kTag,
                                    QStringLiteral("Which sound card you want to use"));
  QObject::connect(driver, &QComboBox::activated, driver,
                   [&form, driver](int) { onDriverChosen(form, driver->currentData().toString()); });
  form.addLabel(out, QStringLiteral("Output Mode"), 120, 630, kTag);
  QComboBox* mode = form.addCombo(out, QStringLiteral("Combo7"), 1680, 600, 4215, {}, false, kTag, QStringLiteral("Select output mode"));
  form.onChange(mode, [&form](const QString& text) { onOutputMode(form, text); });
  auto* info = form.addText(out, QStringLiteral("lblASIOInfo"), 120, 960, 5535, 0, kTag);
  info->setReadOnly(true);
  info->setFrame(false);
  auto* exclusive = form.addCheck(out, QStringLiteral("chkExclusiveMode"), QStringLiteral("Exclusive Mode"), 120, 960, 2295, kTag,
                                  QStringLiteral("When enabled, the soundcard can not be used in other applications, but lower "
                                                 "latency is possible"));
  exclusive->Click = [&form, exclusive] {
    settings.exclusiveMode = exclusive->selected();
    form.outputChanged = true;
    // The sound cards offered change: the cards' own devices alone, or every device.
    displaying(form, [&form] { fillOutputDevices(form, chosenDriver(form)); });
  };
  for (int r = 0; r < kRows; ++r) {
    const int top = 1320 + 360 * r;
    auto* caption = form.addLabel(out, QString(), 120, top + 30, kTag);
    caption->setObjectName(QStringLiteral("lblSoundCard%1").arg(r));
    caption->resize(OptionsForm::px(1900), caption->height());
    QComboBox* row = form.addCombo(out, QStringLiteral("cmbOutput%1").arg(r), 2040, top, 3855, {}, false, kTag);
    form.onChange(row, [&form, r, caption](const QString& text) {
      if (form.filling) return;
      if (!isWindowsAudioDriver()) {
        settings.outputAsioChannels[static_cast<std::size_t>(r)] = text;
        optionsServices().applyAsioChannels(true);
        caption->setText(outputCaption(r, text, static_cast<int>(optionsServices().asioParameter(kFactConnectedOutputs))));
        return;
      }
      form.outputChanged = true;
      if (const auto card = options::soundCardFrom(text)) (r == 0 ? settings.outputDevice1 : settings.outputDevice2) = *card;
    });
  }
  form.addLabel(out, QStringLiteral("Sampling Rate :"), 120, 2820, kTag)->setToolTip(QStringLiteral("DirectSound sample rate"));
  QComboBox* rate = form.addCombo(out, QStringLiteral("Combo2"), 1440, 2790, 1335, {}, true, kTag, QStringLiteral("Samplerate"));
  form.onChange(rate, [&form](const QString& text) {
    if (form.filling) return;
    if (const auto hz = options::sampleRateFrom(text)) {
      settings.sampleRate = *hz;
      form.outputChanged = true;
    }
  });
  form.addLabel(out, QStringLiteral("BufferSize :"), 3360, 2820, kTag);
  QComboBox* buffer = form.addCombo(out, QStringLiteral("Combo4"), 4440, 2790, 1335,
                                    {QStringLiteral("5"), QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"),
                                     QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("50"),
                                     QStringLiteral("100")},
                                    true, kTag,
                                    QStringLiteral("Main buffer size in units of 6 ms; lower to decrease latency; increase when "
                                                   "sound stutters (sound cards only)"));
  form.onChange(buffer, [&form, buffer](const QString& text) {
    if (form.filling || !buffer->isEnabled()) return;
    if (const auto units = options::bufferSizeFrom(text)) {
      settings.outputBufferSize = *units;
      form.outputChanged = true;
    }
  });
  auto* streaming = form.addCheck(out, QStringLiteral("chkStreamASIO"), QStringLiteral("Streaming mode"), 120, 3180, 4000, kTag,
                                  QStringLiteral("Decode files on the fly, instead of decoding entire song into RAM. Recommended "
                                                 "when you have less than 384MB RAM"));
  streaming->Click = [streaming] { settings.asioStreaming = streaming->selected(); };
  auto* panel = form.addButton(out, QStringLiteral("cmdASIOControlPanel"), QStringLiteral("ASIO Control Panel"), 120, 3480, 2055, 375,
                               kTag);
  panel->Click = [&form] { controlPanel(form); };

  QGroupBox* in = form.addFrame(QStringLiteral("Frame11"), QStringLiteral("Inputs"), QStringLiteral("In/OutMAIN"), 6255, 2465);
  form.addLabel(in, QStringLiteral("You can select the recording sources you are planning to use here"), 120, 240, kTag);
  for (int r = 0; r < kRows; ++r) {
    const int top = 600 + 360 * r;
    form.addLabel(in, QStringLiteral("Input %1:").arg(r + 1), 240, top + 30, kTag)->setObjectName(QStringLiteral("lblInput%1").arg(r));
    QComboBox* device = form.addCombo(in, QStringLiteral("cmbInputDev%1").arg(r), 960, top, 3135, {}, false, kTag);
    form.onChange(device, [&form, r](const QString& text) { onInputDevice(form, r, text); });
    form.addLabel(in, QStringLiteral("ASIO Chan :"), 4200, top + 30, kTag)->setObjectName(QStringLiteral("lblInputChan%1").arg(r));
    QComboBox* pair = form.addCombo(in, QStringLiteral("cmbInputASIOChan%1").arg(r), 5280, top, 855, {}, false, kTag);
    form.onChange(pair, [&form, r](const QString& text) {
      if (form.filling) return;
      settings.inputAsioChannels[static_cast<std::size_t>(r)] = text;
      optionsServices().applyAsioChannels(true);
    });
  }
  auto* riaa = form.addCheck(in, QStringLiteral("chkRIAACorrect"), QStringLiteral("Apply RIAA Correction (for phono inputs without RIAA preamp)"),
                             120, 2070, 5175, kTag,
                             QStringLiteral("Only use when you connected a phono source (such as a turntable) to the pc without "
                                            "pre-amp, or with a regular non-phono pre-amp"));
  riaa->Click = [riaa] { settings.riaaCorrection = riaa->selected(); };

  // Loading: the driver list, the rows and modes of the stored driver, the inputs (the last
  // probe's devices, again once the probe asked for here ends).
  for (const char* name : {"Windows Audio Session", "DirectSound", "waveOut"}) addDriver(driver, QString::fromLatin1(name));
  const QStringList drivers = optionsServices().asioDriverNames();
  for (int n = 1; n < drivers.size(); ++n) addDriver(driver, QStringLiteral("ASIO - ") + drivers[n]);
  showDriver(driver, settings.outputDriver);
  fillOutputDevices(form, settings.outputDriver);
  fillOutputModes(form, settings.outputDriver);
  fillInputDevices(form);
  for (int r = 0; r < kRows; ++r)
    OptionsForm::setText(box(form, QStringLiteral("cmbInputASIOChan"), r), settings.inputAsioChannels[static_cast<std::size_t>(r)]);
  probeDevicesForPage(form);
}

void fillInOutPage(OptionsForm& form) {
  OptionsForm::setText(box(form, QStringLiteral("Combo4")), QString::number(settings.outputBufferSize));
  OptionsForm::setText(box(form, QStringLiteral("Combo2")), QString::number(settings.sampleRate));
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkStreamASIO"))->setSelected(settings.asioStreaming);
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkRIAACorrect"))->setSelected(settings.riaaCorrection);
  form.control<controls::SimpleCheckBox>(QStringLiteral("chkExclusiveMode"))->setSelected(settings.exclusiveMode);
}

void showAsioInfo(OptionsForm& form) {
  OptionsServices& services = optionsServices();
  auto* info = form.control<QLineEdit>(QStringLiteral("lblASIOInfo"));
  QComboBox* rate = box(form, QStringLiteral("Combo2"));
  auto* exclusive = form.control<QWidget>(QStringLiteral("chkExclusiveMode"));
  displaying(form, [&] {
    if (isWindowsAudioDriver()) {
      OptionsForm::setText(rate, QString::number(settings.sampleRate));
      info->clear();
      exclusive->setVisible(chosenDriver(form) == u"Windows Audio Session");
      return;
    }
    exclusive->hide();
    if (!services.asioRunning()) {
      info->setText(QStringLiteral("Device could not be initialized!"));
      return;
    }
    const double hz = services.asioParameter(kFactRate);
    QString text = QStringLiteral("ASIO Rate: %1Hz, %2 outputs, %3 inputs, O:%4 I:%5, ")
                       .arg(QString::number(hz), QString::number(services.asioParameter(kFactOutputs)),
                            QString::number(services.asioParameter(kFactInputs)),
                            QString::number(services.asioParameter(kFactOutputType)),
                            QString::number(services.asioParameter(kFactInputType)));
    if (hz > 0) text += QString::number(std::lround(services.asioParameter(kFactLatency) / hz * 1000)) + QStringLiteral("ms latency");
    info->setText(text);
    OptionsForm::setText(rate, QString::number(hz));
  });
}

}  // namespace turnova
