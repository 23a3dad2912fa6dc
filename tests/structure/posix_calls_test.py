#!/usr/bin/env python3
"""Checks that the system's POSIX calls are made only in their rooms.

The rule:
- File-system calls (opening, looking up, making, naming, linking, removing
  and listing files and folders, by path or by descriptor: open, openat,
  stat, fstat, faccessat, mkdirat, renameat2, unlinkat, readlink, fopen,
  ...) are made in src/platform/files alone.  Every other room is handed a
  small function of that room (read_by_path.h, folder_problem.h, ...), so
  that the rules for the disk (descriptors closed on exec, interrupted calls
  made again, names relative to an open folder) stand in one place.
- Process calls (starting, limiting, signalling and ending processes:
  fork, posix_spawn, setrlimit, kill, prctl, ...) are made by the picture
  worker (platform/worker), by the folder listing that runs in a child of
  its own (platform/files), and for the timer slack of a pause
  (platform/waits).
- Socket, pipe and poll calls are made by the HTTP client (platform/net),
  by the picture worker, which talks to its process over a socket pair and
  waits for it (platform/worker), and by the files room for its listing
  child's pipe and its retrying writes.
Reading and writing an open descriptor (read, write, close, fcntl) is no
call of these kinds: any platform room may do it with the descriptors it
was handed.  The rooms above the platform (text, failures, search,
download, app) make none of these calls.

A call is the name with "::", "std::" or no qualifier before "(" in the code (not
in comments or strings); a member (x.open, x->open) and a name that the
file defines itself (a lambda or function called listen) are not the
system's.

Usage: posix_calls_test.py SOURCE_FOLDER
       posix_calls_test.py --self-test
"""
import pathlib
import re
import sys
import tempfile

FILE_SYSTEM = """
open openat openat2 creat stat lstat fstat fstatat statx access faccessat faccessat2 euidaccess
mkdir mkdirat rmdir unlink unlinkat rename renameat renameat2 link linkat symlink symlinkat
readlink readlinkat chmod fchmod fchmodat chown fchown lchown fchownat truncate ftruncate
opendir fdopendir readdir closedir rewinddir scandir nftw ftw glob realpath getcwd chdir fchdir
mkstemp mkostemp mkdtemp tmpfile fsync fdatasync syncfs statfs fstatfs statvfs fstatvfs
utimensat futimens getdents64 flock fallocate posix_fallocate copy_file_range
name_to_handle_at open_by_handle_at mknod mknodat mkfifo fopen freopen fdopen
""".split()
PROCESS = """
fork vfork execve execv execvp execvpe execl execlp execle fexecve posix_spawn posix_spawnp
waitpid waitid wait4 kill tgkill raise setrlimit getrlimit prlimit prctl setsid setpgid
pidfd_open pidfd_send_signal sigaction sigprocmask pthread_sigmask _exit clone
""".split()
SOCKETS = """
socket socketpair bind listen accept accept4 connect send sendto sendmsg recv recvfrom recvmsg
poll ppoll select pselect epoll_create epoll_create1 epoll_ctl epoll_wait pipe pipe2 eventfd
shutdown setsockopt getsockopt getaddrinfo dup dup2 dup3
""".split()

# (kind of call, its names, the rooms that may make it)
RULES = [
    ("file-system call", FILE_SYSTEM, {"platform/files"}),
    ("process call", PROCESS, {"platform/worker", "platform/files", "platform/waits"}),
    ("socket, pipe or poll call", SOCKETS, {"platform/net", "platform/worker", "platform/files"}),
]

COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.DOTALL)
LITERAL = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')


def code_of(text: str) -> str:
    """The text without comments and the contents of literals, with its lines kept."""
    text = LITERAL.sub(lambda m: m.group(0)[0] * 2, text)
    return COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def calls_pattern(names):
    # "::name(", "std::name(" or "name(" after no identifier, ".", "->" or
    # other "::".
    return re.compile(r"(?<![\w.>:])(?:::|std::)?\b(" + "|".join(map(re.escape, names)) + r")\s*\(")


def defines(code: str, name: str) -> bool:
    """Whether the file defines `name` itself (a variable, lambda or function)."""
    return re.search(r"\b" + re.escape(name) + r"\s*=[^=]", code) is not None or \
        re.search(r"\b(?:void|bool|int|auto|ssize_t|std::string)\s+" + re.escape(name) + r"\s*\(", code) is not None


def room_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts[:-1]
    if len(parts) >= 2 and parts[0] == "platform":
        return "/".join(parts[:2])
    return parts[0] if parts else ""


def faults_in(src: pathlib.Path):
    patterns = [(kind, calls_pattern(names), rooms) for kind, names, rooms in RULES]
    faults = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".in") and p.is_file())
    for path in files:
        room = room_of(path, src)
        code = code_of(path.read_text(errors="replace"))
        for kind, pattern, rooms in patterns:
            if room in rooms:
                continue
            for match in pattern.finditer(code):
                name = match.group(1)
                if defines(code, name):
                    continue
                line = code.count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(src)}:{line}: {name}() is a {kind}, "
                              f"made only in {', '.join(sorted(rooms))}")
    return files, faults


def self_test() -> int:
    """The check finds planted calls and lets the allowed ones be."""
    planted = {
        "download/a.cpp": "int f() { return ::open(\"x\", 0); }\n",
        "app/b.cpp": "void g() {\n  struct stat s;\n  stat(\"x\", &s);\n}\n",
        "platform/ui/c.cpp": "void h() { fork(); }\n",
        "search/d.cpp": "int k() { return std::fopen(\"x\", \"r\") != nullptr; }\n",
        "platform/files/ok.cpp": "int f() { return ::openat(0, \"x\", 0); }\n",
        "platform/worker/ok.cpp": "int f() { int s[2]; return ::socketpair(1, 1, 0, s); }\n",
        "download/ok.cpp": "// ::open(\"x\") in a comment\nvoid f(F& file) { file.open(\"\\\"::stat(\"); }\n"
                           "void g() { auto listen = [] {}; listen(); }\n",
    }
    expected = {"download/a.cpp:1: open()", "app/b.cpp:3: stat()", "platform/ui/c.cpp:1: fork()",
                "search/d.cpp:1: fopen()"}
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder)
        for name, text in planted.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        _, faults = faults_in(src)
    found = {fault.split(" is a ")[0] for fault in faults}
    if found != expected:
        print(f"the check found {sorted(found)}, not {sorted(expected)}")
        return 1
    print(f"{len(faults)} planted calls found, the allowed ones left alone")
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    src = pathlib.Path(sys.argv[1]).resolve()
    files, faults = faults_in(src)
    for fault in faults:
        print(fault)
    print(f"{len(files)} files read, {len(faults)} POSIX calls outside their rooms")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
