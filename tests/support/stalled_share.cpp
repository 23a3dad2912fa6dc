/*
 * Mounts a file system whose calls hang, by running a Python script as its server, and steers it
 * through marker files in a control folder outside the share. The constructor checks the
 * requirements first and notes the missing one in whyNot_ instead of throwing. The destructor lets
 * go of held calls, unmounts and reaps the server, in that order, before work_ removes the
 * folders.
 */
#include "stalled_share.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "loop_mount.h"

extern char** environ;

namespace pixharbor::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Asks the kernel's mount table rather than the folder, since a call into the share could hang.
// The spaces around the path keep "/a/share" from matching "/a/share2".
bool IsMountPoint(const std::filesystem::path& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  const std::string wanted = " " + path.string() + " ";
  while (std::getline(mounts, line))
    if (line.find(wanted) != std::string::npos) return true;
  return false;
}

}  // namespace

StalledShare::StalledShare() : mountPoint_(work_.Path() / "share"), control_(work_.Path() / "control") {
  if (::geteuid() != 0) {
    whyNot_ = "not root";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot_ = "no /dev/fuse";
    return;
  }
  if (!RunTool(kPython, {"-c", "import fuse"})) {
    whyNot_ = "no python3-fuse";
    return;
  }
  std::filesystem::create_directory(mountPoint_);
  std::filesystem::create_directory(control_);
  const std::string script = PIXHARBOR_TEST_SUPPORT_DIR "/stalled_share.py";
  const std::string mountPoint = mountPoint_.string();
  std::vector<std::string> environment{"STALLED_SHARE_CONTROL=" + control_.string()};
  for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
  std::vector<char*> envp;
  // Pointers are taken only once environment has stopped growing, because growth would move the
  // strings.
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()), const_cast<char*>(mountPoint.c_str()),
                  const_cast<char*>("-f"), nullptr};
  if (posix_spawn(&server_, kPython, nullptr, nullptr, argv, envp.data()) != 0) {
    server_ = -1;
    whyNot_ = "the share's server did not start";
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!IsMountPoint(mountPoint_) && std::chrono::steady_clock::now() < end) {
    if (::waitpid(server_, nullptr, WNOHANG) == server_) {
      // Already reaped here, so the destructor must neither wait for this pid nor signal it.
      server_ = -1;
      whyNot_ = "the share's server ended";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The loop also ends on time-out, so the table decides once more.
  mounted_ = IsMountPoint(mountPoint_);
  if (!mounted_) whyNot_ = "the share was not mounted";
}

StalledShare::~StalledShare() {
  // Comes before the unmount, so that calls stuck in the share can finish.
  std::ofstream(control_ / "release").flush();
  if (mounted_) RunTool(FindTool("fusermount"), {"-u", "-z", mountPoint_.string()});
  if (server_ <= 0) return;
  // Unmounted, the server ends by itself.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Zero means the server still runs; after ten seconds it is killed so that the test cannot hang
  // here.
  while (::waitpid(server_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool StalledShare::WaitUntilHeld(std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The marker lies in the control folder, so this check does not get held itself.
  while (!std::filesystem::exists(control_ / "waiting")) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool StalledShare::Holding() const { return !std::filesystem::exists(control_ / "release"); }

}  // namespace pixharbor::test
