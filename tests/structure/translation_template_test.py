#!/usr/bin/env python3
"""The translators' template holds every text the program marks.

Builds the template target of the build folder, then checks that each
source file that marks texts (_("...") or N_("...")) is listed in
po/POTFILES.in, and that every text marked there is a msgid of the
template.  A file left out of the list, or a mark that xgettext does not
take, would leave a text untranslatable without any other sign.

usage: translation_template_test.py CMAKE BUILD_FOLDER SOURCE_FOLDER
"""
import ast
import pathlib
import re
import subprocess
import sys

MARK = re.compile(r'(?<![A-Za-z0-9_])N?_\(\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')


def literal_text(literals):
    # Adjacent C string literals joined, their escapes read as Python's
    # (the marked texts use only \\, \" and \n).
    return "".join(ast.literal_eval(part) for part in re.findall(r'"(?:[^"\\\n]|\\.)*"', literals))


def template_ids(pot):
    ids = set()
    text = pot.read_text(encoding="utf-8")
    for entry in re.finditer(r'^msgid ((?:"(?:[^"\\]|\\.)*"\n)+)', text, re.M):
        ids.add(literal_text(entry.group(1)))
    return ids


def main():
    cmake, build, source = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    made = subprocess.run([cmake, "--build", str(build), "--target", "pixharbor-pot"], capture_output=True, text=True)
    if made.returncode != 0:
        print(made.stdout + made.stderr)
        print("the template could not be built")
        return 1
    listed = {line.strip() for line in (source / "po" / "POTFILES.in").read_text().splitlines()
              if line.strip() and not line.startswith("#")}
    ids = template_ids(build / "po" / "pixharbor.pot")
    faults = []
    marked = 0
    for path in sorted((source / "src").rglob("*.cpp")):
        name = path.relative_to(source).as_posix()
        texts = [literal_text(m.group(1)) for m in MARK.finditer(path.read_text(encoding="utf-8"))]
        if not texts:
            continue
        if name not in listed:
            faults.append(f"{name}: marks {len(texts)} texts but is not in po/POTFILES.in")
        for text in texts:
            marked += 1
            if text not in ids:
                faults.append(f"{name}: the marked text {text!r} is not in the template")
    for fault in faults:
        print(fault)
    print(f"{marked} marked texts, {len(ids)} in the template, {len(faults)} faults")
    return 1 if faults or marked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
