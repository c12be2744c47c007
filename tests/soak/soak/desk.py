"""One front desk: a real vek_mnu driven by a seeded random script of what a
front desk does all day (days opened across July, slots booked, changed and
cleared, many on the same few days and slots so that desks collide; notes;
patients picked by typing; recall searches over a range, Del, labels and
letters), logging every save it saw acknowledged and every conflict and
error it was shown. A wait that the program does not answer within the hang
limit, once no fault holds it, is a hang; an end of the program that the
fault maker did not cause is a crash."""
import collections
import datetime
import os
import random
import shutil
import signal
import subprocess
import threading
import time
import traceback

from . import screens
from .journal import ACKED, UNACKED
from .office import FIRST_VISIT, LAST_NAMES, TODAY

POLL = 0.05
# Seconds a desk may show the busy notice with no fault in force: a hold at
# another desk (a long recall search) ends; one that does not is a fault.
BUSY_LIMIT = 30.0
JULY_DAYS = range(2, 29)
LABEL_BYTES = 120  # six lines: two blanks and a 35- or 34-character field on three of them
# What a save merges against: the day as the sheet read it (40 slot texts and
# the notes, None when not known) and a moment after that read.
MergeBase = collections.namedtuple("MergeBase", "slots notes at")


class DeskEnded(Exception):
    """The program is no longer running."""


class Hung(Exception):
    """The program did not answer within the hang limit."""


class Recover(Exception):
    """The script left its path (an error was answered): back to the menu."""


class Desk:
    def __init__(self, index, terminal, journal, seed, hot_days, patients, stop, hang_limit, printer, think=0.5):
        self.index, self.term, self.journal = index, terminal, journal
        self.rng = random.Random("%s/desk/%d" % (seed, index))
        self.hot_days, self.patients = hot_days, patients
        self.stop_flag, self.hang_limit, self.printer = stop, hang_limit, printer
        self.think = think
        self.peers = []          # the other desks, shown beside a hang
        self.seen = collections.deque(maxlen=8)  # the last row-24 texts read, shown with a hang
        self.name = "desk %d" % (index + 1)
        self.tokens = 0
        self.pending = []        # events this desk has begun and not yet seen end
        self.answering = False   # answering an error, whose screen is no news
        self.kill_lock = threading.Lock()
        self.killed = False      # the fault maker ended this program
        self.answered_at = -1e9  # when an error was last answered (the program may end on it)
        self.running = False
        self.sent_at = self.started_at = time.monotonic()
        self.thread = threading.Thread(target=self.run, name=self.name, daemon=True)

    # ---- life of the program --------------------------------------------

    def run(self):
        while not self.stop_flag.is_set():
            try:
                self.start()
                while not self.stop_flag.is_set():
                    self.one_task()
                self.go_main()
                return
            except DeskEnded:
                self.ended()
            except Hung as h:
                self.journal.violation("%s hung: %s" % (self.name, h))
                self.kill(count=False)
                self.ended()
            except Exception:  # a fault of the script itself must not pass as a quiet desk
                self.journal.violation("%s: the soak's desk script failed: %s" % (self.name, traceback.format_exc()))
                self.kill(count=False)
                return

    def start(self):
        with self.kill_lock:
            self.killed = self.wrong_times = False
            self.started_at = time.monotonic()
            self.term.start()
            self.pid = self.term.pid()
            self.running = self.pid is not None
        self.sent_at = time.monotonic()
        while True:
            rows = self.wait(lambda r: screens.where(r) in ("main", "error"), "the main menu at start-up",
                             limit=10)
            if screens.where(rows) == "main":
                return
            self.answer_error(rows, None)

    def kill(self, count=True):
        """SIGKILL of the program, as a workstation that loses its power."""
        with self.kill_lock:
            if not self.running:
                return False
            self.killed, self.running = True, False
            if self.term.is_program(self.pid):  # a process id is soon reused on a busy machine
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if count:
            self.journal.count("desk kills")
        return True

    def ended(self):
        status = None
        for _ in range(100):
            status = self.term.exit_status()
            if status is not None:
                break
            time.sleep(POLL)
        with self.kill_lock:
            self.running = False
        for e in self.pending:
            e.finish(UNACKED)
        self.pending = []
        stopped = time.monotonic() - self.answered_at < 5  # the end that an answered error announced
        if not self.killed and not stopped:
            self.journal.violation("%s: the program ended on its own (exit status %s)" % (self.name, status))
        self.journal.count("desk restarts")

    # ---- keys and waits ---------------------------------------------------

    def keys(self, *names):
        self.sent_at = time.monotonic()
        self.note_sent("keys", " ".join(names))
        self.term.keys(*names)

    def text(self, text):
        self.sent_at = time.monotonic()
        self.note_sent("text", repr(text))
        self.term.text(text)

    def note_sent(self, how, what):
        """Every key sent, with its moment on the journal's clock, beside the
        printer file: what a violation is traced back with."""
        if not hasattr(self, "sent_log"):
            self.sent_log = open(self.printer + ".keys", "a", buffering=1)
        self.sent_log.write("%9.3f %s %s\n" % (self.sent_at - self.journal.t0, how, what))

    def screen(self):
        if self.term.exit_status() is not None:
            raise DeskEnded()
        return self.term.screen()

    def wait(self, test, what, limit=None, settle=False):
        """Polls the screen until test(rows) is true; returns the rows. With
        settle, the screen must also have stopped changing and show no busy
        notice: a screen caught half drawn would be read wrong, and the notice
        holds one still while the program waits for a file (a daily sheet then
        shows its frame with the slots still empty)."""
        limit = limit or self.hang_limit
        last = None
        busy_since = busy_seen = None
        while True:
            rows = self.screen()
            if not self.seen or self.seen[-1][1] != rows[23].rstrip():
                self.seen.append((time.monotonic(), rows[23].rstrip()))
            stable = rows[:24] == last
            if test(rows) and (not settle or (stable and screens.BUSY_NOTICE not in rows[23])):
                return rows
            if stable and not self.answering and screens.where(rows) == "error":
                # A message the step did not wait for (a file that cannot be
                # read just now): whatever the desk was doing may or may not
                # have happened; the message is answered and the script goes
                # back to the main menu.
                for e in list(self.pending):
                    self.done(e, UNACKED)
                self.check_error(rows, None)
            last = rows[:24]
            now = time.monotonic()
            quiet = self.journal.quiet_since(now)
            # The busy notice answers the key: the desk is told that it waits
            # for a file another desk holds. A notice that stays is a hold
            # that never ends.
            if screens.BUSY_NOTICE in rows[23]:
                if busy_since is None:
                    busy_since = now
                    self.journal.count("busy notices shown")
                busy_seen = now
                if now - max(busy_since, quiet) > BUSY_LIMIT:
                    raise Hung("the busy notice stayed %.0f s waiting for %s (row 24: %r; screen in %s)" %
                               (now - max(busy_since, quiet), what, rows[23].strip(), self.keep_screen(rows)))
            else:
                busy_since = None
            since = max(self.sent_at, quiet, busy_seen or 0.0)
            if now - since > limit:
                if self.term.exit_status() is not None:
                    raise DeskEnded()
                raise Hung("no answer within %.1f s waiting for %s (row 24: %r; screen in %s)" %
                           (now - since, what, rows[23].strip(), self.keep_screen(rows)))
            time.sleep(POLL)

    def keep_screen(self, rows):
        """Writes the screen beside the printer file, for the report."""
        self.screens_kept = getattr(self, "screens_kept", 0) + 1
        path = "%s.screen-%d" % (self.printer, self.screens_kept)
        now = time.monotonic()
        with open(path, "w") as f:
            f.write("\n".join(rows) + "\n")
            f.write("cursor %s %s\n" % self.term.cursor())
            for at, row24 in self.seen:
                f.write("%.2f s ago row 24 read: %s\n" % (now - at, row24))
            with self.journal.lock:
                for kind, start, end in self.journal.faults[-5:]:
                    f.write("fault %s from %.1f s to %.1f s ago\n" % (kind, now - start, now - end))
            for peer in self.peers:
                if peer is not self:
                    try:
                        f.write("%s row 24: %s\n" % (peer.name, peer.term.screen()[23].rstrip()))
                    except RuntimeError:
                        pass
            f.write(self.where_the_program_is())
        return os.path.basename(path)

    def where_the_program_is(self):
        """What the program was doing when it did not answer: the kernel's
        word for its wait and, where gdb is at hand, its threads' stacks."""
        pid = getattr(self, "pid", None)
        if not pid or not self.term.is_program(pid):
            return ""
        said = []
        for name in ("wchan", "stat"):
            try:
                with open("/proc/%d/%s" % (pid, name)) as f:
                    said.append("%s: %s\n" % (name, f.read().strip()))
            except OSError:
                pass
        if shutil.which("gdb"):
            try:
                out = subprocess.run(["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                                     capture_output=True, text=True, timeout=30)
                said.append(out.stdout)
            except subprocess.TimeoutExpired:
                said.append("gdb did not answer in 30 s\n")
        return "".join(said)

    def wait_screen(self, *names):
        rows = self.wait(lambda r: screens.where(r) in names + ("error",), " or ".join(names), settle=True)
        self.check_error(rows, None)
        return rows

    def check_error(self, rows, event):
        """An error or notice on row 24: logged, answered, and a violation
        unless a fault was in force meanwhile; then the script recovers."""
        if screens.where(rows) != "error":
            return False
        self.answer_error(rows, event)
        raise Recover()

    def fault_since(self, start):
        """Whether a fault that fails reads or writes was in force from a
        second before `start` until now, or the server has dropped this
        program's connections since it began."""
        return (self.journal.fault_during(start - 1.0, time.monotonic()) or
                self.journal.connection_lost_since(self.started_at))

    def answer_error(self, rows, event):
        if event:
            event.finish(UNACKED)
        start = event.start if event else self.sent_at
        text = screens.message(rows)
        if self.fault_since(start):
            self.journal.count("errors shown during faults")
            self.journal.shown(text)
        else:
            self.journal.violation("%s was shown an error with no fault in force: %r" % (self.name, text))
        self.keys("Enter")
        self.answered_at = time.monotonic()
        self.answering = True
        try:
            # A long message wraps onto row 23, and the next one (LOGO.SET's
            # after PATIENT.DAT's at start-up, with the server restarting)
            # may end in the very same row 24: the answer is either row.
            self.wait(lambda r: r[22:24] != rows[22:24], "the error to go after a key")
        finally:
            self.answering = False

    def begin(self, kind, **fields):
        e = self.journal.begin(kind, self.name, **fields)
        self.pending.append(e)
        return e

    def done(self, e, state=ACKED):
        e.finish(state)
        if e in self.pending:
            self.pending.remove(e)

    def go_main(self):
        """Back to the main menu from wherever the program is."""
        for _ in range(20):
            rows = self.screen()
            w = screens.where(rows)
            if w == "main":
                return
            key = {"sheet": "Escape", "calendar": "Escape", "picker": "F10", "notes": "Escape",
                   "recalls": "F10", "patients menu": "F10", "range": "F2", "letter": "Escape",
                   "error": "Enter", "no recalls": "Enter", "conflict": "Escape", "check": "Escape"}.get(w)
            if key:
                self.keys(key)
            self.wait(lambda r: r != rows, "a step back towards the main menu from the %s" % w)
        raise Hung("could not get back to the main menu")

    # ---- the script -------------------------------------------------------

    def one_task(self):
        try:
            roll = self.rng.random()
            if roll < 0.70:
                self.appointments()
            elif roll < 0.95:
                self.recalls()
            else:
                time.sleep(self.rng.uniform(0.2, 1.0))
        except Recover:
            self.go_main()

    def pause(self):
        """A front desk reads the screen before the next key."""
        time.sleep(self.rng.uniform(0, self.think))

    def token(self):
        self.tokens += 1
        return "D%d-%d" % (self.index + 1, self.tokens)

    def choose_item(self, item):
        self.keys("Home", *(["Right"] if item == 2 else []))
        want = "Appointments Scheduler" if item == 1 else "Patient Information"
        self.wait(lambda r: want in r[23], "the menu bar on item %d" % item)
        self.keys("Enter")

    # Appointments: the calendar opens on July 1990 with the 1st highlighted.
    def appointments(self):
        self.choose_item(1)
        self.wait_screen("calendar")
        at = 1
        for _ in range(self.rng.randint(1, 3)):
            day = self.rng.choice(self.hot_days) if self.rng.random() < 0.7 else self.rng.choice(JULY_DAYS)
            self.move_calendar(at, day)
            at = day
            self.keys("Enter")
            date = datetime.date(1990, 7, day)
            want = date.strftime("%b ") + "%2d,1990" % day
            rows, loaded_at = self.open_sheet()
            if screens.sheet_date_text(rows) != want:
                self.journal.violation("%s opened %r for %s: keys went astray" %
                                       (self.name, screens.sheet_date_text(rows), want))
                raise Recover()
            if rows[2][:5] != " 8:00" and not self.wrong_times:
                self.wrong_times = True
                self.journal.violation("%s's sheet shows slot 1 at %r, not at 8:00 as LOGO.SET says: its counts "
                                       "of morning and afternoon slots go wrong" % (self.name, rows[2][:5]))
            self.sheet(date, rows, loaded_at, hot=day in self.hot_days)
            self.wait_screen("calendar")
        self.keys("Escape")
        self.wait_screen("main")

    def move_calendar(self, at, day):
        dx = (day - 1) % 7 - (at - 1) % 7
        dy = (day - 1) // 7 - (at - 1) // 7
        keys = (["Right"] * dx if dx > 0 else ["Left"] * -dx) + (["Down"] * dy if dy > 0 else ["Up"] * -dy)
        if keys:
            self.keys(*keys)

    def open_sheet(self):
        """The sheet once its day is read, and a moment after the read. The
        frame is drawn before the read (and shown with empty slots while the
        read waits for the file); the cursor comes on in slot 1 only once the
        day is on the screen."""
        first, last = screens.slot_cols(1)

        def day_shown(rows):
            if screens.where(rows) != "sheet":
                return False
            row, col = self.term.cursor()
            return row == screens.slot_row(1) and first <= col <= last and self.term.cursor_shown()
        self.wait(day_shown, "the day read into the sheet")
        return self.wait_screen("sheet"), time.monotonic()

    def sheet(self, date, rows, loaded_at, hot):
        """Edits the day; what the desk changed is what differs from the day
        as the sheet loaded it (the other slots are not this desk's)."""
        loaded = screens.slots(rows)
        notes_blank = screens.NO_NOTES in rows[23]
        edits, notes = {}, None
        self.loaded_notes = None
        at = 1
        for _ in range(self.rng.randint(1, 4)):
            slot = self.rng.randint(1, 8) if hot else self.rng.randint(1, 40)
            self.pause()
            at = self.move_slot(at, slot)
            roll = self.rng.random()
            if roll < 0.55:
                edits[slot] = self.type_slot(slot, self.token())
            elif roll < 0.70:
                edits[slot] = self.type_slot(slot, "")
            elif roll < 0.88:
                edits[slot] = self.pick_patient(slot)
            else:
                notes = self.edit_notes("NOTE " + self.token())
        edits = {s: t for s, t in edits.items() if t != loaded[s]}
        if notes == self.loaded_notes:
            notes = None
        if self.loaded_notes is None and notes_blank:
            self.loaded_notes = ""
        base = MergeBase(loaded, self.loaded_notes, loaded_at)
        for _ in range(3):
            self.pause()
            if self.rng.random() < 0.12:
                break
            if self.save(date, edits, notes, base):
                return
            edits, notes, base = self.after_conflict(edits, notes, base)
            if self.rng.random() < 0.3:
                break
        self.keys("Escape")

    def move_slot(self, at, slot):
        if slot > at:
            self.keys(*["Down"] * (slot - at))
        elif slot < at:
            self.keys(*["Up"] * (at - slot))
        first, last = screens.slot_cols(slot)

        def there(rows):
            row, col = self.term.cursor()
            return row == screens.slot_row(slot) and first <= col <= last
        self.wait(there, "the cursor in slot %d" % slot)
        return slot

    def type_slot(self, slot, text):
        self.keys("Home", *["DC"] * 32)
        if text:
            self.text(text)
        self.wait(lambda r: screens.slot_text(r, slot) == text, "slot %d to show %r" % (slot, text))
        return text

    def pick_patient(self, slot):
        self.keys("F3")
        self.wait_screen("picker")
        letters = self.rng.choice(LAST_NAMES)[:self.rng.randint(1, 3)]
        self.text(letters)
        self.wait(lambda r: r[6][27:43].rstrip() == letters, "the picker's locator to show %r" % letters)
        self.keys("Enter")
        rows = self.wait_screen("sheet")
        return screens.slot_text(rows, slot)

    def edit_notes(self, text):
        self.keys("F5")
        rows = self.wait_screen("notes")
        if self.loaded_notes is None:
            self.loaded_notes = screens.notes_text(rows)
        self.keys("C-Home", *["DC"] * 60)
        self.text(text)
        self.wait(lambda r: screens.notes_text(r) == text, "the notes to show %r" % text)
        self.keys("F2")
        self.wait(lambda r: screens.where(r) == "sheet" and "NOTES Posted" in r[23], "the sheet after the notes")
        return text

    def save(self, date, edits, notes, base=None):
        """F2 on the sheet: True when the sheet closed back to the calendar.
        The save is journalled with the day it merges against (`base`); a
        conflict with the texts it showed (self.conflicted)."""
        before = self.screen()[:24]
        fields = dict(date=date.isoformat(), slots=dict(edits), notes=notes)
        if base:
            fields.update(loaded={s: t for s, t in base.slots.items() if t}, loaded_notes=base.notes,
                          loaded_at=base.at)
        e = self.begin("save", **fields)
        e.f2_at = time.monotonic()
        self.keys("F2")
        # Settled: tmux may show the calendar half drawn over a sheet whose
        # row 24 still holds the last conflict, which reads as a new one.
        rows = self.after_f2(before, e)
        # After a conflict, F2 first shows each slot in conflict whose own text
        # row 23 has not shown; it writes nothing, and the next F2 goes on.
        while screens.where(rows) == "check":
            self.journal.count("own texts shown before a save")
            before = rows[:24]
            e.f2_at = time.monotonic()
            self.keys("F2")
            rows = self.after_f2(before, e)
        if screens.where(rows) == "calendar":
            self.done(e)
            return True
        self.check_error(rows, e)
        self.done(e, UNACKED)
        self.journal.count("conflicts shown")
        e.shown = {s: t for s, t in screens.slots(rows).items() if t}
        e.conflict = screens.CONFLICT.search(screens.message(rows)).group(0)
        self.conflicted = e
        return False

    def after_f2(self, before, save):
        """The screen once F2 has been answered: the calendar, an error, or a
        conflict or a slot to check that is not the screen `before`. The
        moment the calendar is first seen goes into the save's event, for
        the time the save took (from its last F2, save.f2_at)."""
        def answered(r):
            where = screens.where(r)
            if where == "calendar" and not hasattr(save, "calendar_at"):
                save.calendar_at = time.monotonic()
            return where in ("calendar", "error") or (where in ("conflict", "check") and r[:24] != before)
        return self.wait(answered, "the calendar, a conflict or a slot to check after F2", settle=True)

    def cursor_slot(self):
        return screens.cursor_slot(*self.term.cursor())

    def take_back(self, slot, text):
        """F7 on a slot in conflict: the desk's own text comes back into it."""
        at = self.cursor_slot()
        self.move_slot(at, slot)
        self.wait(lambda r: screens.TAKE_YOURS in r[22], "row 23 to offer slot %d's own text" % slot)
        self.keys("F7")
        self.wait(lambda r: screens.slot_text(r, slot) == text, "slot %d to show its own %r again" % (slot, text))
        self.journal.count("own texts taken back")

    def after_conflict(self, edits, notes, base):
        """The sheet shows the merged day: a slot this desk changed that now
        shows another text was taken by the other desk. The next F2 merges
        against the day as stored at the conflict: what the sheet shows, but
        in the slots it kept of its own, which were stored as the sheet had
        loaded them (or they would have been in conflict)."""
        e = self.conflicted
        shown = {s: e.shown.get(s, "") for s in range(1, 41)}
        kept = {s: t for s, t in edits.items() if shown[s] == t}
        # A slot in conflict holds the other desk's text; F7 takes the
        # desk's own back, to be saved over the text its sheet now shows.
        taken = {}
        for s in sorted(set(edits) - set(kept)):
            if self.rng.random() < 0.5:
                self.take_back(s, edits[s])
                taken[s] = edits[s]
        notes_base = base.notes if notes is not None else None
        if notes is not None:
            self.keys("F5")
            rows = self.wait_screen("notes")
            shown_notes = e.shown_notes = screens.notes_text(rows)
            if shown_notes == notes:
                self.keys("Escape")
            else:  # the other desk's notes: F7 brings the desk's own back
                notes_base = shown_notes
                if self.rng.random() < 0.5:
                    self.keys("F7")
                    self.wait(lambda r: screens.notes_text(r) == notes and "showing your notes" in r[23],
                              "the notes editor to show the desk's own notes again")
                    self.keys("F2")
                    self.journal.count("own notes taken back")
                else:
                    notes = None
                    self.keys("Escape")
            self.wait_screen("sheet", "conflict")
        slots = {s: base.slots[s] if s in kept else t for s, t in shown.items()}
        return {**kept, **taken}, notes, MergeBase(slots, notes_base, e.end)

    # Recalls: a search over a range, then Del, labels, letters and reloads.
    def recalls(self):
        self.choose_item(2)
        self.wait_screen("patients menu")
        self.keys("R")
        self.wait_screen("range")
        first = FIRST_VISIT + datetime.timedelta(days=self.rng.randrange(150))
        last = min(first + datetime.timedelta(days=self.rng.randint(7, 60)), TODAY - datetime.timedelta(days=1))
        self.type_date(first, 12, "From Date: ")
        self.keys("Enter")
        self.type_date(last, 13, "To Date  : ")
        e = self.begin("search", first=first, last=last)
        self.keys("Enter")
        rows = self.wait_screen("recalls", "no recalls")
        self.wait(lambda r: screens.where(r) in ("recalls", "no recalls") and
                  (screens.where(r) == "no recalls" or screens.recall_count(r) is not None), "the recall list")
        self.done(e)
        rows = self.screen()
        for _ in range(self.rng.randint(1, 4)):
            if screens.where(rows) == "no recalls":
                break
            self.check_list(rows, first, last)
            count = screens.recall_count(rows)
            if not count:
                break
            self.pause()
            roll = self.rng.random()
            if roll < 0.4:
                rows = self.delete(rows, count)
            elif roll < 0.65:
                rows = self.label(rows)
            elif roll < 0.85:
                rows = self.letters(first, last)
            else:
                self.keys("Escape")
                time.sleep(0.2)
                rows = self.wait_screen("recalls", "no recalls")
        self.go_main()

    def type_date(self, date, row, label):
        self.text(date.strftime("%m%d%y"))
        want = label + date.strftime("%m/%d/%y")
        self.wait(lambda r: want in r[row - 1], "the date %s typed" % want)

    def check_list(self, rows, first, last):
        """Every row shown is a patient's recall dated on its last visit."""
        for row in range(1, 13):
            shown = screens.recall_row(rows, row)
            if not shown:
                continue
            name, date_text, pat_id = shown
            p = self.patients.get(pat_id)
            if not p:
                self.journal.violation("%s: the recall list shows an unknown patient %d" % (self.name, pat_id))
                continue
            want_date = p.last_appt.strftime("%b ") + "%2d,%d" % (p.last_appt.day, p.last_appt.year)
            if name != "%s, %s" % (p.last, p.first) or date_text != want_date:
                self.journal.violation("%s: the recall list shows %r %r for patient %d (%s, %s %s)" %
                                       (self.name, name, date_text, pat_id, p.last, p.first, want_date))
            if not first <= p.last_appt <= last:
                self.journal.violation("%s: the recall list for %s-%s shows patient %d last seen %s" %
                                       (self.name, first, last, pat_id, p.last_appt))

    def highlight_some_row(self, count):
        """Puts the bar on a random row of the first page; its number."""
        self.keys("C-PPage")
        row = self.rng.randint(1, min(count, 12))
        if row > 1:
            self.keys(*["Down"] * (row - 1))
        time.sleep(0.05)
        return row

    def delete(self, rows, count):
        row = self.highlight_some_row(count)
        shown = screens.recall_row(self.wait(lambda r: screens.recall_row(r, row), "row %d" % row), row)
        e = self.begin("del", pat_id=shown[2])
        self.keys("DC")
        rows = self.wait(lambda r: screens.where(r) == "error" or
                         screens.recall_count(r) == count - 1, "the count after Del")
        self.check_error(rows, e)
        self.done(e)
        return rows

    def printer_size(self):
        try:
            return os.path.getsize(self.printer)
        except OSError:
            return 0

    def label(self, rows):
        count = screens.recall_count(rows)
        row = self.highlight_some_row(count)
        shown = screens.recall_row(self.wait(lambda r: screens.recall_row(r, row), "row %d" % row), row)
        before = self.printer_size()
        e = self.begin("label", pat_id=shown[2], path=self.printer, offset=before)
        self.keys("F5")
        rows = self.wait(lambda r: screens.where(r) == "error" or
                         self.printer_size() >= before + LABEL_BYTES, "the label in the printer file")
        self.check_error(rows, e)
        rows = self.wait_screen("recalls")
        e.offset_end = self.printer_size()
        e.row, e.bar_row = row, self.bar_row()
        e.bar_shows = screens.recall_row(rows, e.bar_row) if e.bar_row else None
        self.done(e)
        return rows

    def bar_row(self):
        """The list row (1-12) that the bar is on, None when none shows: a
        label is printed for the patient under the bar, whichever row the
        desk meant."""
        for row in range(1, 13):
            try:
                if self.term.backgrounds(screens.recall_screen_row(row))[20] == screens.BAR_BACKGROUND:
                    return row
            except (IndexError, RuntimeError):
                return None
        return None

    def letters(self, first, last):
        self.keys("F3")
        self.wait_screen("letter")
        self.keys(*["DC"] * 20)
        self.text("letters/")
        self.keys("Enter", *["DC"] * 12)
        self.text("recall.txt")
        time.sleep(0.05)
        before = self.printer_size()
        e = self.begin("letters", first=first, last=last, path=self.printer, offset=before)
        self.keys("Enter")
        rows = self.wait(lambda r: screens.where(r) in ("recalls", "no recalls", "error"),
                         "the list after the letters")
        self.check_error(rows, e)
        e.offset_end = self.printer_size()
        self.done(e)
        return rows

