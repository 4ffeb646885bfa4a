#!/usr/bin/env python3
"""The figures users meet: every pass over a whole log timed as the command
runs, a process with its output going to /dev/null, beside its floor timed
in the same run.

The logs have the shapes of real ones (bench/bench_log_main.cc), 32,767
records each, a quarter of the words with code page 437 letters: one with a
memo on every record over four weeks, and a mix kept for ten years (a third
without memo, most short, a few of several KB), so that no figure comes
from the shape that flatters it.  Each round runs every floor and pass
once, each pass right after its floor, so a busy moment of the machine
falls on both; a figure is the median over the rounds and its range.  The
load average is printed before and after each round: a busy machine slows
a floor of many small system calls more than a pass, and flatters the
ratio.  The ratio is taken round by round
(pass over the floor run just before it).  Peak memory is the resident
high-water mark /usr/bin/time reports for the command.

    python3 bench/commands.py BUILD_DIR [--rounds N] [--records N] [--only NAME]

With BENCH_BASELINE_TOOL=/path/to/an/older/vortan-tool, add and import are
also timed with that build, each right after the same command of this one,
and the ratios are printed after the table: how much a change between the
two builds (the writers' locks) costs.
"""

import argparse
import datetime
import itertools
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
    its own (floor None); prepare runs before each timing, untimed.  A pass
    that makes a file (makes, its path) is timed against the floor that
    also writes, syncs and renames as many bytes as the pass's file holds:
    its reading alone would leave the writing to count against the pass."""

    def __init__(self, name, argv, floor=None, goal="", stdin=None, prepare=None, per_record=None, env=None,
                 makes=None):
        self.name, self.argv, self.floor, self.goal = name, argv, floor, goal
        self.stdin, self.prepare, self.per_record, self.env = stdin, prepare, per_record, env
        self.makes, self.made_bytes = makes, None
        self.seconds, self.peaks, self.ratios = [], [], []
        if makes and floor:
            self.floor = (floor[0] + "-into " + os.path.basename(makes), floor[1])

    def floor_argv(self, floor_bin):
        if not self.makes:
            return [floor_bin, self.floor[0], self.floor[1]]
        return [floor_bin, self.floor[0].split(" ")[0], self.floor[1], self.makes + ".floor",
                str(self.made_bytes)]


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def write_timewarrior(jsonl, folder):
    """The records' intervals as timew track keeps them: a month file of
    inc lines (UTC stamps, tags after #) and the tags' counts."""
    os.makedirs(os.path.join(folder, "data"))
    open(os.path.join(folder, "timewarrior.cfg"), "w").close()
    months, tags = {}, {}
    with open(jsonl, encoding="utf-8") as records:
        for line in records:
            r = json.loads(line)
            start = datetime.datetime.fromisoformat(r["start"])
            stop = datetime.datetime.fromisoformat(r["stop"]) if r.get("stop") else start
            names = [t for t in (r.get("FN04") or "x").split() if '"' not in t][:2] or ["x"]
            for t in names:
                tags[t] = tags.get(t, 0) + 1
            months.setdefault(start.strftime("%Y-%m"), []).append(
                "inc %s - %s # %s\n" % (start.strftime("%Y%m%dT%H%M%SZ"), stop.strftime("%Y%m%dT%H%M%SZ"),
                                         " ".join(names)))
    for month, lines in months.items():
        with open(os.path.join(folder, "data", month + ".data"), "w") as f:
            f.writelines(sorted(lines))
    with open(os.path.join(folder, "data", "tags.data"), "w") as f:
        f.write("{\n" + ",\n".join('  "%s":{"count":%d}' % kv for kv in sorted(tags.items())) + "\n}")


def timew_export(jsonl, path):
    """The records as timew export prints them: one interval a line."""
    with open(jsonl, encoding="utf-8") as records, open(path, "w", encoding="utf-8") as out:
        out.write("[\n")
        for i, line in enumerate(records):
            r = json.loads(line)
            start = datetime.datetime.fromisoformat(r["start"])
            stop = start + datetime.timedelta(minutes=r.get("minutes") or 0)
            o = {"id": i + 1, "start": start.strftime("%Y%m%dT%H%M%SZ"), "end": stop.strftime("%Y%m%dT%H%M%SZ"),
                 "tags": [r.get("FN04") or "x", "work"]}
            if r.get("memo"):
                o["annotation"] = r["memo"]
            out.write((",\n" if i else "") + json.dumps(o, ensure_ascii=False, separators=(",", ":")))
        out.write("\n]\n")


def perl_input(jsonl, path):
    """The records parsed and converted for Perl XBase beforehand, one a
    line, its values in code page 437 between tabs, so that the yardstick
    is the library's appending alone."""
    def stamp(iso):
        if not iso:
            return "", ""
        return "%s/%s/%s" % (iso[5:7], iso[8:10], iso[2:4]), iso[11:16]
    with open(jsonl, encoding="utf-8") as records, open(path, "wb") as out:
        for line in records:
            r = json.loads(line)
            values = {k: v for k, v in r.items() if k.startswith("FN") and v}
            values["STARTDATE"], values["STARTTIME"] = stamp(r.get("start"))
            values["STOPDATE"], values["STOPTIME"] = stamp(r.get("stop"))
            values["ELAPSETIME"] = r.get("elapsed") or ""
            values["MEMOFLD"] = (r.get("memo") or "").replace("\n", "\r\n")
            out.write(b"\t".join(("%s=%s" % (k, v.replace("\\", "\\\\").replace("\t", "\\t")
                                            .replace("\r\n", "\\n"))).encode("cp437", "replace")
                                 for k, v in values.items()) + b"\n")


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
    env = dict(os.environ, LC_ALL="C.UTF-8", COLUMNS="120", NETNAME="kim", TZ="Europe/Berlin")
    env.pop("NETDRIVE", None)
    # The writers keep their changes for undo in a state folder of the run's
    # own; without any (neither variable set) nothing is kept, which is add's
    # floor for the journal's cost.
    env["XDG_STATE_HOME"] = os.path.join(work, "state")
    # The date index of the range questions, in a cache of the run's own.
    cache = os.path.join(work, "cache")
    env["XDG_CACHE_HOME"] = cache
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
        subset_parsed = os.path.join(work, "subset.tsv")
        perl_input(subset, subset_parsed)
        one_line = os.path.join(work, "records-one-line.json")
        with open(jsonl, "rb") as whole, open(one_line, "wb") as out:
            out.write(b"[" + b",".join(whole.read().splitlines()) + b"]")
        timew_json = os.path.join(work, "timew-export.json")
        timew_export(jsonl, timew_json)
        # The ten-year mix, and Timewarrior's data of the same intervals (in
        # UTC, the zone both are asked in).
        mix = os.path.join(work, "mix")
        mix_small = os.path.join(work, "mix-small")
        subprocess.run([log_bin, mix, str(args.records), "--mix"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([log_bin, mix_small, "1000", "--mix"], check=True, stdout=subprocess.DEVNULL)
        mix_jsonl = os.path.join(work, "mix.jsonl")
        with open(mix_jsonl, "wb") as out:
            subprocess.run([tool, "export", "--jsonl", mix], check=True, stdout=out, env=env, cwd=work)
        stamps_only = os.path.join(work, "mix-stamps.jsonl")
        with open(mix_jsonl, encoding="utf-8") as whole, open(stamps_only, "w", encoding="utf-8") as out:
            for line in whole:
                r = json.loads(line)
                for key in ("record", "elapsed", "minutes"):
                    r.pop(key, None)
                out.write(json.dumps(r, ensure_ascii=False) + "\n")
        utc_env = dict(env, TZ="UTC")
        timew_db = os.path.join(work, "timewarrior")
        write_timewarrior(mix_jsonl, timew_db)
        timew_env = dict(utc_env, TIMEWARRIORDB=timew_db)
        ical = os.path.join(work, "out.ics")
        for folder in (log, small, mix, mix_small):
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

        # add refuses a span that overlaps a live record of the same name, so
        # each timed add stores its record on a day no other run used.
        days = (datetime.date(1990, 1, 1) + datetime.timedelta(days=n) for n in itertools.count())

        def on_a_day_of_its_own(argv):
            argv[argv.index("--date") + 1] = next(days).isoformat()
            return argv

        def add_pass(name, argv, **kw):
            argv = argv + [added]
            return Pass(name, argv, None, "", prepare=lambda: on_a_day_of_its_own(argv), **kw)

        def shape_passes(shape, folder):
            """The passes over a whole log, on one shape of log."""
            def on(name, argv, floor, goal, **kw):
                return Pass("%s [%s]" % (name, shape), argv + [folder], (floor, folder), goal, **kw)
            return [
                on("export --csv", [tool, "export", "--csv"], "memos", "<= 1.0x"),
                on("export --json", [tool, "export", "--json"], "memos", "<= 1.0x"),
                on("export --jsonl", [tool, "export", "--jsonl"], "memos", "<= 1.0x"),
                on("export --sqlite", [tool, "export", "--sqlite", sqlite], "memos", "<= 2.5x", prepare=no_sqlite,
                   makes=sqlite),
                on("export --ical", [tool, "export", "--ical", ical], "memos", "<= 1.0x", makes=ical),
                on("report (few values)", [tool, "report", "--by", "FN04"], "table", "<= 1.0x, <= 16 MB"),
                on("report (every value distinct)", [tool, "report", "--by", "FN01"], "table",
                   "<= 1.0x, <= 16 MB"),
                on("report --chart (every value distinct)", [tool, "report", "--by", "FN01", "--chart"],
                   "table", "<= 1.0x, <= 16 MB"),
                on("list", [tool, "list"], "table", "<= 1.2x, <= 16 MB"),
                on("list --json", [tool, "list", "--json"], "memos", "<= 1.2x, <= 16 MB"),
                on("check", [tool, "check"], "memos", ""),
            ]

        # A week of the ten years, asked as users ask it, beside Timewarrior
        # answering the same week from its month files.
        week = ["--from", "2020-06-08", "--to", "2020-06-14"]
        week_passes = []
        for label, folder in (("32,767 records", mix), ("1,000 records", mix_small)):
            week_passes += [
                Pass("report, a week [%s]" % label, [tool, "report"] + week + [folder], None, "as on 1,000",
                     env=utc_env),
                Pass("chart --week [%s]" % label, [tool, "chart", "--week", "--from", "2020-06-08", folder], None,
                     "as on 1,000", env=utc_env),
                Pass("gaps, a week [%s]" % label, [tool, "gaps"] + week + [folder], None, "as on 1,000",
                     env=utc_env),
                Pass("list, a week [%s]" % label, [tool, "list"] + week + [folder], None, "as on 1,000",
                     env=utc_env),
            ]
        # The same question with no cache folder at all reads every record,
        # as it did before there was an index: the index's gain, in the
        # same run.
        no_cache = {k: v for k, v in utc_env.items() if k not in ("HOME", "XDG_CACHE_HOME")}
        for label, folder in (("32,767 records", mix), ("1,000 records", mix_small)):
            week_passes.append(
                Pass("report, a week, no index [%s]" % label, [tool, "report"] + week + [folder], None, "",
                     env=no_cache))
        # The first question after the index is gone reads the log whole
        # once to make it.
        week_passes.append(
            Pass("report, a week, the index made first [32,767 records]", [tool, "report"] + week + [mix], None,
                 "", env=utc_env,
                 prepare=lambda: shutil.rmtree(cache, ignore_errors=True)))
        # After any change of the table, an append too, the index is made
        # anew: the question right after an add into a copy of the ten years.
        mix_added = os.path.join(work, "mix-added")
        shutil.copytree(mix, mix_added)
        week_passes.append(
            Pass("report, a week, right after an add [32,767 records]", [tool, "report"] + week + [mix_added], None,
                 "", env=utc_env,
                 prepare=lambda: subprocess.run(add_argv + ["--allow-overlap", mix_added], check=True,
                                                stdout=subprocess.DEVNULL, env=utc_env)))
        week_passes += [
            Pass("timew summary, the same week", ["timew", "summary", "2020-06-08", "-", "2020-06-15"], None,
                 "(yardstick)", env=timew_env),
            Pass("timew week, the same week", ["timew", "week", "2020-06-08", "-", "2020-06-15"], None,
                 "(yardstick)", env=timew_env),
        ]

        def zoned(zone):
            return dict(env, TZ=zone)

        passes = shape_passes("memos", log) + shape_passes("mix", mix) + [
            Pass("list --limit 10", [tool, "list", "--limit", "10", log], None, "as on 1,000"),
            Pass("list --limit 10 (1,000 records)", [tool, "list", "--limit", "10", small], None, ""),
            Pass("find", [find_bin, log], ("table", log), "<= 1.0x"),
            Pass("find /N", [find_bin, log, "--network"], ("locked", log), "<= 1.3x locked floor"),
            Pass("import (JSONL from standard input)", [tool, "import", target], None,
                 ">= 2x Perl XBase, <= 64 MB", stdin=jsonl, prepare=fresh_target, per_record=records),
        ] + ([Pass("import, baseline build", [baseline, "import", target], None, "", stdin=jsonl,
                    prepare=fresh_target, per_record=records)] if baseline else []) + [
            # The stamps alone, as another program or a person writes them:
            # the elapsed time comes from the zone's offsets at both.
            Pass("import of the mix (ten years, stamps only), TZ=%s" % zone, [tool, "import", target], None,
                  ">= 50,000/s, <= 1.3x between zones", stdin=stamps_only, prepare=fresh_target,
                  per_record=records, env=zoned(zone))
             for zone in ("Europe/Berlin", "UTC", "Asia/Tokyo")] + [
            Pass("import --network", [tool, "import", "--network", target], None, "", stdin=jsonl,
                 prepare=fresh_target, per_record=records),
            Pass("import (one JSON array from standard input)", [tool, "import", target], None, "<= 64 MB",
                 stdin=array, prepare=fresh_target, per_record=records),
            Pass("import (one JSON array on one line)", [tool, "import", target], None,
                 "<= 1.5x JSONL time, <= 64 MB", stdin=one_line, prepare=fresh_target, per_record=records),
            Pass("import --csv (from standard input)", [tool, "import", "--csv", target], None, "<= 64 MB",
                 stdin=csv, prepare=fresh_target, per_record=records),
            Pass("import --from timewarrior (timew export)", [tool, "import", "--from", "timewarrior", target],
                 None, "as import's JSON, <= 64 MB", stdin=timew_json, prepare=fresh_target,
                 per_record=records, env=utc_env),
            Pass("import (%d records)" % subset_records, [tool, "import", target], None, ">= 2x Perl XBase",
                 stdin=subset, prepare=fresh_target, per_record=subset_records),
            Pass("Perl XBase appending the same %d records, given parsed" % subset_records,
                 ["perl", os.path.join(HERE, "xbase_append.pl"), target],
                 None, "(yardstick)", stdin=subset_parsed, prepare=fresh_target, per_record=subset_records),
            add_pass("add (one record, 32,767 in the log)", add_argv),
        ] + ([add_pass("add, baseline build", [baseline] + add_argv[1:])] if baseline else []) + [
            add_pass("add --network", add_argv + ["--network"]),
            add_pass("add, nothing kept for undo", add_argv, env=unkept),
            Pass("undo (of one add)", [tool, "undo", added], None, "",
                 prepare=lambda: subprocess.run(on_a_day_of_its_own(add_argv + [added]), check=True,
                                                stdout=subprocess.DEVNULL, env=env)),
            Pass("fdatasync (100 x 512-byte pwrite + fdatasync)", [floor_bin, "sync", work, "100"], None, ""),
        ] + week_passes
        if args.only:
            passes = [p for p in passes if args.only in p.name]
        # The size of what a pass makes, from a run of it before the rounds.
        for p in passes:
            if p.makes and p.floor:
                if p.prepare:
                    p.prepare()
                run(p.argv, stdin=p.stdin, cwd=work, env=p.env or env)
                p.made_bytes = os.path.getsize(p.makes)
        floors = {}
        loads = []
        for r in range(args.rounds):
            before = load_average()
            for p in passes:
                floor_seconds = None
                if p.floor:
                    floor_seconds, _ = run(p.floor_argv(floor_bin))
                    floors.setdefault(p.floor, []).append(floor_seconds)
                if p.prepare:
                    p.prepare()
                seconds, peak = run(p.argv, stdin=p.stdin, cwd=work, env=p.env or env)
                p.seconds.append(seconds)
                p.peaks.append(peak)
                if floor_seconds:
                    p.ratios.append(seconds / floor_seconds)
            after = load_average()
            loads.append((before, after))
            print("round %d of %d done; load average %.2f before, %.2f after%s"
                  % (r + 1, args.rounds, before, after,
                     " (above 1: the machine was busy, and a ratio to a floor flatters the pass)"
                     if max(before, after) > 1 else ""), file=sys.stderr)

        print()
        def size(folder):
            return (os.path.getsize(os.path.join(folder, "Q7k.DBF")) + os.path.getsize(os.path.join(folder, "Q7k.DBT"))) / 1e6
        shape_of = {log: "memos", mix: "mix"}
        print("Medians of %d interleaved rounds (range in brackets), %d records, %.1f MB of log [memos], "
              "%.1f MB [mix]; floors: " % (args.rounds, records, size(log), size(mix))
              + ", ".join("%s [%s] %s ms" % (k[0], shape_of.get(k[1], k[1]), median_range(v, 1000, 1))
                          for k, v in sorted(floors.items())))
        print("Load average (1 minute) before and after each round: "
              + ", ".join("%.2f/%.2f" % l for l in loads)
              + (" -- above 1: not a quiet machine" if any(max(l) > 1 for l in loads) else ""))
        print()
        print("| pass | ms | x floor | peak MB | goal |")
        print("|---|---|---|---|---|")
        for p in passes:
            ratio = median_range(p.ratios) + "x " + p.floor[0] if p.ratios else ""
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
