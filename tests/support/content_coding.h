// The content codings a server may apply to a body (gzip, deflate, br,
// zstd), made by the tests from plain bytes, so that no compressed fixture
// is kept in the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor::test {

// The coding's name as Content-Encoding carries it.
enum class Coding { Gzip, Deflate, Brotli, Zstd };
const char* CodingName(Coding coding);
// All four, in the order above.
std::vector<Coding> AllCodings();

// `plain` in the coding.  Throws std::runtime_error when the encoder fails.
std::string Encode(Coding coding, std::string_view plain);

// A zlib deflate stream made from plain bytes handed in piece by piece, so
// that a large body never exists in memory whole.  `windowBits` as zlib
// takes them: 15 for the zlib wrapper that "deflate" means in HTTP and
// that PNG's picture data uses, 16 + 15 for a gzip wrapper.  Throws
// std::runtime_error when the encoder fails.
class DeflateWriter {
 public:
  DeflateWriter(int level, int windowBits);
  ~DeflateWriter();
  DeflateWriter(const DeflateWriter&) = delete;
  DeflateWriter& operator=(const DeflateWriter&) = delete;

  // Takes in the next plain bytes.
  void Add(std::string_view plain);
  // Ends the stream; the whole of it.
  std::string Finish();

 private:
  void Pump(int flush);
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string packed_;
};

// A zstd frame of `head` followed by `zeros` zero bytes, made in pieces so
// that the plain bytes are never held whole (500 MiB packs to a few KiB).
std::string ZstdOfHeadAndZeros(std::string_view head, std::uint64_t zeros);

}  // namespace pixharbor::test
