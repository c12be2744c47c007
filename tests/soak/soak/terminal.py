"""One desk's terminal: the real vek_mnu in a tmux session of 80 x 25 on a
tmux server of the soak's own (a private TMUX_TMPDIR and socket name), with
keys sent and the screen read back."""
import os
import shlex
import subprocess
import re
import time

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def background_after(params, bg):
    """The background colour after an SGR sequence's parameters."""
    codes = [int(p) if p else 0 for p in params.split(";")]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0 or c == 49:
            bg = None
        elif 40 <= c <= 47:
            bg = c - 40
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if c == 48:
                bg = codes[i + 2]
            i += 2
        elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
            i += 4
        i += 1
    return bg


class Tmux:
    """The soak's own tmux server; every desk is one session on it."""

    def __init__(self, work_dir):
        self.env = dict(os.environ, TMUX_TMPDIR=work_dir)
        self.env.pop("TMUX", None)  # run from inside tmux, the soak still keeps to a server of its own
        self.socket = "soak"

    def run(self, *args, check=True):
        out = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=self.env,
                             capture_output=True, text=True, errors="replace")
        if check and out.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args[:2]), out.stderr.strip()))
        return out.stdout

    def kill_server(self):
        self.run("kill-server", check=False)


class Terminal:
    """A vek_mnu in a tmux session. The pane's shell records the program's
    process id and, once it has ended, its exit status in files."""

    def __init__(self, tmux, name, work_dir, data_dir, program, env):
        self.tmux, self.name = tmux, name
        self.data_dir, self.program, self.env = data_dir, program, env
        self.pid_file = os.path.join(work_dir, name + ".pid")
        self.status_file = os.path.join(work_dir, name + ".status")
        self.runner = os.path.join(work_dir, name + ".sh")

    def start(self):
        for f in (self.pid_file, self.status_file):
            if os.path.exists(f):
                os.unlink(f)
        envs = ["TERM=tmux-256color"] + ["%s=%s" % kv for kv in sorted(self.env.items())]
        with open(self.runner, "w") as f:
            f.write("cd %s || exit 1\n" % shlex.quote(self.data_dir))
            # sh writes its own process id, then becomes vek_mnu with exec.
            f.write("sh -c %s sh %s env %s %s\n" % (
                shlex.quote('echo $$ >"$1"; shift; exec "$@"'), shlex.quote(self.pid_file),
                " ".join(shlex.quote(e) for e in envs), shlex.quote(self.program)))
            f.write("echo $? >%s\nsleep 100000\n" % shlex.quote(self.status_file))
        self.tmux.run("kill-session", "-t", self.name, check=False)
        self.tmux.run("new-session", "-d", "-s", self.name, "-x", "80", "-y", "25", "bash " + self.runner)
        self.tmux.run("set-option", "-t", self.name, "status", "off")
        self.tmux.run("resize-window", "-t", self.name, "-x", "80", "-y", "25", check=False)

    def stop(self):
        self.tmux.run("kill-session", "-t", self.name, check=False)

    def pid(self, wait=5.0):
        until = time.monotonic() + wait
        while time.monotonic() < until:
            try:
                with open(self.pid_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except OSError:
                pass
            time.sleep(0.05)
        return None

    def is_program(self, pid):
        """Whether pid is still this terminal's vek_mnu, in its data directory."""
        try:
            return (os.readlink("/proc/%d/exe" % pid) == os.path.realpath(self.program) and
                    os.readlink("/proc/%d/cwd" % pid) == os.path.realpath(self.data_dir))
        except OSError:
            return False

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
            return int(text) if text else None
        except OSError:
            return None

    def keys(self, *names):
        """tmux key names: Enter, Escape, F2, Up, DC, C-Home ..."""
        self.tmux.run("send-keys", "-t", self.name, *names)

    def text(self, text):
        self.tmux.run("send-keys", "-t", self.name, "-l", text)

    def screen(self):
        """The 25 rows of the screen, each padded to 80 characters."""
        rows = self.tmux.run("capture-pane", "-p", "-t", self.name).split("\n")[:25]
        rows += [""] * (25 - len(rows))
        return [r.ljust(80)[:80] for r in rows]

    def backgrounds(self, row):
        """The background colour number of each column of screen row `row`
        (counted from 1), as tmux keeps the cells: where the bar of a list is."""
        line = self.tmux.run("capture-pane", "-e", "-p", "-t", self.name).split("\n")[row - 1]
        out, bg, i = [], None, 0
        while i < len(line):
            m = SGR.match(line, i)
            if m:
                bg = background_after(m.group(1), bg)
                i = m.end()
                continue
            out.append(bg)
            i += 1
        return out

    def cursor(self):
        """(row, column) of the cursor, counted from 1."""
        out = self.tmux.run("display-message", "-p", "-t", self.name, "#{cursor_y} #{cursor_x}").split()
        return int(out[0]) + 1, int(out[1]) + 1

    def cursor_shown(self):
        """Whether the program has the cursor switched on."""
        return self.tmux.run("display-message", "-p", "-t", self.name, "#{cursor_flag}").strip() == "1"
