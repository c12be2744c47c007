"""The oracle: reads the stored files back through `vekdata export` and
holds them against the journal of what the desks saw acknowledged.

An event is known to have happened only when it was acknowledged before the
files were read; an event still going, killed or failed may or may not have
reached them. An acknowledged event is superseded by another acknowledged one
of the same slot (or recall) that began after it ended; events that overlap in
time may have reached the file in either order.

A save merges against the day as its sheet read it, so it may replace only a
text its sheet had read; a save shown a conflict wrote nothing."""
import collections
import math
import time

from .journal import ACKED, HOLDING

SLOTS = 40
NOON = 4320001
DAY_START = 8 * 60 * 6000 + 1  # 08:00, as the office's LOGO.SET says
DAY_INCR = 15


def slot_times(start, incr):
    return [start + i * incr * 6000 for i in range(SLOTS)]


class Reading:
    """One reading of the files, between `since` (the reading began) and
    `until` (it ended); events are seen as they stood at `since`."""

    def __init__(self, journal, since, until):
        self.since, self.until = since, until
        self.events = [e for e in journal.snapshot() if e.start < until]
        with journal.lock:
            self.faults = [list(f) for f in journal.faults]

    def faults_during(self, e):
        """The faults in force at some moment of an event, as words."""
        kinds = sorted({f[0] for f in self.faults if f[1] <= e.end and f[2] >= e.start and f[0] in HOLDING})
        return "; %s during it" % " and ".join(kinds) if kinds else ""

    def known(self, e):
        return e.state == ACKED and e.end < self.since

    def of(self, kind):
        return [e for e in self.events if e.kind == kind]


class Write:
    """One save's text for one place of a day (a slot or the notes), with
    what its sheet held there when it read the day it merged against
    (`before`, None when the journal does not say) and a moment after that
    read (`before_at`)."""

    def __init__(self, e, place, text):
        self.e, self.text = e, text
        self.conflicted = bool(getattr(e, "conflict", None))
        self.before_at = getattr(e, "loaded_at", None)
        self.before = None
        if self.before_at is not None:
            self.before = e.loaded_notes if place == "notes" else e.loaded.get(place, "")


def stale_over(w, k, writes):
    """Whether w, were it the last write of its place, replaced k's
    acknowledged text from a sheet that had not read it: the merge lets a
    save's text in only where the day as stored holds what its sheet read.

    The windows are the wide ones. w's sheet read the day before `before_at`
    (the settled sheet, or the conflict shown, was seen after the read) and
    k's text reached the file no earlier than k began (F2 was sent after
    that), so before_at < k.start puts the read before k's write. A sheet
    that read k's text (from an earlier save of it) may replace it; so may
    one whose text another save, possibly written between k's write and w's,
    put back into the place (a slot cleared, then booked from a sheet that
    read it empty). Texts repeat (a patient's name, a cleared slot), so
    texts are matched, not saves."""
    if k.e is w.e or k.text == w.text or w.before is None or w.before == k.text:
        return False
    if not (w.before_at < k.e.start < w.e.end):
        return False
    return not any(o.text == w.before and o.e is not w.e and o.e is not k.e and
                   o.e.end > k.e.start and o.e.start < w.e.end for o in writes)


def superseded(w, known):
    return any(k.e.start > w.e.end for k in known)


def allowed_texts(changes):
    """changes: [Write] of one place. The texts the place may hold: those of
    writes that may have come last without undoing an acknowledged text
    their sheet had not read; a save shown a conflict wrote nothing."""
    writes = [w for w in changes if not w.conflicted]
    known = [w for w in writes if w.e.state == ACKED]
    allowed = {w.text for w in writes if not superseded(w, known) and
               not any(stale_over(w, k, writes) for k in known)}
    if not known:
        allowed.add("")
    return allowed


def why_not(changes, text, t0):
    """Why the place may not hold `text`, in words."""
    writes = [w for w in changes if not w.conflicted]
    known = [w for w in writes if w.e.state == ACKED]
    of_text = [w for w in changes if w.text == text]
    if of_text and all(w.conflicted for w in of_text):
        w = of_text[-1]
        return "only %s's save (%.1f s) wrote that, and it was shown a conflict, which writes nothing" % (
            w.e.actor, w.e.start - t0)
    for w in of_text:
        k = next((k for k in known if not superseded(w, known) and stale_over(w, k, writes)), None)
        if k:
            return ("%s's save (from %.1f s) wrote it from a sheet that had read the day by %.1f s, before %s's "
                    "acknowledged save of %r began (%.1f s): that text was lost" %
                    (w.e.actor, w.e.start - t0, w.before_at - t0, k.e.actor, k.text, k.e.start - t0))
    last = max(known, key=lambda k: k.e.end) if known else None
    if not last:
        return "no desk saved that"
    return "%s's acknowledged save (%.1f s) left %r" % (last.e.actor, last.e.end - t0, last.text)


def check_days(reading, rows, start=DAY_START, incr=DAY_INCR):
    problems = []
    per_date = collections.Counter(r["DATE"] for r in rows)
    problems += ["the day %s is stored %d times" % (d, n) for d, n in per_date.items() if n > 1]
    times = slot_times(start, incr)
    stored = {}
    for r in rows:
        texts = [r.get("APPOINTMENT%d" % (i + 1), "").rstrip() for i in range(SLOTS)]
        am = sum(1 for i, t in enumerate(texts) if t and times[i] < NOON)
        pm = sum(1 for i, t in enumerate(texts) if t and times[i] >= NOON)
        if (str(am), str(pm)) != (r["AM"], r["PM"]):
            problems.append("the day %s holds %d morning and %d afternoon slots but counts AM %s PM %s" %
                            (r["DATE"], am, pm, r["AM"], r["PM"]))
        stored[r["DATE"]] = dict(enumerate(texts, 1), notes=r.get("COMMENTS", "").rstrip())
    changes = collections.defaultdict(list)  # (date, slot or "notes") -> [Write]
    for e in reading.of("save"):
        seen = e if reading.known(e) or e.state != ACKED else Unknown(e)
        for slot, text in e.slots.items():
            changes[(e.date, slot)].append(Write(seen, slot, text))
        if e.notes is not None:
            changes[(e.date, "notes")].append(Write(seen, "notes", e.notes))
    places = set(changes) | {(d, s) for d, day in stored.items() for s, t in day.items() if t}
    for date, slot in sorted(places, key=str):
        text = stored.get(date, {}).get(slot, "")
        if text not in allowed_texts(changes.get((date, slot), [])):
            problems.append("%s %s holds %r; %s" % (
                date, "the notes" if slot == "notes" else "slot %d" % slot, text,
                why_not(changes.get((date, slot), []), text, reading.t0)))
    return problems


class Unknown:
    """An acknowledged event seen before it was acknowledged: a maybe."""

    def __init__(self, e):
        self.start, self.end, self.state, self.actor = e.start, math.inf, "pending", e.actor
        for name in ("loaded", "loaded_notes", "loaded_at", "conflict"):
            if hasattr(e, name):
                setattr(self, name, getattr(e, name))


class Recalls:
    """Which patients must hold a recall at a given moment."""

    def __init__(self, reading, patients):
        self.reading, self.patients = reading, patients
        imports = [e for e in reading.of("import")]
        self.imported_at = {}
        for e in imports:
            if e.state == ACKED:
                for pid in e.ids:
                    self.imported_at[pid] = e.end
        self.searches = [e for e in reading.of("search") if e.state == ACKED]
        self.dels = collections.defaultdict(list)
        for e in reading.of("del"):
            self.dels[e.pat_id].append(e)

    def covered(self, search):
        """Patients the search must have marked: imported before it began and
        last seen in its range."""
        for pid, at in self.imported_at.items():
            p = self.patients[pid]
            if at < search.start and search.first <= p.last_appt <= search.last:
                yield pid

    def must_hold(self, at, until=None):
        """pid -> the search that makes its recall certain at `at`, and still
        at `until` (a reading takes time: a Del begun meanwhile may count)."""
        out = {}
        for s in self.searches:
            if s.end >= at:
                continue
            for pid in self.covered(s):
                if all(d.end < s.start for d in self.dels[pid] if d.start < (until or at)):
                    out[pid] = s
        return out


def check_recalls(reading, rows, patients, stored_patients):
    problems = []
    per_patient = collections.Counter(r["PAT_ID"] for r in rows)
    problems += ["patient %s has %d recalls" % (p, n) for p, n in per_patient.items() if n > 1]
    for r in rows:
        p = stored_patients.get(int(r["PAT_ID"]))
        if not p:
            problems.append("a recall for patient %s, who is not in PATIENT.DAT" % r["PAT_ID"])
        elif r["DATE"] != p["LAST_APPT"]:
            problems.append("the recall of patient %s is dated %s, not on the last visit %s" %
                            (r["PAT_ID"], r["DATE"], p["LAST_APPT"]))
    present = {int(r["PAT_ID"]) for r in rows}
    lost = collections.defaultdict(list)  # the search that made them certain -> patients
    for pid, s in sorted(Recalls(reading, patients).must_hold(reading.since, reading.until).items()):
        if pid not in present:
            lost[s].append(pid)
    for s, pids in lost.items():
        problems.append("%d recalls are lost (%s): %s's search %s to %s (%.1f s) marked them and no desk "
                        "deleted them since%s" % (len(pids), ", ".join(map(str, pids[:5])) + (" ..." if len(pids) > 5
                                                                                               else ""),
                                                 s.actor, s.first, s.last, s.end - reading.t0,
                                                 reading.faults_during(s)))
    return problems


def check_patients(reading, rows):
    problems = []
    per_id = collections.Counter(r["PAT_ID"] for r in rows)
    problems += ["patient %s is stored %d times" % (p, n) for p, n in per_id.items() if n > 1]
    stored = set(int(p) for p in per_id)
    for e in reading.of("import"):
        there = [pid for pid in e.ids if pid in stored]
        if reading.known(e) and len(there) != len(e.ids):
            problems.append("an acknowledged import of %d patients left only %d of them" % (len(e.ids), len(there)))
        elif there and len(there) != len(e.ids):
            problems.append("an import of %d patients was half written: %d of them are stored" %
                            (len(e.ids), len(there)))
    return problems


def printed(e):
    with open(e.path, "rb") as f:
        f.seek(e.offset)
        return f.read(e.offset_end - e.offset).decode("latin-1")


def check_prints(reading, patients):
    problems = []
    by_first = {p.first: p for p in patients.values()}
    recalls = Recalls(reading, patients)
    for e in reading.of("label"):
        if not reading.known(e):
            continue
        p, text = patients[e.pat_id], printed(e)
        if p.name_line() not in text or p.address not in text:
            bar = getattr(e, "bar_row", None)
            where = ""
            if hasattr(e, "row"):
                where = (" (the desk meant list row %d; after the label the bar was on row %s, which shows %r)" %
                         (e.row, bar, e.bar_shows))
            problems.append("%s's label for patient %d reads %r%s" % (e.actor, e.pat_id, text, where))
    for e in reading.of("letters"):
        if not reading.known(e):
            continue
        seen = collections.Counter()
        for letter in printed(e).split("\f\r")[:-1]:
            lines = letter.split("\r\n")
            words = lines[1].split() if len(lines) > 1 else []
            p = next((by_first[w] for w in words if w in by_first), None)
            if not p or lines[1] != p.name_line() or lines[2] != p.address:
                problems.append("%s printed a letter that names no patient of a recall: %r" % (e.actor, letter))
                continue
            seen[p.pat_id] += 1
            if not e.first <= p.last_appt <= e.last:
                problems.append("%s printed a letter to patient %d, last seen %s, for the range %s to %s" %
                                (e.actor, p.pat_id, p.last_appt, e.first, e.last))
        problems += ["%s printed %d letters to patient %d in one run" % (e.actor, n, pid)
                     for pid, n in seen.items() if n > 1]
        missing = sorted(pid for pid in recalls.must_hold(e.start)
                         if e.first <= patients[pid].last_appt <= e.last and pid not in seen and
                         not any(d.start < e.end for d in recalls.dels[pid]))
        if missing:
            problems.append("%s's letters for %s to %s (%d printed) left out %d patients whose recall was certain "
                            "(%s)%s" % (e.actor, e.first, e.last, sum(seen.values()), len(missing),
                                        ", ".join(map(str, missing[:5])) + (" ..." if len(missing) > 5 else ""),
                                        reading.faults_during(e)))
    return problems


def check(journal, office, patients, since):
    """All the checks on one reading of the files that began at `since`; a
    list of problems."""
    problems = []
    exports = {}
    for name in ("APPOINTS.DAT", "RECALLS.DAT", "PATIENT.DAT"):
        exports[name] = office.export(name)
        if exports[name] is None:
            problems.append("vekdata export %s failed: %s" % (name, office.last_error))
    ok, said = office.check()
    if not ok:
        problems.append("vekdata check failed: %s" % said)
    reading = Reading(journal, since, time.monotonic())
    reading.t0 = journal.t0
    if exports["APPOINTS.DAT"] is not None:
        problems += check_days(reading, exports["APPOINTS.DAT"])
    if exports["PATIENT.DAT"] is not None:
        stored_patients = {int(r["PAT_ID"]): r for r in exports["PATIENT.DAT"]}
        problems += check_patients(reading, exports["PATIENT.DAT"])
        if exports["RECALLS.DAT"] is not None:
            problems += check_recalls(reading, exports["RECALLS.DAT"], patients, stored_patients)
    problems += check_prints(reading, patients)
    return problems
