#!/usr/bin/env bash
# Installs Pixharbor the two ways a user gets it, from the build folder with
# cmake --install and from the Debian package that cpack makes, checks every
# installed file with the desktop's own validators and starts the installed
# program on the X display in DISPLAY.  As root under CI the package is also
# installed into the machine with apt-get and removed again.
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
    local page section
    page=$(gzip -dc "$man")
    grep -q '^\.TH PIXHARBOR 1 ' <<<"$page" || fail "the manual page has no '.TH PIXHARBOR 1' header"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "SEE ALSO"; do
      grep -q "^\.SH $section\$" <<<"$page" || fail "the manual page has no $section section"
    done
    pass "manual page"
  else
    fail "$man is missing"
  fi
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

echo "== cmake --install"
prefix="$scratch/prefix"
if cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  check_tree "$prefix" ""
  run_program "$prefix/bin/pixharbor" "$prefix/share/applications/$APP_ID.desktop"
else
  fail "cmake --install: $(cat "$scratch/install.log")"
fi

echo "== cpack -G DEB"
deb="$scratch/deb/$DEB_NAME"
if (cd "$build" && cpack -G DEB -B "$scratch/deb") >"$scratch/cpack.log" 2>&1 && [[ -f "$deb" ]]; then
  pass "$DEB_NAME, $(stat -c %s "$deb") bytes"
  info=$(dpkg-deb -I "$deb")
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  echo "Depends: $depends"
  for package in libgtkmm-3.0-1v5 libcurl4 libjpeg62-turbo libc6 ca-certificates librsvg2-common; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends does not name $package"
  done
  for field in "Package: pixharbor" "Version: $VERSION" "Section: graphics" "Architecture: amd64"; do
    grep -qx " $field" <<<"$info" || fail "the package's control has no '$field'"
  done
  for field in Maintainer Homepage Description Recommends; do
    grep -q "^ $field: ." <<<"$info" || fail "the package's control has no $field"
  done

  root="$scratch/root"
  dpkg-deb -x "$deb" "$root"
  check_tree "$root" usr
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
