// The system calls of the file layer, replaceable as a whole.
#include "platform/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

namespace pixharbor {

namespace {

// Gives out a table of system calls through an atomic pointer, and counts its replacements.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileCalls kSystem{&SystemOpen, &::linkat, &::link, &::renameat2, &::rename, &::unlink, &::close};

std::atomic<const FileCalls*> current{&kSystem};
std::atomic<unsigned> generation{0};

}  // namespace

const FileCalls& CurrentFileCalls() { return *current.load(std::memory_order_acquire); }

const FileCalls& SystemFileCalls() { return kSystem; }

unsigned FileCallsGeneration() { return generation.load(std::memory_order_acquire); }

// Only the pointer is kept, so `calls` must outlive its use; null restores the system's table.
void ReplaceFileCalls(const FileCalls* calls) {
  current.store(calls != nullptr ? calls : &kSystem, std::memory_order_release);
  // Counted after the store, so a reader of the new number also finds the new table.
  generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace pixharbor
