#!/usr/bin/env python3
"""The figures users meet: every pass over a whole log timed as the command
runs, a process with its output going to /dev/null, beside its floor timed
in the same run.

The log has the shape of a real one (bench/bench_log_main.cc): 32,767
records, a memo on every record, a quarter of the words with code page 437
letters.  Each round runs every floor and pass once, each pass right after
its floor, so a busy moment of the machine falls on both; a figure is the
median over the rounds and its range.  The ratio is taken round by round
(pass over the floor run just before it).  Peak memory is the resident
high-water mark /usr/bin/time reports for the command.

    python3 bench/commands.py BUILD_DIR [--rounds N] [--records N] [--only NAME]

With BENCH_BASELINE_TOOL=/path/to/an/older/vortan-tool, add and import are
also timed with that build, each right after the same command of this one,
and the ratios are printed after the table: how much a change between the
two builds (the writers' locks) costs.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def run(argv, stdin=None, cwd=None, env=None):
    """Wall seconds and peak resident MB of one process; output to /dev/null."""
    with tempfile.NamedTemporaryFile("r", suffix=".peak") as peak:
        full = ["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv
        source = open(stdin, "rb") if stdin else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            done = subprocess.run(full, stdin=source, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, cwd=cwd, env=env)
            seconds = time.perf_counter() - start
        finally:
            if stdin:
                source.close()
        if done.returncode != 0:
            sys.exit("bench: %s failed (%d): %s" % (" ".join(argv), done.returncode,
                                                    done.stderr.decode(errors="replace")[-500:]))
        text = peak.read().strip().splitlines()
        return seconds, (int(text[-1]) / 1024.0 if text else float("nan"))


class Pass:
    """A command timed against a floor (a mode of vortan_bench_floor), or on
    its own (floor None); prepare runs before each timing, untimed."""

    def __init__(self, name, argv, floor=None, goal="", stdin=None, prepare=None, per_record=None, env=None):
        self.name, self.argv, self.floor, self.goal = name, argv, floor, goal
        self.stdin, self.prepare, self.per_record, self.env = stdin, prepare, per_record, env
        self.seconds, self.peaks, self.ratios = [], [], []


def median_range(values, scale=1.0, digits=2):
    m = statistics.median(values) * scale
    lo, hi = min(values) * scale, max(values) * scale
    fmt = "%%.%df" % digits
    return (fmt % m) + " (" + (fmt % lo) + "-" + (fmt % hi) + ")"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--records", type=int, default=32767)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tool = os.path.join(build, "vortan-tool")
    floor_bin = os.path.join(build, "bench", "vortan_bench_floor")
    find_bin = os.path.join(build, "bench", "vortan_bench_find")
    log_bin = os.path.join(build, "bench", "vortan_bench_log")

    work = tempfile.mkdtemp(prefix="vortan-bench-")
    env = dict(os.environ, LC_ALL="C.UTF-8", COLUMNS="120", NETNAME="kim")
    env.pop("NETDRIVE", None)
    # The writers keep their changes for undo in a state folder of the run's
    # own; without any (neither variable set) nothing is kept, which is add's
    # floor for the journal's cost.
    env["XDG_STATE_HOME"] = os.path.join(work, "state")
    unkept = {k: v for k, v in env.items() if k not in ("HOME", "XDG_STATE_HOME")}
    try:
        log = os.path.join(work, "log")
        small = os.path.join(work, "small")
        subprocess.run([log_bin, log, str(args.records)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([log_bin, small, "1000"], check=True, stdout=subprocess.DEVNULL)
        # The import's input: the log as export --jsonl writes it (before the
        # labels are put beside the log, so the keys are FN01 ... FN15).
        jsonl = os.path.join(work, "records.jsonl")
        with open(jsonl, "wb") as out:
            subprocess.run([tool, "export", "--jsonl", log], check=True, stdout=out, env=env, cwd=work)
        # The same records as one JSON array and as CSV, for the readers
        # of those forms.
        array = os.path.join(work, "records.json")
        with open(jsonl, "rb") as whole, open(array, "wb") as out:
            out.write(b"[\n" + b",\n".join(whole.read().splitlines()) + b"\n]\n")
        csv = os.path.join(work, "records.csv")
        with open(csv, "wb") as out:
            subprocess.run([tool, "export", "--csv", log], check=True, stdout=out, env=env, cwd=work)
        # Perl XBase takes about a millisecond a record: it is compared on
        # the first few thousand records, import beside it on the same ones.
        subset_records = min(args.records, 4000)
        subset = os.path.join(work, "subset.jsonl")
        with open(jsonl, "rb") as whole, open(subset, "wb") as part:
            for _ in range(subset_records):
                part.write(whole.readline())
        for folder in (log, small):
            shutil.copy(os.path.join(SOURCE, "tools", "sample_q7fnames.cfg"), os.path.join(folder, "Q7FNAMES.CFG"))
        empty = os.path.join(work, "empty")
        subprocess.run([tool, "init", empty], check=True, stdout=subprocess.DEVNULL, env=env)
        os.remove(os.path.join(empty, "Q7FNAMES.CFG")) if os.path.exists(os.path.join(empty, "Q7FNAMES.CFG")) else None
        target = os.path.join(work, "target")
        added = os.path.join(work, "added")
        shutil.copytree(log, added)
        sqlite = os.path.join(work, "out.sqlite")

        def fresh_target():
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(empty, target)

        def no_sqlite():
            if os.path.exists(sqlite):
                os.remove(sqlite)

        records = args.records
        baseline = os.environ.get("BENCH_BASELINE_TOOL", "")
        if baseline:
            baseline = os.path.abspath(baseline)
        add_argv = [tool, "add", "FN01=F-1", "FN02=Customer caf\u00e9", "--memo", "Called about the renewal",
                    "--date", "2024-05-06", "--start", "09:15", "--stop", "10:40"]
        passes = [
            Pass("export --csv", [tool, "export", "--csv", log], "memos", "<= 1.0x"),
            Pass("export --json", [tool, "export", "--json", log], "memos", "<= 1.0x"),
            Pass("export --jsonl", [tool, "export", "--jsonl", log], "memos", "<= 1.0x"),
            Pass("export --sqlite", [tool, "export", "--sqlite", sqlite, log], "memos", "<= 2.5x",
                 prepare=no_sqlite),
            Pass("report (few values)", [tool, "report", "--by", "FN04", log], "table", "<= 1.0x, <= 16 MB"),
            Pass("report (every value distinct)", [tool, "report", "--by", "FN01", log], "table",
                 "<= 1.0x, <= 16 MB"),
            Pass("report --chart (every value distinct)", [tool, "report", "--by", "FN01", "--chart", log],
                 "table", "<= 1.0x, <= 16 MB"),
            Pass("list", [tool, "list", log], "table", "<= 1.5x, <= 16 MB"),
            Pass("list --json", [tool, "list", "--json", log], "memos", "<= 1.2x, <= 16 MB"),
            Pass("list --limit 10", [tool, "list", "--limit", "10", log], None, "as on 1,000"),
            Pass("list --limit 10 (1,000 records)", [tool, "list", "--limit", "10", small], None, ""),
            Pass("check", [tool, "check", log], "memos", ""),
            Pass("find", [find_bin, log], "table", "<= 1.0x"),
            Pass("find /N", [find_bin, log, "--network"], "locked", "<= 1.3x locked floor"),
            Pass("import (JSONL from standard input)", [tool, "import", target], None,
                 ">= 2x Perl XBase, <= 64 MB", stdin=jsonl, prepare=fresh_target, per_record=records),
        ] + ([Pass("import, baseline build", [baseline, "import", target], None, "", stdin=jsonl,
                    prepare=fresh_target, per_record=records)] if baseline else []) + [
            Pass("import --network", [tool, "import", "--network", target], None, "", stdin=jsonl,
                 prepare=fresh_target, per_record=records),
            Pass("import (one JSON array from standard input)", [tool, "import", target], None, "<= 64 MB",
                 stdin=array, prepare=fresh_target, per_record=records),
            Pass("import --csv (from standard input)", [tool, "import", "--csv", target], None, "<= 64 MB",
                 stdin=csv, prepare=fresh_target, per_record=records),
            Pass("import (%d records)" % subset_records, [tool, "import", target], None, ">= 2x Perl XBase",
                 stdin=subset, prepare=fresh_target, per_record=subset_records),
            Pass("Perl XBase appending the same %d records" % subset_records,
                 ["perl", os.path.join(HERE, "xbase_append.pl"), target],
                 None, "(yardstick)", stdin=subset, prepare=fresh_target, per_record=subset_records),
            Pass("add (one record, 32,767 in the log)", add_argv + [added], None, ""),
        ] + ([Pass("add, baseline build", [baseline] + add_argv[1:] + [added], None, "")] if baseline else []) + [
            Pass("add --network", add_argv + ["--network", added], None, ""),
            Pass("add, nothing kept for undo", add_argv + [added], None, "", env=unkept),
            Pass("undo (of one add)", [tool, "undo", added], None, "",
                 prepare=lambda: subprocess.run(add_argv + [added], check=True, stdout=subprocess.DEVNULL, env=env)),
            Pass("fdatasync (100 x 512-byte pwrite + fdatasync)", [floor_bin, "sync", work, "100"], None, ""),
        ]
        if args.only:
            passes = [p for p in passes if args.only in p.name]
        floors = {}
        for r in range(args.rounds):
            for p in passes:
                floor_seconds = None
                if p.floor:
                    floor_seconds, _ = run([floor_bin, p.floor, log])
                    floors.setdefault(p.floor, []).append(floor_seconds)
                if p.prepare:
                    p.prepare()
                seconds, peak = run(p.argv, stdin=p.stdin, cwd=work, env=p.env or env)
                p.seconds.append(seconds)
                p.peaks.append(peak)
                if floor_seconds:
                    p.ratios.append(seconds / floor_seconds)
            print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)

        print()
        print("Medians of %d interleaved rounds (range in brackets), %d records, %.1f MB of log; floors: "
              % (args.rounds, records,
                 (os.path.getsize(os.path.join(log, "Q7k.DBF")) + os.path.getsize(os.path.join(log, "Q7k.DBT"))) / 1e6)
              + ", ".join("%s %s ms" % (k, median_range(v, 1000, 1)) for k, v in sorted(floors.items())))
        print()
        print("| pass | ms | x floor | peak MB | goal |")
        print("|---|---|---|---|---|")
        for p in passes:
            ratio = median_range(p.ratios) + "x " + p.floor if p.ratios else ""
            if p.per_record:
                ratio = "%d records/s" % (p.per_record / statistics.median(p.seconds))
            print("| %s | %s | %s | %.1f | %s |" % (p.name, median_range(p.seconds, 1000, 1), ratio,
                                                 max(p.peaks), p.goal))
        perl = [p for p in passes if p.name.startswith("Perl")]
        imp = [p for p in passes if p.name == "import (%d records)" % subset_records]
        if perl and imp:
            print()
            print("import / Perl XBase: %.2fx the records a second"
                  % (statistics.median(perl[0].seconds) / statistics.median(imp[0].seconds)))
        if baseline:
            print()
            print("This build against the baseline %s, round by round (median, range):" % baseline)
            for name, base in (("import (JSONL from standard input)", "import, baseline build"),
                               ("add (one record, 32,767 in the log)", "add, baseline build")):
                this = [p for p in passes if p.name == name]
                old = [p for p in passes if p.name == base]
                if this and old:
                    ratios = [a / b for a, b in zip(this[0].seconds, old[0].seconds)]
                    print("  %s: %sx" % (name.split(" ")[0], median_range(ratios, 1.0, 3)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
