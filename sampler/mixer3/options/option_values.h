#pragma once
// The rules by which the options pages read typed text into settings: each returns the value
// to store, or nothing when the text is refused and the setting stays as it was. Numbers are
// the text's leading number (skin_numbers.h), read with a "." point whatever the locale.
#include <QString>

#include <cstdint>
#include <optional>

namespace turnova::options {

// The text's leading number, or nothing when it starts with none.
std::optional<double> numberIn(const QString& text);

// Memory boxes: megabytes above 0, at most 1024 (capped says the box must show "1024").
struct MemoryChoice {
  std::int64_t bytes;
  bool capped;
};
std::optional<MemoryChoice> memoryPerStreamFrom(const QString& text);
// Whole megabytes a byte count shows as, halves to the even number.
QString megabytesText(std::int64_t bytes);
// Percent held to 0.01 .. 100.
std::optional<float> cpuLoadFrom(const QString& text);
// "Shelving" 0, "Passing" 1, "Full Spectrum" 2, "4-Band" 3 (exact texts), else the leading
// number held to the four types.
int eqTypeFrom(const QString& text);
QString eqTypeText(int type);
bool monoFrom(const QString& text);
std::optional<float> preAmpFrom(const QString& text);
std::optional<int> mp3QualityFrom(const QString& text);    // 32 .. 320 kbit/s
std::optional<float> oggQualityFrom(const QString& text);  // -1 .. 10

// Automix: "n - ..." chooses mode n - 1 of the three; 0, below or none changes nothing.
std::optional<int> automixModeFrom(const QString& text);
// Fade time in seconds, never below 0.1.
float fadeTimeFrom(const QString& text);
// The fade's start point, a fraction 0 .. 1 of the fade from a percentage.
double fadeStartFrom(const QString& text);
// Cue modes by their exact names.
std::optional<int> cueModeFrom(const QString& text);
QString cueModeText(int mode);

// The skin the daylight switch asks for, given the skin now shown; nothing when the switch
// does not apply to it.
struct SkinNames {
  QString normal, wide, daylight, wideDaylight;
};
std::optional<QString> daylightSkinChoice(const SkinNames& names, const QString& current, bool daylight);

// The CD database server: an http or https address with a host, or empty for no lookups.
std::optional<QString> cdDatabaseServerFrom(const QString& text);

// Output settings: rates above 1000 and below 193000 Hz; buffers of 5 units or more; device
// numbers 0 to 9 from "n - name".
std::optional<int> sampleRateFrom(const QString& text);
std::optional<int> bufferSizeFrom(const QString& text);
std::optional<int> soundCardFrom(const QString& text);

}  // namespace turnova::options
