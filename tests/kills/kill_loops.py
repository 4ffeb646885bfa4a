#!/usr/bin/env python3
"""Every writing command of vortan-tool killed at each of its write-family
system calls in turn (strace's fault injection sends SIGKILL there), each
kill followed by the recovery check: the next command that opens the log
finishes what the kill left, the log passes check, each change is wholly
there or wholly absent (no time lost or counted twice), and the next undo
takes back the newest change that reached the log.

    kill_loops.py TOOL [--only NAME ...] [--every N]

Exits 0 when every kill came out sound, 1 after the list of those that did
not.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The calls that change a file or a name; the process is killed just before
# the Nth of one of them, for every N it makes.
WRITE_CALLS = ["pwrite64", "write", "fdatasync", "fsync", "rename", "unlink", "openat", "fchmod"]


class World:
    """A log folder and a state folder, copied whole between the runs."""

    def __init__(self, tool, root):
        self.tool = tool
        self.root = root
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(root, "state"),
                        XDG_CONFIG_HOME=os.path.join(root, "config"), NETNAME="kim", TZ="UTC")
        self.env.pop("NETDRIVE", None)
        self.log = os.path.join(root, "log")

    def run(self, args, stdin=None, prefix=()):
        return subprocess.run(list(prefix) + [self.tool] + args, input=stdin, env=self.env,
                              capture_output=True, text=True, cwd=self.root)

    def records(self):
        """The live records as export gives them, without their numbers, and
        the entry in progress as status tells it (a store cut short after
        its record reached the log is no entry: the next entry command
        removes its file)."""
        r = self.run(["export", "--jsonl", self.log])
        if r.returncode != 0:
            return None
        rows = [json.loads(line) for line in r.stdout.splitlines()]
        s = self.run(["status", self.log])
        entry = s.stdout.splitlines()[0].split(", elapsed")[0] if s.stdout else "status %d" % s.returncode
        if "its store was cut short before the entry's file was removed" in s.stdout:
            entry = "no entry in progress"
        return sorted(json.dumps({k: v for k, v in row.items() if k != "record"}, sort_keys=True)
                      for row in rows) + ["entry: " + entry]

    def rows(self):
        """The records in their order, live or not, without their numbers."""
        r = self.run(["export", "--jsonl", "--deleted", self.log])
        if r.returncode != 0:
            return None
        return [json.dumps({k: v for k, v in json.loads(line).items() if k != "record"}, sort_keys=True)
                for line in r.stdout.splitlines()]

    def entry(self):
        r = self.run(["status", self.log])
        return r.returncode, r.stdout

    def snapshot(self, to):
        if os.path.exists(to):
            shutil.rmtree(to)
        shutil.copytree(self.root, to, symlinks=True)

    def restore(self, frm):
        for name in os.listdir(self.root):
            p = os.path.join(self.root, name)
            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)
        for name in os.listdir(frm):
            s, d = os.path.join(frm, name), os.path.join(self.root, name)
            shutil.copytree(s, d, symlinks=True) if os.path.isdir(s) else shutil.copy2(s, d)


def minutes(records):
    total = 0
    for r in records or []:
        if not r.startswith("entry: "):
            total += json.loads(r).get("minutes", 0)
    return total


def imported(n, day=15):
    return "".join(json.dumps({"FN01": "I-%d" % i, "start": "2026-12-%02dT08:00" % day,
                               "stop": "2026-12-%02dT09:00" % day, "memo": "imported %d" % i}) + "\n"
                   for i in range(1, n + 1))


IMPORTED = "".join(json.dumps({"FN01": "I-%d" % i, "start": "2026-12-1%dT08:00" % i,
                               "stop": "2026-12-1%dT09:00" % i, "memo": "imported %d" % i}) + "\n"
                   for i in range(1, 4))

# name, the setup after init (each a command line), the command killed,
# its standard input, and what may be left of it (whole: all or nothing;
# prefix: whole records of it, in order).
SCENARIOS = [
    ("add", [], ["add", "FN01=B-2", "--start", "2026-12-14 10:00", "--stop", "2026-12-14 11:00",
                 "--memo", "second"], None),
    ("edit", [], ["edit", "1", "FN02=edited", "--memo", "a new memo"], None),
    ("delete", [], ["delete", "1"], None),
    ("undelete", [["delete", "1"]], ["undelete", "1"], None),
    ("split", [], ["split", "1", "--at", "09:30"], None),
    ("join", [["split", "1", "--at", "09:30"]], ["join", "1", "2"], None),
    ("undo", [["split", "1", "--at", "09:30"]], ["undo"], None),
    ("import", [], ["import"], IMPORTED),
    # More records than a batch holds: two batches at least, more where the
    # tracing slows it past a batch's 10 ms.
    ("import-batches", [], ["import"], imported(300)),
    ("stop", [["start", "FN01=RUN", "--at", "2026-12-14 11:00"]], ["stop", "--at", "2026-12-14 12:00"], None),
    ("switch", [["start", "FN01=RUN", "--at", "2026-12-14 11:00"]],
     ["start", "FN01=NEXT", "--at", "2026-12-14 12:00"], None),
]

# An import is one change of whole batches: what a kill leaves of it is a
# prefix of its records, which the next undo takes back whole.
PREFIX = {"import", "import-batches"}


def check_prefix(world, before, after, before_live, undo_before, stderr):
    """An import killed: a prefix of its records is stored, no line claims
    more, undo --list shows it, and the next undo takes back that prefix
    (or, when nothing reached the log, the change before it)."""
    problems = []
    rows = world.rows() or []
    base = len(before)
    stored = len(rows) - base
    if rows[:base] != before or rows[base:] != after[base:len(rows)]:
        problems.append("not the records before with a prefix of the import's: %d records" % len(rows))
        return problems
    for claimed in re.findall(r"(\d+) of \d+ records stored", stderr):
        if int(claimed) > stored:
            problems.append("told %s stored, the log holds %d of them" % (claimed, stored))
    listed = world.run(["undo", "--list", world.log]).stdout.splitlines()
    if stored > 0:
        if not listed or " import " not in listed[0]:
            problems.append("undo --list does not show the import first: %s" % (listed[:1],))
        elif stored < len(after) - base and "cut short" not in listed[0]:
            problems.append("undo --list does not show the import cut short: %s" % listed[0])
    u = world.run(["undo", world.log])
    expected = before_live if stored > 0 else undo_before
    if world.records() != expected:
        problems.append("undo took back another change than the import's %d records: %s" %
                        (stored, (u.stdout + u.stderr).strip().replace("\n", " | ")))
    return problems


def check_kill(world, name, before, after, undo_before, undo_after, stderr, before_live=None):
    """The state after a kill and the recovery: one of before and after."""
    problems = []
    c = world.run(["check", world.log])
    if c.returncode != 0:
        problems.append("check: " + (c.stdout + c.stderr).strip().replace("\n", " | "))
    if os.path.exists(os.path.join(world.log, "Q7k.INT")):
        problems.append("an intent is left")
    if name in PREFIX:
        return problems + check_prefix(world, before, after, before_live, undo_before, stderr)
    now = world.records()
    if now not in (before, after):
        problems.append("neither before nor after: %d records, %d minutes" % (len(now or []), minutes(now)))
        return problems
    u = world.run(["undo", world.log])
    expected = undo_after if now == after else undo_before
    if world.records() != expected:
        problems.append("undo took back another change than the newest that reached the log: " +
                        (u.stdout + u.stderr).strip().replace("\n", " | "))
    return problems


def kill_init(tool, root, every):
    """init killed at each call: a re-run finishes the log, which check finds sound."""
    os.makedirs(root)
    world = World(tool, root)
    fresh = os.path.join(root, "new")
    trace = os.path.join(root, "trace")
    assert world.run(["init", fresh], prefix=["strace", "-f", "-qq", "-o", trace, "-e",
                                              "trace=" + ",".join(WRITE_CALLS)]).returncode == 0
    counts = {}
    with open(trace) as f:
        for line in f:
            call = line.split()[1].split("(")[0] if len(line.split()) > 1 else ""
            if call in WRITE_CALLS:
                counts[call] = counts.get(call, 0) + 1
    failures, kills = [], 0
    for call, n in sorted(counts.items()):
        for nth in range(1, n + 1, every):
            kills += 1
            shutil.rmtree(fresh, ignore_errors=True)
            world.run(["init", fresh], prefix=["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                               "-e", "inject=%s:signal=KILL:when=%d" % (call, nth)])
            again = world.run(["init", fresh])
            c = world.run(["check", fresh])
            if c.returncode != 0 or (again.returncode != 0 and "already exists" not in again.stderr):
                failures.append("init killed at %s #%d: the re-run: %s; check: %s" % (
                    call, nth, again.stderr.strip(), (c.stdout + c.stderr).strip().replace("\n", " | ")))
    print("%-9s %3d kill points" % ("init", sum(counts.values())))
    return failures, kills


def arguments(what):
    """The loop's command line (the tool, --only, --every for what it kills
    at), or None after a line when strace is missing."""
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--every", type=int, default=1, help="kill at every Nth %s only" % what)
    args = ap.parse_args()
    if shutil.which("strace") is None:
        print("strace is not installed: install it (.ci/setup does)")
        return None
    args.tool = os.path.abspath(args.tool)
    return args


def told(failures, kills):
    """The unsound kills, one a line, the count, and the exit status."""
    for f in failures:
        print("FAILED: " + f)
    print("%d kills, %d unsound" % (kills, len(failures)))
    return 1 if failures else 0


def main():
    args = arguments("call")
    if args is None:
        return 2
    tool = args.tool
    failures, kills = [], 0
    with tempfile.TemporaryDirectory(prefix="vortan-kills-") as tmp:
        for name, setup, command, stdin in SCENARIOS:
            if args.only and name not in args.only:
                continue
            root = os.path.join(tmp, name)
            os.makedirs(root)
            world = World(tool, os.path.join(root, "world"))
            os.makedirs(world.root)
            assert world.run(["init", world.log]).returncode == 0
            first = world.run(["add", "FN01=A-1", "--start", "2026-12-14 09:00", "--stop",
                               "2026-12-14 10:00", "--memo", "first", world.log])
            assert first.returncode == 0, first.stderr
            for s in setup:
                r = world.run(s + [world.log])
                assert r.returncode == 0, (s, r.stderr)
            start = os.path.join(root, "start")
            world.snapshot(start)
            before_live = world.records()
            before = world.rows() if name in PREFIX else before_live
            # What undo gives from before: the setup's last change taken back.
            world.run(["undo", world.log])
            undo_before = world.records()
            world.restore(start)
            # The whole run, counted: how many calls of each kind it makes.
            counts = {}
            trace = os.path.join(root, "trace")
            r = world.run(command + [world.log], stdin=stdin,
                          prefix=["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + ",".join(WRITE_CALLS)])
            assert r.returncode == 0, r.stderr
            with open(trace) as f:
                for line in f:
                    call = line.split()[1].split("(")[0] if len(line.split()) > 1 else ""
                    if call in WRITE_CALLS:
                        counts[call] = counts.get(call, 0) + 1
            after = world.rows() if name in PREFIX else world.records()
            world.run(["undo", world.log])
            undo_after = world.records()
            # The long import's thousands of calls: a fifth as many of them
            # as of the others when only every Nth is asked for.
            every = args.every * (5 if name == "import-batches" and args.every > 1 else 1)
            for call, n in sorted(counts.items()):
                for nth in range(1, n + 1, every):
                    world.restore(start)
                    kills += 1
                    k = world.run(command + [world.log], stdin=stdin,
                                  prefix=["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                          "-e", "inject=%s:signal=KILL:when=%d" % (call, nth)])
                    problems = check_kill(world, name, before, after, undo_before, undo_after, k.stderr,
                                          before_live)
                    if problems:
                        failures.append("%s killed at %s #%d (exit %d): %s" % (name, call, nth, k.returncode,
                                                                             "; ".join(problems)))
            print("%-9s %3d kill points" % (name, sum(counts.values())))
        if not args.only or "init" in args.only:
            more, killed = kill_init(tool, os.path.join(tmp, "init"), args.every)
            failures += more
            kills += killed
    return told(failures, kills)


if __name__ == "__main__":
    sys.exit(main())
