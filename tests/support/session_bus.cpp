/*
 * Runs a private dbus-daemon for as long as the object lives. The constructor writes a
 * configuration into the temporary folder, starts the daemon and reads its address from a pipe;
 * the destructor ends and reaps it. Failures do not throw but leave the address empty.
 */
#include "session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace pixharbor::test {

SessionBus::SessionBus(BusServices services) {
  // A session bus that lets every client own any name and call any other,
  // listening in the test's own folder, with the machine's folders of
  // services only when asked for.
  const std::filesystem::path config = dir_.Path() / "session.conf";
  WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path=" +
                (dir_.Path() / "bus").string() +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n" +
                (services == BusServices::kInstalled ? "  <standard_session_servicedirs/>\n" : "") +
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  std::string program = "/usr/bin/dbus-daemon";
  std::string configOption = "--config-file=" + config.string();
  // Without forking, pid_ is the daemon itself, so the destructor's signal and wait reach the
  // right process.
  std::string nofork = "--nofork", printAddress = "--print-address=1";
  char* argv[] = {program.data(), configOption.data(), nofork.data(), printAddress.data(), nullptr};

  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output does not inherit close-on-exec, so it is the one pipe end the
  // daemon keeps. With the parent's write end closed below, a daemon that dies early ends the read
  // instead of blocking it.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipeFds[0]);
    return;
  }
  // The daemon prints its address once it listens.
  std::string line;
  char c = 0;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipeFds[0]);
  // Only a line that came whole counts; an address cut off by the daemon's end is dropped.
  if (c == '\n') address_ = line;
}

SessionBus::~SessionBus() {
  // A pid of -1 must not reach kill, which would signal every process it may.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace pixharbor::test
