// What the program and the picture worker say to each other over their
// stream socket.  One request at a time: the program sends a request with
// the open file attached (SCM_RIGHTS on its first byte) and the name whose
// extension chooses the decoder; the worker answers with the verdict and,
// for a picture, its copy of at most `maxPixels` pixels, rows packed.
#pragma once

#include <cstdint>

namespace pixharbor::picture_worker {

inline constexpr std::uint32_t kRequestTag = 0x50485251;  // "PHRQ"
inline constexpr std::uint32_t kAnswerTag = 0x50484141;   // "PHAA"

struct Request {
  std::uint32_t tag = kRequestTag;
  std::uint32_t nameBytes = 0;  // the name follows the request
  std::uint64_t maxPixels = 0;
  // A picture whose header gives more pixels than this is not tested: the
  // answer says so before any pixel is decoded.  0 admits every picture.
  std::uint64_t admitPixels = 0;
};

struct Answer {
  std::uint32_t tag = kAnswerTag;
  std::uint32_t picture = 0;  // 1: a picture, its pixels follow; kNotAdmitted: not tested
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;  // 3 (RGB) or 4 (RGBA), 8 bits each
  std::uint32_t reserved = 0;
};

// The answer's `picture` for a picture over the request's admitPixels.
inline constexpr std::uint32_t kNotAdmitted = 2;

// Longest name a request may carry.
inline constexpr std::uint32_t kMaxNameBytes = 64 * 1024;

}  // namespace pixharbor::picture_worker
