// Fuzz target: the program's reader of the picture worker's answer.  The
// worker handles hostile files, so whatever it sends must end in a verdict
// the program can act on, never in more than the answer says.
//
// Input: byte 0 gives the size of the pieces the answer arrives in (1 to
// 64 bytes, and the last piece what is left); the rest is what the worker
// sends.  The pieces are taken until the reader has a verdict, which is
// held to the answer's rules: the header, then for a picture its rows of
// the size the header gives, and not a byte more in the piece that ends it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/worker/answer_reader.h"
#include "platform/worker/picture_worker_protocol.h"

namespace pixharbor::fuzz {
namespace {

using State = AnswerReader::State;

std::string Named(State state) {
  switch (state) {
    case State::Incomplete:
      return "incomplete";
    case State::NoPicture:
      return "no picture";
    case State::NotAdmitted:
      return "not admitted";
    case State::Picture:
      return "a picture";
    case State::Malformed:
      return "malformed";
  }
  return "?";
}

// The verdict by the rules, for `sent` arriving in pieces of `piece` bytes,
// and where in `sent` the answer ends (0 when it is not whole).
struct Verdict {
  State state;
  std::size_t end;
};

Verdict ByTheRules(std::string_view sent, std::size_t piece) {
  picture_worker::Answer header;
  if (sent.size() < sizeof header) return {State::Incomplete, 0};
  std::memcpy(&header, sent.data(), sizeof header);
  if (header.tag != picture_worker::kAnswerTag) return {State::Malformed, 0};
  State whole;
  std::size_t end = sizeof header;
  if (header.picture == 0) {
    whole = State::NoPicture;
  } else if (header.picture == picture_worker::kNotAdmitted) {
    whole = State::NotAdmitted;
  } else if (header.picture == 1) {
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (pixels == 0 || pixels > kPicturePreviewPixels || (header.channels != 3 && header.channels != 4))
      return {State::Malformed, 0};
    whole = State::Picture;
    end += pixels * header.channels;
  } else {
    return {State::Malformed, 0};
  }
  if (end > sent.size()) return {State::Incomplete, 0};
  // The piece that ends the answer must end with it.
  const bool pieceEndsThere = end % piece == 0 || end == sent.size();
  return pieceEndsThere ? Verdict{whole, end} : Verdict{State::Malformed, 0};
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor;
  using namespace pixharbor::fuzz;
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);

  AnswerReader reader;
  State state = State::Incomplete;
  std::size_t taken = 0;
  while (state == State::Incomplete && taken < sent.size()) {
    const std::size_t step = std::min(piece, sent.size() - taken);
    state = reader.Take(sent.data() + taken, step);
    taken += step;
  }
  const Verdict want = ByTheRules(sent, piece);
  FUZZ_CHECK_WITH(state == want.state, Named(state) + ", by the rules " + Named(want.state) + ", for " +
                                           std::to_string(sent.size()) + " bytes in pieces of " +
                                           std::to_string(piece));
  if (state == State::Picture) {
    const picture_worker::Answer& header = reader.Header();
    const std::string_view rows = sent.substr(sizeof header, want.end - sizeof header);
    FUZZ_CHECK(reader.Pixels().size() == std::uint64_t{header.width} * header.height * header.channels);
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(reader.Pixels().data()), reader.Pixels().size()) == rows);
  }
  return 0;
}
