"""Another program of the suite in the middle of a long write: holds the
write lock of a data file (an SQLite database in WAL mode) for some seconds.

    hold_lock.py FILE SECONDS
Prints "held" once it holds the lock."""
import sqlite3
import sys
import time

db = sqlite3.connect(sys.argv[1], timeout=60, isolation_level=None)
db.execute("BEGIN IMMEDIATE")
print("held", flush=True)
time.sleep(float(sys.argv[2]))
db.execute("ROLLBACK")
