#!/usr/bin/env python3
"""The soak's oracle on small made-up journals and files: it must find a
booking lost to another desk's save, a recall lost or doubled, a day stored
twice, counts that do not match and a letter to the wrong patient, and it
must not blame saves that overlapped in time or writes that were never
acknowledged."""
import datetime
import os
import random
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak import oracle  # noqa: E402
from soak.journal import ACKED, PENDING, UNACKED, Journal  # noqa: E402
from soak.office import Patient  # noqa: E402

DAY = "1990-07-03"


def event(journal, kind, start, end, state=ACKED, actor="desk 1", **fields):
    e = journal.begin(kind, actor, **fields)
    e.start, e.end, e.state = start, end, state
    return e


def save(journal, start, end, slots, state=ACKED, notes=None, actor="desk 1"):
    return event(journal, "save", start, end, state, actor, date=DAY, slots=slots, notes=notes)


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


if __name__ == "__main__":
    unittest.main()
