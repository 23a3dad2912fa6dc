// The content codings a server may apply to a body (gzip, deflate, br,
// zstd), made by the tests from plain bytes, so that no compressed fixture
// is kept in the tree.
#pragma once

#include <cstdint>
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

// A zstd frame of `head` followed by `zeros` zero bytes, made in pieces so
// that the plain bytes are never held whole (500 MiB packs to a few KiB).
std::string ZstdOfHeadAndZeros(std::string_view head, std::uint64_t zeros);

}  // namespace pixharbor::test
