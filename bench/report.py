"""Runs every benchmark of the project and prints one table of figures with
their targets. Called by bench/run with the release build directory."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
bench = os.path.join(build, "bench")
quick = os.environ.get("VEK_BENCH_QUICK", "") not in ("", "0")
rows = []  # (figure, measured, target, ok)


def row(figure, measured, target, ok):
    rows.append((figure, measured, target, "yes" if ok else "NO"))


def google(program, *args):
    """Runs a Google Benchmark program; returns {name: benchmark entry}."""
    path = os.path.join(bench, program)
    if not os.path.exists(path):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        name = out.name
    subprocess.run([path, "--benchmark_out=" + name, "--benchmark_out_format=json", *args],
                   check=True, stdout=subprocess.DEVNULL)
    with open(name) as f:
        data = json.load(f)
    os.unlink(name)
    # A repeated benchmark is reported by its median, under its own name.
    entries = {b["name"]: b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            entries[b["run_name"]] = b
    return entries


def seconds(entry):
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry["real_time"] * unit


def median_ms(entry):
    for key in ("median_ms", "median"):
        if key in entry:
            return entry[key]
    return seconds(entry) * 1e3


def read_through(path):
    """Reads a file once, so that the page cache holds it."""
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


def keyed_files():
    # Ours and direct SQLite read the same file: a first pass builds the files
    # (first run only) and both sides then find them in the page cache. Every
    # benchmark runs five times, the runs of all of them in a random order,
    # and the median counts, so that neither side warms the cache for the other.
    if google("keyed_file_bench", "--benchmark_filter=BM_Records_Ours", "--benchmark_min_time=0.01") is None:
        return
    for n in (10000, 1000000):
        read_through(f"/tmp/vek-bench-{n}/PATIENT.DAT")
    results = google("keyed_file_bench", "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                     "--benchmark_min_time=0.2")
    size = "10000" if quick else "1000000"
    for op, label in [("GetByKey", "get by key"), ("Next", "next in NAME_KEY order"),
                      ("Previous", "previous in NAME_KEY order"),
                      ("SetOrderAtAndRead", "set order at a key value, read"),
                      ("Records", "record count"), ("Add", "add")]:
        ours = results.get(f"BM_{op}_Ours/{size}")
        direct = results.get(f"BM_{op}_Direct/{size}")
        if ours and direct:
            ratio = seconds(ours) / seconds(direct)
            row(f"keyed files, {label} ({int(size):,} patients)",
                f"{seconds(ours) * 1e6:.1f} us vs {seconds(direct) * 1e6:.1f} us direct = {ratio:.2f}x",
                "<= 1.5x direct SQLite", ratio <= 1.5)
    small, large = results.get("BM_Records_Ours/10000"), results.get("BM_Records_Ours/1000000")
    if small and large:
        growth = seconds(large) / seconds(small)
        row("record count, 1,000,000 vs 10,000 patients", f"{growth:.2f}x", "does not grow (< 2x)", growth < 2)


def postgres():
    path = os.path.join(bench, "pg_bench")
    if not os.path.exists(path):
        return
    probe = subprocess.run([path, "--benchmark_list_tests"], capture_output=True, text=True).stdout
    if "skipped" in probe:
        row("PostgreSQL figures", probe.strip(), "-", True)
        return
    results = google("pg_bench")
    for op, label in [("GetByKey", "get by key"), ("Next", "next in NAME_KEY order"),
                      ("Previous", "previous in NAME_KEY order"),
                      ("SetOrderAtAndRead", "set order at a key value, read"),
                      ("Records", "record count"), ("Add", "add")]:
        ours, direct = results.get(f"BM_{op}_Ours/1000000"), results.get(f"BM_{op}_Direct/1000000")
        if ours and direct:
            ratio = seconds(ours) / seconds(direct)
            row(f"PostgreSQL keyed files, {label} (1,000,000 patients)",
                f"{seconds(ours) * 1e6:.1f} us vs {seconds(direct) * 1e6:.1f} us direct = {ratio:.2f}x",
                "<= 1.3x direct libpq", ratio <= 1.3)
    for key, label in [("TypeALetter", "typing a letter"), ("PgDn", "PgDn"), ("CtrlPgDn", "Ctrl-PgDn"),
                       ("DownOnRow8", "Down on row 8"), ("UpOnRow1", "Up on row 1")]:
        small = next((v for k, v in results.items() if k.startswith(f"BM_Picker_{key}/1000/")), None)
        large = next((v for k, v in results.items() if k.startswith(f"BM_Picker_{key}/1000000/")), None)
        if small and large:
            s, l = small["median_us"] / 1e3, large["median_us"] / 1e3
            row(f"PostgreSQL picker, {label}", f"{l:.3f} ms (1,000,000) vs {s:.3f} ms (1,000)",
                "<= 2 ms median, <= 2x of 1,000 patients", l <= 2 and l <= 2 * max(s, 0.05))
    search = next((v for k, v in results.items() if k.startswith("BM_RecallSearch/1000000")), None)
    direct = next((v for k, v in results.items() if k.startswith("BM_RecallSearch_Direct/1000000")), None)
    if search:
        s = seconds(search)
        row("PostgreSQL recall search, 1,000,000 patients (10% due)", f"{s:.2f} s", "<= 5 s (as SQLite)", s <= 5)
    if search and direct:
        ratio = seconds(search) / seconds(direct)
        row("PostgreSQL recall search vs the same search with libpq directly",
            f"{seconds(search):.2f} s vs {seconds(direct):.2f} s direct = {ratio:.2f}x", "<= 2x direct", ratio <= 2)


def picker():
    results = google("picker_bench")
    if not results:
        return
    for key, label in [("TypeALetter", "typing a letter"), ("PgDn", "PgDn"), ("CtrlPgDn", "Ctrl-PgDn"),
                       ("DownOnRow8", "Down on row 8"), ("UpOnRow1", "Up on row 1")]:
        small = next((v for k, v in results.items() if k.startswith(f"BM_{key}/1000/") or k == f"BM_{key}/1000"), None)
        large = next((v for k, v in results.items()
                      if re.match(rf"BM_{key}/(1000000|100000)(/|$)", k)), None)
        if small and large:
            s, l = median_ms(small), median_ms(large)
            row(f"picker, {label}", f"{l:.3f} ms (large file) vs {s:.3f} ms (1,000)",
                "<= 2 ms median, <= 2x of 1,000 patients", l <= 2 and l <= 2 * max(s, 0.05))


def calendar():
    results = google("calendar_bench")
    if not results:
        return
    for name, entry in results.items():
        ms = median_ms(entry)
        row(f"month drawn ({name})", f"{ms:.3f} ms", "<= 2 ms", ms <= 2)


def recalls():
    args = ["--quick"] if quick else []
    results = google("recalls_bench", *args)
    if not results:
        return
    targets = {"recalls/search": ("recall search, 1,000,000 patients (10% due)", 5.0),
               "recalls/load_and_sort_list": ("loading and sorting 100,000 recalls", 0.5),
               "recalls/draw_page": ("a page of the recall list drawn", 0.002),
               "recalls/mail_merge": ("mail merge, 10,000 letters of 2 KB to a file printer", 3.0)}
    by_base = {name.split("/iterations")[0].split("/repeats")[0].split("/real_time")[0]: entry
               for name, entry in results.items()}
    shown = lambda s: f"{s * 1e3:.2f} ms" if s < 1 else f"{s:.2f} s"
    for base, entry in by_base.items():
        if base in targets:
            label, limit = targets[base]
            s = seconds(entry)
            row(label + (" (quick: a tenth)" if quick else ""), shown(s),
                f"<= {limit * 1e3:g} ms" if limit < 1 else f"<= {limit:g} s", s <= limit)
    # Ours against the same work written directly on SQLite (medians).
    for base, label in [("recalls/search", "recall search vs the same search on SQLite directly"),
                        ("recalls/load_and_sort_list", "loading and sorting the recalls vs the same read directly")]:
        ours, direct = by_base.get(base), by_base.get(base + "_direct")
        if ours and direct:
            ratio = seconds(ours) / seconds(direct)
            row(label + (" (quick: a tenth)" if quick else ""),
                f"{shown(seconds(ours))} vs {shown(seconds(direct))} direct = {ratio:.2f}x", "<= 2x direct", ratio <= 2)


def serial():
    path = os.path.join(bench, "serial_bench")
    if not os.path.exists(path):
        return
    out = subprocess.run([path], capture_output=True, text=True).stdout
    lost = re.search(r"received (\d+), wrong (\d+), lost (\w+)", out)
    cpu = re.search(r"= ([\d.]+)% of one core\n", out)
    wait = re.search(r"silent line: ([\d.]+) s, processor [\d.]+ s = ([\d.]+)% of one core", out)
    if lost:
        ok = lost.group(2) == "0" and lost.group(3) == "no" and cpu is not None and float(cpu.group(1)) <= 1
        row("serial receive, 1 MB at 115200 bit/s into a 4,096-byte ring",
            f"{int(lost.group(1)):,} bytes, lost {lost.group(3)}, {cpu.group(1) if cpu else '?'}% of a core",
            "no byte lost, <= 1% of a core", ok)
    if wait:
        row("a response wait that times out", f"{wait.group(1)} s at {wait.group(2)}% of a core",
            "< 2% of a core", float(wait.group(2)) < 2)


def program():
    path = os.path.join(bench, "program_bench")
    if not os.path.exists(path):
        return
    patients = "100000" if quick else "1000000"
    out = subprocess.run([path, os.path.join(build, "vek_mnu"), "--patients", patients, "--idle-seconds",
                          "5" if quick else "10"], stdout=subprocess.PIPE, text=True).stdout  # progress on stderr
    f = dict(re.findall(r"FIGURE (\S+) (\S+)", out))
    if not f:
        return
    row("start-up until the main menu is drawn", f"{f['startup_ms']} ms", "< 500 ms",
        0 <= float(f["startup_ms"]) < 500)
    row("bytes to the terminal for one move of the menu bar", f"{f['bar_move_bytes']} bytes", "< 400 bytes",
        int(f["bar_move_bytes"]) < 400)
    row("bytes to the terminal per second of idle status line", f"{f['idle_bytes_per_s']} bytes",
        "< 100 bytes", float(f["idle_bytes_per_s"]) < 100)
    row("processor time while waiting on the main menu", f"{f['idle_cpu_percent']}% of a core", "< 1% of a core",
        float(f["idle_cpu_percent"]) < 1)
    row(f"peak memory with {int(patients):,} patients (main menu)", f"{f['peak_memory_mb']} MB", "< 100 MB",
        float(f["peak_memory_mb"]) < 100)


def history():
    """The book's history: its room on disk, and a save that does not slow as it grows."""
    results = google("history_bench", "--benchmark_enable_random_interleaving=true")
    if not results:
        return
    saves = 10000 if quick else 100000
    none = next((v for k, v in results.items() if k.startswith("BM_Save/0/")), None)
    full = next((v for k, v in results.items() if k.startswith(f"BM_Save/{saves}/")), None)
    if not (none and full):
        return
    size = full["history_bytes"]
    row(f"history of {saves:,} saves on disk (SQLite)", f"{size / 1e6:.1f} MB = {size / saves:.0f} bytes a save",
        "<= 256 bytes a save", size / saves <= 256)
    cpu = lambda e: seconds(dict(e, real_time=e["cpu_time"]))
    ratio = cpu(full) / cpu(none)
    row(f"a save with {saves:,} history entries vs with none",
        f"{seconds(full) * 1e3:.2f} ms vs {seconds(none) * 1e3:.2f} ms; processor {cpu(full) * 1e3:.3f} ms vs "
        f"{cpu(none) * 1e3:.3f} ms = {ratio:.2f}x", "<= 1.5x the processor time", ratio <= 1.5)


def soak():
    """An office of four desks with faults for ten minutes (one when quick)."""
    minutes = 1 if quick else 10
    run = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "soak", "run")
    out = subprocess.run([sys.executable, run, "--minutes", str(minutes), "--desks", "4", "--bin-dir", build],
                         capture_output=True, text=True).stdout
    saves = re.search(r"acknowledged saves: \d+ \(([\d.]+) a minute\)", out)
    violations = re.search(r"violations: (\d+)", out)
    seed = re.search(r"seed (\d+)", out)
    if saves and violations:
        row(f"soak, 4 desks for {minutes} minutes with faults (seed {seed.group(1) if seed else '?'})",
            f"{saves.group(1)} saves a minute, {violations.group(1)} violations", "0 violations",
            violations.group(1) == "0")
    else:
        row("soak, 4 desks", "failed: " + (out.strip().splitlines() or ["no output"])[-1], "0 violations", False)


started = time.monotonic()
for part in (keyed_files, picker, calendar, recalls, serial, program, postgres, history, soak):
    print(f"bench: {part.__name__} ...", file=sys.stderr, flush=True)
    try:
        part()
    except Exception as e:  # one broken benchmark must not hide the others
        row(part.__name__, f"failed: {e}", "-", False)
    print(f"bench: {part.__name__} done, {time.monotonic() - started:.0f} s so far", file=sys.stderr, flush=True)

width = [max(len(r[i]) for r in rows + [("Figure", "Measured", "Target", "Met")]) for i in range(4)]
line = lambda r: "| " + " | ".join(r[i].ljust(width[i]) for i in range(4)) + " |"
print(line(("Figure", "Measured", "Target", "Met")))
print("|" + "|".join("-" * (w + 2) for w in width) + "|")
for r in rows:
    print(line(r))
sys.exit(0 if all(r[3] == "yes" for r in rows) else 1)
