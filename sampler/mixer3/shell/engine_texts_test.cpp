/*
 * Checks the functions that turn engine buffers, legacy bytes and system port names into QString.
 * The byte cases run on literals and pin down where a text ends and which encoding is assumed. The
 * MIDI case needs a running JACK server and registers a port of its own to look for.
 */
#include "shell/engine_texts.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <string>

#include "platform/audio/testing/jack_test_server.h"
#include "ci_skip.h"

namespace turnova {
namespace {

TEST(EngineTexts, EngineStringsKeepTheCharactersTheEngineCopied) {
  // A null pointer wins over the length of 5, and a length of 0 wins over the text: both give an
  // empty string.
  EXPECT_EQ(getEngineString(nullptr, 5, false), QString());
  EXPECT_EQ(getEngineString("abc", 0, false), QString());
  // Five bytes of UTF-8 are four characters: the text is cut to what the engine wrote.
  EXPECT_EQ(getEngineString("caf\xC3\xA9", 5, false), QStringLiteral("café"));
  // With the flag true the single byte E9 is read as é, so four bytes give four characters.
  EXPECT_EQ(getEngineString("caf\xE9", 4, true), QStringLiteral("café"));
}

TEST(EngineTexts, AnsiBytesStopAtZeroAndReadLegacyBytesAsWindows1252) {
  // The explicit length of 10 keeps the zero and "junk" inside the array, so it is the function
  // that has to stop at the zero.
  EXPECT_EQ(stringFromAnsiBytes(QByteArray("ready\0junk", 10)), QStringLiteral("ready"));
  EXPECT_EQ(stringFromAnsiBytes(QByteArray("\xC3\xA9t\xC3\xA9")), QStringLiteral("été"));
  // Byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so this case
  // tells the two apart.
  EXPECT_EQ(stringFromAnsiBytes(QByteArray("\x80 5 \xE9t\xE9")), QStringLiteral("€ 5 été"));
  EXPECT_EQ(stringFromAnsiBytes(QByteArray()), QString());
}

TEST(EngineTexts, ItunesPlaylistNamesAreEmptyWhileNoLibraryWasRead) {
  EXPECT_EQ(getItunesPlaylistName(1), QString());
}

TEST(EngineTexts, MidiInputNamesComeFromTheSystemsPorts) {
  tnv::testing::JackTestServer server;
  if (!server.running()) TNV_SKIP_UNLESS_CI() << "jackd could not be started";
  jack_status_t status{};
  jack_client_t* client = jack_client_open("tnvkeys", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  const std::string longPort = "Controller Out With A Very Long Port Name";
  // The port is an output of this client, which makes it an input for the program. Its 41
  // characters are more than the 32 checked below.
  ASSERT_NE(jack_port_register(client, longPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
  ASSERT_EQ(jack_activate(client), 0);

  bool found = false;
  // The port's index is not known beforehand, so the first 16 are searched.
  for (int n = 0; n < 16; ++n) {
    const QString name = getMidiInDeviceName(n);
    EXPECT_LE(name.size(), 32);
    if (name.startsWith(QStringLiteral("tnvkeys:Controller Out"))) found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(getMidiInDeviceName(4096), QString());
  EXPECT_EQ(getMidiOutDeviceName(4096), QString());
  jack_client_close(client);
}

}  // namespace
}  // namespace turnova
