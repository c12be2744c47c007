"""Which screen of vek_mnu a desk is looking at, and the texts read off it,
from the 25 rows of text that tmux shows."""
import re

# Row 24 after a save met another desk's changes; "again: " or "again (3): "
# when the sheet showed a conflict before.
CONFLICT = re.compile(r"(?:again(?: \(\d+\))?: )?(?:\d+ slots?(?: and the notes)? (?:was|were)|[Tt]he notes were) "
                      r"changed at another desk")
# Row 24 when F2, after a conflict, first goes to a slot whose own text the
# sheet has not shown on row 23 yet.
CHECK_TOO = re.compile(r"check (?:the \S+ slot|slot \d+) too: yours is shown above")
# Row 23 on a slot in conflict that holds the other desk's text.
TAKE_YOURS = "F7 Take Yours"
BUSY = "in use at another desk"
# A server failure: it names the server, and a long name leaves no room on
# row 24 for the "any key" prompt, but the program waits for a key all the same.
SERVER_FAILURE = re.compile(r"the database server at \S+ (?:cannot be reached|did not answer in time|refused|is restarting)")
# Row 24 while the program waits for a file that another desk or program holds.
BUSY_NOTICE = "is in use at another desk - waiting ..."
# The sheet's notes indicator on row 24 when the day has no notes.
NO_NOTES = "No NOTES"


def slot_row(slot):
    return 3 + (slot - 1) % 20


def slot_cols(slot):
    """First and last column of a slot's text field, counted from 1."""
    first = 7 if slot <= 20 else 48
    return first, first + 31


def slot_text(rows, slot):
    first, last = slot_cols(slot)
    return rows[slot_row(slot) - 1][first - 1:last].rstrip()


def cursor_slot(row, col):
    """The slot a cursor at (row, col) is in, or None."""
    if not 3 <= row <= 22:
        return None
    for half in (1, 21):
        first, last = slot_cols(half)
        if first <= col <= last:
            return half + row - 3
    return None


def slots(rows):
    return {s: slot_text(rows, s) for s in range(1, 41)}


def notes_text(rows):
    """The notes as the editor shows them (its first line is all the soak
    ever writes)."""
    return rows[8][5:75].rstrip()


def recall_count(rows):
    m = re.search(r"Recalls:\s*(\d+)", rows[21])
    return int(m.group(1)) if m else None


# The recall list's bar: bright white on blue, over rows of black on white and cyan.
BAR_BACKGROUND = 4


def recall_screen_row(row):
    """The screen row (from 1) of recall list row 1-12."""
    return 6 + row


def recall_row(rows, row):
    """(name, date text, patient id) of list row 1-12, or None when blank or
    when a window over the list (a prompt and its shadow) hides the row."""
    line = rows[recall_screen_row(row) - 1]
    ident = line[57:70].strip().replace(",", "")
    if not ident.isdigit():
        return None
    return line[10:40].rstrip(), line[43:54], int(ident)


def message(rows):
    """Row 24, with row 23 before it when that holds text: a long message
    wraps onto row 23, where the screens have their frames and rules."""
    above = rows[22].strip()
    if any("\u2500" <= c <= "\u259f" for c in above):
        above = ""
    return (above + " " + rows[23].strip()).strip()


def where(rows):
    """A name for the screen shown."""
    top, msg = rows[0], message(rows)
    if "NO RECALLS between" in msg:
        return "no recalls"
    if "any key" in msg or SERVER_FAILURE.search(msg):  # waiting for a key; it may end the program
        return "error"
    if CONFLICT.search(msg):
        return "conflict"
    if CHECK_TOO.search(msg):
        return "check"
    if any("Select Letter for Mail-Merge" in r for r in rows):
        return "letter"
    if "Sx  Birth date" in rows[6]:
        return "picker"
    if "Save Note" in msg:
        return "notes"
    if "Set Patient's last appointment date range" in msg:
        return "range"
    if "Checking PATIENT file for Recalls" in msg or "Working" in msg:
        return "working"
    if "P A T I E N T   R E C A L L S" in top:
        return "recalls"
    if "Save Appointments" in msg or (rows[1].startswith("\u2550") and "\u2564" in rows[1]):
        return "sheet"
    if "Wednesday" in top and "Thursday" in top and "PgUp" in rows[24]:
        return "calendar"
    if any("   Recalls    " in r for r in rows):
        return "patients menu"
    if "M A I N   M E N U" in top:
        return "main"
    return "unknown"


def sheet_date_text(rows):
    """The date on a daily sheet's title bar, as "Jul  3,1990"."""
    return rows[0][11:22]
