#pragma once
// Reading a file that outside input names (a setting, a list, a preset, a table): only a regular
// file, and only up to a bound fit for what it holds. The open never blocks (a FIFO, a device, a
// socket or a folder is refused on its descriptor), so no special file can stall the reader,
// and a file larger than the bound is refused before anything is allocated. Any thread.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tnv::platform {

// A descriptor open for reading (close-on-exec, blocking reads) on a regular file of at most
// maxBytes, its size in *size; -1 with the reason in *why otherwise ("not a regular file",
// "larger than N bytes", or the system's text).
int openRegularFile(const std::string& path, int64_t maxBytes, int64_t* size, std::string* why = nullptr);

// The whole file, under the same rules; a file that grows while it is read is refused too.
std::optional<std::string> readRegularFile(const std::string& path, int64_t maxBytes, std::string* why = nullptr);
std::optional<QByteArray> readRegularFile(const QString& path, int64_t maxBytes, QString* why = nullptr);

}  // namespace tnv::platform
