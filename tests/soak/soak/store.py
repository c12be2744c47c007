"""Where the office keeps its data: the SQLite files in the data directory,
or a PostgreSQL server chosen by VEK_DATABASE. A store gives the desks and
vekdata their environment, and may add faults of its own (a server's backend
killed, the server restarted)."""
import subprocess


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
        usage = subprocess.run([vekdata, "--help"], capture_output=True, text=True).stdout
        if "VEK_DATABASE" not in usage:
            return "this build has no PostgreSQL store (vekdata knows no VEK_DATABASE)"
        # A private cluster, VEK_DATABASE for the desks and the backend-kill and
        # restart faults belong here once the store exists.
        return "the soak does not drive the PostgreSQL store yet"


def store(server):
    return PostgresServer() if server else SqliteFiles()
