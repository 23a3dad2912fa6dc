#!/usr/bin/env python3
"""Checks that every C and C++ file of the tree is formatted as the
tree's .clang-format says, and names each file that is not.

To format a file: clang-format-14 -i FILE (from the top of the tree).

Usage: format_test.py SOURCE_TREE
"""
import pathlib
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

FORMATTER = "clang-format-14"
FOLDERS = ("src", "tests", "bench", "fuzz")
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}


def differs(path: pathlib.Path, tree: pathlib.Path) -> str | None:
    """The formatter's complaint about one file, or None when it has none."""
    run = subprocess.run([FORMATTER, "--dry-run", "--Werror", "--style=file", str(path)], cwd=tree,
                         capture_output=True, text=True)
    if run.returncode == 0:
        return None
    where = re.search(r":(\d+):\d+: error:", run.stderr)
    at = f" from line {where.group(1)} on" if where else f": {run.stderr.strip()}"
    return f"{path.relative_to(tree)}: differs from .clang-format{at}"


def main() -> int:
    tree = pathlib.Path(sys.argv[1]).resolve()
    if shutil.which(FORMATTER) is None:
        print(f"{FORMATTER} is missing: install clang-format-14 (scripts/install-deps.sh --test)")
        return 1
    if not (tree / ".clang-format").is_file():
        print(f"{tree}/.clang-format is missing")
        return 1
    files = sorted(p for folder in FOLDERS for p in (tree / folder).rglob("*")
                   if p.suffix in SUFFIXES and p.is_file())
    with ThreadPoolExecutor(max_workers=4) as pool:
        faults = [f for f in pool.map(lambda p: differs(p, tree), files) if f]
    for fault in faults:
        print(fault)
    print(f"{len(files)} files read, {len(faults)} differ from .clang-format")
    return 1 if faults or not files else 0


if __name__ == "__main__":
    sys.exit(main())
