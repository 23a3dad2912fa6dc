// Progress of a batch run: each address stands for an equal share of 100,
// summed in extended precision as the bar has always shown it (18
// addresses show 49 after the ninth).
#pragma once

#include <cstddef>

namespace pixharbor {

class DownloadProgress {
 public:
  explicit DownloadProgress(std::size_t addressCount)
      : step_(addressCount == 0 ? 0.0L : static_cast<long double>(100.0 / static_cast<double>(addressCount))) {}

  // Adds one address's share and returns the bar position (the running total
  // truncated toward zero).
  int Advance() {
    total_ += step_;
    return static_cast<int>(total_);
  }
  long double Step() const { return step_; }

 private:
  long double step_;
  long double total_ = 0.0L;
};

}  // namespace pixharbor
