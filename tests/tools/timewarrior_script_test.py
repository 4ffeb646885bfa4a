#!/usr/bin/env python3
"""import --from timewarrior against the real Timewarrior: intervals tracked
with `timew track` in TZ=Europe/Berlin (one across midnight, one across the
spring change of daylight saving), exported with `timew export`, imported,
with the clients' tags sent to field 4 by name, and the per-tag totals of
`vortan-tool report` compared with `timew summary`
for the same range.  A running interval becomes the entry in progress.

Usage: timewarrior_script_test.py VORTAN_TOOL
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
RANGE = ("2026-03-27", "2026-03-30")
# The intervals in local time, each with its client's tag first (field 4
# by --map tag:); timew export sorts the tags, so "zeta" comes after "audit".
INTERVALS = [
    ("2026-03-27T09:00:00", "2026-03-27T10:00:00", ["acme", "site visit"]),
    ("2026-03-28T23:30:00", "2026-03-29T00:45:00", ["night", "x"]),   # across midnight
    ("2026-03-29T01:30:00", "2026-03-29T04:00:00", ["dst"]),          # 02:00 -> 03:00 skipped
    ("2026-03-29T10:00:00", "2026-03-29T11:15:00", ["night"]),
    ("2026-03-30T08:10:00", "2026-03-30T08:55:00", ["acme", "y"]),
    ("2026-03-30T09:00:00", "2026-03-30T09:20:00", ["zeta", "audit"]),
]
CLIENTS = sorted({tags[0] for _, _, tags in INTERVALS})


def run(args, env, stdin=None):
    result = subprocess.run(args, env=env, input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"FAIL: {args} exited {result.returncode}: {result.stderr}")
    return result.stdout


def minutes(hms):
    parts = [int(p) for p in hms.split(":")]
    return parts[0] * 60 + parts[1] + (parts[2] if len(parts) > 2 else 0) // 60


def main():
    timew = shutil.which("timew")
    if not timew:
        sys.exit("FAIL: timew is missing (Debian's timewarrior; .ci/setup installs it)")
    work = tempfile.mkdtemp(prefix="vortan-timew-")
    try:
        db = os.path.join(work, "timewarrior")
        os.makedirs(os.path.join(db, "data"))
        open(os.path.join(db, "timewarrior.cfg"), "w").close()
        env = dict(os.environ, TZ="Europe/Berlin", TIMEWARRIORDB=db, HOME=work,
                   XDG_STATE_HOME=os.path.join(work, "state"), NETNAME="kim", LC_ALL="C.UTF-8")
        env.pop("NETDRIVE", None)
        for start, end, tags in INTERVALS:
            run([timew, "track", start, "-", end, *tags, ":yes"], env, stdin="")
        run([timew, "start", "running", ":yes"], env, stdin="")
        exported = run([timew, "export"], env)

        log = os.path.join(work, "log")
        run([TOOL, "init", log], env)
        imported = run([TOOL, "import", "--from", "timewarrior", "--map", "tag:" + ",".join(CLIENTS) + "=FN04",
                        log], env, stdin=exported)
        expected = f"{len(INTERVALS)} records imported as records 1 to {len(INTERVALS)}\n"
        if not imported.startswith(expected) or "entry in progress since" not in imported:
            sys.exit(f"FAIL: import said {imported!r}")
        status = run([TOOL, "status", "--json", log], env)
        if '": "running"' not in status:
            sys.exit(f"FAIL: the running interval is not the entry in progress: {status}")

        report = run([TOOL, "report", "--by", "FN04", "--from", RANGE[0], "--to", RANGE[1], "--csv", log], env)
        # One row per tag and month; the minutes summed per tag.
        ours = {}
        rows = list(csv.reader(io.StringIO(report)))
        at = rows[0].index("minutes")
        for row in rows[1:]:
            ours[row[0]] = ours.get(row[0], 0) + int(row[at])
        theirs = {}
        for tag in CLIENTS:
            summary = run([timew, "summary", RANGE[0], "-", "2026-03-31", tag], env)
            total = [line.split()[-1] for line in summary.splitlines() if line.strip()][-1]
            theirs[tag] = minutes(total)
        if ours != theirs:
            sys.exit(f"FAIL: report {ours} but timew summary {theirs}\n{report}")
        # The night across the change: 01:30 CET to 04:00 CEST, 1:30 passed.
        if theirs["dst"] != 90:
            sys.exit(f"FAIL: timew counts {theirs['dst']} minutes for the spring night")

        records = run([TOOL, "export", "--csv", log], env)
        if "2026-03-28T23:30,2026-03-29T00:45,01:15,75" not in records:
            sys.exit(f"FAIL: the interval across midnight is not one record of 1:15:\n{records}")
        print(f"ok: {len(INTERVALS)} intervals, per-tag totals {ours} as timew summary gives them")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
