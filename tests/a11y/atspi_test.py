#!/usr/bin/python3
"""Reads the running program through AT-SPI, as a screen reader would.

Usage: atspi_test.py PROGRAM CA_FILE CERT_FILE KEY_FILE SEARCH_PORT

Run it inside a D-Bus session (dbus-run-session) on an X server.  It serves
a small result page on 127.0.0.1:SEARCH_PORT, starts PROGRAM (built against
that search host), checks the names of the picture buttons, edits and lists,
types a search, clicks the search button where AT-SPI says it is, and reads
the found addresses back from the list.
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time

import pyatspi

PROGRAM, CA_FILE, CERT_FILE, KEY_FILE, PORT = sys.argv[1:6]
ADDRESSES = [
    "https://pictures.example.org/red_car.jpg",
    "http://cdn.example.net/a/blue_car.png",
    "https://pictures.example.org/old car.jpg",
]
PAGE = ("<html><body>" + "".join('<img src="%s">' % a for a in ADDRESSES) + "</body></html>").encode()


class SearchHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def serve():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(PORT)), SearchHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT_FILE, KEY_FILE)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def wait_for(predicate, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def find_application(name):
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


def click(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


failures = []


def check(condition, message):
    print(("ok     " if condition else "FAILED ") + message)
    if not condition:
        failures.append(message)


def main():
    server = serve()
    env = dict(os.environ, SSL_CERT_FILE=CA_FILE, GTK_A11Y="atspi")
    program = subprocess.Popen([PROGRAM], env=env)
    try:
        app = wait_for(lambda: find_application("io.github.corvanti.Pixharbor"))
        check(app is not None, "the program shows up on the accessibility bus")
        if app is None:
            return
        frame = wait_for(lambda: next((n for n in by_role(app, pyatspi.ROLE_FRAME) if n.name.startswith("Pixharbor v")), None))
        check(frame is not None, "its window is there, titled " + (frame.name if frame else "?"))

        buttons = {n.name: n for n in by_role(app, pyatspi.ROLE_PUSH_BUTTON)}
        print("push buttons:", sorted(buttons))
        for name in ["Search", "Download", "Clear", "Open output folder", "Exit"]:
            check(name in buttons, "picture button named " + name)
        texts = sorted(n.name for n in by_role(app, pyatspi.ROLE_TEXT) if n.name)
        print("text fields:", texts)
        for name in ["Search words", "Words to exclude", "Filter words", "Exact width", "Exact height", "Output folder"]:
            check(name in texts, "edit named " + name)
        lists = {n.name: n for n in walk(app) if n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and n.name}
        print("lists:", sorted(lists))
        for name in ["Found picture addresses", "Saved files"]:
            check(name in lists, "list named " + name)

        edit = next(n for n in by_role(app, pyatspi.ROLE_TEXT) if n.name == "Search words")
        edit.queryEditableText().setTextContents("car")
        click(buttons["Search"])

        found = lists["Found picture addresses"]

        def lines():
            cells = [n for n in walk(found) if n.getRole() == pyatspi.ROLE_TABLE_CELL]
            return [c.name for c in cells] if len(cells) >= len(ADDRESSES) else None

        read = wait_for(lines, timeout=15.0) or []
        print("ListBox1 lines read:", read)
        check(read == ADDRESSES, "the found addresses are read back in page order")

        click(buttons["Exit"])
        check(program.wait(timeout=10) == 0, "the exit button ends the program with status 0")
    finally:
        if program.poll() is None:
            program.kill()
        server.shutdown()


main()
sys.exit(1 if failures else 0)
