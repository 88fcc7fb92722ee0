#pragma once
// Texts that come from the engine or from byte buffers: engine-held strings, MIDI device
// names, iTunes playlist names and zero-terminated byte buffers. Every buffer handed to the
// engine goes with its capacity. User-interface thread only.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace turnova {

// An engine-held string (pointer and byte length, as the engine's exports return them);
// convert selects the engine's legacy-byte reading. Empty without calling the engine when
// either is 0.
QString getEngineString(const char* handle, int length, bool convert);
// The name of iTunes playlist n from the engine's library; empty while the engine has none.
QString getItunesPlaylistName(int n);
// The name of MIDI input or output device n as the engine lists it (at most 32 characters);
// empty for a device with an empty name or none.
QString getMidiInDeviceName(int n);
QString getMidiOutDeviceName(int n);

// Legacy bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252.
QString decodeAnsiText(QByteArrayView bytes);
// The bytes up to the first zero byte (or all of them), read as decodeAnsiText does.
QString stringFromAnsiBytes(const QByteArray& bytes);

}  // namespace turnova
