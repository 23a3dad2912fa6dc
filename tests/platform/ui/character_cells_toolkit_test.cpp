// The page view counts cells with its own table of wide characters and the
// toolkit draws with GLib's; the two must agree on every character, or
// wrapping would push rows off the grid.  Needs no display.
#include <glib.h>
#include <gtest/gtest.h>

#include "text/character_cells.h"

namespace pixharbor::test {
namespace {

TEST(CharacterCellsToolkit, AgreesWithGLibOnEveryCharacter) {
  int disagreements = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are never decoded
    const int toolkit = g_unichar_iswide(c) ? 2 : 1;
    if (CharacterCells(c) != toolkit && ++disagreements <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": " << CharacterCells(c) << " cells, GLib "
                    << toolkit;
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace pixharbor::test
