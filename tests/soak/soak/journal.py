"""What the office did, as the desks and the fault maker saw it: every save
of a day, recall search, Del, print job and patient import with the moments
it began and ended and whether it was acknowledged, every conflict and error
shown, every fault with its time span, and the violations found. A save also
holds the day it merged against (the texts its sheet read, and when) and, when
it was shown a conflict, the texts the conflict showed. One journal for the
whole run, shared by the threads."""
import copy
import math
import threading
import time

PENDING, ACKED, UNACKED = "pending", "acked", "unacked"
# Faults that can hold a desk up or fail a write while they are in force; a
# kill ends only its own victim's work.
HOLDING = ("disk full", "lock", "server backend kill", "server restart")


class Event:
    """Something a desk or the importer started at `start` and saw end at
    `end` (math.inf while it is still going). Only an acknowledged event is
    known to have happened; an unacknowledged one (a kill, an error, a
    conflict) may or may not have reached the files."""

    def __init__(self, kind, actor, **fields):
        self.kind, self.actor = kind, actor
        self.start, self.end, self.state = time.monotonic(), math.inf, PENDING
        self.__dict__.update(fields)

    def finish(self, state):
        if self.state == PENDING:
            self.state, self.end = state, time.monotonic()


class Journal:
    def __init__(self):
        self.lock = threading.Lock()
        self.events = []
        self.faults = []          # [kind, start, end]
        self.violations = []      # (time, text)
        self.errors = {}          # error text shown during a fault -> times
        self.counts = {"conflicts shown": 0, "errors shown during faults": 0, "desk kills": 0,
                       "importer kills": 0, "disk-full episodes": 0, "lock holds": 0, "desk restarts": 0}
        self.t0 = time.monotonic()

    def begin(self, kind, actor, **fields):
        e = Event(kind, actor, **fields)
        with self.lock:
            self.events.append(e)
        return e

    def count(self, name, n=1):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + n

    def shown(self, text):
        """An error text a desk was shown while a fault was in force."""
        with self.lock:
            self.errors[text] = self.errors.get(text, 0) + 1

    def violation(self, text):
        with self.lock:
            self.violations.append((time.monotonic() - self.t0, text))

    def fault_begins(self, kind):
        f = [kind, time.monotonic(), math.inf]
        with self.lock:
            self.faults.append(f)
        return f

    @staticmethod
    def fault_ends(fault):
        fault[2] = time.monotonic()

    def fault_during(self, start, end):
        """Whether a fault that can hold a desk up or fail a write was in
        force at any moment from start to end."""
        with self.lock:
            return any(f[1] <= end and f[2] >= start for f in self.faults if f[0] in HOLDING)

    def connection_lost_since(self, start):
        """Whether the server dropped the connections of a program started at
        `start`: it may find out only at its next request, long after."""
        with self.lock:
            return any(f[0] in ("server backend kill", "server restart") and f[1] >= start for f in self.faults)

    def quiet_since(self, now):
        """The moment since which no such fault has held (inf while one does)."""
        last = 0.0
        with self.lock:
            for kind, start, end in self.faults:
                if kind not in HOLDING or start > now:
                    continue
                last = max(last, end)
        return last

    def holding(self):
        with self.lock:
            return any(f[0] in HOLDING and f[2] == math.inf for f in self.faults)

    def snapshot(self):
        """The events as they stand now: copies, since the desks go on
        while a check reads them, and a save acknowledged during the check
        must not count as acknowledged before the files were read."""
        with self.lock:
            return [copy.copy(e) for e in self.events]

    def of(self, kind, events=None):
        return [e for e in (events if events is not None else self.snapshot()) if e.kind == kind]
