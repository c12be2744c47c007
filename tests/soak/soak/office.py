"""The office the soak plays: a data directory made by vekdata (on a small
tmpfs of its own where the machine lets us mount one, so the disk can be
filled), the patients it starts with and those the importer adds, and reading
the stored files back through `vekdata export` as CSV."""
import csv
import datetime
import io
import os
import subprocess

LAST_NAMES = ["ADAMS", "BAKER", "CARTER", "DAVIS", "EVANS", "FISHER", "GREEN", "HARRIS", "IRWIN", "JONES",
              "KING", "LEWIS", "MILLER", "NELSON", "OWENS", "PARKER", "QUINN", "ROBERTS", "SMITH", "TURNER",
              "UNDERWOOD", "VAUGHN", "WALKER", "YOUNG", "ZIMMER"]
TODAY = datetime.date(1990, 7, 1)  # a Sunday: the calendar opens on July 1990 with the 1st in its first cell
FIRST_VISIT = datetime.date(1990, 1, 1)
TMPFS_SIZE = "24m"


def day_number(date):
    """The program's day number of a date (consecutive, Sunday = 0 mod 7)."""
    return date.toordinal()


class Patient:
    def __init__(self, pat_id, rng):
        self.pat_id = pat_id
        self.last = rng.choice(LAST_NAMES)
        self.first = "P%d" % pat_id
        self.sex = rng.choice("MF")
        self.address = "%d ELM ST" % (10 + pat_id % 900)
        self.city, self.state, self.zip = "SPRINGFIELD", "IL", 62701
        self.last_appt = FIRST_VISIT + datetime.timedelta(days=rng.randrange(181))

    def csv_row(self):
        return "%d,%s,%s,%s,%s,%s,%s,%d,0,0,%s\n" % (self.pat_id, self.first, self.last, self.sex, self.address,
                                                    self.city, self.state, self.zip, self.last_appt.isoformat())

    def name_line(self):
        """The name line of a letter and a label."""
        return ("Mr." if self.sex == "M" else "Ms.") + " " + self.first + " " + self.last


CSV_HEADER = "PAT_ID,FIRST,LAST,SEX,ADDRESS,CITY,STATE,ZIP,ZIP4,PHON_HOME,LAST_APPT\n"


class Office:
    def __init__(self, work_dir, vekdata, log):
        self.work_dir, self.vekdata, self.log = work_dir, vekdata, log
        self.data_dir = os.path.join(work_dir, "office")
        os.makedirs(self.data_dir)
        self.tmpfs = self._mount_tmpfs()

    def _mount_tmpfs(self):
        if os.geteuid() != 0:
            self.log("soak: not root, so no small file system to fill: the disk-full fault is skipped")
            return False
        out = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + TMPFS_SIZE, "tmpfs", self.data_dir],
                             capture_output=True, text=True)
        if out.returncode != 0:
            self.log("soak: cannot mount a tmpfs (%s): the disk-full fault is skipped" % out.stderr.strip())
            return False
        return True

    def unmount(self):
        if self.tmpfs:
            subprocess.run(["umount", "-l", self.data_dir], capture_output=True)
            self.tmpfs = False

    env = {}  # the store's settings (VEK_DATABASE) once the files are on it

    def vekdata_run(self, *args, timeout=60):
        return subprocess.run([self.vekdata, "-C", self.data_dir, *args], capture_output=True, text=True,
                              errors="replace", timeout=timeout, env=dict(os.environ, **self.env))

    def move_to(self, env):
        """Copies the keyed files to the store that env names, and works on
        that store from then on."""
        self.require(subprocess.run([self.vekdata, "-C", self.data_dir, "copy", "--to", env["VEK_DATABASE"]],
                                    capture_output=True, text=True, env=dict(os.environ, **env)))
        for name in os.listdir(self.data_dir):
            if name.split("-")[0] in ("PATIENT.DAT", "LOGO.SET", "APPOINTS.DAT", "RECALLS.DAT"):
                os.unlink(os.path.join(self.data_dir, name))
        self.env = env

    def make(self, patients):
        out = subprocess.run([self.vekdata, "demo", self.data_dir], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError("vekdata demo: " + out.stderr.strip())
        for name in os.listdir(self.data_dir):  # the office keeps only the demo's settings
            if name.split("-")[0] in ("PATIENT.DAT", "APPOINTS.DAT", "RECALLS.DAT"):
                os.unlink(os.path.join(self.data_dir, name))
        self.require(self.vekdata_run("set-logo", "--start", "08:00", "--incr", "15"))
        path = self.write_patients(patients, "patients-0.csv")
        self.require(self.vekdata_run("import-patients", path))
        letters = os.path.join(self.data_dir, "letters")
        os.makedirs(letters)
        with open(os.path.join(letters, "recall.txt"), "w") as f:
            f.write("RECALL\r\n##@1\r\n##@2\r\n##@3\r\n")

    def write_patients(self, patients, name):
        path = os.path.join(self.work_dir, name)
        with open(path, "w") as f:
            f.write(CSV_HEADER + "".join(p.csv_row() for p in patients))
        return path

    @staticmethod
    def require(out):
        if out.returncode != 0:
            raise RuntimeError(out.stderr.strip() or out.stdout.strip())

    def export(self, name):
        """The records of a data file as dicts of column -> text; None when
        the export failed (the reason then in self.last_error)."""
        out = self.vekdata_run("export", name)
        if out.returncode != 0:
            self.last_error = out.stderr.strip()
            return None
        return list(csv.DictReader(io.StringIO(out.stdout)))

    def check(self):
        """(passed, what vekdata check said)."""
        out = self.vekdata_run("check")
        return out.returncode == 0, (out.stdout + out.stderr).strip()
