#!/usr/bin/env python3
"""The soak's oracle on small made-up journals and files: it must find a
booking lost to another desk's save (also one from a sheet that had not read
it, and a conflicted save's text in the book), a recall lost or doubled, a
day stored twice, counts that do not match and a letter to the wrong
patient, and it must not blame saves that overlapped in time or writes that
were never acknowledged."""
import datetime
import os
import random
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak import desk, oracle, screens  # noqa: E402
from soak.journal import ACKED, PENDING, UNACKED, Journal  # noqa: E402
from soak.office import Patient  # noqa: E402

DAY = "1990-07-03"


def event(journal, kind, start, end, state=ACKED, actor="desk 1", **fields):
    e = journal.begin(kind, actor, **fields)
    e.start, e.end, e.state = start, end, state
    return e


def save(journal, start, end, slots, state=ACKED, notes=None, actor="desk 1"):
    return event(journal, "save", start, end, state, actor, date=DAY, slots=slots, notes=notes)


CONFLICT = "conflict"  # a save shown a conflict, in the tables below


def sheet_save(journal, actor, start, end, what, state=ACKED, read_at=None, read=None):
    """A save journalled with the day its sheet read by `read_at`; `what`
    and `read` name slots and "notes"."""
    what, read = dict(what), dict(read or {})
    e = save(journal, start, end, {s: t for s, t in what.items() if s != "notes"},
             UNACKED if state == CONFLICT else state, what.get("notes"), actor)
    if read_at is not None:
        e.loaded_at, e.loaded_notes = read_at, read.pop("notes", "")
        e.loaded = {s: t for s, t in read.items() if t}
    if state == CONFLICT:
        e.conflict = "1 slot was changed at another desk"
    return e


def day_row(slots, am=None, pm=None, date=DAY):
    """A row of `vekdata export APPOINTS.DAT`; slots 1-16 lie before noon."""
    row = {"DATE": date, "COMMENTS": ""}
    for i in range(1, 41):
        row["APPOINTMENT%d" % i] = slots.get(i, "")
    row["AM"] = str(am if am is not None else sum(1 for s, t in slots.items() if t and s <= 16))
    row["PM"] = str(pm if pm is not None else sum(1 for s, t in slots.items() if t and s > 16))
    return row


def day_problems(journal, rows, at=100.0):
    reading = oracle.Reading(journal, at, at)
    reading.t0 = 0.0
    return oracle.check_days(reading, rows)


class DaysTest(unittest.TestCase):
    def test_slots_against_the_saves(self):
        # (what the desks did, what slot 1 holds, whether that is a fault)
        cases = [
            ("A's booking overwritten by B's save of another slot",
             [(0, 1, {1: "A"}, ACKED), (2, 3, {2: "B"}, ACKED)], "", True),
            ("A's booking kept by B's save of another slot", [(0, 1, {1: "A"}, ACKED), (2, 3, {2: "B"}, ACKED)],
             "A", False),
            ("a later save of the same slot wins", [(0, 1, {1: "A"}, ACKED), (2, 3, {1: "B"}, ACKED)], "B", False),
            ("an earlier save must not come back", [(0, 1, {1: "A"}, ACKED), (2, 3, {1: "B"}, ACKED)], "A", True),
            ("saves that overlap may land in either order", [(0, 2, {1: "A"}, ACKED), (1, 3, {1: "B"}, ACKED)],
             "A", False),
            ("a killed save may or may not have landed", [(0, 1, {1: "K"}, UNACKED)], "K", False),
            ("a killed save may or may not have landed, empty", [(0, 1, {1: "K"}, UNACKED)], "", False),
            ("a save still going may have landed", [(0, 1, {1: "A"}, ACKED), (5, float("inf"), {1: "P"}, PENDING)],
             "P", False),
            ("text that no desk saved", [], "X", True),
            ("a cleared slot must stay clear", [(0, 1, {1: "A"}, ACKED), (2, 3, {1: ""}, ACKED)], "A", True),
        ]
        for name, saves, stored, fault in cases:
            with self.subTest(name):
                j = Journal()
                for start, end, slots, state in saves:
                    save(j, start, end, slots, state)
                others = {2: "B"} if any(2 in s for _, _, s, _ in saves) else {}
                problems = day_problems(j, [day_row({**others, 1: stored})])
                self.assertEqual(bool(problems), fault, problems)

    def test_a_save_replaces_only_what_its_sheet_read(self):
        # (what the desks did: (desk, start, end, what it saved, state, sheet
        # read by, what the sheet read there), what slot 1 or the notes hold,
        # the fault named or None)
        x0 = ("desk 3", 0.3, 0.5, {1: "X"}, ACKED, 0.1, {})
        booked = ("desk 2", 2, 3, {1: "B"}, ACKED, 1.5, {})
        noted = ("desk 2", 2, 3, {"notes": "NOTE B"}, ACKED, 1.5, {})
        cases = [
            ("a save from a sheet read before the booking replaced it",
             [booked, ("desk 1", 4, 5, {1: "A"}, ACKED, 1, {})], "A", "was lost"),
            ("so did a killed one", [booked, ("desk 1", 4, 5, {1: "A"}, UNACKED, 1, {})], "A", "was lost"),
            ("a booking cleared from such a sheet",
             [x0, ("desk 2", 2, 3, {1: "B"}, ACKED, 1.5, {1: "X"}), ("desk 1", 4, 5, {1: ""}, ACKED, 1, {1: "X"})],
             "", "was lost"),
            ("a save shown a conflict wrote its text",
             [booked, ("desk 1", 4, 5, {1: "A"}, CONFLICT, 1, {})], "A", "shown a conflict"),
            ("notes from a sheet read before other notes were saved",
             [noted, ("desk 1", 4, 5, {"notes": "NOTE A"}, ACKED, 1, {})], "NOTE A", "was lost"),
            ("notes of a save shown a conflict", [noted, ("desk 1", 4, 5, {"notes": "NOTE A"}, CONFLICT, 1, {})],
             "NOTE A", "shown a conflict"),
            ("a sheet read after the booking replaces it", [booked, ("desk 1", 4, 5, {1: "A"}, ACKED, 3.5, {1: "B"})],
             "A", None),
            ("a sheet read while the booking was saved may have read it",
             [booked, ("desk 1", 4, 5, {1: "A"}, ACKED, 2.5, {})], "A", None),
            ("the second F2 after a conflict that showed the booking",
             [booked, ("desk 1", 4, 5, {1: "A"}, CONFLICT, 1, {}), ("desk 1", 6, 7, {1: "A"}, ACKED, 5, {1: "B"})],
             "A", None),
            ("a slot cleared meanwhile gives the merge back what the sheet read",
             [booked, ("desk 3", 3.5, 4, {1: ""}, ACKED, 3.2, {1: "B"}), ("desk 1", 5, 6, {1: "A"}, ACKED, 1, {})],
             "A", None),
            ("another desk saving the text the sheet already held",
             [x0, ("desk 2", 2, 3, {1: "X"}, ACKED, 0.2, {}), ("desk 1", 4, 5, {1: "A"}, ACKED, 1, {1: "X"})],
             "A", None),
            ("a conflicted save's text that another save wrote too",
             [x0, ("desk 2", 2, 3, {1: "B"}, ACKED, 1, {1: "X"}), ("desk 1", 4, 5, {1: ""}, CONFLICT, 1.2, {1: "X"}),
              ("desk 3", 6, 7, {1: ""}, ACKED, 5.5, {1: "B"})], "", None),
            ("notes from a sheet read after the notes were saved",
             [noted, ("desk 1", 4, 5, {"notes": "NOTE A"}, ACKED, 3.5, {"notes": "NOTE B"})], "NOTE A", None),
        ]
        for name, saves, stored, fault in cases:
            with self.subTest(name):
                j = Journal()
                for actor, start, end, what, state, read_at, read in saves:
                    sheet_save(j, actor, start, end, what, state, read_at, read)
                notes = any("notes" in what for _, _, _, what, _, _, _ in saves)
                row = day_row({} if notes else {1: stored})
                row["COMMENTS"] = stored if notes else ""
                problems = day_problems(j, [row])
                if fault is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(fault, problems[0])

    def test_a_save_acknowledged_after_the_reading_began_is_only_a_maybe(self):
        j = Journal()
        save(j, 0, 1, {1: "A"})
        save(j, 2, 8, {1: "B"})  # acknowledged at 8, the files were read at 5
        self.assertEqual(day_problems(j, [day_row({1: "A"})], at=5.0), [])

    def test_notes_are_held_like_a_slot(self):
        j = Journal()
        save(j, 0, 1, {}, notes="NOTE D1-1")
        save(j, 2, 3, {2: "B"}, actor="desk 2")
        self.assertTrue(day_problems(j, [day_row({2: "B"})]))
        row = day_row({2: "B"})
        row["COMMENTS"] = "NOTE D1-1"
        self.assertEqual(day_problems(j, [row]), [])

    def test_a_day_stored_twice_and_counts_that_do_not_match(self):
        j = Journal()
        save(j, 0, 1, {1: "A", 17: "P"})
        twice = day_problems(j, [day_row({1: "A", 17: "P"}), day_row({1: "A", 17: "P"})])
        self.assertTrue(any("stored 2 times" in p for p in twice), twice)
        counts = day_problems(j, [day_row({1: "A", 17: "P"}, am=2, pm=0)])
        self.assertTrue(any("counts AM 2 PM 0" in p for p in counts), counts)


class RecallsTest(unittest.TestCase):
    def setUp(self):
        rng = random.Random(1)
        self.p = Patient(7, rng)
        self.p.last_appt = datetime.date(1990, 3, 1)
        self.patients = {7: self.p}
        self.stored = {7: {"PAT_ID": "7", "LAST_APPT": "1990-03-01"}}
        self.j = Journal()
        event(self.j, "import", 0, 0, ids=[7], actor="setup")
        event(self.j, "search", 1, 2, first=datetime.date(1990, 2, 1), last=datetime.date(1990, 3, 31))

    def problems(self, recalls):
        reading = oracle.Reading(self.j, 100, 100)
        reading.t0 = 0.0
        rows = [{"PAT_ID": str(pid), "DATE": date} for pid, date in recalls]
        return oracle.check_recalls(reading, rows, self.patients, self.stored)

    def test_a_marked_recall_stays_until_deleted(self):
        self.assertEqual(self.problems([(7, "1990-03-01")]), [])
        self.assertTrue(any("are lost (7)" in p for p in self.problems([])))
        event(self.j, "del", 3, 4, pat_id=7)
        self.assertEqual(self.problems([]), [])

    def test_a_delete_begun_while_the_files_were_read_may_have_won(self):
        event(self.j, "del", 105, 106, pat_id=7)
        reading = oracle.Reading(self.j, 100, 110)
        reading.t0 = 0.0
        self.assertEqual(oracle.check_recalls(reading, [], self.patients, self.stored), [])

    def test_a_delete_during_the_search_may_win(self):
        event(self.j, "del", 1.5, 1.6, pat_id=7)
        self.assertEqual(self.problems([]), [])

    def test_doubled_misdated_and_unknown_recalls(self):
        self.assertTrue(any("2 recalls" in p for p in self.problems([(7, "1990-03-01"), (7, "1990-03-01")])))
        self.assertTrue(any("dated 1990-03-02" in p for p in self.problems([(7, "1990-03-02")])))
        self.assertTrue(any("not in PATIENT.DAT" in p for p in self.problems([(7, "1990-03-01"), (8, "1990-03-01")])))

    def test_letters_name_the_patients_of_the_range(self):
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "soak_oracle_letters_%d" % os.getpid())
        self.addCleanup(lambda: os.path.exists(path) and os.unlink(path))
        letter = "RECALL\r\n%s\r\n%s\r\nSPRINGFIELD, IL 62701\r\n\f\r" % (self.p.name_line(), self.p.address)
        with open(path, "w", newline="") as f:
            f.write(letter)
        for first, last, fault in [(datetime.date(1990, 2, 1), datetime.date(1990, 3, 31), False),
                                   (datetime.date(1990, 4, 1), datetime.date(1990, 4, 30), True)]:
            with self.subTest(range=(first, last)):
                j = Journal()
                j.events = [e for e in self.j.events]
                event(j, "letters", 5, 6, first=first, last=last, path=path, offset=0, offset_end=len(letter))
                self.assertEqual(bool(oracle.check_prints(oracle.Reading(j, 100, 100), self.patients)), fault)


class RecallRowTest(unittest.TestCase):
    def test_a_row_under_a_window_is_not_read_as_a_recall(self):
        rows = [" " * 80 for _ in range(25)]
        shown = list(rows[6])
        shown[10:25] = "SMITH, JOHN    "
        shown[43:54] = "Mar  3,2026"
        shown[57:65] = " 100,032"
        rows[6] = "".join(shown)
        self.assertEqual(screens.recall_row(rows, 1), ("SMITH, JOHN", "Mar  3,2026", 100032))
        covered = list(rows[6])
        covered[55:70] = "\u2592" * 15  # the shadow of a prompt over the list
        rows[6] = "".join(covered)
        self.assertIsNone(screens.recall_row(rows, 1))


class ScriptedScreens:
    """A terminal whose row 24 shows each text of a timeline until its time
    (seconds after the first look); the program never ends."""

    def __init__(self, timeline):
        self.timeline, self.t0 = timeline, None

    def screen(self):
        self.t0 = self.t0 or time.monotonic()
        at = time.monotonic() - self.t0
        text = next((shown for until, shown in self.timeline if at < until), self.timeline[-1][1])
        return [""] * 23 + [text, ""]

    def exit_status(self):
        return None

    def cursor(self):
        return (1, 1)

    def keys(self, *names):
        self.keys_sent = getattr(self, "keys_sent", []) + [names]


class SequencedScreens:
    """A terminal that shows each of its screens for one look, then the last
    one for good; keys sent are kept."""

    def __init__(self, frames):
        self.frames, self.keys_sent = list(frames), []

    def screen(self):
        return self.frames.pop(0) if len(self.frames) > 1 else self.frames[0]

    def keys(self, *names):
        self.keys_sent.append(names)

    def exit_status(self):
        return None

    def cursor(self):
        return (1, 1)


class CursorScreens(SequencedScreens):
    """Frames of (rows, cursor, whether the cursor is on), each for one look,
    then the last one for good."""

    def __init__(self, frames):
        super().__init__(frames)
        self.now = frames[0]

    def screen(self):
        self.now = super().screen()
        return self.now[0]

    def cursor(self):
        return self.now[1]

    def cursor_shown(self):
        return self.now[2]


class KeyedScreens(SequencedScreens):
    """A terminal that shows its next screen once a key is sent."""

    def screen(self):
        return self.frames[min(len(self.keys_sent), len(self.frames) - 1)]


def sheet_rows(slots, row24=" F2 Save Appointments  F3 Get Patient  F5 View/Edit Notes  Esc Back    No NOTES"):
    """A daily sheet's screen with the slot texts given."""
    rows = [" " * 80 for _ in range(25)]
    rows[1] = "\u2550" * 39 + "\u2564" + "\u2550" * 40
    for s, t in slots.items():
        first, _ = screens.slot_cols(s)
        r = screens.slot_row(s) - 1
        rows[r] = (rows[r][:first - 1] + t.ljust(32) + rows[r][first + 31:])[:80]
    rows[23] = row24.ljust(80)
    return rows


class DeskSheetTest(unittest.TestCase):
    """What a desk journals of the day its sheet merges against."""

    def desk(self, term):
        work = tempfile.mkdtemp(prefix="soak_desk_")
        self.addCleanup(shutil.rmtree, work)
        return desk.Desk(0, term, Journal(), 1, [], {}, threading.Event(), 2.0, os.path.join(work, "printer"))

    def test_the_day_is_read_once_the_cursor_is_in_slot_1(self):
        # The frame is drawn, the cursor off, before the day is read; it
        # looks settled while the read waits.
        frame = (sheet_rows({}), (25, 1), False)
        day = (sheet_rows({1: "SMITH P1", 2: "D2-1"}), (3, 7), True)
        d = self.desk(CursorScreens([frame] * 4 + [day]))
        rows, at = d.open_sheet()
        self.assertEqual(screens.slots(rows)[1], "SMITH P1")
        self.assertLessEqual(at, time.monotonic())

    def test_after_a_conflict_the_save_merges_against_the_day_shown(self):
        conflict = sheet_rows({1: "B", 2: "A2", 9: "C"},
                              " 1 slot was changed at another desk; check it and press F2 again")
        term = SequencedScreens([sheet_rows({1: "A1", 2: "A2"}), conflict])
        d = self.desk(term)
        d.rng = Rolls(0.9)  # no F7: the slot is left to the other desk
        base = desk.MergeBase({s: "" for s in range(1, 41)}, "", 1.0)
        self.assertFalse(d.save(datetime.date(1990, 7, 3), {1: "A1", 2: "A2"}, None, base))
        e = d.conflicted
        self.assertEqual((e.loaded, e.loaded_at, e.shown), ({}, 1.0, {1: "B", 2: "A2", 9: "C"}))
        kept, notes, after = d.after_conflict({1: "A1", 2: "A2"}, None, base)
        self.assertEqual(kept, {2: "A2"})
        # The slot it kept was stored as first read, or it would have been in conflict.
        self.assertEqual((after.slots[1], after.slots[2], after.slots[9], after.at), ("B", "", "C", e.end))


    def test_a_slot_taken_back_with_f7_is_saved_over_the_text_its_sheet_shows(self):
        conflict = sheet_rows({1: "B", 2: "A2"}, " 1 slot was changed at another desk; check it and press F2 again")
        conflict[22] = " yours: A1".ljust(66) + " F7 Take Yours"
        taken = sheet_rows({1: "A1", 2: "A2"})
        taken[22] = " another desk's: B".ljust(66) + " F7 Take Theirs"
        d = self.desk(CursorScreens([(conflict, (3, 7), True)] * 2 + [(taken, (3, 7), True)]))
        d.rng = Rolls(0.1)  # F7 on every slot in conflict
        e = d.journal.begin("save", d.name, shown={1: "B", 2: "A2"})
        e.finish(UNACKED)
        d.conflicted = e
        base = desk.MergeBase({s: "" for s in range(1, 41)}, "", 1.0)
        edits, notes, after = d.after_conflict({1: "A1", 2: "A2"}, None, base)
        self.assertEqual(edits, {1: "A1", 2: "A2"})
        # A1 replaces the B that the sheet read at the conflict.
        self.assertEqual((after.slots[1], after.slots[2], after.at), ("B", "", e.end))
        self.assertEqual(d.term.keys_sent, [("F7",)])
        self.assertEqual(d.journal.counts["own texts taken back"], 1)

    def test_f2_that_first_shows_a_slot_to_check_is_pressed_again_and_is_one_save(self):
        check = sheet_rows({1: "B"}, " check the 8:15 slot too: yours is shown above (F7 takes it) and press F2 again")
        calendar = ["Sunday  Monday  Tuesday  Wednesday  Thursday  Friday"] + [" " * 80] * 23 + ["PgUp PgDn"]
        term = SequencedScreens([sheet_rows({1: "B"}), check, check, calendar])
        d = self.desk(term)
        self.assertEqual(screens.where(check), "check")
        self.assertTrue(d.save(datetime.date(1990, 7, 3), {2: "A"}, None))
        self.assertEqual(term.keys_sent, [("F2",), ("F2",)])
        self.assertEqual([e.state for e in d.journal.of("save")], [ACKED])
        self.assertEqual(d.journal.counts["own texts shown before a save"], 1)

    def test_every_conflict_notice_reads_as_a_conflict(self):
        notices = [
            "1 slot was changed at another desk; check it and press F2 again",
            "The notes were changed at another desk; check them and press F2 again",
            "2 slots and the notes were changed at another desk; check them, then F2 again",
            "again: the notes were changed at another desk; check them and press F2 again",
            "again (12): 40 slots and the notes were changed at another desk; check them",
        ]
        for text in notices:
            with self.subTest(text):
                rows = sheet_rows({}, " " + text)
                self.assertEqual(screens.where(rows), "conflict")
                self.assertEqual(screens.CONFLICT.search(screens.message(rows)).group(0).split(" changed")[0],
                                 text.split(" changed")[0])


class Rolls:
    """A desk's dice that always roll `value`."""

    def __init__(self, value):
        self.value = value

    def random(self):
        return self.value


class DeskWaitTest(unittest.TestCase):
    """A desk that shows the busy notice has answered its key, up to a limit;
    a screen that stays as it was is a hang."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="soak_desk_")
        self.addCleanup(shutil.rmtree, self.work)
        old, desk.BUSY_LIMIT = desk.BUSY_LIMIT, 1.0
        self.addCleanup(setattr, desk, "BUSY_LIMIT", old)

    def hang(self, timeline):
        """What the desk reported waiting for "DONE" with a hang limit of
        0.3 s, or None when it saw the answer."""
        d = desk.Desk(0, ScriptedScreens(timeline), Journal(), 1, [], {}, threading.Event(), 0.3,
                      os.path.join(self.work, "printer"))
        d.sent_at = time.monotonic()
        try:
            d.wait(lambda rows: rows[23] == "DONE", "the answer")
        except desk.Hung as h:
            return str(h)
        return None

    def test_the_busy_notice_answers_until_it_stays_too_long(self):
        notice = "APPOINTS.DAT is in use at another desk - waiting ..."
        cases = [
            ("an answer in time", [(0.1, "menu"), (99, "DONE")], None),
            ("no answer", [(99, "menu")], "no answer"),
            ("a wait under the notice longer than the hang limit", [(0.1, "menu"), (0.7, notice), (99, "DONE")],
             None),
            ("a notice that stays", [(0.1, "menu"), (99, notice)], "busy notice stayed"),
            ("no answer once the notice went", [(0.5, notice), (99, "menu")], "no answer"),
        ]
        for name, timeline, hang in cases:
            with self.subTest(name):
                got = self.hang(timeline)
                if hang is None:
                    self.assertIsNone(got)
                else:
                    self.assertIn(hang, got or "")

    def test_a_screen_under_the_busy_notice_is_not_yet_settled(self):
        # A daily sheet's frame is drawn before the day is read; while the
        # read waits for a file, the notice shows it with its slots empty.
        notice = "APPOINTS.DAT is in use at another desk - waiting ..."
        d = desk.Desk(0, ScriptedScreens([(0.4, notice), (99, "DONE")]), Journal(), 1, [], {}, threading.Event(),
                      2.0, os.path.join(self.work, "printer"))
        d.sent_at = time.monotonic()
        rows = d.wait(lambda rows: True, "the sheet", settle=True)
        self.assertEqual(rows[23], "DONE")

    def test_a_half_drawn_calendar_over_a_conflict_is_no_second_conflict(self):
        # After F2 tmux may show the calendar's top rows over a sheet whose
        # row 24 still holds the first conflict; the save went through.
        blank = [" " * 80] * 25
        conflict = blank[:23] + [" 1 slot was changed at another desk; check it and press F2 again",
                                 " F2 Save"]
        calendar = ["Sunday  Monday  Tuesday  Wednesday  Thursday  Friday"] + blank[1:24] + ["PgUp PgDn"]
        half = calendar[:12] + conflict[12:]
        screens_ = SequencedScreens([conflict, half, calendar])
        d = desk.Desk(0, screens_, Journal(), 1, [], {}, threading.Event(), 2.0, os.path.join(self.work, "printer"))
        self.assertEqual(screens.where(half), "conflict")
        self.assertTrue(d.save(datetime.date(1990, 7, 3), {1: "A"}, None))
        self.assertEqual(screens_.keys_sent, [("F2",)])

    def test_a_message_the_step_did_not_wait_for_is_answered(self):
        # The recall list says why it could not read a name, while the desk
        # waits for the count to change after a Del.
        why = "Could not read PATIENT.DAT: the database server at db1 is restarting. - Press any key"
        term = ScriptedScreens([(0.2, "list"), (0.8, why), (99, "list")])
        d = desk.Desk(0, term, Journal(), 1, [], {}, threading.Event(), 2.0, os.path.join(self.work, "printer"))
        d.sent_at = time.monotonic()
        with self.assertRaises(desk.Recover):
            d.wait(lambda rows: rows[23] == "DONE", "the count to change")
        self.assertEqual(term.keys_sent, [("Enter",)])

    def test_a_message_after_one_that_ended_alike_is_its_answer(self):
        # At start-up with the server restarting, PATIENT.DAT's message and
        # then LOGO.SET's both wrap onto row 23 and end in the same row 24.
        def message(name):
            return [""] * 22 + [" Could not open %s: the database server at /tmp/vek-pg-tTmiLk is" % name,
                                " restarting; try again in a moment. - Press any key", ""]
        term = KeyedScreens([message("PATIENT.DAT"), message("LOGO.SET")])
        d = desk.Desk(0, term, Journal(), 1, [], {}, threading.Event(), 0.3, os.path.join(self.work, "printer"))
        d.started_at = d.sent_at = time.monotonic()
        d.journal.fault_ends(d.journal.fault_begins("server restart"))
        d.answer_error(term.screen(), None)  # no Hung
        self.assertEqual(term.keys_sent, [("Enter",)])

    def test_an_error_is_read_with_or_without_its_prompt(self):
        cases = [
            ("Could not write APPOINTS.DAT: disk full. - Press any key to end the program", "error"),
            ("APPOINTS.DAT: the database server at /tmp/vek-pg-2eJ84p cannot be reached.", "error"),
            ("APPOINTS.DAT is in use at another desk - waiting ...", "unknown"),
        ]
        for text, where in cases:
            with self.subTest(text):
                self.assertEqual(screens.where([""] * 23 + [text, ""]), where)


if __name__ == "__main__":
    unittest.main()
