// Fuzz target: the walk that counts the scans of a JPEG file before the
// picture test decodes it.
//
// Input: the file.  The count is held to a plain reading of how libjpeg
// finds its markers, over the bytes in memory: after the start marker, the
// next 0xFF that is followed (past fill bytes) by a code other than 0x00
// is a marker; the end marker ends the file; restart markers and TEM carry
// no length; every other segment is skipped by its length.  A walk told to
// stop after n scans returns the count up to n + 1.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/pictures/jpeg_scans.h"

namespace pixharbor::fuzz {
namespace {

int PlainCount(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return -1;
  int scans = 0;
  std::size_t at = 2;
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return scans;
    const std::uint8_t code = data[at++];
    if (code == 0x00) continue;
    if (code == 0xD9) return scans;
    if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (at + 2 > size) return scans;
    const std::size_t length = (static_cast<std::size_t>(data[at]) << 8) | data[at + 1];
    if (length < 2 || at + length > size) return scans;
    at += length;
    if (code == 0xDA) ++scans;
  }
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor::fuzz;
  const int fd = memfd_create("jpeg", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const int expected = PlainCount(data, size);
  for (const int stopAfter : {0, 3, INT_MAX - 1}) {
    lseek(fd, 0, SEEK_SET);
    const int counted = pixharbor::CountJpegScans(fd, stopAfter);
    const int bounded = expected < 0 ? -1 : std::min(expected, stopAfter + 1);
    FUZZ_CHECK_WITH(counted == bounded, "stop after " + std::to_string(stopAfter) + ": counted " +
                                            std::to_string(counted) + ", expected " + std::to_string(bounded) +
                                            " for " + Escaped(std::string(reinterpret_cast<const char*>(data), size)));
  }
  close(fd);
  return 0;
}
