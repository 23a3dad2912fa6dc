// Memory figures of the calling process, as the kernel keeps them, and the
// libraries mapped into it.
#pragma once

#include <string_view>

namespace pixharbor::test {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it
// cannot be read.  Reads without allocating, so that it can be sampled in
// the middle of a run without changing what it measures.
long StatusBytes(const char* key);

// Sets the peak (VmHWM) back to the current resident size, so that the
// peak measures only what follows.
void ResetPeakMemory();

// Whether a file whose name begins with `prefix` ("libcurl.so") is mapped
// into the calling process.
bool LibraryMapped(std::string_view prefix);

// Bytes in mebibytes, for printing.
inline double Mebibytes(long bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace pixharbor::test
