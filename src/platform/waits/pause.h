// A pause of the calling thread that ends as soon after its time as the
// system allows.
#pragma once

#include <chrono>

namespace pixharbor {

// Sleeps for `duration` (nothing for zero or less); no events are handled
// meanwhile.  The thread's timer slack, which lets the kernel end a sleep
// later so as to group wake-ups (50 µs by default), is set to its finest
// for the pause and then given back.
void Pause(std::chrono::nanoseconds duration);
// The same up to the moment `end` of the steady clock (nothing once it has
// passed), for a pause whose first part went to other work.
void PauseUntil(std::chrono::steady_clock::time_point end);

}  // namespace pixharbor
