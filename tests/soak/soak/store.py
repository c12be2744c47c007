"""Where the office keeps its data: the SQLite files in the data directory,
or a private PostgreSQL server chosen by VEK_DATABASE. A store gives the
desks and vekdata their environment, and may add faults of its own (a
server backend killed, the server restarted)."""
import os
import random
import signal
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PG_CLUSTER = os.path.join(HERE, "..", "..", "support", "pg_cluster.sh")
SERVER_TOOLS = os.path.join(HERE, "..", "..", "support", "server_tools.sh")


class SqliteFiles:
    name = "SQLite files"
    faults_of_its_own = ()

    def unavailable(self, vekdata):
        return None

    def start(self, work_dir):
        pass

    def env(self):
        return {}

    def faults(self, journal, seed):
        return []

    def stop(self):
        pass


class PostgresServer:
    """A private cluster of tests/support/pg_cluster.sh; the password stays
    in its pgpass file, never in the environment or a command line."""
    name = "PostgreSQL server"
    faults_of_its_own = ("server backend kill", "server restart")

    def unavailable(self, vekdata):
        with tempfile.TemporaryDirectory(prefix="vek_soak_store_") as empty:
            out = subprocess.run([vekdata, "-C", empty, "check"], capture_output=True, text=True,
                                 env=dict(os.environ, VEK_DATABASE="host=/nonexistent dbname=vek_soak_probe"))
        if "no database-server store" in out.stdout + out.stderr:
            return "this build has no database-server store"
        # initdb is looked for where the tests look (PATH, then /usr/lib/postgresql/*/bin ...).
        if subprocess.run(["bash", SERVER_TOOLS, "initdb"], capture_output=True).returncode != 0:
            return "no PostgreSQL server is installed (tools/setup.sh installs it)"
        return None

    def start(self, work_dir):
        out = subprocess.run(["bash", PG_CLUSTER, "start", str(os.getpid()), "--durable"], capture_output=True,
                             text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError("no private PostgreSQL server: " + out.stderr.strip())
        self.dir = out.stdout.split("\t")[0].strip()

    def env(self):
        return {"VEK_DATABASE": "host=%s port=5432 user=vek dbname=postgres" % self.dir,
                "PGPASSFILE": os.path.join(self.dir, "pgpass")}

    def sql(self, text):
        return subprocess.run(["bash", PG_CLUSTER, "sql", self.dir, text], capture_output=True, text=True,
                              timeout=60).stdout

    def wait_until_up(self):
        """Until the server takes connections again (after its recovery)."""
        until = time.monotonic() + 60
        time.sleep(0.2)
        while time.monotonic() < until and self.sql("SELECT 1").strip() != "1":
            time.sleep(0.2)

    def faults(self, journal, seed):
        rng = random.Random("%s/server" % seed)

        def kill_backend():
            pids = [int(p) for p in self.sql("SELECT pid FROM pg_stat_activity WHERE backend_type = "
                                             "'client backend' AND pid <> pg_backend_pid()").split()]
            if pids:
                f = journal.fault_begins("server backend kill")
                os.kill(rng.choice(pids), signal.SIGKILL)  # the server then restarts every backend
                self.wait_until_up()
                journal.fault_ends(f)

        def restart():
            f = journal.fault_begins("server restart")
            out = subprocess.run(["bash", PG_CLUSTER, "restart", self.dir], capture_output=True, text=True,
                                 timeout=90)
            journal.fault_ends(f)
            if out.returncode != 0:
                journal.violation("the soak could not restart its server: " + (out.stderr or out.stdout).strip())

        return [("server backend kill", 15, kill_backend), ("server restart", 10, restart)]

    def stop(self):
        if getattr(self, "dir", None):
            subprocess.run(["bash", PG_CLUSTER, "stop", self.dir], capture_output=True, timeout=60)


def store(server):
    return PostgresServer() if server else SqliteFiles()
