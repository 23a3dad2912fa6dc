// The reader of the picture worker's answer.  The worker handles hostile
// files, so each byte it sends is read as untrusted: the answer is taken
// in pieces of any size and spoiled by anything it does not expect.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/worker/picture_worker.h"
#include "platform/worker/picture_worker_protocol.h"

namespace pixharbor {

// The worker's answer as it arrives, in pieces of any size: the fixed
// header, then for a picture its rows, packed.  Anything beyond the answer
// spoils it: the worker says one thing per request.
class AnswerReader {
 public:
  enum class State { Incomplete, NoPicture, NotAdmitted, Picture, Malformed };

  // Takes in the next `size` bytes; what the answer is so far.
  State Take(const char* data, std::size_t size) {
    std::size_t at = 0;
    if (headerGot_ < sizeof answer_) {
      const std::size_t step = std::min(size, sizeof answer_ - headerGot_);
      std::memcpy(reinterpret_cast<char*>(&answer_) + headerGot_, data, step);
      headerGot_ += step;
      at = step;
      if (headerGot_ < sizeof answer_) return State::Incomplete;
      if (answer_.tag != picture_worker::kAnswerTag) return State::Malformed;
      if (answer_.picture == 0) return at == size ? State::NoPicture : State::Malformed;
      if (answer_.picture == picture_worker::kNotAdmitted) return at == size ? State::NotAdmitted : State::Malformed;
      if (answer_.picture != 1) return State::Malformed;
      const std::uint64_t count = static_cast<std::uint64_t>(answer_.width) * answer_.height;
      if (count == 0 || count > kPicturePreviewPixels || (answer_.channels != 3 && answer_.channels != 4))
        return State::Malformed;
      pixels_.resize(count * answer_.channels);
    }
    const std::size_t step = std::min(size - at, pixels_.size() - pixelsGot_);
    std::memcpy(pixels_.data() + pixelsGot_, data + at, step);
    pixelsGot_ += step;
    if (pixelsGot_ < pixels_.size()) return State::Incomplete;
    return step == size - at ? State::Picture : State::Malformed;
  }

  // Once the state is Picture: the header and the packed rows.
  const picture_worker::Answer& Header() const { return answer_; }
  const std::vector<unsigned char>& Pixels() const { return pixels_; }

 private:
  picture_worker::Answer answer_;
  std::size_t headerGot_ = 0;
  std::vector<unsigned char> pixels_;
  std::size_t pixelsGot_ = 0;
};

}  // namespace pixharbor
