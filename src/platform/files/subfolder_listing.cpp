// Listing subfolders, in this process or in a child of its own.
#include "platform/files/subfolder_listing.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "platform/files/home_folder.h"
#include "text/display_text.h"

namespace pixharbor {

namespace {

bool HasControlCodes(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

FolderListing ListSubfolders(const std::string& folder, bool hidden, std::size_t maxEntriesRead,
                             std::chrono::steady_clock::time_point deadline) {
  FolderListing listing;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  if (error) {
    listing.complete = true;
    return listing;
  }
  std::size_t read = 0;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (read == maxEntriesRead || std::chrono::steady_clock::now() > deadline) return {};
    ++read;
    const std::string name = entries->path().filename().string();
    if (!hidden && name.front() == '.') continue;
    // The field holds UTF-8; a name in another encoding cannot be typed,
    // and one with control codes (a line break, an escape) is not offered.
    if (!IsDisplayText(name) || HasControlCodes(name)) continue;
    std::error_code typeError;
    if (!entries->is_directory(typeError)) continue;
    listing.names.push_back(name);
  }
  // A folder that could not be read on is cut short, as a bound cuts it.
  if (error) return {};
  std::sort(listing.names.begin(), listing.names.end());
  listing.complete = true;
  return listing;
}

// The answer: "C" (complete) or "I", then each name followed by a NUL byte,
// which no file name holds.
ListingProcess StartListingProcess(const std::string& folder, bool hidden, std::size_t maxEntriesRead,
                                   std::chrono::steady_clock::time_point deadline) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return {};
  }
  if (pid == 0) {
    // The window's connection among them: the child must not keep it open.
    const int keep = ends[1];
    if (keep > 3) ::close_range(3, keep - 1, 0);
    ::close_range(keep + 1, UINT_MAX, 0);
    const FolderListing listing = ListSubfolders(ExpandHome(folder), hidden, maxEntriesRead, deadline);
    std::string answer(1, listing.complete ? 'C' : 'I');
    for (const std::string& name : listing.names) {
      answer += name;
      answer += '\0';
    }
    for (std::size_t written = 0; written < answer.size();) {
      const ssize_t n = ::write(keep, answer.data() + written, answer.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  return {pid, ends[0]};
}

void KillListingProcess(const ListingProcess& process) {
  if (process.pid > 0) ::kill(process.pid, SIGKILL);
}

FolderListing ReadListing(std::string_view answer) {
  if (answer.empty() || answer.front() != 'C') return {};
  FolderListing listing;
  answer.remove_prefix(1);
  while (!answer.empty()) {
    const auto end = answer.find('\0');
    if (end == std::string_view::npos || end == 0) return {};
    listing.names.emplace_back(answer.substr(0, end));
    answer.remove_prefix(end + 1);
  }
  listing.complete = true;
  return listing;
}

}  // namespace pixharbor
