"""Runs every benchmark of the project and prints one table of figures with
their targets, a table of how the figures grow with the size of the files,
and the machine's load while they ran. Called by bench/run with the release
build directory.

A figure set against a direct program (a "twin") names in its row how that
program does the same work, and its measured text ends in the ratio, ours to
the twin's, as N.NNx. VEK_BENCH_QUICK=1 runs a tenth of the sizes;
VEK_BENCH_LARGE=1 adds 5,000,000 patients (files of about 3.5 GB each, built
once)."""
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
large = os.environ.get("VEK_BENCH_LARGE", "") not in ("", "0") and not quick
rows = []  # (figure, measured, target, ok)
growth = {}  # figure -> {size: text}
# The sizes of the growth table: a tenth of them when quick.
GROWTH_SIZES = [1000, 10000, 100000] if quick else [10000, 100000, 1000000] + ([5000000] if large else [])
loads = []  # (moment, 1-minute load average)


violation_lines = []  # the soaks' violations, each named after the table


def row(figure, measured, target, ok):
    rows.append((figure, measured, target, "yes" if ok else "NO"))


def grown(figure, size, text):
    growth.setdefault(figure, {})[size] = text


def note_load(moment):
    loads.append((moment, os.getloadavg()[0]))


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


def named(results, base):
    """The entry of benchmark `base`, whose name may go on with its settings
    ("/min_time:0.200/repeats:5")."""
    return results.get(base) or next((v for k, v in results.items() if k.startswith(base + "/")), None)


def seconds(entry):
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry["real_time"] * unit


def median_ms(entry):
    for key in ("median_ms", "median"):
        if key in entry:
            return entry[key]
    if "median_us" in entry:
        return entry["median_us"] / 1e3
    return seconds(entry) * 1e3


def shown(s):
    """A time as the table shows it."""
    if s < 1e-3:
        return f"{s * 1e6:.1f} us"
    return f"{s * 1e3:.2f} ms" if s < 1 else f"{s:.2f} s"


def against(ours, direct):
    """"ours vs direct = N.NNx", and the ratio."""
    ratio = ours / direct
    return f"{shown(ours)} vs {shown(direct)} = {ratio:.2f}x", ratio


def read_through(path):
    """Reads a file once, so that the page cache holds it."""
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


KEYED_OPS = [("GetByKey", "get by key"), ("Next", "next in NAME_KEY order"),
             ("Previous", "previous in NAME_KEY order"), ("SetOrderAtAndRead", "set order at a key value, read"),
             ("Records", "record count"), ("Add", "add")]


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
    for op, label in KEYED_OPS:
        ours = results.get(f"BM_{op}_Ours/{size}")
        direct = results.get(f"BM_{op}_Direct/{size}")
        if ours and direct:
            text, ratio = against(seconds(ours), seconds(direct))
            row(f"keyed files, {label} ({int(size):,} patients), against direct SQLite (one prepared statement "
                "an operation, as ours)", text, "<= 1.3x", ratio <= 1.3)
    for n in GROWTH_SIZES:
        entry = results.get(f"BM_Records_Ours/{n}")
        if entry:
            grown("record count", n, f"{seconds(entry) * 1e6:.2f} us a count")
    small, big = results.get("BM_Records_Ours/10000"), results.get("BM_Records_Ours/1000000")
    if small and big:
        factor = seconds(big) / seconds(small)
        row("record count, 1,000,000 vs 10,000 patients", f"{factor:.2f}x", "does not grow (< 2x)", factor < 2)


def postgres():
    path = os.path.join(bench, "pg_bench")
    if not os.path.exists(path):
        return
    probe = subprocess.run([path, "--benchmark_list_tests"], capture_output=True, text=True).stdout
    if "skipped" in probe:
        row("PostgreSQL figures", probe.strip(), "-", True)
        return
    server = re.search(r"pg_bench: server (.*)", probe)
    settings = server.group(1) if server else "?"
    row("PostgreSQL server of these figures (a private one, started for the run)", settings,
        "fsync=on, full_page_writes=on, synchronous_commit=on",
        settings == "fsync=on, full_page_writes=on, synchronous_commit=on")
    results = google("pg_bench", "--benchmark_enable_random_interleaving=true")
    twins = {"Next": "libpq reading the key order in batches of 1,024 (a named prepared statement a batch)",
             "Previous": "libpq reading the key order in batches of 1,024 (a named prepared statement a batch)"}
    for op, label in KEYED_OPS:
        ours, direct = named(results, f"BM_{op}_Ours/1000000"), named(results, f"BM_{op}_Direct/1000000")
        method = twins.get(op, "libpq, one named prepared statement an operation")
        figure = f"PostgreSQL {label} (1,000,000 patients), against {method}"
        if ours and direct:
            text, ratio = against(seconds(ours), seconds(direct))
            row(figure, text, "<= 1.3x", ratio <= 1.3)
        else:  # a figure that went missing must not pass unseen
            row(figure, "not measured", "<= 1.3x", False)
    for key, label in PICKER_KEYS:
        small = next((v for k, v in results.items() if k.startswith(f"BM_Picker_{key}/1000/")), None)
        big = next((v for k, v in results.items() if k.startswith(f"BM_Picker_{key}/1000000/")), None)
        if small and big:
            s, l = small["median_us"] / 1e3, big["median_us"] / 1e3
            row(f"PostgreSQL picker, {label}", f"{l:.3f} ms (1,000,000) vs {s:.3f} ms (1,000)",
                "<= 2 ms median, <= 2x of 1,000 patients", l <= 2 and l <= 2 * max(s, 0.05))
    search = next((v for k, v in results.items() if k.startswith("BM_RecallSearch/1000000")), None)
    direct = next((v for k, v in results.items() if k.startswith("BM_RecallSearch_Direct/1000000")), None)
    if search:
        s = seconds(search)
        row("PostgreSQL recall search, 1,000,000 patients (10% due)", shown(s), "<= 5 s (as SQLite)", s <= 5)
    if search and direct:
        text, ratio = against(seconds(search), seconds(direct))
        row("PostgreSQL recall search, against libpq (patients streamed once, existing recalls read once, adds in "
            "pipelines of 1,000, one transaction)", text, "<= 2x", ratio <= 2)


PICKER_KEYS = [("TypeALetter", "typing a letter"), ("PgDn", "PgDn"), ("CtrlPgDn", "Ctrl-PgDn"),
               ("DownOnRow8", "Down on row 8"), ("UpOnRow1", "Up on row 1")]


def picker():
    results = google("picker_bench")
    if not results:
        return
    for key, label in PICKER_KEYS:
        at = lambda n: next((v for k, v in results.items() if k.startswith(f"BM_{key}/{n}/") or k == f"BM_{key}/{n}"),
                            None)
        small, big = at(1000), at(100000 if quick else 1000000)
        if small and big:
            s, l = median_ms(small), median_ms(big)
            row(f"picker, {label}", f"{l:.3f} ms (large file) vs {s:.3f} ms (1,000)",
                "<= 2 ms median, <= 2x of 1,000 patients", l <= 2 and l <= 2 * max(s, 0.05))
        for n in GROWTH_SIZES:
            if at(n):
                grown(f"picker, {label}", n, f"{median_ms(at(n)):.3f} ms a key")


def calendar():
    results = google("calendar_bench")
    if not results:
        return
    figure = next((v for k, v in results.items() if k.startswith("BM_DrawAMonth/0")), None)
    if figure:
        ms = median_ms(figure)
        row("month drawn (APPOINTS.DAT of 20 years)", f"{ms:.3f} ms", "<= 2 ms", ms <= 2)
    for n in GROWTH_SIZES:
        entry = next((v for k, v in results.items() if k.startswith(f"BM_DrawAMonth/{n}/")), None)
        if entry:
            grown("month drawn (APPOINTS.DAT of that many days)", n, f"{median_ms(entry):.3f} ms a key")
    if large:
        grown("month drawn (APPOINTS.DAT of that many days)", 5000000, "- (past the year 9999)")


def recalls():
    args = ["--quick"] if quick else []
    # Ours and the twins' runs in a random order, so that a warm cache or a
    # busy moment of the machine falls on both alike.
    results = google("recalls_bench", *args, "--benchmark_enable_random_interleaving=true")
    if not results:
        return
    tenth = " (quick: a tenth)" if quick else ""
    patients = 100000 if quick else 1000000
    by_base = {name.split("/iterations")[0].split("/repeats")[0].split("/real_time")[0]: entry
               for name, entry in results.items()}
    limits = {"recalls/search": (f"recall search, {patients:,} patients (10% due)", 5.0),
              "recalls/load_and_sort_list": (f"recall list load, {patients // 10:,} recalls loaded and sorted", 0.5),
              "recalls/draw_page": ("a page of the recall list drawn", 0.002),
              "recalls/mail_merge": (f"mail merge, {patients // 100:,} letters of 2 KB to a file printer", 3.0)}
    for base, (label, limit) in limits.items():
        if base in by_base:
            s = seconds(by_base[base])
            row(label + tenth, shown(s), f"<= {limit * 1e3:g} ms" if limit < 1 else f"<= {limit:g} s", s <= limit)
    twins = [("recalls/search", f"recall search, {patients:,} patients (10% due), against direct SQLite (patients "
              "read once in PAT_ID order, existing recalls read once, each recall and the reports' copy of its patient "
              "written from the row in hand, one transaction, prepared statements, WAL, synchronous=FULL, a 64 MB "
              "page cache)", 1.2),
             ("recalls/load_and_sort_list", f"recall list load, {patients // 10:,} recalls, against a scan by direct "
              "SQLite of the table's key columns (recno, PAT_ID, DATE), sorted alike", 1.5),
             ("recalls/mail_merge", f"mail merge, {patients // 100:,} letters, against direct SQLite (one read "
              "transaction, memory-mapped after a first run, a prepared lookup a letter in patient order, the "
              "program's merge engine, the job written whole)", 1.2)]
    for base, label, limit in twins:
        ours, direct = by_base.get(base), by_base.get(base + "_direct")
        if ours and direct:
            text, ratio = against(seconds(ours), seconds(direct))
            row(label + tenth, text, f"<= {limit:g}x", ratio <= limit)
    # The search at every size, ours alone, for its growth; the base of the
    # 5,000,000-patient target is the same run's 1,000,000.
    per_patient = {}
    for n in GROWTH_SIZES:
        runs = google("recalls_bench", "--patients", str(n), "--benchmark_filter=recalls/search/")
        entry = next(iter(runs.values()), None) if runs else None
        if entry:
            per_patient[n] = seconds(entry) / n
            grown("recall search (10% due)", n, f"{shown(seconds(entry))}, {per_patient[n] * 1e6:.2f} us a patient")
    if 5000000 in per_patient and 1000000 in per_patient:
        big, base = per_patient[5000000], per_patient[1000000]
        row("recall search, cost a patient at 5,000,000 patients against 1,000,000",
            f"{big * 1e6:.2f} us vs {base * 1e6:.2f} us = {big / base:.2f}x", "<= 1.3x", big / base <= 1.3)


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
    patients = 100000 if quick else (5000000 if large else 1000000)
    out = subprocess.run([path, os.path.join(build, "vek_mnu"), "--patients", str(patients), "--idle-seconds",
                          "5" if quick else "10"], stdout=subprocess.PIPE, text=True).stdout  # progress on stderr
    f = dict(re.findall(r"FIGURE (\S+) (\S+)", out))
    if not f:
        return
    row("start-up until the main menu is drawn (1,000 patients)", f"{f['startup_ms']} ms", "< 500 ms",
        0 <= float(f["startup_ms"]) < 500)
    kdf, rest = float(f["startup_large_ms"]), float(f["startup_large_without_kdf_ms"])
    row(f"start-up with the owner password's key derivation (210,000 rounds), {patients:,} patients",
        f"{kdf:.1f} ms (median of 7)", "< 500 ms", 0 <= kdf < 500)
    row(f"start-up without the key derivation (LOGO.SET checked with 1 round), {patients:,} patients",
        f"{rest:.1f} ms (median of 7; the derivation {kdf - rest:.1f} ms)", "< 20 ms", 0 <= rest < 20)
    row("bytes to the terminal for one move of the menu bar", f"{f['bar_move_bytes']} bytes", "< 400 bytes",
        int(f["bar_move_bytes"]) < 400)
    row("bytes to the terminal per second of idle status line", f"{f['idle_bytes_per_s']} bytes",
        "< 100 bytes", float(f["idle_bytes_per_s"]) < 100)
    row("processor time while waiting on the main menu", f"{f['idle_cpu_percent']}% of a core", "< 1% of a core",
        float(f["idle_cpu_percent"]) < 1)
    row(f"peak memory with {patients:,} patients (main menu)", f"{f['peak_memory_mb']} MB", "< 100 MB",
        float(f["peak_memory_mb"]) < 100)


def importer():
    path = os.path.join(bench, "import_bench")
    if not os.path.exists(path):
        return
    patients = 100000 if quick else 1000000
    out = subprocess.run([path, os.path.join(build, "vekdata"), "--patients", str(patients)],
                         stdout=subprocess.PIPE, text=True).stdout
    f = dict(re.findall(r"FIGURE (\S+) (\S+)", out))
    if not f:
        row("vekdata import-patients", "failed", "-", False)
        return
    peak = float(f["import_peak_mb"])
    row(f"vekdata import-patients, {patients:,} patients ({f['import_csv_mb']} MB of CSV) into an empty directory",
        f"{f['import_seconds']} s, peak memory {peak:.1f} MB", "< 100 MB, not growing with the file", peak < 100)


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


def soak_row(desks, minutes, server):
    """An office of `desks` desks with faults, on the SQLite files or on one
    private (durable) PostgreSQL server."""
    run = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "soak", "run")
    out = subprocess.run([sys.executable, run, "--minutes", str(minutes), "--desks", str(desks), "--bin-dir", build,
                          *(["--server"] if server else [])], capture_output=True, text=True).stdout
    where = "on one PostgreSQL server (fsync on)" if server else "on the SQLite files"
    if "nothing was run" in out:
        row(f"soak, {desks} desks {where}", out.strip().splitlines()[-1], "-", True)
        return
    saves = re.search(r"acknowledged saves: \d+ \(([\d.]+) a minute\)", out)
    violations = re.search(r"violations: (\d+)", out)
    seed = re.search(r"seed (\d+)", out)
    latency = re.search(r"F2 to the calendar: median (\d+) ms, 99th percentile (\d+) ms", out)
    if saves and violations:
        answer = f"; F2 to the calendar {latency.group(1)} ms median, {latency.group(2)} ms 99th percentile" \
            if latency else ""
        row(f"soak, {desks} desks {where} for {minutes} minutes with faults (seed {seed.group(1) if seed else '?'})",
            f"{saves.group(1)} acknowledged saves a minute{answer}, {violations.group(1)} violations",
            "0 violations", violations.group(1) == "0")
        # A violation is named under its row, so that it can be traced from
        # this run alone: a replay of the seed times the desks differently.
        listed = out.split("  violations:", 1)[1].splitlines()[1:] if violations.group(1) != "0" else []
        for line in listed:
            if not line.startswith("    "):
                break
            violation_lines.append(f"soak, {desks} desks {where}: {line.strip()}")
    else:
        row(f"soak, {desks} desks {where}", "failed: " + (out.strip().splitlines() or ["no output"])[-1],
            "0 violations", False)


def soak():
    """Four desks on the SQLite files for ten minutes; four and sixteen on
    one server for five (a minute each when quick)."""
    soak_row(4, 1 if quick else 10, False)
    for desks in (4, 16):
        soak_row(desks, 1 if quick else 5, True)


started = time.monotonic()
note_load("start")
for part in (keyed_files, picker, calendar, recalls, serial, program, importer, postgres, history, soak):
    print(f"bench: {part.__name__} ...", file=sys.stderr, flush=True)
    try:
        part()
    except Exception as e:  # one broken benchmark must not hide the others
        row(part.__name__, f"failed: {e}", "-", False)
    note_load(f"after {part.__name__}")
    print(f"bench: {part.__name__} done, {time.monotonic() - started:.0f} s so far", file=sys.stderr, flush=True)


def table(header, lines):
    width = [max(len(r[i]) for r in lines + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(r[i].ljust(width[i]) for i in range(len(header))) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in width) + "|")
    for r in lines:
        print(line(r))


table(("Figure", "Measured", "Target", "Met"), rows)
if growth:
    print()
    sizes = sorted({n for cells in growth.values() for n in cells})
    table(("Growth", *[f"{n:,}" for n in sizes]),
          [(figure, *[cells.get(n, "") for n in sizes]) for figure, cells in growth.items()])
if violation_lines:
    print()
    print("Violations the soaks found:")
    for line in violation_lines:
        print("  " + line)
print()
print("Load average (1 minute) while it ran: " + ", ".join(f"{load:.1f} ({moment})" for moment, load in loads) +
      f"; {os.cpu_count()} processors; {time.monotonic() - started:.0f} s in all.")
sys.exit(0 if all(r[3] == "yes" for r in rows) else 1)
