#!/usr/bin/python3
"""Reads the result page, the progress bar and the lists' column through
AT-SPI, as a screen reader would.

Usage: atspi_text_test.py PROGRAM CA_FILE CERT_FILE KEY_FILE SEARCH_PORT [wayland]

Run it on an X server, or with "wayland" on a headless weston of its own;
it has a D-Bus session and accessibility bus of its own (a11y_session.py).  It serves two result pages on
127.0.0.1:SEARCH_PORT, a small one (search "small") and one of 20 MB (search
"large"), starts PROGRAM (built against that search host) and searches by
the search button's action.  The page view's text is read back whole from
the small page, with its lines, caret and selection; on the large page,
pieces anywhere in it are read back, each answer within a bound generous
enough for a loaded machine (the speed itself is measured by the page view
benchmark).
"""
import subprocess
import sys
import time

import a11y_session

# Imported once this run's accessibility bus is known (see run).
pyatspi = None

PROGRAM, CA_FILE, CERT_FILE, KEY_FILE, PORT = sys.argv[1:6]
WAYLAND = sys.argv[6:7] == ["wayland"]

# Lines cut at CR LF; a stray byte shows as U+FFFD; multi-byte and wide
# characters count one character each.
SMALL_LINES = [b"<html><body>",
               b'<img src="https://pictures.example.org/red_car.jpg"> caf\xc3\xa9 \xe4\xb8\xad \xff end',
               b"",
               b"</body></html>"]
SMALL = b"\r\n".join(SMALL_LINES)
PIECE = '<a href="https://img.example/caf\u00e9.jpg">\u4e2d</a> '
LARGE_LINES = [PIECE * 2500] * (20 * 2 ** 20 // len((PIECE * 2500).encode()) + 1)
LARGE = "\n".join(LARGE_LINES).encode()
# Each answer of the text interface on the large page must come within
# this; it is no measure of speed, only a bound past which it has hung.
ANSWER_BOUND = 10.0

requests = []


def page_for(path):
    requests.append(path)
    return LARGE if "q=large" in path else SMALL


def serve():
    return a11y_session.serve(PORT, CERT_FILE, KEY_FILE, page_for)


# Bounds for a loaded machine: the suite runs a test on every core.
wait_for = a11y_session.wait_for
find_application = a11y_session.find_application
walk = a11y_session.walk
by_role = a11y_session.by_role
do_action = a11y_session.do_action


check = a11y_session.check


def timed(call):
    """(answer, seconds) of one call through AT-SPI."""
    start = time.monotonic()
    answer = call()
    return answer, time.monotonic() - start


class Window:
    """The controls the test uses, found once while the lists are empty: a
    walk of the whole tree after the large page's search would visit each
    of the many thousand addresses it lists."""

    def __init__(self, app):
        texts = by_role(app, pyatspi.ROLE_TEXT)
        buttons = {n.name: n for n in by_role(app, pyatspi.ROLE_PUSH_BUTTON)}
        self.edit = next(n for n in texts if n.name == "include search")
        self.page = next((n for n in texts if n.name == "Result page"), None)
        self.search = buttons["Search"]
        self.exit = buttons["Exit"]


def start_search(window, words):
    """Searches for `words` by the search button's action; the address asked for."""
    count_before = len(requests)
    edit = window.edit
    button = window.search
    edit.queryEditableText().setTextContents(words)
    do_action(button, "click")
    asked = wait_for(lambda: len(requests) > count_before, timeout=30.0) is not None
    check(asked, "the page for %r was asked for" % words)
    return "https://127.0.0.1:%s%s" % (PORT, requests[-1]) if asked else ""


def page_text(window, length):
    """The page view's text interface once it holds `length` characters."""
    check(window.page is not None, "the page view is there, named Result page")
    if window.page is None:
        return None
    text = window.page.queryText()
    check(wait_for(lambda: text.characterCount == length, timeout=120.0) is not None,
          "the page view holds %d characters (has %d)" % (length, text.characterCount))
    return text


def check_small_page(window):
    # The view shows the request address, an empty line, then the page.
    whole = start_search(window, "small") + "\n\n" + "\n".join(l.decode("utf-8", "replace") for l in SMALL_LINES)
    text = page_text(window, len(whole))
    if text is None:
        return
    read = text.getText(0, -1)
    print("page text read back:", repr(read))
    check(read == whole, "the page's text is read back whole: address, empty line, page lines")

    # The line holding the stray byte, as shown.
    at = whole.index("caf")
    line, start, end = text.getTextAtOffset(at, pyatspi.TEXT_BOUNDARY_LINE_START)
    print("line at %d: %r [%d, %d)" % (at, line, start, end))
    check(line.rstrip("\n") in whole and start <= at < end and line == whole[start:end],
          "the shown line at an offset is its piece of the text")
    check(text.getCharacterAtOffset(whole.index("\u4e2d")) == 0x4E2D, "a wide character is one character")
    check(text.getText(whole.index("\ufffd"), whole.index("\ufffd") + 1) == "\ufffd", "a stray byte reads as U+FFFD")

    # Selection and caret, set through AT-SPI and read back.
    sel_start, sel_end = whole.index("red_car"), whole.index("red_car") + len("red_car.jpg")
    check(text.setSelection(0, sel_start, sel_end) or text.addSelection(sel_start, sel_end), "a selection is set")
    check(text.getNSelections() == 1 and tuple(text.getSelection(0)) == (sel_start, sel_end),
          "the selection is read back: %r" % (tuple(text.getSelection(0)) if text.getNSelections() else None,))
    check(text.caretOffset == sel_end, "the caret sits at the selection's end (%d)" % text.caretOffset)
    check(text.setCaretOffset(3) and text.caretOffset == 3, "the caret is moved")
    check(text.getNSelections() == 0, "moving the caret ends the selection")


def check_large_page(window):
    whole = start_search(window, "large") + "\n\n" + "\n".join(LARGE_LINES)
    text = page_text(window, len(whole))
    if text is None:
        return
    answers = []
    for at in [0, len(whole) // 2 + 11, len(whole) - 200, len(whole) - 1]:
        piece, seconds = timed(lambda: text.getText(at, at + 60))
        answers.append(seconds)
        check(piece == whole[at:at + 60], "characters at %d are read back" % at)
        (line, start, end), seconds = timed(lambda: text.getTextAtOffset(at, pyatspi.TEXT_BOUNDARY_LINE_START))
        answers.append(seconds)
        check(start <= at < end and line == whole[start:end], "the shown line at %d is read back" % at)
    moved, seconds = timed(lambda: text.setCaretOffset(len(whole) - 5))
    answers.append(seconds)
    check(moved and text.caretOffset == len(whole) - 5, "the caret is moved near the end")
    count, seconds = timed(lambda: text.characterCount)
    answers.append(seconds)
    print("slowest answer on the 20 MB page: %.4f s (of %d)" % (max(answers), len(answers)))
    check(max(answers) < ANSWER_BOUND, "every answer on the 20 MB page came within %.0f s" % ANSWER_BOUND)


def check_progress_and_columns(app):
    bars = by_role(app, pyatspi.ROLE_PROGRESS_BAR)
    check(len(bars) == 1 and bars[0].name == "Download progress", "the progress bar is named Download progress")
    if bars:
        value = bars[0].queryValue()
        check(value.currentValue == 0.0 and value.minimumValue == 0.0 and value.maximumValue == 100.0,
              "the progress bar's value is 0 on a scale of 0 to 100")
        check(bars[0].queryText().getText(0, -1) == "0 from [0-100] (0%)", "the progress bar's text is read")
    lists = {n.name: n for n in walk(app) if n.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE) and n.name}
    for name, column in [("Found picture addresses", "Picture address"), ("Saved files", "Saved file")]:
        table = lists[name].queryTable() if name in lists else None
        description = table.getColumnDescription(0) if table else None
        check(description == column, "the column of %s is named %r (%r)" % (name, column, description))


def run(runtime, env):
    global pyatspi
    pyatspi = a11y_session.import_pyatspi()

    server = serve()
    try:
        with a11y_session.program_on_bus(runtime, env, PROGRAM, CA_FILE, WAYLAND, check) as (program, app):
            if app is None:
                return
            check(wait_for(lambda: by_role(app, pyatspi.ROLE_FRAME)) is not None, "its window is there")
            check_progress_and_columns(app)
            window = Window(app)
            check_small_page(window)
            check_large_page(window)
            do_action(window.exit, "click")
            check(program.wait(timeout=60) == 0, "the exit button ends the program with status 0")
    finally:
        server.shutdown()


a11y_session.run_test(run)
