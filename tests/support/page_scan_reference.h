// The result page scan written out as its rules state it, one position at
// a time, for the tests and the fuzz target to hold the fast scan to.
#pragma once

#include <string_view>
#include <vector>

namespace pixharbor::test {

// The walk as the rules give it: 1-based positions, p from 1 while p < L,
// the tests in their order at each p.  The candidates are views into `text`.
std::vector<std::string_view> ReferenceScan(std::string_view text);

}  // namespace pixharbor::test
