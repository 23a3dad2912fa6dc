#!/usr/bin/python3
"""Reads the running program through AT-SPI, as a screen reader would.

Usage: atspi_test.py PROGRAM CA_FILE CERT_FILE KEY_FILE SEARCH_PORT [wayland]

Run it on an X server.  It serves a small result page on
127.0.0.1:SEARCH_PORT, starts PROGRAM (built against that search host),
checks the names of the picture buttons, edits and lists, types a search and
starts it three ways: a click on the search button where AT-SPI says it is,
the button's action "click", and Enter in the search field; each time it
reads the found addresses back from the list.

Each run has a D-Bus session and accessibility bus of its own
(a11y_session.py).

With "wayland" the program runs on a compositor of its own (weston's
headless backend) instead of the X server.  That compositor has no seat:
there is no pointer and no keyboard to drive, so the search is started by
the button's action and by the search field's action "activate" (what
Enter does), and the exit button by its action.
"""
import subprocess
import sys

import a11y_session

# Imported once this run's accessibility bus is known (see run).
pyatspi = None

PROGRAM, CA_FILE, CERT_FILE, KEY_FILE, PORT = sys.argv[1:6]
WAYLAND = sys.argv[6:7] == ["wayland"]
ADDRESSES = [
    "https://pictures.example.org/red_car.jpg",
    "http://cdn.example.net/a/blue_car.png",
    "https://pictures.example.org/old car.jpg",
]
PAGE = ("<html><body>" + "".join('<img src="%s">' % a for a in ADDRESSES) + "</body></html>").encode()


def serve():
    # Each answer waits long enough for the busy cursor to show while the
    # program waits.
    return a11y_session.serve(PORT, CERT_FILE, KEY_FILE, lambda path: PAGE, delay=0.3)


# Bounds for a loaded machine: the suite runs a test on every core, and the
# program's start includes D-Bus starting the desktop services it asks for.
wait_for = a11y_session.wait_for
find_application = a11y_session.find_application
walk = a11y_session.walk
by_role = a11y_session.by_role
do_action = a11y_session.do_action


def click(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def actions(node):
    """The names of the actions a node offers, in order."""
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def press_enter(edit):
    """Enter in an edit: a real key on X11, the edit's own action on Wayland."""
    if WAYLAND:
        return do_action(edit, "activate")
    edit.queryComponent().grabFocus()
    wait_for(lambda: edit.getState().contains(pyatspi.STATE_FOCUSED), timeout=30.0)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    return True


check = a11y_session.check


def run(runtime, env):
    global pyatspi
    pyatspi = a11y_session.import_pyatspi()

    server = serve()
    try:
        with a11y_session.program_on_bus(runtime, env, PROGRAM, CA_FILE, WAYLAND, check) as (program, app):
            if app is None:
                return
            frame = wait_for(lambda: next((n for n in by_role(app, pyatspi.ROLE_FRAME) if n.name.startswith("Pixharbor v")), None))
            check(frame is not None, "its window is there, titled " + (frame.name if frame else "?"))
            if frame is None:
                return
            # Its widgets are on the bus before the window is mapped; a click
            # needs the window on the screen, where the extents say.
            check(wait_for(lambda: frame.getState().contains(pyatspi.STATE_SHOWING)) is not None, "its window is shown")

            buttons = {n.name: n for n in by_role(app, pyatspi.ROLE_PUSH_BUTTON)}
            print("push buttons:", sorted(buttons))
            for name in ["Search", "Download", "Clear", "Open output folder", "Exit"]:
                check(name in buttons, "picture button named " + name)
            texts = sorted(n.name for n in by_role(app, pyatspi.ROLE_TEXT) if n.name)
            print("text fields:", texts)
            for name in ["include search", "exclude search", "Filter words", "Exact width", "Exact height", "Output folder"]:
                check(name in texts, "edit named " + name)
            lists = {n.name: n for n in walk(app) if n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and n.name}
            print("lists:", sorted(lists))
            for name in ["Found picture addresses", "Saved files"]:
                check(name in lists, "list named " + name)

            edit = next(n for n in by_role(app, pyatspi.ROLE_TEXT) if n.name == "include search")
            found = lists["Found picture addresses"]

            def lines():
                cells = [n for n in walk(found) if n.getRole() == pyatspi.ROLE_TABLE_CELL]
                return [c.name for c in cells] if len(cells) >= len(ADDRESSES) else None

            def empty():
                return not any(n.getRole() == pyatspi.ROLE_TABLE_CELL for n in walk(found))

            # The download button is disabled at start: it offers no action.
            check(actions(buttons["Download"]) == [], "the disabled download button offers no action")
            check(not buttons["Download"].getState().contains(pyatspi.STATE_ENABLED),
                  "the download button is reported disabled")
            check(buttons["Search"].getState().contains(pyatspi.STATE_ENABLED), "the search button is reported enabled")
            for name in ["Search", "Clear", "Open output folder", "Exit"]:
                check(actions(buttons[name]) == ["click"], "the %s button offers the action click" % name)

            ways = [("the search button's action click", lambda: do_action(buttons["Search"], "click")),
                    ("Enter in the search field", lambda: press_enter(edit))]
            if not WAYLAND:
                ways.insert(0, ("a click on the search button", lambda: click(buttons["Search"])))
            def words():
                return edit.queryText().getText(0, -1)

            for way, start in ways:
                # The clear button, by its action, empties the list and the words.
                # The action runs when the program is next idle, after any input
                # already queued: a click or a key sent meanwhile would overtake
                # it, and the clearing would then empty the list the search
                # filled.  Words that are there until the clearing runs show
                # when it has.
                edit.queryEditableText().setTextContents("car")
                do_action(buttons["Clear"], "click")
                check(wait_for(lambda: empty() and words() == "", timeout=30.0) is not None,
                      "the list and the words are empty before " + way)
                edit.queryEditableText().setTextContents("car")
                start()
                read = wait_for(lines) or []
                print("ListBox1 lines read after %s:" % way, read)
                check(read == ADDRESSES, "%s finds the addresses, read back in page order" % way)
            check(actions(buttons["Download"]) == ["click"], "after a search the download button offers click")

            # Enter in an empty search field refuses the search as the button
            # does: the download button goes back to disabled.
            edit.queryEditableText().setTextContents("")
            press_enter(edit)
            check(wait_for(lambda: actions(buttons["Download"]) == [], timeout=30.0) is not None,
                  "Enter with no search words refuses the search")

            if WAYLAND:
                do_action(buttons["Exit"], "click")
            else:
                click(buttons["Exit"])
            check(program.wait(timeout=60) == 0, "the exit button ends the program with status 0")
    finally:
        server.shutdown()


a11y_session.run_test(run)
