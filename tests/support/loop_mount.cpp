// exFAT and NTFS images mounted through FUSE for the tests.
#include "loop_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace pixharbor::test {

namespace fs = std::filesystem;

// PATH folders come first, then four fixed ones, since a user's PATH often lacks the sbin folders.
// The first executable match wins.
std::string FindTool(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    for (std::size_t start = 0; start <= all.size();) {
      // The end of the text closes the last part as a colon would, and empty parts are dropped:
      // "/a::/b" yields "/a", nothing at 3, then "/b", and start becomes 7, past the size of 6,
      // which ends the loop.
      const std::size_t end = std::min(all.find(':', start), all.size());
      if (end > start) folders.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* extra : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) folders.emplace_back(extra);
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::vector<FileDescriptor> HoldNumbers(const fs::path& folder) {
  std::vector<FileDescriptor> held;
  held.emplace_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    held.emplace_back(::open(entry.path().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return held;
}

bool RunTool(const std::string& program, const std::vector<std::string>& arguments, std::string* output) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 loses close-on-exec, so the tool keeps its stdout while both original
  // pipe ends close when it starts.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent's write end is closed by now; otherwise the read below would never see the end of
  // the pipe. Reading to the end before waitpid also keeps a tool that writes more than the pipe
  // holds from blocking for ever.
  std::string text;
  if (spawned == 0) {
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  }
  ::close(pipeFds[0]);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  if (output) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each failed step sets whyNot_ and returns, leaving mounted_ false. The checks come before
// anything is created, and the destructor undoes just what was reached: device_ and mounted_ tell
// it how far the set-up got.
LoopMount::LoopMount(ForeignFileSystem kind, std::uint64_t bytes, bool uncached) : kind_(kind), uncached_(uncached) {
  const bool exfat = kind == ForeignFileSystem::kExfat;
  const std::string mkfsName = exfat ? "mkfs.exfat" : "mkntfs";
  const std::string mountName = exfat ? "mount.exfat-fuse" : "ntfs-3g";
  if (::geteuid() != 0) {
    whyNot_ = "not root: attaching a loop device and mounting need root";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot_ = "no /dev/fuse";
    return;
  }
  struct Tool {
    std::string name;
    const char* package;
  };
  const Tool tools[] = {{mkfsName, exfat ? "exfatprogs" : "ntfs-3g"},
                        {mountName, exfat ? "exfat-fuse" : "ntfs-3g"},
                        {"losetup", "util-linux"}};
  for (const Tool& tool : tools) {
    if (FindTool(tool.name).empty()) {
      whyNot_ = tool.name + " is missing (Debian package " + tool.package + ")";
      return;
    }
  }

  image_ = work_.Path() / "image";
  mountPoint_ = work_.Path() / "mount";
  fs::create_directory(mountPoint_);
  {
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      if (fd >= 0) ::close(fd);
      whyNot_ = "cannot make the image file";
      return;
    }
    ::close(fd);
  }
  // Small exFAT images need a small boundary alignment.
  const std::vector<std::string> format = exfat ? std::vector<std::string>{"-b", "4096", image_.string()}
                                                : std::vector<std::string>{"-F", "-Q", image_.string()};
  if (!RunTool(FindTool(mkfsName), format)) {
    whyNot_ = mkfsName + " failed";
    return;
  }
  std::string device;
  if (!RunTool(FindTool("losetup"), {"-f", "--show", image_.string()}, &device)) {
    whyNot_ = "no free loop device (losetup -f failed)";
    return;
  }
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  // Stored before Mount is tried, so that the destructor detaches the loop device even when the
  // mount fails.
  device_ = device;
  if (!Mount(false)) whyNot_ = mountName + " failed to mount " + device_;
}

// The order matters: a stopped FUSE process could not answer during the unmount, and the loop
// device can only be released once the file system on it is gone.
LoopMount::~LoopMount() {
  Thaw();
  Unmount();
  if (!device_.empty()) {
    // The FUSE daemon may still hold the device for a moment after the
    // unmount; a detach of a busy device only marks it to go.
    const std::string losetup = FindTool("losetup");
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (RunTool(losetup, {"-d", device_})) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

bool LoopMount::Mount(bool readOnly) {
  const bool exfat = kind_ == ForeignFileSystem::kExfat;
  std::vector<std::string> arguments;
  std::string options = readOnly ? "ro" : "";
  // With both settings the option text becomes
  // "ro,entry_timeout=0,attr_timeout=0,negative_timeout=0"; with neither it stays empty and no -o
  // is passed.
  if (uncached_)
    options += std::string(options.empty() ? "" : ",") + "entry_timeout=0,attr_timeout=0,negative_timeout=0";
  if (!options.empty()) arguments = {"-o", options};
  arguments.push_back(device_);
  arguments.push_back(mountPoint_.string());
  mounted_ = RunTool(FindTool(exfat ? "mount.exfat-fuse" : "ntfs-3g"), arguments);
  return mounted_;
}

void LoopMount::Unmount() {
  if (!mounted_) return;
  for (int attempt = 0; attempt < 50; ++attempt) {
    // EINVAL means that the folder is no mount point any more, so nothing is left to undo. Other
    // errors, such as EBUSY, are retried for about one second (50 times 20 ms); then MNT_DETACH
    // takes the mount out of the tree at once.
    if (::umount(mountPoint_.c_str()) == 0 || errno == EINVAL) {
      mounted_ = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
  mounted_ = false;
}

// RunTool has already reaped the mount command, so the process that serves the file system has to
// be found through /proc. A second call while frozen returns true without another signal, and an
// unmounted file system gives false.
bool LoopMount::Freeze() {
  if (!mounted_ || frozen_ > 0) return frozen_ > 0;
  // The process whose command line names the device and the mount point.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    {
      const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(got));
      ::close(fd);
    }
    // The kernel ends each argument with a NUL byte, the last one included. As spaces they let the
    // device be matched as a whole word: " /dev/loop1 " is not found in a line that names
    // /dev/loop10.
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find(" " + device_ + " ") != std::string::npos &&
        line.find(" " + mountPoint_.string()) != std::string::npos) {
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (::kill(pid, SIGSTOP) != 0) return false;
      frozen_ = pid;
      return true;
    }
  }
  return false;
}

void LoopMount::Thaw() {
  if (frozen_ > 0) ::kill(frozen_, SIGCONT);
  frozen_ = -1;
}

// The loop device stays attached, so the same image with its contents comes back.
bool LoopMount::Remount(bool readOnly) {
  Unmount();
  return Mount(readOnly);
}

}  // namespace pixharbor::test
