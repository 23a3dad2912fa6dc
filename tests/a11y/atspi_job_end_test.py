#!/usr/bin/python3
"""Listens to the running program through AT-SPI, as a screen reader does,
while a search and a download run end.

Usage: atspi_job_end_test.py PROGRAM CA_FILE CERT_FILE KEY_FILE SEARCH_PORT

Run it on an X server; it has a D-Bus session and accessibility bus of its
own (a11y_session.py).  It serves, on 127.0.0.1:SEARCH_PORT, a result page
naming two addresses of the same server: a picture, and a page that is no
picture.  It searches and downloads by the buttons' actions, and checks:
the notification the program shows at each end, heard by a listener with
its text ("2 addresses found", "1 saved, 1 failed") and found in the tree;
and the found list as it is read then: every column header named, the
failed row's mark named with its reason, and no cell without a name that
can take the focus.
"""
import binascii
import os
import struct
import sys
import tempfile
import zlib

from gi.repository import GLib

import a11y_session

# Imported once this run's accessibility bus is known (see run).
pyatspi = None

PROGRAM, CA_FILE, CERT_FILE, KEY_FILE, PORT = sys.argv[1:6]
PICTURE = "https://127.0.0.1:%s/pictures/red.png" % PORT
NOT_A_PICTURE = "https://127.0.0.1:%s/pictures/page.jpg" % PORT
PAGE = ('<html><body><img src="%s"><img src="%s"></body></html>' % (PICTURE, NOT_A_PICTURE)).encode()


def png(width, height):
    """A PNG picture of opaque grey pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", binascii.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x80\x80\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def page_for(path):
    return png(8, 8) if path.endswith(".png") else PAGE


check = a11y_session.check


# What the listener heard: (event type, role of its source, name of its
# source, the event's text).
heard = []


def listen(event):
    try:
        heard.append((event.type, event.source.getRole(), event.source.name, event.any_data))
    except Exception as error:  # an object gone meanwhile
        print("note: event not read:", error)


def wait_to_hear(predicate, timeout=60.0):
    """Lets the listener's events in until one of them satisfies `predicate`."""
    context = GLib.MainContext.default()

    def found():
        while context.pending():
            context.iteration(False)
        return any(predicate(*event) for event in heard)

    return a11y_session.wait_for(found, timeout) is not None


def shown_notification(text):
    return lambda kind, role, name, data: (kind == "object:state-changed:showing" and
                                           role == pyatspi.ROLE_NOTIFICATION and name == text)


def check_end(app, text):
    check(wait_to_hear(shown_notification(text)), "a notification is shown with the text %r" % text)
    notes = [n for n in a11y_session.by_role(app, pyatspi.ROLE_NOTIFICATION)
             if n.getState().contains(pyatspi.STATE_SHOWING)]
    check([n.name for n in notes] == [text], "the window's notification reads %r (%r)" % (text, [n.name for n in notes]))


def check_found_list(table_node):
    table = table_node.queryTable()
    check(table.nColumns == 2, "the found list has its mark column once a row has failed")
    for column in range(table.nColumns):
        header = table.getColumnHeader(column)
        check(bool(table.getColumnDescription(column)) and header is not None and bool(header.name),
              "column %d has a header name (%r)" % (column, header.name if header else None))
    for row, (address, failed) in enumerate([(PICTURE, False), (NOT_A_PICTURE, True)]):
        mark, text = table.getAccessibleAt(row, 0), table.getAccessibleAt(row, 1)
        check(text.name == address, "row %d reads its address" % row)
        if failed:
            check(mark.name == "failed" and bool(mark.description), "the failed row's mark reads failed, %r" % mark.description)
        for cell in (mark, text):
            if not cell.name:
                check(not cell.getState().contains(pyatspi.STATE_FOCUSABLE),
                      "the cell without a name in row %d cannot take the focus" % row)


def run(runtime, env):
    global pyatspi
    pyatspi = a11y_session.import_pyatspi()
    pyatspi.Registry.registerEventListener(listen, "object:state-changed:showing")

    server = a11y_session.serve(PORT, CERT_FILE, KEY_FILE, page_for)
    try:
        with a11y_session.program_on_bus(runtime, env, PROGRAM, CA_FILE, False, check) as (program, app):
            if app is None:
                return
            by_role = a11y_session.by_role
            check(a11y_session.wait_for(lambda: by_role(app, pyatspi.ROLE_FRAME)) is not None, "its window is there")
            texts = {n.name: n for n in by_role(app, pyatspi.ROLE_TEXT)}
            buttons = {n.name: n for n in by_role(app, pyatspi.ROLE_PUSH_BUTTON)}
            found = next(n for n in a11y_session.walk(app)
                         if n.getRole() == pyatspi.ROLE_TABLE and n.name == "Found picture addresses")
            check(not [n for n in by_role(app, pyatspi.ROLE_NOTIFICATION) if n.getState().contains(pyatspi.STATE_SHOWING)],
                  "no notification is shown at start")

            texts["include search"].queryEditableText().setTextContents("car")
            a11y_session.do_action(buttons["Search"], "click")
            check_end(app, "2 addresses found")

            texts["Output folder"].queryEditableText().setTextContents(tempfile.mkdtemp(dir=runtime))
            a11y_session.do_action(buttons["Download"], "click")
            check_end(app, "1 saved, 1 failed")
            check_found_list(found)

            a11y_session.do_action(buttons["Exit"], "click")
            check(program.wait(timeout=60) == 0, "the exit button ends the program with status 0")
    finally:
        server.shutdown()


a11y_session.run_test(run)
