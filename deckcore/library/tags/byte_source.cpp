/*
 * Serves file bytes at any offset through one descriptor, held from constructor to destructor;
 * after a failed open the size is 0 and reads give nothing.
 */
#include "library/tags/byte_source.h"

#include <unistd.h>

#include "library/tags/file_facts.h"

namespace deckcore {

FileSource::FileSource(const std::string& path) : fd_(openForReading(path)) {
  FileFacts facts;
  if (fd_ >= 0 && readFileFacts(fd_, facts)) size_ = static_cast<uint64_t>(facts.size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileSource::read(uint64_t offset, void* buffer, size_t count) {
  return fd_ < 0 ? 0 : readAt(fd_, offset, buffer, count);
}

}  // namespace deckcore
