// The walk over a JPEG file's markers: segments are skipped by their
// lengths, entropy-coded data byte by byte up to the next marker.
#include "platform/pictures/jpeg_scans.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/files/retrying_io.h"

namespace pixharbor {

namespace {

// Reads a file byte by byte through a buffer.
class ByteReader {
 public:
  explicit ByteReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

  // The next byte, or -1 at the end or on a read error.
  int Next() {
    if (at_ == end_ && !Fill()) return -1;
    return buffer_[at_++];
  }

  // Skips `count` bytes; false when the file ends first.
  bool Skip(std::size_t count) {
    while (count > 0) {
      if (at_ == end_ && !Fill()) return false;
      const std::size_t step = std::min(count, end_ - at_);
      at_ += step;
      count -= step;
    }
    return true;
  }

  // Skips to the next 0xFF byte and consumes it; false at the end.
  bool SkipPastFF() {
    for (;;) {
      if (at_ == end_ && !Fill()) return false;
      const void* found = std::memchr(buffer_.data() + at_, 0xFF, end_ - at_);
      if (found != nullptr) {
        at_ = static_cast<const unsigned char*>(found) - buffer_.data() + 1;
        return true;
      }
      at_ = end_;
    }
  }

 private:
  bool Fill() {
    const ssize_t got = ReadSome(fd_, buffer_.data(), buffer_.size());
    if (got <= 0) return false;
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  int fd_;
  std::vector<unsigned char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

constexpr int kSOI = 0xD8;
constexpr int kEOI = 0xD9;
constexpr int kSOS = 0xDA;
constexpr int kTEM = 0x01;

bool IsRestart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Reads the marker code after a 0xFF, past any fill bytes; -1 at the end.
int MarkerCode(ByteReader& reader) {
  int code = reader.Next();
  while (code == 0xFF) code = reader.Next();
  return code;
}

// Steps over the segment of marker `code` (its length field and body, when
// it has them), counting a start of scan in `scans`.  False at the end
// marker or the end of the file.
bool Segment(ByteReader& reader, int code, int& scans) {
  if (code == kEOI) return false;
  if (code == kSOI || code == kTEM || IsRestart(code)) return true;
  const int high = reader.Next();
  const int low = reader.Next();
  if (high < 0 || low < 0) return false;
  const int length = (high << 8) | low;
  if (length < 2 || !reader.Skip(static_cast<std::size_t>(length - 2))) return false;
  if (code == kSOS) ++scans;
  return true;
}

}  // namespace

int CountJpegScans(int fd, int stopAfter) {
  ByteReader reader(fd);
  if (reader.Next() != 0xFF || reader.Next() != kSOI) return -1;
  int scans = 0;
  for (;;) {
    // On to the next marker past whatever stands before it, as libjpeg
    // goes: the entropy-coded data of a scan, or stray bytes between two
    // segments (which libjpeg skips with a warning, so they cannot be
    // allowed to hide a scan from the count).
    if (!reader.SkipPastFF()) return scans;
    const int code = MarkerCode(reader);
    if (code < 0) return scans;
    if (code == 0x00) continue;  // a 0xFF byte of entropy-coded data
    if (!Segment(reader, code, scans)) return scans;
    if (scans > stopAfter) return scans;
  }
}

}  // namespace pixharbor
