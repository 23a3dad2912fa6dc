// Reads and writes of file descriptors that a signal does not cut short.
// The program's handlers (and the sanitizers', and a debugger's) may be
// installed without SA_RESTART, so any blocking call can fail with EINTR
// having done nothing; it is simply made again.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace pixharbor {

// Makes `call` (a system call returning -1 and errno on failure) again as
// long as it fails with EINTR; its last result.
template <typename Call>
auto RetryingInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// One read(2); -1 on an error, 0 at the end.
inline ssize_t ReadSome(int fd, void* data, std::size_t size) {
  return RetryingInterrupted([&] { return ::read(fd, data, size); });
}

// One pread(2); -1 on an error, 0 at the end.
inline ssize_t ReadSomeAt(int fd, void* data, std::size_t size, off_t offset) {
  return RetryingInterrupted([&] { return ::pread(fd, data, size, offset); });
}

// One pwrite(2); -1 on an error.
inline ssize_t WriteSomeAt(int fd, const void* data, std::size_t size, off_t offset) {
  return RetryingInterrupted([&] { return ::pwrite(fd, data, size, offset); });
}

// Reads until `size` bytes have come, the end or an error; how many came.
inline std::size_t ReadUpTo(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ReadSome(fd, at + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Reads exactly `size` bytes; false on an error or an early end.
inline bool ReadFully(int fd, void* data, std::size_t size) { return ReadUpTo(fd, data, size) == size; }

// Reads exactly `size` bytes at `offset`; false on an error or an early end.
inline bool ReadFullyAt(int fd, void* data, std::size_t size, off_t offset) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ReadSomeAt(fd, at, size, offset);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// Writes until all `size` bytes are written or one write fails or writes
// nothing; how many were written.
inline std::size_t WriteUpTo(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = RetryingInterrupted([&] { return ::write(fd, at + written, size - written); });
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

// Writes all `size` bytes; false when one write fails or writes nothing.
inline bool WriteFully(int fd, const void* data, std::size_t size) { return WriteUpTo(fd, data, size) == size; }

// The same through send(2), for a socket whose reader may be gone: without
// SIGPIPE.
inline bool SendFully(int socket, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = RetryingInterrupted([&] { return ::send(socket, at, size, MSG_NOSIGNAL); });
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Copies the first `size` bytes of `from` (read by offset, so its own
// position does not matter) to `to` at its position, in chunks of at most
// 256 KiB; false when a read or write fails or `from` ends early.
inline bool CopyFirstBytes(int from, int to, std::uint64_t size) {
  constexpr std::uint64_t kChunk = 256 * 1024;
  std::vector<char> buffer(static_cast<std::size_t>(std::min(kChunk, std::max<std::uint64_t>(size, 1))));
  for (std::uint64_t offset = 0; offset < size;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    if (!ReadFullyAt(from, buffer.data(), piece, static_cast<off_t>(offset)) || !WriteFully(to, buffer.data(), piece))
      return false;
    offset += piece;
  }
  return true;
}

}  // namespace pixharbor
