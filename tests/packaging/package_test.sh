#!/usr/bin/env bash
# Installs Pixharbor the two ways a user gets it, from the build folder with
# cmake --install and from the Debian package that cpack makes, checks every
# installed file with the desktop's own validators and the manual page with
# man, checks what the package depends on, recommends and suggests, and
# starts the installed program on the X display in DISPLAY.  As root under
# CI the package is also installed into the machine with apt-get and removed
# again.
#   package_test.sh BUILD_DIR
set -euo pipefail

readonly VERSION=1.4.10.0
readonly DEB_NAME="pixharbor_${VERSION}_amd64.deb"
readonly WINDOW_TIMEOUT=30

if [[ $# -ne 1 || ! -f "$1/CMakeCache.txt" ]]; then
  echo "usage: $0 BUILD_DIR (a configured and built Pixharbor build folder)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
APP_ID=$(sed -n 's/^PIXHARBOR_APP_ID:INTERNAL=//p' "$build/CMakeCache.txt")
[[ -n $APP_ID ]] || { echo "$1 names no application id (PIXHARBOR_APP_ID)" >&2; exit 2; }
readonly APP_ID

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pixharbor-package.XXXXXX")
program_pid=
installed_into_machine=false
cleanup() {
  if [[ -n "$program_pid" ]] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if $installed_into_machine; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pixharbor >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# check_tree ROOT PREFIX: the files a user relies on, below ROOT/PREFIX.
check_tree() {
  local where="$1/$2"
  local bin="$where/bin/pixharbor"
  local desktop="$where/share/applications/$APP_ID.desktop"
  local metainfo="$where/share/metainfo/$APP_ID.metainfo.xml"
  local png="$where/share/icons/hicolor/256x256/apps/$APP_ID.png"
  local svg="$where/share/icons/hicolor/scalable/apps/$APP_ID.svg"
  local man="$where/share/man/man1/pixharbor.1.gz"
  local worker="$where/libexec/pixharbor/pixharbor-picture-worker"

  if [[ -x "$bin" ]] && file -b "$bin" | grep -q '^ELF 64-bit .* executable'; then
    pass "${2:+$2/}bin/pixharbor is an executable"
  else
    fail "$bin is missing or not an executable: $(file -b "$bin" 2>&1)"
  fi

  # The picture test runs in this worker, which the program looks for in
  # ../libexec/pixharbor/ from its own folder (and nowhere else); without it
  # no download is kept.  Run without arguments it names its usage and ends with 2.
  if [[ -x "$worker" ]] && file -b "$worker" | grep -q '^ELF 64-bit .* executable'; then
    local worker_status=0
    "$worker" </dev/null >/dev/null 2>"$scratch/worker.log" || worker_status=$?
    if [[ $worker_status -eq 2 ]] && grep -q '^usage: ' "$scratch/worker.log"; then
      pass "${2:+$2/}libexec/pixharbor/pixharbor-picture-worker runs"
    else
      fail "$worker ended with $worker_status: $(cat "$scratch/worker.log")"
    fi
  else
    fail "$worker is missing or not an executable: $(file -b "$worker" 2>&1)"
  fi

  # The program finds its worker relative to itself alone: neither of them
  # names a folder of the machine they were built on, which an installed
  # copy could otherwise reach into.
  local executable leaked
  for executable in "$bin" "$worker"; do
    [[ -f "$executable" ]] || continue
    leaked=$(strings -a "$executable" | grep -F -e "$build" -e "$source_dir" | head -n 3) || true
    if [[ -z "$leaked" ]]; then
      pass "${executable#"$where"/} names no folder of the build machine"
    else
      fail "$executable names the build machine's folders: $leaked"
    fi
  done

  if [[ -f "$png" ]] && file -b "$png" | grep -q '^PNG image data, 256 x 256'; then
    pass "256x256 PNG icon"
  else
    fail "$png is missing or not a 256 x 256 PNG: $(file -b "$png" 2>&1)"
  fi
  if [[ -f "$svg" ]] && grep -q '<svg' "$svg"; then
    pass "scalable SVG icon"
  else
    fail "$svg is missing or not an SVG picture"
  fi

  if [[ -f "$desktop" ]]; then
    if desktop-file-validate "$desktop"; then pass "desktop-file-validate"; else fail "desktop-file-validate $desktop"; fi
    local key expected actual
    for key in Name Exec Icon StartupWMClass; do
      case $key in
        Name) expected=Pixharbor ;;
        Exec) expected=pixharbor ;;
        *) expected=$APP_ID ;;
      esac
      actual=$(sed -n "s/^$key=//p" "$desktop")
      [[ "$actual" == "$expected" ]] || fail "desktop entry $key is '$actual', not '$expected'"
    done
  else
    fail "$desktop is missing"
  fi

  if [[ -f "$metainfo" ]]; then
    if appstreamcli validate --no-net "$metainfo"; then
      pass "appstreamcli validate"
    else
      fail "appstreamcli validate --no-net $metainfo"
    fi
    grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
      fail "the metainfo's launchable is not $APP_ID.desktop"
    grep -q "<release version=\"$VERSION\"" "$metainfo" || fail "the metainfo has no release $VERSION"
  else
    fail "$metainfo is missing"
  fi

  if [[ -f "$man" ]]; then
    local page section warnings
    page=$(gzip -dc "$man")
    grep -q '^\.TH PIXHARBOR 1 ' <<<"$page" || fail "the manual page has no '.TH PIXHARBOR 1' header"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "SEE ALSO"; do
      grep -q "^\.SH $section\$" <<<"$page" || fail "the manual page has no $section section"
    done
    # As man shows it, with every warning of the formatter.
    if warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null) &&
      [[ -z "$warnings" ]]; then
      pass "manual page"
    else
      fail "man --warnings -l $man: ${warnings:-failed}"
    fi
  else
    fail "$man is missing"
  fi
}

# manual_text PAGE: the manual page as man shows it, as plain text, each run
# of spaces and line ends one space (no hyphenation, no justification).
manual_text() {
  LC_ALL=C.UTF-8 MANWIDTH=200 man --nh --nj -E UTF-8 -l "$1" 2>/dev/null | tr -s ' \n' '  '
}

# check_manual_names_files ROOT PREFIX: the manual page names every file
# installed below ROOT/PREFIX where the package puts it, below /usr, and
# what the README tells of: the keys, the warning signs' reasons and the
# hidden files a download uses in a folder.
check_manual_names_files() {
  local where="$1${2:+/$2}"
  local text
  text=$(manual_text "$where/share/man/man1/pixharbor.1.gz")
  if [[ -z "$text" ]]; then
    fail "the manual page in $where shows no text"
    return
  fi
  local -a named=()
  local file
  while IFS= read -r file; do
    named+=("/usr/${file#"$where"/}")
  done < <(find "$where" -type f | sort)
  local readme="$source_dir/README.md"
  local phrase
  while IFS= read -r phrase; do
    named+=("$phrase")
  done < <(grep -o -e 'Ctrl+[A-Za-z0-9]*' -e '\.pixharbor-XXXXXX\.[a-z]*' "$readme" | sort -u)
  named+=("Ctrl+F1" "Shift+Tab" "the server answered 404" "not a JPEG or PNG picture (an HTML page)")
  local before=$failures
  for phrase in "${named[@]}"; do
    grep -qF -- "$phrase" <<<"$text" || fail "the manual page does not name $phrase"
  done
  [[ $failures -ne $before ]] || pass "the manual page names the ${#named[@]} files, keys and reasons"
}

# run_program BINARY DESKTOP_FILE: starts the program, waits for its window,
# compares the window's class with the desktop entry's StartupWMClass and
# closes the window with the exit button, which ends the program with 0.
run_program() {
  local bin="$1" desktop="$2"
  if [[ -z "${DISPLAY:-}" ]]; then
    fail "no DISPLAY to start $bin on (run under xvfb-run)"
    return
  fi
  "$bin" </dev/null >"$scratch/program.log" 2>&1 &
  program_pid=$!
  local window
  window=$(timeout "$WINDOW_TIMEOUT" xdotool search --sync --all --onlyvisible --pid "$program_pid" \
    --name '^Pixharbor v' 2>/dev/null | head -n 1) || true
  if [[ -z "$window" ]]; then
    fail "$bin showed no window within $WINDOW_TIMEOUT s; its output: $(cat "$scratch/program.log")"
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    return
  fi
  pass "$bin shows '$(xdotool getwindowname "$window")'"

  # WM_CLASS(STRING) = "instance", "class": the desktop finds the entry of a
  # running window by the class.
  local wm_class startup_class
  wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  if [[ -n "$wm_class" && "$wm_class" == "$startup_class" ]]; then
    pass "window class $wm_class matches StartupWMClass"
  else
    fail "window class '$wm_class' ($(xprop -id "$window" WM_CLASS)) is not StartupWMClass '$startup_class'"
  fi

  # The exit button sits at 906,40 (32 x 32) in the window.
  xdotool mousemove --window "$window" 922 56 click 1
  local status=0
  for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "$bin did not end after a click on its exit button"
    kill "$program_pid" 2>/dev/null || true
  fi
  wait "$program_pid" || status=$?
  program_pid=
  if [[ $status -eq 0 ]]; then pass "$bin ended with status 0"; else fail "$bin ended with status $status"; fi
}

# relation_names DEB FIELD: the packages a relation field of DEB names, one
# a line, each alternative on its own, without versions or architectures.
relation_names() {
  dpkg-deb -f "$1" "$2" | tr -s ',|' '\n' | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/:[^[:space:]]*//' \
    -e 's/[[:space:]]//g' -e '/^$/d'
}

# What the package must depend on, and why.  The libraries come from
# dpkg-shlibdeps; the rest is what those libraries only recommend.
readonly NEEDED=(
  "libgtkmm-3.0-1v5 the window"
  "libcurl4 every request"
  "libjpeg62-turbo the picture test of JPEG files"
  "libc6 the C library"
  "ca-certificates the trust store that https servers are verified against"
  "glib-networking GIO's proxy resolvers: without them every request goes round the desktop's proxy"
  "librsvg2-common gdk-pixbuf's SVG loader: the button pictures and the theme's icons at other sizes"
)
# File managers of Debian.  The open-folder button opens the folder through
# GIO; a file manager is the user's choice, never pulled in.
readonly FILE_MANAGERS=(nautilus thunar pcmanfm pcmanfm-qt caja nemo dolphin konqueror krusader spacefm xfe
  doublecmd-gtk doublecmd-qt)
# All that may be recommended.
readonly RECOMMENDABLE=(xdg-utils)

# check_relations DEB: Depends names what the program needs, no field that
# apt installs by default names a file manager, Recommends names nothing
# beyond RECOMMENDABLE, and Suggests offers the file managers.
check_relations() {
  local deb="$1" entry name field
  local before=$failures depends
  depends=$(relation_names "$deb" Depends)
  for entry in "${NEEDED[@]}"; do
    name=${entry%% *}
    grep -qx -- "$name" <<<"$depends" || fail "Depends does not name $name (${entry#* })"
  done
  for field in Pre-Depends Depends Recommends; do
    while IFS= read -r name; do
      if [[ " ${FILE_MANAGERS[*]} " == *" $name "* ]]; then fail "$field names the file manager $name"; fi
    done < <(relation_names "$deb" "$field")
  done
  while IFS= read -r name; do
    [[ " ${RECOMMENDABLE[*]} " == *" $name "* ]] || fail "Recommends names $name: the package recommends at most ${RECOMMENDABLE[*]}"
  done < <(relation_names "$deb" Recommends)
  local suggested=0
  while IFS= read -r name; do
    if [[ " ${FILE_MANAGERS[*]} " == *" $name "* ]]; then suggested=$((suggested + 1)); fi
  done < <(relation_names "$deb" Suggests)
  [[ $suggested -gt 0 ]] || fail "Suggests offers no file manager: '$(dpkg-deb -f "$deb" Suggests)'"
  [[ $failures -ne $before ]] || pass "Depends, Recommends and Suggests"
}

echo "== cmake --install"
prefix="$scratch/prefix"
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  check_tree "$prefix" ""
  check_manual_names_files "$prefix" ""
  run_program "$prefix/bin/pixharbor" "$prefix/share/applications/$APP_ID.desktop"
else
  fail "cmake --install: $(cat "$scratch/install.log")"
fi

echo "== cpack -G DEB"
deb="$scratch/deb/$DEB_NAME"
if (cd "$build" && cpack -G DEB -B "$scratch/deb") >"$scratch/cpack.log" 2>&1 && [[ -f "$deb" ]]; then
  pass "$DEB_NAME, $(stat -c %s "$deb") bytes"
  for field in "Package=pixharbor" "Version=$VERSION" "Section=graphics" "Architecture=amd64"; do
    value=$(dpkg-deb -f "$deb" "${field%%=*}")
    [[ "$value" == "${field#*=}" ]] || fail "the package's ${field%%=*} is '$value', not '${field#*=}'"
  done
  for field in Maintainer Homepage Description; do
    [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "the package's control has no $field"
  done
  for field in Depends Recommends Suggests; do echo "$field: $(dpkg-deb -f "$deb" "$field")"; done
  check_relations "$deb"

  root="$scratch/root"
  dpkg-deb -x "$deb" "$root"
  check_tree "$root" usr
  check_manual_names_files "$root" usr
  run_program "$root/usr/bin/pixharbor" "$root/usr/share/applications/$APP_ID.desktop"

  if [[ $(id -u) -eq 0 && "${CI:-}" == "true" ]]; then
    echo "== apt-get install ./$DEB_NAME"
    installed_into_machine=true
    if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
      >"$scratch/apt.log" 2>&1; then
      pass "apt-get install"
      check_tree / usr
      run_program /usr/bin/pixharbor "/usr/share/applications/$APP_ID.desktop"
    else
      fail "apt-get install $deb: $(cat "$scratch/apt.log")"
    fi
  else
    echo "skipped: installing into the machine itself (only as root with CI=true)"
  fi
else
  fail "cpack -G DEB: $(cat "$scratch/cpack.log")"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
