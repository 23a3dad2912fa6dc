#!/usr/bin/python3
"""The found addresses' list read through AT-SPI after a search that lists
10^6 addresses, as a screen reader reads it: the time from the search
button's action until the list reports its rows, and the time of each read
of the row count (twice), of a row in the middle (its text cell's name) and
of the last row.

Usage: atspi_list_bench.py PROGRAM CA_FILE CERT_FILE KEY_FILE SEARCH_PORT

Run it on an X server (xvfb-run); PROGRAM is the program built against the
test search host (pixharbor_testhost).  It has a D-Bus session and
accessibility bus of its own (tests/a11y/a11y_session.py) and serves the
result page on 127.0.0.1:SEARCH_PORT.
"""
import os
import sys
import time

os.environ.setdefault("PIXHARBOR_APP_ID", "io.github.corvanti.Pixharbor")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "a11y"))
import a11y_session  # noqa: E402

PROGRAM, CA_FILE, CERT_FILE, KEY_FILE, PORT = sys.argv[1:6]
COUNT = 1000000


def address(i):
    return "https://images.example.org/photos/%d/red_car.%s" % (i, "jpg" if i % 2 else "png")


def many_addresses():
    parts = ["<html><body>"]
    for i in range(COUNT):
        parts.append('<img src="%s">' % address(i))
        if i % 1000 == 999:
            parts.append("\n")
    parts.append("</body></html>")
    return "".join(parts).encode()


PAGE = many_addresses()
requests = []


def page_for(path):
    requests.append(path)
    return PAGE


def timed(call):
    start = time.monotonic()
    answer = call()
    return answer, time.monotonic() - start


def run(runtime, env):
    import pyatspi
    pyatspi.setTimeout(60000, 120000)
    server = a11y_session.serve(PORT, CERT_FILE, KEY_FILE, page_for)
    failed = []

    def check(condition, message):
        if not condition:
            failed.append(message)
            print("FAILED " + message, flush=True)

    try:
        with a11y_session.program_on_bus(runtime, env, PROGRAM, CA_FILE, False, check) as (program, app):
            if app is None:
                return
            a11y_session.wait_for(lambda: a11y_session.by_role(app, pyatspi.ROLE_FRAME))
            nodes = list(a11y_session.walk(app))
            edit = next(n for n in nodes if n.getRole() == pyatspi.ROLE_TEXT and n.name == "include search")
            search = next(n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Search")
            found = next(n for n in nodes if n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)
                         and n.name == "Found picture addresses")
            table = found.queryTable()
            edit.queryEditableText().setTextContents("red car")
            start = time.monotonic()
            a11y_session.do_action(search, "click")
            listed = a11y_session.wait_for(lambda: table.nRows == COUNT, timeout=120.0)
            print("search to %d rows read through AT-SPI: %.3f s (polled every 0.1 s)"
                  % (COUNT, time.monotonic() - start))
            check(listed, "the list reports %d rows" % COUNT)
            for read in ("first", "second"):
                rows, seconds = timed(lambda: table.nRows)
                print("row count read (%s time): %d in %.4f s" % (read, rows, seconds))
            for row in (COUNT // 2, COUNT - 1):
                # The text cell is the row's last column (the failure column
                # is hidden while no row has a mark).
                name, seconds = timed(lambda: table.getAccessibleAt(row, table.nColumns - 1).name)
                print("row %d read: %r in %.4f s" % (row, name, seconds))
                check(name == address(row), "row %d reads its address" % row)
            a11y_session.do_action(next(n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                        and n.name == "Exit"), "click")
            program.wait(timeout=60)
    finally:
        server.shutdown()
    if failed:
        sys.exit(1)


if not a11y_session.run_in_session(run):
    print("no D-Bus session or accessibility bus could be started")
    sys.exit(1)
