#!/usr/bin/env python3
"""Checks that the includes and the links between the rooms of src/ run
one way only.

Each folder of src/ is a room that builds one library.  A room may include
the headers of the rooms below it and never those above or beside it
unless this table lets it, so that no library needs one it should not: the
UI knows nothing of libcurl, text knows nothing of any library at all.
A new room must be given its place here before it can be used.

The link lines (target_link_libraries in each room's CMakeLists.txt) hold
to the same table, and a room links another room only when it includes
one of its headers: a link nothing uses is an arrow that is not there.

Usage: room_arrows_test.py SOURCE_FOLDER
"""
import pathlib
import re
import sys

# room -> the rooms whose headers it may include
ALLOWED = {
    "text": set(),
    "platform/waits": {"text"},
    "platform/files": {"text"},
    "platform/net": {"text", "platform/waits", "platform/files"},
    "platform/pictures": {"text", "platform/files"},
    "platform/worker": {"text", "platform/waits", "platform/files", "platform/pictures"},
    "platform/ui": {"text", "platform/waits", "platform/files"},
    "failures": {"text", "platform/files", "platform/net", "platform/pictures"},
    "search": {"text", "failures", "platform/net"},
    "download": {"text", "failures", "search", "platform/waits", "platform/files", "platform/net",
                 "platform/pictures", "platform/worker"},
    "app": {"text", "failures", "search", "download", "platform/waits", "platform/files", "platform/net",
            "platform/pictures", "platform/worker", "platform/ui"},
}

# System headers that only some rooms may include: the library they belong
# to is linked only there.
SYSTEM_HEADERS = [
    (re.compile(r"curl/"), {"platform/net"}),
    (re.compile(r"(gtk|gtkmm|gdkmm|pangomm|atkmm|pango|atk)/|gdk/|gtkmm\.h"), {"platform/ui", "app"}),
    (re.compile(r"(glib|glibmm|gio|giomm)(/|\.h|mm\.h)"), {"platform/ui", "platform/net", "platform/pictures",
                                                            "platform/worker", "app"}),
    (re.compile(r"gdk-pixbuf/"), {"platform/ui", "platform/pictures", "platform/worker", "app"}),
    (re.compile(r"jpeglib\.h"), {"platform/pictures"}),
]

# Libraries of the system that only some rooms may link: those that may
# include their headers.
SYSTEM_LIBRARIES = {
    "CURL::libcurl": {"platform/net"},
    "PkgConfig::IDN2": {"platform/net"},
    "PkgConfig::GTKMM": {"platform/ui", "app"},
    "PkgConfig::GIO": {"platform/ui", "platform/net", "platform/pictures", "platform/worker", "app"},
    "PkgConfig::PIXBUF": {"platform/ui", "platform/pictures", "platform/worker", "app"},
    "JPEG::JPEG": {"platform/pictures"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def room_of(path: pathlib.Path, src: pathlib.Path) -> str | None:
    parts = path.relative_to(src).parts[:-1]
    for depth in (2, 1):
        name = "/".join(parts[:depth])
        if name in ALLOWED:
            return name
    return None


def room_of_header(header: str) -> str | None:
    parts = header.split("/")[:-1]
    for depth in (2, 1):
        name = "/".join(parts[:depth])
        if name in ALLOWED:
            return name
    return None


CMAKE_COMMENT = re.compile(r"#[^\n]*")
TARGET = re.compile(r"\badd_(?:library|executable)\s*\(\s*([\w.+-]+)")
LINK = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)")
LINK_WORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}


def link_faults(src: pathlib.Path, included: dict[str, set[str]]) -> list[str]:
    """The links between rooms that the table does not allow, and those of
    a room to another whose headers it never includes."""
    lists = sorted(src.rglob("CMakeLists.txt"))
    texts = {path: CMAKE_COMMENT.sub("", path.read_text()) for path in lists}
    room_of_target = {}
    for path, text in texts.items():
        for target in TARGET.findall(text):
            room_of_target[target] = room_of(path, src)
    faults = []
    for path, text in texts.items():
        where = path.relative_to(src)
        for link in LINK.findall(text):
            target, *libraries = link.split()
            room = room_of_target.get(target)
            if room is None:
                faults.append(f"{where}: links {target}, which no room of src/ builds")
                continue
            for library in libraries:
                if library in LINK_WORDS or library.startswith(("$", "-")):
                    continue
                if library in SYSTEM_LIBRARIES:
                    if room not in SYSTEM_LIBRARIES[library]:
                        faults.append(f"{where}: {room} links {library}, which only "
                                      f"{sorted(SYSTEM_LIBRARIES[library])} may")
                    continue
                other = room_of_target.get(library)
                if other is None or other == room:
                    continue
                if other not in ALLOWED[room]:
                    faults.append(f"{where}: {room} links {library} of {other}")
                elif other not in included.get(room, set()):
                    faults.append(f"{where}: {room} links {library} of {other}, but includes none of its headers")
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1]).resolve()
    faults = []
    included: dict[str, set[str]] = {}
    files = [p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".in") and p.is_file()]
    for path in sorted(files):
        room = room_of(path, src)
        where = path.relative_to(src)
        if room is None:
            faults.append(f"{where}: lies in no room this test knows; give its folder a place in ALLOWED")
            continue
        for kind, header in INCLUDE.findall(path.read_text(errors="replace")):
            if kind == '"':
                target = room_of_header(header)
                if target is None or target == room:
                    continue
                included.setdefault(room, set()).add(target)
                if target not in ALLOWED[room]:
                    faults.append(f"{where}: {room} includes {header} of {target}")
            else:
                for pattern, rooms in SYSTEM_HEADERS:
                    if pattern.match(header) and room not in rooms:
                        faults.append(f"{where}: {room} includes <{header}>, which only {sorted(rooms)} may")
    faults += link_faults(src, included)
    for fault in faults:
        print(fault)
    print(f"{len(files)} files and their link lines read, {len(faults)} arrows against the order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
