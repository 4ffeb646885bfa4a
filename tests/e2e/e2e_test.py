#!/usr/bin/env python3
"""End-to-end tests of the full-screen program in a real terminal (tmux)."""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
SAMPLE_CFG = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sample_q7fnames.cfg")

FIELDS = [("FN01", 10), ("FN02", 31), ("FN03", 67), ("FN04", 67), ("FN05", 67), ("FN06", 18),
          ("FN07", 10), ("FN08", 6), ("FN09", 9), ("FN10", 16), ("FN11", 15), ("FN12", 15),
          ("FN13", 68), ("FN14", 64), ("FN15", 7), ("STARTDATE", 8), ("STARTTIME", 5),
          ("STOPDATE", 8), ("STOPTIME", 5), ("ELAPSETIME", 5), ("MEMOFLD", 10)]


def read_log(folder):
    """The records of Q7k.DBF as dicts (with '_deleted'), and the memo file bytes."""
    with open(os.path.join(folder, "Q7k.DBF"), "rb") as f:
        table = f.read()
    with open(os.path.join(folder, "Q7k.DBT"), "rb") as f:
        memo = f.read()
    count, header, reclen = struct.unpack_from("<iHH", table, 4)
    names = []
    off = 32
    while off + 32 <= header and table[off] != 0x0D:
        d = table[off:off + 32]
        names.append((d[:11].split(b"\0")[0].decode(), d[16]))
        off += 32
    records = []
    for n in range(count):
        raw = table[header + n * reclen: header + (n + 1) * reclen]
        rec = {"_deleted": raw[0:1] == b"*"}
        at = 1
        for name, width in names:
            rec[name] = raw[at:at + width].decode("cp437")
            at += width
        records.append(rec)
    return records, memo


def memo_text(memo, block):
    start = int(block) * 512
    end = memo.index(b"\x1a", start)
    return memo[start:end].decode("cp437")


def write_records(folder, rows):
    """Appends records (dicts of field values) to an empty log, as the program stores them."""
    path = os.path.join(folder, "Q7k.DBF")
    with open(path, "rb") as f:
        table = bytearray(f.read())
    count, header, reclen = struct.unpack_from("<iHH", table, 4)
    del table[header + count * reclen:]
    with open(os.path.join(folder, "Q7k.DBT"), "rb") as f:
        memo = bytearray(f.read())
    for row in rows:
        block = struct.unpack_from("<i", memo, 0)[0]
        text = row.get("_memo", "").encode("cp437") + b"\x1a"
        memo[len(memo):] = b"\0" * (block * 512 - len(memo))
        memo += text
        struct.pack_into("<i", memo, 0, block + len(text) // 512 + 1)
        rec = bytearray(b" " * reclen)
        at = 1
        for name, width in FIELDS:
            value = row.get(name, "")
            if name == "MEMOFLD":
                value = str(block).rjust(10)
            data = value.encode("cp437")[:width]
            rec[at:at + len(data)] = data
            at += width
        table += rec
        count += 1
    table += b"\x1a" * 5
    struct.pack_into("<i", table, 4, count)
    with open(path, "wb") as f:
        f.write(table)
    with open(os.path.join(folder, "Q7k.DBT"), "wb") as f:
        f.write(memo)


def clear_stale_faketime_state():
    """The faketime wrapper names a semaphore and a shared memory segment after
    its own process id and removes them when it ends; a wrapper that was killed
    (the tests kill terminals) leaves them behind, and a later wrapper that
    gets the same process id then refuses to start ("sem_open: File exists").
    Remove the ones whose process is gone."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        for prefix in ("sem.faketime_sem_", "faketime_shm_"):
            if name.startswith(prefix) and name[len(prefix):].isdigit():
                if not os.path.exists("/proc/" + name[len(prefix):]):
                    try:
                        os.unlink(os.path.join("/dev/shm", name))
                    except OSError:
                        pass


def foreground_job():
    """The words that run a command as a shell with job control would, so
    that a stop signal stops it."""
    return "%s %s" % (shlex_quote(sys.executable),
                      shlex_quote(os.path.join(os.path.dirname(os.path.abspath(__file__)), "foreground_job.py")))


def private_tmux():
    """A folder of its own for a tmux server's socket, and the arguments that
    name it. A server by name is shared by whoever gets the same process id
    later (a suite killed leaves its server, sessions and options behind), and
    a server kept from one test to the next carries its options over, or is
    still going away when the next session is opened."""
    folder = tempfile.mkdtemp(prefix="vortan-tmux-")
    return folder, ["-S", os.path.join(folder, "socket")]


class Terminal:
    """One program in its own tmux session at 80 x 25, on a tmux server of its
    own."""

    def __init__(self, name, folder, args="", env=None, faketime=None, rows=25,
                 ready="Press the <F1> key for help.", program=None, job_control=False):
        self.name = name
        self.socket_folder, self.socket = private_tmux()
        environment = {"NETDRIVE": folder + "/", "TERM": "xterm-256color", "LANG": "C.UTF-8",
                       "XDG_STATE_HOME": os.path.join(folder, ".state")}
        environment.update(env or {})
        prefix = ""
        if faketime:
            clear_stale_faketime_state()
            prefix = "faketime -f %s " % shlex_quote(faketime)
            # faketime preloads itself ahead of a sanitizer runtime.
            environment["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        if job_control:
            prefix += foreground_job() + " "
        exports = " ".join("%s=%s" % (k, shlex_quote(v)) for k, v in environment.items())
        command = "cd %s && env %s %s%s %s; echo EXIT=$?; sleep 60" % (
            shlex_quote(folder), exports, prefix, shlex_quote(program or ARGS.vortan), args)
        self.tmux("new-session", "-d", "-s", name, "-x", "80", "-y", str(rows), command)
        try:
            self.wait_for(ready)
        except AssertionError:
            self.close()  # a test that never gets it cannot close it
            raise

    def tmux(self, *args):
        return subprocess.run(["tmux"] + self.socket + list(args), check=True,
                              capture_output=True, text=True).stdout

    def keys(self, *keys, literal=False, pause=0.15):
        for k in keys:
            if literal:
                self.tmux("send-keys", "-t", self.name, "-l", "--", k)
            else:
                self.tmux("send-keys", "-t", self.name, k)
            time.sleep(pause)

    def type(self, text):
        self.keys(text, literal=True)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.name)

    def row(self, n):
        lines = self.screen().split("\n")
        return lines[n - 1] if n - 1 < len(lines) else ""

    def wait_for(self, text, timeout=30.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.1)
        raise AssertionError("%r not on screen:\n%s" % (text, self.screen()))

    def wait_gone(self, text, timeout=30.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text not in self.screen():
                return
            time.sleep(0.1)
        raise AssertionError("%r still on screen:\n%s" % (text, self.screen()))

    def take_first_from_browse(self):
        """B, then Enter on record 1: it is taken into revision."""
        self.keys("B")
        self.wait_for("ReadRec#   1")
        self.keys("Enter")
        self.wait_for("changing from BROWSE to EDIT mode!")
        self.wait_gone("returning...")

    def save_revision(self, appended, answer, outcome):
        """Types text at the end of the field, saves, answers the R/N question."""
        self.type(appended)
        self.keys("C-j")
        self.wait_for("Press <R> for Re-Write or <N> for New:")
        self.keys(answer)
        return self.wait_for(outcome)

    def close(self):
        if self.socket_folder is None:
            return  # closed already
        try:
            self.tmux("kill-server")
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.socket_folder, ignore_errors=True)
        self.socket_folder = None


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


class E2E(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vortan-e2e-")
        subprocess.run([ARGS.tool, "init", self.folder], check=True, capture_output=True)
        shutil.copy(SAMPLE_CFG, os.path.join(self.folder, "Q7FNAMES.CFG"))
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, name, **kw):
        t = Terminal(name, self.folder, **kw)
        self.terminals.append(t)
        return t

    def test_enter_a_record_with_a_memo(self):
        # One second past the minute: for the first tick after a whole second the
        # tick arithmetic shows the second before (12:00:00.00 reads 11:59:59).
        t = self.start("entry", env={"NETNAME": "alice"}, faketime="@2026-12-20 09:15:01")
        self.assertIn("Time: 09:15:0", t.row(2))
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("A-100")
        t.keys("Down")
        t.type("Fix the printer")
        t.keys("Down", "Down")
        t.type("Bob Smith")
        t.keys("C-p")
        t.type("First line of the memo")
        t.keys("Enter")
        t.type("and a second one")
        t.keys("C-j")
        t.wait_for("Log Record added. TIMER IS NOW TOGGLED OFF!")
        t.wait_gone("Log Record added")
        t.keys("Escape")
        t.wait_for("EXIT=0")
        records, memo = read_log(self.folder)
        self.assertEqual(len(records), 1)
        r = records[0]
        self.assertEqual(r["FN01"].rstrip(), "A-100")
        self.assertEqual(r["FN02"].rstrip(), "Fix the printer")
        self.assertEqual(r["FN03"].rstrip(), "Bob Smith")
        self.assertEqual(r["FN15"].rstrip(), "alice")
        self.assertEqual(r["STARTDATE"], "12/20/26")
        self.assertEqual(r["STARTTIME"], "09:15")
        self.assertEqual(r["STOPDATE"], "12/20/26")
        self.assertEqual(r["ELAPSETIME"], "00:00")
        self.assertEqual(memo_text(memo, r["MEMOFLD"]), "First line of the memo\r\nand a second one")

    def test_two_workstations_share_one_log(self):
        a = self.start("wsa", args="/N", env={"NETNAME": "ann"})
        b = self.start("wsb", args="/N", env={"NETNAME": "ben"})
        for t, name in ((a, "from-A"), (b, "from-B"), (a, "again-A")):
            t.keys("T")
            t.wait_for("Timer <ON >")
            t.type(name)
            t.keys("C-j")
            t.wait_for("Log Record added")
            t.wait_gone("Log Record added")
        records, _ = read_log(self.folder)
        self.assertEqual([r["FN01"].rstrip() for r in records], ["from-A", "from-B", "again-A"])
        self.assertEqual([r["FN15"].rstrip() for r in records], ["ann", "ben", "ann"])

        # Both take record 1 into revision; B saves first, so A is refused.
        for t in (a, b):
            t.take_first_from_browse()
        b.save_revision("+B", "r", "Log Record revised")
        a.save_revision("+A", "R", "Values Not Saved! Someone Changed Your Record!")
        records, _ = read_log(self.folder)
        self.assertEqual(len(records), 3)
        self.assertEqual(records[0]["FN01"].rstrip(), "from-A+B")

    def test_browse_pages_through_45_records(self):
        write_records(self.folder, [{"FN01": "R%02d" % n, "_memo": "memo %d" % n} for n in range(1, 46)])
        t = self.start("browse")
        t.keys("B")
        t.wait_for("ReadRec#   1")
        self.assertIn("TotalRec#  45", t.row(1))
        for expected in (21, 41, 45):
            t.keys("NPage")
            screen = t.wait_for("ReadRec#  %2d" % expected)
            self.assertIn("R%02d" % expected, screen)
            self.assertIn("memo %d" % expected, screen)
        for expected in (25, 5, 1):
            t.keys("PPage")
            t.wait_for("ReadRec#  %2d" % expected)
        t.keys("Escape")
        t.wait_gone("BROWSE FUNCTION")

    def test_find_takes_a_record_into_revision(self):
        write_records(self.folder, [
            {"FN01": "A1", "FN02": "J. SMITH & SONS", "ELAPSETIME": "00:10"},
            {"FN01": "A2", "FN02": "Acme Ltd", "ELAPSETIME": "00:20"},
            {"FN01": "A3", "FN02": "Blacksmith", "ELAPSETIME": "00:30"},
        ])
        # A revision adds the minutes it lasted: a clock a second past the
        # minute keeps the revision inside one minute however slow the machine.
        t = self.start("find", faketime="@2026-12-20 09:15:01")
        t.keys("F")
        t.wait_for("Press <1> for File No")
        t.keys("2")
        t.wait_for("Enter a File Desc")
        t.type("sMiTh")
        t.keys("Enter")
        screen = t.wait_for("press <ANY KEY> for more, or <ENTER> for edit")
        self.assertIn("Blacksmith", screen)  # newest first
        t.keys("Space")
        screen = t.wait_for("J. SMITH & SONS")
        t.keys("Enter")
        t.wait_for("changing from FIND to EDIT mode!")
        t.wait_gone("returning...")
        t.save_revision("-rev", "R", "Log Record revised")
        records, _ = read_log(self.folder)
        self.assertEqual(len(records), 3)
        self.assertEqual(records[0]["FN01"].rstrip(), "A1-rev")
        self.assertEqual(records[0]["ELAPSETIME"], "00:10")

    def test_print_from_browse_to_a_file(self):
        write_records(self.folder, [{"FN01": "P1", "FN02": "Print me", "_memo": "memo line"}])
        out = os.path.join(self.folder, "print.txt")
        t = self.start("print", env={"VORTAN_PRINTER": out})
        t.keys("B")
        t.wait_for("ReadRec#   1")
        t.keys("o")

        def printed():
            # The printout is whole once its closing lines are written.
            try:
                with open(out, "rb") as f:
                    return f.read().endswith(b"\r\n\r\n\r\n")
            except OSError:
                return False
        wait_until(printed, 30)
        with open(out, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"Record Number:    1\r\n"), data[:40])
        self.assertIn(b"File No: P1", data)
        self.assertIn(b"memo line\r\n", data)
        self.assertTrue(data.endswith(b"\r\n\r\n\r\n"))

    def test_small_terminal_waits_until_enlarged(self):
        t = self.start("small", rows=23, ready="Please enlarge the terminal to 80 x 24 (it is 80 x 23).")
        self.assertEqual(pane_value(t, "window_bell_flag"), "0")
        # Keys typed while the request shows would act unseen: dropped, with a bell.
        t.keys("T")
        t.type("typed unseen")
        t.keys("Escape")
        self.assertEqual(pane_value(t, "window_bell_flag"), "1")
        t.tmux("resize-window", "-t", t.name, "-x", "80", "-y", "24")
        t.wait_for("ACTIVITY LOG VORTAN ver 1.02")
        wait_until(lambda: "Timer <OFF>" in t.screen(), 30)
        time.sleep(0.5)  # for keys that were not dropped to show
        screen = t.screen()
        self.assertIn("Timer <OFF>", screen)
        self.assertNotIn("typed unseen", screen)
        self.assertNotIn("EXIT=", screen)
        t.keys("Escape")
        t.wait_for("EXIT=0")

    def test_termination_signal_restores_the_terminal(self):
        t = self.start("signal")
        os.kill(program_pid(t), 15)
        screen = t.wait_for("EXIT=0")
        self.assertNotIn("MEMO FIELD", screen)  # the alternate screen is gone


class EntryInProgressE2E(unittest.TestCase):
    """The entry in progress kept in its own file: a closed terminal, kill -9
    and the shell's timer commands lose nothing and share one entry."""

    tearDown = E2E.tearDown
    start = E2E.start

    def setUp(self):
        E2E.setUp(self)
        self.state = os.path.join(self.folder, ".state")  # the terminals' XDG_STATE_HOME

    def tool(self, *args, at=None):
        command = [ARGS.tool] + list(args) + [self.folder]
        if at:
            clear_stale_faketime_state()
            command = ["faketime", at] + command
        env = dict(os.environ, XDG_STATE_HOME=self.state, ASAN_OPTIONS="verify_asan_link_order=0")
        env.pop("NETNAME", None)
        return subprocess.run(command, capture_output=True, text=True, env=env, cwd=self.folder)

    def entry_files(self):
        folder = os.path.join(self.state, "vortan")
        if not os.path.isdir(folder):
            return []
        return [n for n in os.listdir(folder) if n.endswith(".json")]

    def wait_for_entry(self, text, timeout=30.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for name in self.entry_files():
                with open(os.path.join(self.state, "vortan", name), encoding="utf-8") as f:
                    if text in f.read():
                        return
            time.sleep(0.1)
        raise AssertionError("%r never reached the entry file" % text)

    def program_pid(self, t):
        """The program itself, below the shell and faketime's own process."""
        pids = [t.tmux("display-message", "-p", "-t", t.name, "#{pane_pid}").strip()]
        while pids:
            pid = pids.pop()
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip() == "vortan":
                    return int(pid)
            pids += subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout.split()
        self.fail("the program's process was not found")

    def restarted(self, name, clock, start):
        return self.start(name, faketime=clock,
                          ready="Unsaved entry of 12/20/26 %s restored: press T to resume" % start)

    def settable_clock(self, start):
        """faketime's library reading the wall clock from a file the test
        rewrites; the steady clock stays real, so key timing is unchanged."""
        import glob
        libs = glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + glob.glob("/usr/lib/faketime/libfaketime.so.1")
        if not libs:
            self.skipTest("libfaketime.so.1 not found")
        self.clock_file = os.path.join(self.folder, "clock")
        self.set_clock(start)
        return {"LD_PRELOAD": libs[0], "FAKETIME_TIMESTAMP_FILE": self.clock_file,
                "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                "ASAN_OPTIONS": "verify_asan_link_order=0"}

    def set_clock(self, when):
        with open(self.clock_file, "w") as f:
            f.write(when + "\n")

    def test_a_closed_terminal_loses_the_entry_being_typed(self):
        t = self.start("closed", env=self.settable_clock("2026-12-20 09:15:30"))
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("A-100")
        t.keys("Down")
        t.type("Fix the printer")
        self.set_clock("2026-12-20 09:20:30")
        t.wait_for("Time: 09:20:")
        self.assertIn("ET: 00:05", t.row(2))
        t.close()  # the terminal goes away in the middle of the field
        self.wait_for_entry("Fix the printer")
        again = self.restarted("again", "@2026-12-20 09:30:01", "09:15")
        again.wait_for("you have ESCAPED from a record edit")
        again.wait_for("Timer <ON >")
        self.assertIn("Start: 12/20/26 \u2022 09:15", again.row(2))
        again.keys("T")
        screen = again.wait_for("Fix the printer")
        self.assertIn("A-100", screen)
        again.keys("C-j")
        again.wait_for("Log Record added")
        records, _ = read_log(self.folder)
        self.assertEqual(len(records), 1)
        r = records[0]
        self.assertEqual((r["FN01"].rstrip(), r["FN02"].rstrip()), ("A-100", "Fix the printer"))
        self.assertEqual((r["STARTTIME"], r["STOPTIME"], r["ELAPSETIME"]), ("09:15", "09:30", "00:15"))
        self.assertEqual(self.entry_files(), [])

    def test_kill_9_two_seconds_after_the_last_key_loses_nothing(self):
        t = self.start("killed", faketime="@2026-12-20 09:15:01")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("K-9")
        t.keys("Down")
        t.type("Killed hard")
        t.keys("C-p")
        t.wait_for("Press <ESCAPE> to transfer back")
        t.type("memo line one")
        t.keys("Enter")
        t.type("two")
        time.sleep(2)
        pid = self.program_pid(t)
        os.kill(pid, 9)
        deadline = time.time() + 5
        while os.path.exists("/proc/%d" % pid) and time.time() < deadline:
            time.sleep(0.05)
        again = self.restarted("again", "@2026-12-20 09:40:01", "09:15")
        again.keys("T")
        screen = again.wait_for("Killed hard")
        self.assertIn("memo line one", screen)
        self.assertIn("two", screen)
        again.keys("C-j")
        again.wait_for("Log Record added")
        records, memo = read_log(self.folder)
        r = records[0]
        self.assertEqual((r["FN01"].rstrip(), r["FN02"].rstrip()), ("K-9", "Killed hard"))
        self.assertEqual((r["STARTTIME"], r["ELAPSETIME"]), ("09:15", "00:25"))
        self.assertEqual(memo_text(memo, r["MEMOFLD"]), "memo line one\r\ntwo")

    def test_yes_at_the_exit_question_leaves_nothing_in_progress(self):
        t = self.start("drop")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("Drop me")
        t.keys("Escape")
        t.wait_for("you have ESCAPED from a record edit")
        self.wait_for_entry("Drop me")
        t.keys("Escape")
        t.wait_for("Do you really want to ABANDON the record?")
        t.keys("y")
        t.wait_for("EXIT=0")
        self.assertEqual(self.entry_files(), [])
        status = self.tool("status")
        self.assertEqual((status.returncode, status.stdout), (1, "no entry in progress\n"))

    def test_start_status_and_stop_at_the_shell_prompt(self):
        started = self.tool("start", "FN01=CLI-1", "--memo", "from the shell", at="2026-12-20 09:00:00")
        self.assertEqual(started.returncode, 0, started.stderr)
        status = self.tool("status", at="2026-12-20 09:45:00")
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("since 2026-12-20 09:00, elapsed 00:45", status.stdout)
        self.assertIn("FN01 (File No): CLI-1", status.stdout)
        stopped = self.tool("stop", at="2026-12-20 10:30:00")
        self.assertEqual((stopped.returncode, stopped.stdout), (0, "record 1 added: 2026-12-20 09:00-10:30 01:30\n"),
                         stopped.stderr)
        records, memo = read_log(self.folder)
        r = records[0]
        self.assertEqual((r["STARTDATE"], r["STARTTIME"], r["STOPTIME"], r["ELAPSETIME"]),
                         ("12/20/26", "09:00", "10:30", "01:30"))
        self.assertEqual(memo_text(memo, r["MEMOFLD"]), "from the shell")
        self.assertEqual(self.tool("status").returncode, 1)

    def test_an_entry_started_in_the_shell_is_resumed_in_the_program(self):
        t = self.start("resume", faketime="@2026-12-20 09:20:01")
        started = self.tool("start", "FN01=Shell-1", "--at", "09:00", "--memo", "typed in bash",
                            at="2026-12-20 09:20:00")
        self.assertEqual(started.returncode, 0, started.stderr)
        t.keys("T")  # the program was idle: T takes the shell's entry up
        screen = t.wait_for("Shell-1")
        self.assertIn("typed in bash", screen)
        t.type("+p")
        t.keys("C-j")
        t.wait_for("Log Record added")
        records, memo = read_log(self.folder)
        r = records[0]
        self.assertEqual((r["FN01"].rstrip(), r["STARTTIME"], r["STOPTIME"], r["ELAPSETIME"]),
                         ("Shell-1+p", "09:00", "09:20", "00:20"))
        self.assertEqual(memo_text(memo, r["MEMOFLD"]), "typed in bash")
        self.assertEqual(self.entry_files(), [])

    def test_esc_leaves_a_shell_entry_not_taken_up_in_its_file(self):
        started = self.tool("start", "FN01=Shell-2", "--at", "09:00", at="2026-12-20 09:20:00")
        self.assertEqual(started.returncode, 0, started.stderr)
        t = self.restarted("untouched", "@2026-12-20 09:25:01", "09:00")
        t.keys("Escape")  # not taken up with T: leaving loses nothing
        screen = t.wait_for("EXIT=0")
        self.assertNotIn("ABANDON", screen)
        self.assertEqual(len(self.entry_files()), 1)
        stopped = self.tool("stop", at="2026-12-20 09:40:00")
        self.assertEqual((stopped.returncode, stopped.stdout), (0, "record 1 added: 2026-12-20 09:00-09:40 00:40\n"),
                         stopped.stderr)

    def test_the_commands_leave_an_entry_the_program_holds_alone(self):
        t = self.start("holds")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("Held")
        self.wait_for_entry("Held")
        for command in ("stop", "cancel", "start"):
            result = self.tool(command)
            self.assertEqual(result.returncode, 1, command)
            self.assertIn("the entry is open in the program", result.stderr)
        self.assertIn("(open in the program)", self.tool("status").stdout)
        records, _ = read_log(self.folder)
        self.assertEqual(records, [])
        t.keys("C-j")
        t.wait_for("Log Record added")
        records, _ = read_log(self.folder)
        self.assertEqual(records[0]["FN01"].rstrip(), "Held")
        self.assertEqual(self.tool("status").returncode, 1)


class DamagedAndSharedLogs(unittest.TestCase):
    """A configuration that lives beside a shared log, and a damaged header."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vortan-e2e-shared-")
        self.log = os.path.join(self.root, "log")
        self.cwd = os.path.join(self.root, "work")
        os.mkdir(self.log)
        os.mkdir(self.cwd)
        subprocess.run([ARGS.tool, "init", self.log], check=True, capture_output=True)
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, name):
        # NETDRIVE without its slash; the program is started elsewhere.
        t = Terminal(name, self.cwd, env={"NETDRIVE": self.log})
        self.terminals.append(t)
        return t

    def test_a_read_only_configuration_beside_the_log_gives_the_labels(self):
        cfg = os.path.join(self.log, "Q7FNAMES.CFG")
        os.chmod(cfg, 0o444)
        t = self.start("sharedcfg")
        self.assertIn("ACTIVITY LOG", t.row(1))
        t.keys("T")
        t.wait_for("File No:")
        self.assertNotIn("Warning!", t.screen())
        with open(cfg, "rb") as f:
            self.assertTrue(f.read().startswith(b"ACTIVITY LOG\r\n"))

    def test_browse_onto_a_record_the_file_lacks_shows_one_box_and_answers_keys(self):
        write_records(self.log, [{"FN01": "Rec 1", "_memo": "one"},
                                 {"FN01": "Rec 2", "_memo": "two"}])
        path = os.path.join(self.log, "Q7k.DBF")
        with open(path, "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<i", 2 ** 31 - 1))
        with open(path, "rb") as f:
            before = f.read()
        t = self.start("damaged")
        t.keys("B")
        t.wait_for("Rec 1")
        t.keys("Down")
        t.wait_for("ReadRec#   2")
        t.keys("End")
        t.wait_for("ERROR WITH DBF FILES")
        shown = time.time()
        t.keys("Up")  # browse stayed on record 2 and answers the key after the box
        deadline = shown + 10  # the box lasts 3 s; the margin is for a loaded machine
        while time.time() < deadline and "ReadRec#   1" not in t.row(1):
            time.sleep(0.1)
        self.assertIn("ReadRec#   1", t.row(1), t.screen())
        self.assertIn("Rec 1", t.row(3))
        t.keys("Escape")
        t.wait_for("Press the <F1> key for help.")
        t.keys("Escape")
        t.wait_for("EXIT=0")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


class LockWaitNotice(unittest.TestCase):
    """Another workstation holds the memo lock for long: after a second row
    23 says why nothing moves, and the notice goes once the lock is taken."""

    setUp = E2E.setUp
    tearDown = E2E.tearDown
    start = E2E.start

    def test_a_long_lock_wait_is_told_on_row_23(self):
        import fcntl
        write_records(self.folder, [{"FN01": "W1", "_memo": "waited for"}])
        t = self.start("lockwait", args="/N")
        with open(os.path.join(self.folder, "Q7k.DBT"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 0x7FFFFFFF, 0)
            t.keys("B")  # browse refreshes under the memo lock first
            t.wait_for("Waiting for another workstation ...")
            self.assertIn("Waiting for another workstation ...", t.row(23))
            self.assertNotIn("ReadRec#", t.row(1))
            time.sleep(1.5)
            self.assertIn("Waiting for another workstation ...", t.screen())  # no time limit
        t.wait_for("ReadRec#   1")
        t.wait_gone("Waiting for another workstation")
        self.assertIn("waited for", t.screen())
        t.keys("Escape")
        t.wait_gone("BROWSE FUNCTION")


def program_pid(t):
    """The process id of the program running in terminal t."""
    pane = t.tmux("display-message", "-p", "-t", t.name, "#{pane_pid}").strip()
    found = subprocess.run(["pgrep", "-f", "-P", pane, ARGS.vortan], capture_output=True, text=True)
    pids = found.stdout.split()
    if not pids:
        raise AssertionError("the program's process was not found")
    return int(pids[0])


def pane_value(t, variables):
    """tmux's values for the pane, e.g. "cursor_flag cursor_x" gives "1 11"."""
    text = " ".join("#{%s}" % v for v in variables.split())
    return t.tmux("display-message", "-p", "-t", t.name, text).strip()


def wait_until(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def process_gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1].startswith("Z")
    except (FileNotFoundError, ProcessLookupError):  # gone, or going while read
        return True


class RealTerminalTest(unittest.TestCase):
    """What only a real terminal shows: the wall clock, the refused arguments, colours,
    cursor, sizes, type-ahead, ending."""
    setUp = E2E.setUp
    tearDown = E2E.tearDown
    start = E2E.start

    def test_daylight_saving_night_jumps_from_two_to_three(self):
        if not os.path.exists("/usr/share/zoneinfo/Europe/Berlin"):
            self.skipTest("tzdata is not installed")
        t = self.start("dst", env={"TZ": "Europe/Berlin"}, faketime="@2026-03-29 01:59:55")
        t.wait_for("Time: 01:59:5", timeout=4)
        deadline = time.time() + 20
        while time.time() < deadline:
            status = t.row(2)
            self.assertNotIn("Time: 02:00", status)  # an hour that does not exist that night
            if "Time: 03:00:0" in status:
                break
            time.sleep(0.2)
        else:
            self.fail("the clock never showed 03:00: %r" % t.row(2))

    def test_record_over_midnight_stops_on_the_next_day(self):
        # Ten times as fast: the three minutes from 23:58 to 00:01 pass in 18 seconds, and
        # T and the save each have six seconds to land in their minute.
        t = self.start("midnight", faketime="@2026-12-20 23:58:00 x10")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("late")
        status = t.wait_for("Time: 12:01:", timeout=40).split("\n")[1]
        self.assertIn("Stop: 12/21/26", status)
        self.assertIn("ET: 00:03", status)
        t.keys("C-j")
        t.keys("Escape")
        t.wait_for("EXIT=0")
        records, _ = read_log(self.folder)
        self.assertEqual(len(records), 1)
        r = records[0]
        self.assertEqual(r["FN01"].rstrip(), "late")
        self.assertEqual((r["STARTDATE"], r["STARTTIME"]), ("12/20/26", "23:58"))
        self.assertEqual((r["STOPDATE"], r["STOPTIME"]), ("12/21/26", "00:01"))
        self.assertEqual(r["ELAPSETIME"], "00:03")

    def test_unknown_arguments_are_refused_before_the_screen_starts(self):
        with open(os.path.join(self.folder, "Q7k.DBF"), "rb") as f:
            table = f.read()
        for n, args in enumerate(("--network", "/N extra")):
            t = self.start("args%d" % n, args=args, ready="EXIT=2")
            screen = t.screen()
            self.assertIn("usage: vortan [/N]", screen)
            self.assertNotIn("MEMO FIELD", screen)
        self.assertIn('vortan: unknown argument "--network"', self.terminals[0].screen())
        with open(os.path.join(self.folder, "Q7k.DBF"), "rb") as f:
            self.assertEqual(f.read(), table)


    def test_colours_follow_the_terminal_and_no_color(self):
        # Frame 0x71 (blue on light grey), status template 0x74 (red), title 0x6F
        # (bright white on brown); monochrome: title reversed, template bold.
        # A sixteen-colour terminal; 256 colours are a test of their own.
        for env, title, template in (({"TERM": "xterm-16color"}, "\x1b[97m\x1b[43m", "\x1b[31m"),
                                     ({"NO_COLOR": "1"}, "\x1b[7m", "\x1b[1m")):
            with self.subTest(env=env):
                t = self.start("colour-" + "-".join(env), env=env)
                rows = t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n")
                self.assertIn(title + " ACTIVITY LOG", rows[0])
                self.assertIn(template + "Start:", rows[1])
                if "NO_COLOR" in env:
                    self.assertIsNone(re.search(r"\x1b\[[349][0-7]m", "".join(rows)))  # no colour
                else:
                    self.assertTrue(rows[0].startswith("\x1b[34m\x1b[47m"), repr(rows[0][:20]))

    def test_cursor_visible_while_typing_on_every_terminal(self):
        for term in ("tmux-256color", "screen", "xterm-256color", "linux"):
            with self.subTest(term=term):
                t = self.start("cursor-" + term, env={"TERM": term})
                self.assertEqual(pane_value(t, "cursor_flag"), "0")  # hidden on the menu
                cursor = lambda: pane_value(t, "cursor_flag cursor_x cursor_y")
                t.keys("T")
                t.wait_for("Timer <ON >")
                wait_until(lambda: cursor() == "1 11 2", 5)
                self.assertEqual(cursor(), "1 11 2", "visible in the first field")
                t.keys("C-p")
                wait_until(lambda: cursor() == "1 2 11", 5)
                self.assertEqual(cursor(), "1 2 11", "visible in the memo")

    def test_leaving_clears_a_terminal_without_an_alternate_screen(self):
        t = self.start("linux", env={"TERM": "linux"})
        t.keys("Escape")
        screen = t.wait_for("EXIT=0")
        self.assertEqual(screen.split("\n")[0], "EXIT=0")
        self.assertNotIn("MEMO FIELD", screen)

    def test_80_by_24_is_fully_usable(self):
        t = self.start("rows24", rows=24)
        rows = t.screen().split("\n")
        self.assertIn("[ESC] exit", rows[23])  # the menu line on the last row
        self.assertNotIn("\u2558", t.screen())  # no bottom border
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("row24")
        t.keys("C-j")
        t.wait_for("Log Record added")
        t.wait_gone("Log Record added")
        t.keys("Escape")
        t.wait_for("EXIT=0")
        records, _ = read_log(self.folder)
        self.assertEqual([r["FN01"].rstrip() for r in records], ["row24"])

    def test_unusable_terminal_types_are_refused(self):
        for term, line in (
                ("foo", 'vortan: unknown terminal type "foo"; set TERM to one your system knows, '
                        "such as xterm-256color"),
                ("dumb", 'vortan: terminal type "dumb" cannot show a full screen; set TERM to one '
                         "that can, such as xterm-256color")):
            with self.subTest(term=term):
                t = self.start("refused-" + term, env={"TERM": term}, ready="EXIT=")
                t.wait_for("EXIT=1")
                # The one line and nothing else: not even the title line.
                joined = t.tmux("capture-pane", "-p", "-J", "-t", t.name)
                self.assertEqual(joined.strip(), line + "\nEXIT=1")

    def test_keys_typed_during_an_error_box_act_as_typed(self):
        write_records(self.folder, [{"FN01": "lost memo", "_memo": "x"}])
        with open(os.path.join(self.folder, "Q7k.DBT"), "r+b") as f:
            f.truncate(512)  # the record's memo block is gone
        t = self.start("typeahead")
        t.keys("B")
        t.wait_for("ERROR WITH DBF FILES")
        t.keys("Escape", "f")
        self.assertIn("ERROR WITH DBF FILES", t.screen())  # typed during the box
        t.wait_for("Press <1> for File No")

    def assert_sigterm_ends_it_cleanly(self, t):
        """SIGTERM now ends the program within a second, the terminal restored."""
        tty = pane_value(t, "pane_tty")
        pid = program_pid(t)
        sent = time.time()
        os.kill(pid, 15)
        self.assertTrue(wait_until(lambda: process_gone(pid), 1.0), "still running after 1 s")
        self.assertLess(time.time() - sent, 1.0)
        screen = t.wait_for("EXIT=0")
        self.assertNotIn("MEMO FIELD", screen)  # the alternate screen is gone
        modes = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout.split()
        for mode in ("icanon", "echo", "icrnl", "isig"):
            self.assertIn(mode, modes)

    def test_termination_during_a_lock_wait_stores_nothing(self):
        import fcntl
        before = os.path.getsize(os.path.join(self.folder, "Q7k.DBT"))
        t = self.start("lockwait", args="/N")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("never stored")
        with open(os.path.join(self.folder, "Q7k.DBF"), "r+b") as table:
            fcntl.lockf(table, fcntl.LOCK_EX, 4, 4)  # the table's lock region
            t.keys("C-j")
            time.sleep(1.5)
            self.assertNotIn("Log Record added", t.screen())
            self.assert_sigterm_ends_it_cleanly(t)
        records, _ = read_log(self.folder)
        self.assertEqual(records, [])
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "Q7k.DBT")), before)

    def test_termination_during_the_error_box(self):
        write_records(self.folder, [{"FN01": "lost memo", "_memo": "x"}])
        with open(os.path.join(self.folder, "Q7k.DBT"), "r+b") as f:
            f.truncate(512)
        t = self.start("errorbox")
        t.keys("B")
        t.wait_for("ERROR WITH DBF FILES")
        self.assert_sigterm_ends_it_cleanly(t)

    def test_a_lost_terminal_ends_the_program_during_a_lock_wait(self):
        import fcntl
        import pty
        import termios
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, NETDRIVE=self.folder + "/", TERM="xterm-256color", LANG="C.UTF-8",
                   XDG_STATE_HOME=os.path.join(self.folder, ".state"))
        # A session of its own without a controlling terminal: no hangup
        # signal comes, only end of file and errors on the terminal.
        proc = subprocess.Popen([ARGS.vortan, "/N"], cwd=self.folder, env=env, stdin=slave,
                                stdout=slave, stderr=slave, start_new_session=True)
        self.addCleanup(proc.kill)
        os.close(slave)

        def read_until(text):
            seen = b""
            deadline = time.time() + 30
            while text not in seen and time.time() < deadline:
                seen += os.read(master, 65536)
            self.assertIn(text, seen)

        read_until(b"help.")
        with open(os.path.join(self.folder, "Q7k.DBF"), "r+b") as table:
            fcntl.lockf(table, fcntl.LOCK_EX, 4, 4)
            os.write(master, b"T")
            read_until(b"ON ")
            os.write(master, b"x\n")  # Ctrl-Enter: the save waits for the lock
            time.sleep(1.0)
            self.assertIsNone(proc.poll())
            os.close(master)
            self.assertEqual(proc.wait(timeout=30), 0)
        records, _ = read_log(self.folder)
        self.assertEqual(records, [])


class ToolOutputInATerminal(unittest.TestCase):
    """vortan-tool's list and chart as wide as the terminal they print to,
    with COLUMNS unset: only a real terminal tells its width."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vortan-e2e-tool-")
        self.socket_folder, self.socket = private_tmux()
        subprocess.run([ARGS.tool, "init", self.folder], check=True, capture_output=True)
        for client, start, stop in [("Acme", "09:00", "11:30"), ("Zeta", "13:00", "13:45"),
                                    ("Acme", "14:00", "14:20")]:
            subprocess.run([ARGS.tool, "add", "FN01=" + client, "FN02=Survey of the north site",
                            "FN03=Someone with a rather long name", "--date", "2026-12-18",
                            "--start", start, "--stop", stop, self.folder],
                           check=True, capture_output=True)

    def tearDown(self):
        subprocess.run(["tmux"] + self.socket + ["kill-server"], capture_output=True)
        shutil.rmtree(self.socket_folder, ignore_errors=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_in_terminal(self, width, lang, *args):
        """The lines the tool printed in a tmux pane of this width."""
        name = "tool%d%s" % (width, lang.replace(".", "").replace("-", ""))
        command = "env -u COLUMNS LANG=%s %s %s; echo EXIT=$?; sleep 60" % (
            lang, shlex_quote(ARGS.tool), " ".join(shlex_quote(a) for a in args))
        subprocess.run(["tmux"] + self.socket + ["new-session", "-d", "-s", name, "-x", str(width),
                                                 "-y", "20", command], check=True)
        deadline = time.time() + 30
        while time.time() < deadline:
            screen = subprocess.run(["tmux"] + self.socket + ["capture-pane", "-p", "-t", name],
                                    check=True, capture_output=True, text=True).stdout
            if "EXIT=" in screen:
                lines = screen.rstrip("\n").split("\n")
                exit_line = [l for l in lines if l.startswith("EXIT=")][0]
                self.assertEqual(exit_line, "EXIT=0", screen)
                return [l.rstrip() for l in lines[:lines.index(exit_line)]]
            time.sleep(0.1)
        raise AssertionError("the tool did not finish:\n" + screen)

    def test_chart_bars_fill_the_terminals_width(self):
        for width in (50, 70):
            lines = self.run_in_terminal(width, "C.UTF-8", "report", "--chart", self.folder)
            self.assertEqual([l.split()[0] for l in lines], ["Acme", "Zeta", "Total"], lines)
            self.assertEqual(len(lines[0]), width, lines)  # the longest bar reaches the edge
            self.assertTrue(lines[0].endswith("\u2588"), lines)
            self.assertLess(len(lines[1]), width)
        lines = self.run_in_terminal(50, "C", "report", "--chart", self.folder)
        self.assertTrue(lines[0].endswith("#" * 10), lines)
        self.assertEqual(len(lines[0]), 50, lines)

    def test_list_shows_the_fields_that_fit_the_terminal(self):
        wide = self.run_in_terminal(110, "C.UTF-8", "list", self.folder)  # room for the stop too
        narrow = self.run_in_terminal(67, "C.UTF-8", "list", self.folder)
        # At a terminal a heading names the range and the time zone first.
        for lines in (wide, narrow):
            self.assertTrue(lines.pop(0).startswith("Records: all dates; times in "), lines)
        # The labels of the sample Q7FNAMES.CFG that init put beside the log.
        self.assertEqual(re.split(r"  +", wide[0])[:6], ["#", "start", "stop", "elapsed", "File No", "File Desc"],
                         wide)
        self.assertIn("Contact", wide[0])
        self.assertEqual([l.split()[0] for l in wide[1:]], ["3", "2", "1"])
        self.assertIn("Someone with a rather long name", wide[1])
        self.assertNotIn("Contact", narrow[0])
        self.assertTrue(all(len(l) <= 67 for l in narrow), narrow)
        # The field that no longer fits is cut at the edge.
        self.assertTrue(narrow[1].endswith("Survey of the north \u2026"), narrow)
        self.assertEqual(len(narrow[1]), 67)


class ToolEditorE2E(unittest.TestCase):
    """edit N --editor with a real vi in a real terminal: the terminal is the
    editor's while it runs (Ctrl-C included) and the tool's again after."""

    tearDown = E2E.tearDown
    start = E2E.start
    setUp = E2E.setUp

    def test_vi_changes_a_record_and_hands_the_terminal_back(self):
        if not shutil.which("vi"):
            self.skipTest("vi is not installed")
        state = os.path.join(self.folder, ".state")
        subprocess.run([ARGS.tool, "add", "File No=A-1", "--date", "2026-12-18", "--start", "09:15",
                        "--stop", "10:40", "--memo", "Gr\u00fc\u00dfe", self.folder],
                       check=True, capture_output=True, cwd=self.folder)
        for n, term in enumerate(("xterm-256color", "screen")):
            with self.subTest(term=term):
                t = self.start("editor-" + term, program=ARGS.tool, args="edit 1 --editor",
                               env={"TERM": term, "VISUAL": "", "EDITOR": "vi -u NONE -i NONE -n",
                                    "HOME": self.folder}, ready="--- memo")
                new = "B-%d" % n
                t.type(":%s/^File No: .*/File No: " + new + "/")
                t.keys("Enter")
                t.keys("C-c")  # the editor's key, not the end of the tool
                t.type(":%s/Gr\u00fc/Gruu/")
                t.keys("Enter")
                t.type(":wq")
                t.keys("Enter")
                screen = t.wait_for("EXIT=0")
                self.assertIn("record 1 changed", screen)
                self.assertNotIn("--- memo", screen)  # the editor's screen is gone
                records, memo = read_log(self.folder)
                self.assertEqual(records[0]["FN01"].rstrip(), new)
                self.assertEqual(memo_text(memo, records[0]["MEMOFLD"]), "Gruu\u00dfe")
                self.assertEqual([n for n in os.listdir(os.path.join(state, "vortan")) if n.startswith("edit-")], [])
                subprocess.run([ARGS.tool, "edit", "1", "--memo", "Gr\u00fc\u00dfe", self.folder],
                               check=True, capture_output=True, cwd=self.folder)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--vortan", required=True)
    parser.add_argument("--tool", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.vortan = os.path.abspath(ARGS.vortan)
    ARGS.tool = os.path.abspath(ARGS.tool)
    for tool in ("tmux", "faketime"):
        if not shutil.which(tool):
            print("%s is not installed" % tool)
            return 1
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
