// The timing helpers every benchmark shares: its clock, durations in
// seconds, milliseconds and microseconds, the median and mean of repeated
// runs, and the monotonic clock as a number that another process can print.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace pixharbor::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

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

// Nanoseconds of CLOCK_MONOTONIC: the same count in every process of the
// machine, so that a child can print the moment it reached a state.
inline long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace pixharbor::bench
