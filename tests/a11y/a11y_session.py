"""The D-Bus session, accessibility bus and compositor of one accessibility test
run, and the steps its readers share.

Each run has a session of its own, started and ended by the run: its own
bus, its own runtime folder (XDG_RUNTIME_DIR) and its own accessibility bus,
whose address the program and the reader are both given
(AT_SPI_BUS_ADDRESS).  Left to themselves, the two would look for the
accessibility bus in different places: the reader on the X server's root
window (the property AT_SPI_BUS, which the bus launcher of any session on
that X server writes), the program on Wayland on its session bus.  And every
session on one display would put its accessibility bus at the same socket,
RUNTIME/at-spi/bus_DISPLAY, which without XDG_RUNTIME_DIR is one folder for
all (~/.cache): a session ending after the next had started would take the
next one's socket with it.  The services that D-Bus starts on demand for the
program (gvfsd, xdg-desktop-portal with its document portal's mount,
gnome-keyring) live in the same runtime folder and end with the session.
"""
import contextlib
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# The program's application id, as the build sets it.
APP_ID = os.environ["PIXHARBOR_APP_ID"]


def wait_for(predicate, timeout=60.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def start_session(runtime):
    """This run's own D-Bus session bus: (process, address).

    Without DISPLAY, the services it starts never write to the shared X
    server; with the run's runtime folder, their sockets, mounts and files
    are this run's alone.
    """
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")}
    env["XDG_RUNTIME_DIR"] = runtime
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                               "--address=unix:path=" + os.path.join(runtime, "bus")],
                              env=env, stdout=subprocess.PIPE, text=True)
    return daemon, daemon.stdout.readline().strip()


def start_accessibility_bus(session_address):
    """Has the session start its accessibility bus; its address, once it runs."""
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(session_address, flags, None, None)
    try:
        # The launcher answers once its bus runs.
        reply = connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                     GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 60000, None)
        return reply.unpack()[0]
    finally:
        connection.close_sync(None)


def session_processes(runtime):
    """The processes running with this run's runtime folder: the session's."""
    mark = ("XDG_RUNTIME_DIR=" + runtime).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


def command(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return cmdline.read().split(b"\0")[0].decode()
    except OSError:
        return str(pid)


def end_session(daemon, runtime):
    """Ends the session bus and waits until every service it started is gone.

    They end by themselves when their bus goes; one that does not is ended
    here, since nothing may outlive the run that started it.
    """
    daemon.terminate()
    daemon.wait(timeout=60)
    if wait_for(lambda: not session_processes(runtime)) is None:
        left = session_processes(runtime)
        print("note: ending what the session left running:", [command(pid) for pid in left])
        for pid in left:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
    with open("/proc/self/mounts") as mounts:
        mounted = [line.split()[1] for line in mounts if line.split()[1].startswith(runtime + "/")]
    for point in mounted:
        # The document portal's file system, had the portal not unmounted it.
        subprocess.run(["fusermount3", "-u", "-z", point], check=False)
    shutil.rmtree(runtime, ignore_errors=True)


def start_weston(runtime, env):
    """A headless compositor on a socket of its own: (process, environment)."""
    socket = "pixharbor-%d" % os.getpid()
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for(lambda: os.path.exists(os.path.join(runtime, socket)) or weston.poll() is not None):
        weston.kill()
    env = dict(env)
    env.pop("DISPLAY", None)
    env.update(GDK_BACKEND="wayland", WAYLAND_DISPLAY=socket)
    return weston, env


def run_in_session(run):
    """Calls run(runtime, environment) inside a session of its own, once its
    accessibility bus runs, and ends the session afterwards; the environment
    names the session's buses.  False when the session or its accessibility
    bus could not be started."""
    runtime = tempfile.mkdtemp(prefix="pixharbor-a11y-")
    os.chmod(runtime, 0o700)
    daemon, session_address = start_session(runtime)
    try:
        if not session_address:
            return False
        a11y_address = start_accessibility_bus(session_address)
        if not a11y_address:
            return False
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=session_address, AT_SPI_BUS_ADDRESS=a11y_address)
        run(runtime, dict(os.environ, XDG_RUNTIME_DIR=runtime))
        return True
    finally:
        end_session(daemon, runtime)


# The run of a reader: its checks, printed as they are made, and its
# session.

failures = []


def check(condition, message):
    print(("ok     " if condition else "FAILED ") + message, flush=True)
    if not condition:
        failures.append(message)


def import_pyatspi():
    """pyatspi, to be imported only once the run's accessibility bus is
    known (it connects on import), with its calls given the time a loaded
    machine takes: longer than the library's 800 ms."""
    import pyatspi
    pyatspi.setTimeout(15000, 60000)
    return pyatspi


def run_test(run):
    """Calls run(runtime, environment) in a session of its own (see
    run_in_session) and ends the reader: status 1 when a check failed."""
    check(run_in_session(run), "the test's own D-Bus session and accessibility bus run")
    sys.exit(1 if failures else 0)


# What both readers do: serve the result page, and find their way through
# the program's accessible tree.  pyatspi is imported at the first call, once
# the run's accessibility bus is known.

def serve(port, cert_file, key_file, page_for, delay=0.0):
    """An https server of result pages on 127.0.0.1:port, in a thread of its own.

    page_for(path) gives the bytes of the page a request asks for; each
    answer waits `delay` seconds first.
    """

    class PageHandler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = page_for(self.path)
            if delay:
                time.sleep(delay)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), PageHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_application(name):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def by_role(app, role):
    return [n for n in walk(app) if n.getRole() == role]


def do_action(node, name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    return name in names and action.doAction(names.index(name))


@contextlib.contextmanager
def program_on_bus(runtime, env, program, ca_file, wayland, check):
    """Starts the program, on a headless weston of its own with `wayland`,
    and yields (process, its application on the accessibility bus, or None
    when it does not show up there); ends them both afterwards."""
    weston = None
    if wayland:
        weston, env = start_weston(runtime, env)
        check(weston.poll() is None, "weston runs headless")
    process = None
    try:
        if weston is None or weston.poll() is None:
            env = dict(env, SSL_CERT_FILE=ca_file, GTK_A11Y="atspi")
            process = subprocess.Popen([program], env=env)
            app = wait_for(lambda: find_application(APP_ID))
            check(app is not None, "the program shows up on the accessibility bus")
            yield process, app
        else:
            yield None, None
    finally:
        if process is not None:
            if process.poll() is None:
                process.kill()
            process.wait(timeout=60)
        if weston is not None:
            weston.terminate()
            weston.wait(timeout=60)
