// What the first request of the program would otherwise wait for, made
// ready beforehand: libcurl with the libraries it brings and the TLS
// set-up, and GIO's proxy resolver with the modules that read the
// desktop's proxy settings.  Nothing is sent and nothing is looked up.
#pragma once

namespace pixharbor {

// Loads them on the calling thread, once per process (later calls cost
// nothing): a few milliseconds, for a moment when the user cannot notice
// them, such as right after the window's first frame.  It is done on the
// thread that owns the window, not on one of its own, since a thread still
// setting up TLS when the program ends would race the library's own
// clean-up at exit.
void WarmUpNetwork();

}  // namespace pixharbor
