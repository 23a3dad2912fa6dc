// Counting the scans of a JPEG file without decoding it.
#pragma once

namespace pixharbor {

// A progressive file with more scans than this is no picture: every scan
// costs a pass over all coefficients, and real encoders write a dozen or
// two (libjpeg's own progression writes 10 for colour).
inline constexpr int kMaxJpegScans = 200;

// The start-of-scan markers of the JPEG file open at `fd`, counted by a walk
// over its markers from its current offset; the walk stops early once the
// count passes `stopAfter`, at the end marker, at the end of the file, or
// where no marker stands where one must.  -1 when the file does not begin
// with a JPEG start marker or cannot be read.
int CountJpegScans(int fd, int stopAfter);

}  // namespace pixharbor
