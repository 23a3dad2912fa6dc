// The timing helpers every benchmark shares: its clock, durations in
// milliseconds, and the median and mean of repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace pixharbor::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The middle value; for an even count the mean of the two middle ones.
// `values` must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

inline double Mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace pixharbor::bench
