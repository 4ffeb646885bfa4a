#!/usr/bin/env python3
"""Every writing command of vortan-tool against a log on the tests' own
PostgreSQL server, killed (SIGKILL, by strace) at each of its sends to the
server in turn, each kill followed by the recovery check: the log passes
check, the change is wholly there or wholly absent, what the command
printed is true of the log, and the next undo takes back the newest change
that reached it.  A database made from a template after each setup gives
every kill the same start.

    pg_kill_loops.py TOOL [--only NAME ...] [--every N]

Exits 0 when every kill came out sound, 1 after the list of those that did
not.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from kill_loops import PREFIX, SCENARIOS, arguments, told  # noqa: E402
SERVER = os.path.join(HERE, "..", "pgstore", "test_server.sh")
SENDS = "sendto"

# The files' scenarios, and those of the entry commands that only read the
# log (their change is the entry's file).
SCENARIOS = SCENARIOS + [
    ("cancel", [["start", "FN01=RUN", "--at", "2026-12-14 11:00"]], ["cancel"], None),
    ("continue", [], ["continue", "1", "--at", "2026-12-14 12:00"], None),
    # The form changed by an "editor" that needs no terminal (EDITOR below).
    ("editor", [], ["edit", "1", "--editor"], None),
]


class Server:
    def __init__(self, folder):
        self.folder = folder
        subprocess.run(["bash", SERVER, "start", folder], check=True, stdout=subprocess.DEVNULL)

    def psql(self, sql, database="postgres"):
        return subprocess.run(["psql", "-X", "-q", "-At", "-h", self.folder, "-U", "postgres", database, "-c", sql],
                              check=True, capture_output=True, text=True).stdout.strip()

    def address(self, database, log="k"):
        return "postgresql:///%s?host=%s&user=postgres&log=%s" % (database, self.folder, log)

    def stop(self):
        subprocess.run(["bash", SERVER, "stop", self.folder], stdout=subprocess.DEVNULL)


class World:
    """Database k and a state folder; a start state kept as database s and a
    copy of the folder."""

    def __init__(self, tool, server, root):
        self.tool, self.server, self.root = tool, server, root
        self.state = os.path.join(root, "state")
        self.env = dict(os.environ, XDG_STATE_HOME=self.state, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        HOME=root, NETNAME="kim", TZ="UTC", EDITOR="sed -i s/A-1/E-1/")
        self.env.pop("NETDRIVE", None)
        self.env.pop("VISUAL", None)
        self.log = server.address("k")
        server.psql("DROP DATABASE IF EXISTS k WITH (FORCE)")
        server.psql("CREATE DATABASE k ENCODING 'UTF8' TEMPLATE template0")

    def run(self, args, stdin=None, prefix=()):
        return subprocess.run(list(prefix) + [self.tool] + args, input=stdin, env=self.env,
                              capture_output=True, text=True, cwd=self.root)

    def state_now(self):
        """The live records as export gives them, without their numbers, and
        the entry in progress."""
        r = self.run(["export", "--jsonl", self.log])
        if r.returncode != 0:
            return None
        rows = sorted(json.dumps({k: v for k, v in json.loads(line).items() if k != "record"}, sort_keys=True)
                      for line in r.stdout.splitlines())
        s = self.run(["status", self.log])
        if "its store was cut short before the entry's file was removed" in s.stdout:
            # Stored: the next entry command removes the file (exactly once).
            return rows, 1, "no entry in progress\n"
        return rows, s.returncode, re.sub(r"elapsed \d+:\d+", "", s.stdout)

    def keep(self):
        self.server.psql("DROP DATABASE IF EXISTS s WITH (FORCE)")
        self.server.psql("CREATE DATABASE s TEMPLATE k")
        kept = self.state + ".kept"
        shutil.rmtree(kept, ignore_errors=True)
        if os.path.isdir(self.state):
            shutil.copytree(self.state, kept, symlinks=True)

    def back(self):
        self.server.psql("DROP DATABASE k WITH (FORCE)")
        self.server.psql("CREATE DATABASE k TEMPLATE s")
        shutil.rmtree(self.state, ignore_errors=True)
        if os.path.isdir(self.state + ".kept"):
            shutil.copytree(self.state + ".kept", self.state, symlinks=True)


def sends(world, command, stdin):
    """How many sends the whole command makes, and its run."""
    trace = os.path.join(world.root, "trace")
    r = world.run(command, stdin=stdin, prefix=["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + SENDS])
    with open(trace) as f:
        n = sum(1 for line in f if line.split(None, 2)[1:2] and line.split(None, 2)[1].startswith(SENDS + "("))
    return n, r


def killed(world, command, stdin, nth):
    return world.run(command, stdin=stdin, prefix=["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + SENDS,
                                                   "-e", "inject=%s:signal=KILL:when=%d" % (SENDS, nth)])


def check_kill(world, name, k, before, after, undo_before, undo_after):
    problems = []
    c = world.run(["check", world.log])
    if c.returncode != 0:
        problems.append("check: " + (c.stdout + c.stderr).strip().replace("\n", " | "))
    now = world.state_now()
    if now is None:
        return problems + ["the log cannot be read"]
    if name in PREFIX:
        grown = set(now[0]) - set(before[0])
        if not set(before[0]) <= set(now[0]) or not grown <= set(after[0]):
            problems.append("not the records before with some of the new ones: %d records" % len(now[0]))
        for claimed in re.findall(r"(\d+) of \d+ records stored", k.stderr):
            if int(claimed) > len(grown):
                problems.append("told %s stored, %d are" % (claimed, len(grown)))
        # The next undo takes back the batches that reached the log, or,
        # when none did, the change before.
        u = world.run(["undo", world.log])
        if world.state_now()[0] != (before[0] if grown else undo_before[0]):
            problems.append("undo took back another change than the import's %d records: %s" %
                            (len(grown), (u.stdout + u.stderr).strip().replace("\n", " | ")))
        return problems
    if now not in (before, after):
        return problems + ["neither before nor after: %d records, status %d" % (len(now[0]), now[1])]
    if k.stdout.strip() and now != after:
        problems.append("printed %r, yet the change is not in the log" % k.stdout.strip())
    u = world.run(["undo", world.log])
    if world.state_now() != (undo_after if now == after else undo_before):
        problems.append("undo took back another change than the newest that reached the log: " +
                        (u.stdout + u.stderr).strip().replace("\n", " | "))
    return problems


def kill_scenario(world, name, setup, command, stdin, every):
    assert world.run(["init", world.log]).returncode == 0
    first = world.run(["add", "FN01=A-1", "--start", "2026-12-14 09:00", "--stop", "2026-12-14 10:00",
                       "--memo", "first", world.log])
    assert first.returncode == 0, first.stderr
    for s in setup:
        r = world.run(s + [world.log])
        assert r.returncode == 0, (s, r.stderr)
    world.keep()
    before = world.state_now()
    world.run(["undo", world.log])
    undo_before = world.state_now()
    world.back()
    n, r = sends(world, command + [world.log], stdin)
    assert r.returncode == 0, r.stderr
    after = world.state_now()
    world.run(["undo", world.log])
    undo_after = world.state_now()
    failures = []
    for nth in range(1, n + 1, every):
        world.back()
        k = killed(world, command + [world.log], stdin, nth)
        for p in check_kill(world, name, k, before, after, undo_before, undo_after):
            failures.append("%s killed at send #%d (exit %d): %s" % (name, nth, k.returncode, p))
    print("%-9s %3d sends" % (name, n))
    return failures, len(range(1, n + 1, every))


def kill_whole(world, name, command, target, every):
    """init and copy: the target log absent or whole after each kill, and a
    re-run of a command cut short makes it."""
    def fresh():
        world.server.psql("DROP TABLE IF EXISTS vortan_t, vortan_t_meta; DROP SEQUENCE IF EXISTS vortan_t_memo",
                          database="k")

    def whole():
        c = world.run(["check", target])
        if c.returncode == 3:
            return None  # no log there
        rows = world.run(["export", "--jsonl", target]).stdout
        return c.returncode, rows

    fresh()
    n, r = sends(world, command, None)
    assert r.returncode == 0, r.stderr
    done = whole()
    failures = []
    for nth in range(1, n + 1, every):
        fresh()
        k = killed(world, command, None, nth)
        now = whole()
        if now is not None and now != done:
            failures.append("%s killed at send #%d: neither absent nor whole: %s" % (name, nth, now))
        if k.stdout.strip() and now != done:
            failures.append("%s killed at send #%d: printed %r, yet it is not done" % (name, nth, k.stdout.strip()))
        if now != done:
            again = world.run(command)
            if again.returncode != 0 or whole() != done:
                failures.append("%s killed at send #%d: the re-run: %s" % (name, nth, again.stderr.strip()))
    print("%-9s %3d sends" % (name, n))
    return failures, len(range(1, n + 1, every))


def main():
    args = arguments("send")
    if args is None:
        return 2
    tool = args.tool
    failures, kills = [], 0
    tmp = tempfile.mkdtemp(prefix="vortan-pgkills-")
    # A folder of its own, made again by the server's script for its user.
    server = Server(tempfile.mkdtemp(prefix="vortan-pgkills-server-"))
    try:
        for name, setup, command, stdin in SCENARIOS:
            if args.only and name not in args.only:
                continue
            root = os.path.join(tmp, name)
            os.makedirs(root)
            more, k = kill_scenario(World(tool, server, root), name, setup, command, stdin, args.every)
            failures += more
            kills += k
        for name in ("init", "copy"):
            if args.only and name not in args.only:
                continue
            root = os.path.join(tmp, name)
            os.makedirs(root)
            world = World(tool, server, root)
            target = server.address("k", "t")
            if name == "init":
                command = ["init", target]
            else:
                folder = os.path.join(root, "folder")
                assert world.run(["init", folder]).returncode == 0
                for i in range(1, 4):
                    assert world.run(["add", "FN01=C-%d" % i, "--start", "2026-12-1%d 09:00" % i, "--stop",
                                      "2026-12-1%d 10:00" % i, "--memo", "copied %d" % i, folder]).returncode == 0
                command = ["copy", folder, target]
            more, k = kill_whole(world, name, command, target, args.every)
            failures += more
            kills += k
    finally:
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return told(failures, kills)


if __name__ == "__main__":
    sys.exit(main())
