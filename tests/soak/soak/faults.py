"""The trouble an office meets, at random moments: a desk's workstation
losing power (SIGKILL, then the desk starts the program again), the patient
program killed in the middle of an import, the disk of the data directory
filling up and freeing again, and another program holding a data file's
write lock for seconds. Plus that patient program itself: `vekdata
import-patients` adding patients while the desks work."""
import os
import random
import signal
import subprocess
import sys
import threading
import time

from .journal import ACKED, UNACKED
from .office import Patient

HERE = os.path.dirname(os.path.abspath(__file__))


class Importer:
    """Adds a few new patients every few seconds, one CSV file a run."""

    def __init__(self, office, journal, seed, patients, next_id, stop):
        self.office, self.journal, self.patients = office, journal, patients
        self.rng = random.Random("%s/importer" % seed)
        self.next_id, self.stop = next_id, stop
        self.doom = None  # seconds after its start the next import is killed
        self.thread = threading.Thread(target=self.run, name="importer", daemon=True)

    def run(self):
        batch = 0
        while not self.stop.wait(self.rng.uniform(1.0, 4.0)):
            batch += 1
            new = [Patient(self.next_id + i, self.rng) for i in range(self.rng.randint(3, 12))]
            self.next_id += len(new)
            for p in new:
                self.patients[p.pat_id] = p
            path = self.office.write_patients(new, "patients-%d.csv" % batch)
            e = self.journal.begin("import", "importer", ids=[p.pat_id for p in new])
            proc = subprocess.Popen([self.office.vekdata, "-C", self.office.data_dir, "import-patients", path],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                    env=dict(os.environ, **self.office.env))
            killed = self.doom is not None and self.kill_after(proc, self.doom)
            self.doom = None
            err = proc.communicate()[1]
            status = proc.returncode
            if status == 0:
                e.finish(ACKED)
                continue
            e.finish(UNACKED)
            if killed:
                continue
            if self.journal.fault_during(e.start, e.end):
                self.journal.count("errors shown during faults")
                self.journal.shown("import-patients: " + err.strip())
            else:
                self.journal.violation("import-patients failed with no fault in force: %s" % err.strip())

    def kill_after(self, proc, seconds):
        """SIGKILL of the import `seconds` after its start, if still running."""
        time.sleep(seconds)
        if proc.poll() is not None:
            return False
        proc.send_signal(signal.SIGKILL)
        self.journal.count("importer kills")
        return True


class FaultMaker:
    def __init__(self, office, journal, seed, desks, importer, stop, extra_faults=()):
        self.office, self.journal, self.desks, self.importer = office, journal, desks, importer
        self.rng = random.Random("%s/faults" % seed)
        self.stop = stop
        self.paused = threading.Event()   # set while the oracle reads the files
        self.idle = threading.Event()     # set while no fault is in force
        self.idle.set()
        self.kinds = [("desk kill", 30, self.kill_desk), ("importer kill", 15, self.kill_importer),
                      ("lock", 25, self.hold_lock)] + list(extra_faults)
        if office.tmpfs:
            self.kinds.append(("disk full", 20, self.fill_disk))
        self.thread = threading.Thread(target=self.run, name="faults", daemon=True)

    def run(self):
        while not self.stop.wait(self.rng.uniform(3.0, 9.0)):
            if self.paused.is_set():
                continue
            total = sum(w for _, w, _ in self.kinds)
            pick = self.rng.uniform(0, total)
            for kind, weight, act in self.kinds:
                pick -= weight
                if pick <= 0:
                    break
            self.idle.clear()
            try:
                act()
            finally:
                self.idle.set()

    def kill_desk(self):
        desk = self.rng.choice(self.desks)
        if desk.kill():
            f = self.journal.fault_begins("desk kill")
            self.journal.fault_ends(f)

    def kill_importer(self):
        self.importer.doom = self.rng.uniform(0.0, 0.008)  # an import takes about 10 ms

    def hold_lock(self):
        name = self.rng.choice(["APPOINTS.DAT", "APPOINTS.DAT", "RECALLS.DAT"])
        path = os.path.join(self.office.data_dir, name)
        if not os.path.exists(path):
            return
        seconds = self.rng.uniform(2.0, 5.0)
        f = self.journal.fault_begins("lock")
        try:
            subprocess.run([sys.executable, os.path.join(HERE, "hold_lock.py"), path, "%.2f" % seconds],
                           capture_output=True, timeout=seconds + 60)
            self.journal.count("lock holds")
        finally:
            self.journal.fault_ends(f)

    def fill_disk(self):
        """Fills the data directory's file system to the last byte, holds it
        full for a few seconds, and frees it."""
        filler = os.path.join(self.office.data_dir, "filler.tmp")
        f = self.journal.fault_begins("disk full")
        try:
            with open(filler, "wb", buffering=0) as out:
                chunk = b"\0" * (1 << 20)
                while chunk:
                    try:
                        out.write(chunk)
                    except OSError:
                        chunk = chunk[:len(chunk) // 2]
            self.journal.count("disk-full episodes")
            time.sleep(self.rng.uniform(2.0, 5.0))
        except OSError:
            pass
        finally:
            try:
                os.unlink(filler)
            except OSError:
                pass
            self.journal.fault_ends(f)
