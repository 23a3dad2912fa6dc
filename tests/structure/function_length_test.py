#!/usr/bin/env python3
"""Checks that no function of src/ is longer than the cap.

A function is counted from the first line of its declaration to its closing
brace, lambdas and comments inside it included.  The functions are found by
clang itself (libclang's Python bindings), from the compile commands of the
build, so that macros, templates, lambdas and functions defined in headers
are read as the compiler reads them.  A file clang cannot read fails the
test: a function it did not see is a function it did not check.

Usage: function_length_test.py BUILD_FOLDER SOURCE_FOLDER
"""
import json
import pathlib
import shlex
import sys
from concurrent.futures import ProcessPoolExecutor

try:
    import clang.cindex as cindex
except ImportError:
    # Debian's python3-clang-14 installs the bindings for the system's
    # Python; an interpreter of another prefix finds them there.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import clang.cindex as cindex
    except ImportError:
        print("libclang's Python bindings are missing: install python3-clang-14 (scripts/install-deps.sh --test)")
        sys.exit(1)

# Lines a function of src/ may take.  Well-made functions of the program
# fit with room to spare; a longer one does more than one thing.
CAP = 50

FUNCTION_KINDS = {
    cindex.CursorKind.FUNCTION_DECL, cindex.CursorKind.CXX_METHOD, cindex.CursorKind.CONSTRUCTOR,
    cindex.CursorKind.DESTRUCTOR, cindex.CursorKind.CONVERSION_FUNCTION, cindex.CursorKind.FUNCTION_TEMPLATE,
}


def find_libclang() -> None:
    if cindex.Config.loaded:
        return
    for name in ("/usr/lib/llvm-14/lib/libclang.so.1", "/usr/lib/x86_64-linux-gnu/libclang-14.so.1"):
        if pathlib.Path(name).exists():
            cindex.Config.set_library_file(name)
            return


def compiler_arguments(entry: dict) -> list[str]:
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = []
    words = iter(words[1:])
    for word in words:
        if word in ("-o", "-c"):
            next(words, None)
        elif word != entry["file"]:
            kept.append(word)
    return kept


def functions_of(entry: dict, src: str) -> tuple[dict, list[str]]:
    """The functions defined in src/ that one translation unit reads, and
    the errors clang met in it."""
    find_libclang()
    src_folder = pathlib.Path(src)
    unit = cindex.Index.create().parse(entry["file"], args=compiler_arguments(entry) + ["-Wno-everything"])
    errors = [f"{entry['file']}: {d}" for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
    found = {}

    def walk(cursor):
        for child in cursor.get_children():
            if child.location.file is None:
                continue
            path = pathlib.Path(child.location.file.name).resolve()
            if src_folder not in path.parents:
                continue
            if child.kind in FUNCTION_KINDS and child.is_definition():
                start, end = child.extent.start.line, child.extent.end.line
                found[(str(path.relative_to(src_folder)), start)] = (child.spelling, end - start + 1)
            else:
                walk(child)

    walk(unit.cursor)
    return found, errors


def main() -> int:
    build = pathlib.Path(sys.argv[1]).resolve()
    src = pathlib.Path(sys.argv[2]).resolve()
    entries = [e for e in json.loads((build / "compile_commands.json").read_text())
               if src in pathlib.Path(e["file"]).resolve().parents]
    if not entries:
        print(f"{build}/compile_commands.json names no file of {src}")
        return 1
    functions = {}
    errors = []
    with ProcessPoolExecutor(max_workers=4) as pool:
        for found, met in pool.map(functions_of, entries, [str(src)] * len(entries)):
            functions.update(found)
            errors.extend(met)
    for error in errors:
        print(error)
    over = sorted(((lines, f"{path}:{line}", name) for (path, line), (name, lines) in functions.items()
                   if lines > CAP), reverse=True)
    for lines, where, name in over:
        print(f"{where}: {name} takes {lines} lines, more than {CAP}")
    longest = max(functions.items(), key=lambda item: item[1][1])
    print(f"{len(entries)} files compiled, {len(functions)} functions read, the longest "
          f"{longest[1][0]} ({longest[0][0]}:{longest[0][1]}) with {longest[1][1]} lines; {len(over)} over {CAP}")
    return 1 if over or errors else 0


if __name__ == "__main__":
    sys.exit(main())
