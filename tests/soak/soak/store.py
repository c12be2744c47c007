"""Where the office keeps its data: the SQLite files in the data directory,
or a PostgreSQL server chosen by VEK_DATABASE. A store gives the desks and
vekdata their environment, and may add faults of its own (a server's backend
killed, the server restarted)."""
import os
import subprocess
import tempfile


class SqliteFiles:
    name = "SQLite files"

    def unavailable(self, vekdata):
        return None

    def start(self, work_dir):
        pass

    def env(self):
        return {}

    def faults(self):
        return []

    def stop(self):
        pass


class PostgresServer:
    name = "PostgreSQL"

    def unavailable(self, vekdata):
        with tempfile.TemporaryDirectory(prefix="vek_soak_store_") as empty:
            out = subprocess.run([vekdata, "-C", empty, "check"], capture_output=True, text=True,
                                 env=dict(os.environ, VEK_DATABASE="postgresql:///vek_soak_probe"))
        if "no database-server store" in out.stdout + out.stderr:
            return "this build has no database-server store"
        # A private cluster, VEK_DATABASE for the desks and vekdata, and the
        # faults of a server (a backend killed, a restart) belong here.
        return "the soak does not drive the PostgreSQL store yet"


def store(server):
    return PostgresServer() if server else SqliteFiles()
