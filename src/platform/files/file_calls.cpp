// The system calls of the file layer, replaceable as a whole.
#include "platform/files/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

namespace pixharbor {

namespace {

// openat is variadic, so its address does not fit the four-parameter pointer in FileCalls; this
// wrapper fixes the signature.
int SystemOpen(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }
int SystemLink(int fromFolder, const char* from, int toFolder, const char* to) {
  return ::linkat(fromFolder, from, toFolder, to, 0);
}
int SystemUnlink(int folder, const char* path) { return ::unlinkat(folder, path, 0); }

// Filled by position, in the member order of FileCalls; link and rename share one type, so
// swapping them would still compile.
const FileCalls kSystem{&SystemOpen, &::linkat, &SystemLink, &::renameat2, &::renameat, &SystemUnlink, &::close};

std::atomic<const FileCalls*> current{&kSystem};
std::atomic<unsigned> generation{0};

}  // namespace

const FileCalls& CurrentFileCalls() { return *current.load(std::memory_order_acquire); }

const FileCalls& SystemFileCalls() { return kSystem; }

unsigned FileCallsGeneration() { return generation.load(std::memory_order_acquire); }

void ReplaceFileCalls(const FileCalls* calls) {
  current.store(calls != nullptr ? calls : &kSystem, std::memory_order_release);
  // Counted after the store, so a thread that reads the new number and then asks for the calls no
  // longer gets the previous ones.
  generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace pixharbor
