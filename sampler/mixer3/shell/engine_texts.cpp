/*
 * Turns text held by the engine or lying in byte buffers into QString. Engine strings and device
 * names are copied into local UTF-16 buffers through the imported exports; plain bytes are decoded
 * here, as UTF-8 first and as Windows-1252 if that fails.
 */
#include "shell/engine_texts.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <vector>

#include "deckcore/itunes.h"
#include "deckcore/midi_clock.h"
#include "deckcore/strings.h"
#include "shell/deckcore_binding.h"

TNV_DECKCORE_IMPORT(getVBStringFromTString)
TNV_DECKCORE_IMPORT(getMidiInDevNameUnicode)
TNV_DECKCORE_IMPORT(getMidiOutDevNameUnicode)
TNV_DECKCORE_IMPORT(iTunesGetPlaylistName)

namespace turnova {
namespace {

// The engine writes a device name of 32 UTF-16 units with its terminating zero; one spare.
constexpr int kDeviceNameUnits = 33;

// The buffer starts as zeros and its last unit is set to zero again after the copy, so fromUtf16
// finds an end even if nothing or too much of the name was written.
QString deviceName(int (*copy)(int, char16_t*), int n) {
  std::array<char16_t, kDeviceNameUnits> buffer{};
  copy(n, buffer.data());
  buffer.back() = 0;
  return QString::fromUtf16(buffer.data());
}

// Windows-1252 in 0x80..0x9F; the rest of the bytes are their Latin-1 characters.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QString getEngineString(const char* handle, int length, bool convert) {
  if (!handle || length <= 0) return {};
  // The engine's byte length is never below its length in UTF-16 units.
  std::vector<char16_t> buffer(static_cast<std::size_t>(length));
  const int units = dc::getVBStringFromTString(handle, length, buffer.data(), length, convert ? 1 : 0);
  // A negative count gives an empty text, and one above the capacity is cut to it.
  return QString::fromUtf16(buffer.data(), units < 0 ? 0 : std::min(units, length));
}

QString getItunesPlaylistName(int n) {
  std::int32_t length = 0;
  const char* handle = dc::iTunesGetPlaylistName(n, &length);
  return getEngineString(handle, length, false);
}

QString getMidiInDeviceName(int n) { return deviceName([](int i, char16_t* d) { return dc::getMidiInDevNameUnicode(i, d); }, n); }

QString getMidiOutDeviceName(int n) { return deviceName([](int i, char16_t* d) { return dc::getMidiOutDevNameUnicode(i, d); }, n); }

QString decodeAnsiText(QByteArrayView bytes) {
  // Stateless makes a sequence cut off at the end count as an error too.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  text.clear();
  text.reserve(bytes.size());
  for (char c : bytes) {
    // Unsigned first, since a negative char would spoil the index. Byte 0x80 takes entry 0,
    // 0x20AC; byte 0xE9 stays 0x00E9.
    const auto b = static_cast<unsigned char>(c);
    text += QChar(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b));
  }
  return text;
}

QString stringFromAnsiBytes(const QByteArray& bytes) {
  const qsizetype zero = bytes.indexOf('\0');
  return decodeAnsiText(QByteArrayView(bytes).first(zero < 0 ? bytes.size() : zero));
}

}  // namespace turnova
