#!/usr/bin/env python3
"""End-to-end tests of what the program asks of the terminal and reads from
it: the locale's charset, extended keys, Alt, bracketed paste, resizing, the
cursor shapes, the colours and leaving, in tmux, GNU screen and a bare pty."""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import termios
import time
import unittest

import e2e_test
from e2e_test import Terminal, read_log, memo_text, wait_until, write_records


class Pty:
    """The program on a pseudo-terminal of its own, every byte it sends kept."""

    def __init__(self, folder, env, rows=25, cols=80):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "NETDRIVE": folder + "/",
                       "TERM": "xterm-256color", "LANG": "C.UTF-8",
                       "XDG_STATE_HOME": os.path.join(folder, ".state")}
        environment.update(env)
        environment = {k: v for k, v in environment.items() if v is not None}
        self.proc = subprocess.Popen([e2e_test.ARGS.vortan], cwd=folder, env=environment,
                                     stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.master = master
        self.output = b""

    def read(self, timeout=0.1):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                return False
        return bool(ready)

    def read_until(self, text, timeout=10.0, start=0):
        deadline = time.time() + timeout
        while text not in self.output[start:] and time.time() < deadline:
            self.read()
        if text not in self.output[start:]:
            raise AssertionError("%r never came; the last bytes: %r" % (text, self.output[-300:]))
        return self.output.index(text, start) + len(text)

    def settle(self, quiet=0.5, timeout=10.0):
        """Reads until the program has sent nothing for a while."""
        deadline = time.time() + timeout
        last = time.time()
        while time.time() - last < quiet and time.time() < deadline:
            if self.read(0.05):
                last = time.time()

    def write(self, data):
        os.write(self.master, data)

    def finish(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        while self.read(0.05):
            pass
        os.close(self.master)


class TerminalModes(unittest.TestCase):
    setUp = e2e_test.E2E.setUp
    tearDown = e2e_test.E2E.tearDown
    start = e2e_test.E2E.start

    def pty(self, **env):
        p = Pty(self.folder, env)
        self.addCleanup(p.finish)
        return p

    def records(self):
        return read_log(self.folder)[0]

    # ---- the locale's charset ------------------------------------------------

    def test_the_c_locale_gets_the_line_drawing_set_and_its_8_bit_letters(self):
        p = self.pty(LANG="C", LC_ALL=None)
        p.read_until(b"help.")
        p.settle()
        frame = p.output
        self.assertIsNone(re.search(rb"[\x80-\xff]", frame), "an 8-bit byte under LANG=C")
        # smacs of xterm, then the corner and the line of the frame.
        self.assertIsNotNone(re.search(rb"\x1b\(0(\x1b\[[0-9;]*m)*lq", frame), frame[:600])
        self.assertIn(b"Start: 01/01/80 * 00:00", re.sub(rb"\x1b\[[0-9;]*m", b"", frame))
        # A Latin-1 letter typed is the code page 437 letter it names.
        p.write(b"T")
        p.read_until(b"ON ")
        p.write(b"caf\xe9")
        p.settle()
        p.write(b"\n")
        p.read_until(b"Log Record added")
        self.assertEqual(self.records()[0]["FN01"].rstrip(), "caf\u00e9")

    def test_the_frame_reads_back_in_both_locales(self):
        for lang, top in (("C.UTF-8", "\u2552\u2550\u2550"), ("C", "lqq")):
            with self.subTest(lang=lang):
                t = self.start("frame" + lang.replace(".", ""), env={"LANG": lang})
                self.assertTrue(t.row(1).startswith(top), t.row(1))
                self.assertIn("\u2022" if lang != "C" else "*", t.row(2))
                if lang == "C":
                    # tmux keeps the line-drawing set as such (SO/SI in its capture).
                    escaped = t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n")[0]
                    self.assertIn("\x0elqq", escaped)

    # ---- keys ------------------------------------------------------------------

    def test_ctrl_enter_stores_in_tmux_with_extended_keys_on(self):
        t = self.start("extkeys")
        t.tmux("set-option", "-g", "extended-keys", "on")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("extended")
        t.keys("C-Enter")
        t.wait_for("Log Record added")
        self.assertEqual([r["FN01"].rstrip() for r in self.records()], ["extended"])

    def test_every_extended_form_of_the_keys(self):
        p = self.pty()
        p.read_until(b"help.")
        # Shift-T in both forms starts a record; Alt-R is ignored on the way.
        p.write(b"\x1b[114;3u")
        p.write(b"\x1b[27;2;84~")
        p.read_until(b"ON ")
        steps = [b"ab", b"\x1b[27;2;84~", b"\x1b[84;2u",       # abTT
                 b"\x1b[27;5;115~", b"\x1b[115;5u", b"x",      # Ctrl-S twice: abxTT
                 b"\x1b[27;5;100~", b"\x1b[27;5;103~",         # Ctrl-D, Ctrl-G: abxT
                 b"\x1b[27;5;112~"]                            # Ctrl-P: the memo
        for step in steps:
            p.write(step)
            time.sleep(0.05)
        mark = len(p.output)
        p.read_until(b"ESCAPE", start=mark)
        p.write(b"memo")
        p.settle(0.3)
        p.write(b"\x1b[106;5u")  # Ctrl-J stores
        p.read_until(b"Log Record added")
        r = self.records()[0]
        self.assertEqual(r["FN01"].rstrip(), "abxT")
        self.assertEqual(memo_text(read_log(self.folder)[1], r["MEMOFLD"]), "memo")

    def test_alt_with_a_digit_does_nothing_in_a_field_or_on_the_main_screen(self):
        t = self.start("alt1")
        t.keys("M-1", "M-]", "M-Space")
        time.sleep(0.5)
        self.assertNotIn("EXIT=", t.screen())
        self.assertIn("Press the <F1> key for help.", t.screen())
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("ab")
        t.keys("M-1", "M--")
        t.type("c")
        t.wait_for("abc")
        self.assertNotIn("ESCAPED", t.screen())
        t.keys("C-j")
        t.wait_for("Log Record added")
        self.assertEqual(self.records()[0]["FN01"].rstrip(), "abc")

    # ---- bracketed paste -------------------------------------------------------

    def paste(self, t, text):
        t.tmux("set-buffer", "-b", "e2e", "--", text)
        t.tmux("paste-buffer", "-p", "-d", "-b", "e2e", "-t", t.name)

    def test_a_paste_into_the_fields_and_the_memo(self):
        t = self.start("paste")
        t.keys("T")
        t.wait_for("Timer <ON >")
        # A line break moves to the next field; it never stores.
        self.paste(t, "P-1\nPasted desc\n")
        t.wait_for("Pasted desc")
        time.sleep(0.3)
        self.assertNotIn("Log Record added", t.screen())
        t.keys("C-p")
        t.wait_for("Press <ESCAPE> to transfer back")
        self.paste(t, "line one\nline two")
        t.wait_for("line two")
        t.keys("C-j")
        t.wait_for("Log Record added")
        records, memo = read_log(self.folder)
        self.assertEqual(len(records), 1)
        self.assertEqual((records[0]["FN01"].rstrip(), records[0]["FN02"].rstrip()), ("P-1", "Pasted desc"))
        self.assertEqual(memo_text(memo, records[0]["MEMOFLD"]), "line one\r\nline two")

    def test_a_long_paste_into_a_short_field_rings_once(self):
        p = self.pty()
        p.read_until(b"help.")
        p.write(b"T")
        p.read_until(b"ON ")
        p.settle()
        mark = len(p.output)
        p.write(b"\x1b[200~" + b"x" * 2000 + b"\x1b[201~")
        p.write(b"\x1b[27;5;106~")
        p.read_until(b"Log Record added", start=mark)
        self.assertEqual(p.output[mark:].count(b"\x07"), 1)
        self.assertEqual(self.records()[0]["FN01"], "x" * 10)

    # ---- the screen ------------------------------------------------------------

    def test_the_enlarge_notice_follows_every_resize(self):
        t = self.start("resize", rows=23, ready="(it is 80 x 23)")
        for cols, rows in ((79, 24), (40, 20)):
            t.tmux("resize-window", "-t", t.name, "-x", str(cols), "-y", str(rows))
            wanted = "(it is %d x %d)." % (cols, rows)
            self.assertTrue(wait_until(lambda: wanted in " ".join(t.screen().split()), 10), t.screen())
            lines = [l for l in t.screen().split("\n") if l.strip()]
            self.assertTrue(all(len(l) <= cols for l in lines), lines)
            self.assertIn("Please enlarge the terminal", " ".join(lines))
        t.tmux("resize-window", "-t", t.name, "-x", "80", "-y", "25")
        t.wait_for("Press the <F1> key for help.")

    def test_leaving_gnu_screen_with_altscreen_off_leaves_a_clear_screen(self):
        if not shutil.which("screen"):
            self.skipTest("GNU screen is not installed")
        rc = os.path.join(self.folder, "screenrc")
        with open(rc, "w") as f:
            f.write("altscreen off\nstartup_message off\n")
        env = {"SCREENDIR": os.path.join(self.folder, ".screen")}
        os.mkdir(env["SCREENDIR"], 0o700)
        command = "cd %s && env SCREENDIR=%s NETDRIVE=%s/ LANG=C.UTF-8 screen -c %s %s; sleep 60" % (
            self.folder, env["SCREENDIR"], self.folder, rc,
            "sh -c '%s; echo EXIT=$?; sleep 60'" % e2e_test.ARGS.vortan)
        t = Terminal.__new__(Terminal)
        t.name = "gnuscreen"
        t.socket = ["-L", "vortan-e2e-%d" % os.getpid()]
        t.tmux("new-session", "-d", "-s", t.name, "-x", "80", "-y", "25", command)
        self.terminals.append(t)
        t.wait_for("Press the <F1> key for help.")
        t.keys("Escape")
        screen = t.wait_for("EXIT=0")
        self.assertNotIn("MEMO FIELD", screen)
        self.assertNotIn("ACTIVITY LOG", screen)

    def test_256_colour_terminals_get_the_nearest_indices(self):
        # Frame 0x71: blue on light grey; title 0x6F: bright white on brown;
        # the browse texts 0x76: brown on light grey.
        write_records(self.folder, [{"FN01": "C1"}])
        for term in ("xterm-256color", "tmux-256color"):
            with self.subTest(term=term):
                t = self.start("colour-" + term, env={"TERM": term})
                rows = t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n")
                self.assertTrue(rows[0].startswith("\x1b[38;5;19m\x1b[48;5;250m"), repr(rows[0][:30]))
                self.assertIn("\x1b[38;5;231m\x1b[48;5;130m ACTIVITY LOG", rows[0])
                t.keys("B")
                t.wait_for("ReadRec#")
                rows = t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n")
                self.assertIn("\x1b[38;5;130m", "".join(rows))
                self.assertIsNone(re.search(r"\x1b\[(3|4|9|10)[0-7]m", "".join(rows)))

    def test_cursor_shapes_from_terminfo_and_back_at_exit(self):
        p = self.pty()
        p.read_until(b"help.")
        mark = len(p.output)
        p.write(b"T")
        # Inserting, the field's thick cursor: a blinking underline.
        at = p.read_until(b"\x1b[3 q", start=mark)
        p.write(b"\x1b[2~")  # Ins: overwriting, the line cursor: an underline
        p.read_until(b"\x1b[4 q", start=at)
        p.write(b"\x1b")
        p.read_until(b"ESCAPED")
        p.write(b"\x1b")
        p.read_until(b"ABANDON")
        mark = len(p.output)
        p.write(b"y")
        self.assertEqual(p.proc.wait(timeout=10), 0)
        while p.read(0.1):
            pass
        tail = p.output[mark:]
        for sequence in (b"\x1b[2 q", b"\x1b[>4m", b"\x1b[?2004l"):
            self.assertIn(sequence, tail)

    def test_the_modes_are_asked_for_and_taken_back_on_a_signal(self):
        p = self.pty()
        p.read_until(b"help.")
        self.assertIn(b"\x1b[>4;1m", p.output)
        self.assertIn(b"\x1b[?2004h", p.output)
        mark = len(p.output)
        p.proc.send_signal(15)
        self.assertEqual(p.proc.wait(timeout=10), 0)
        while p.read(0.1):
            pass
        self.assertIn(b"\x1b[>4m", p.output[mark:])
        self.assertIn(b"\x1b[?2004l", p.output[mark:])

    def test_idle_in_the_memo_sends_little(self):
        p = self.pty()
        p.read_until(b"help.")
        p.write(b"T")
        p.read_until(b"ON ")
        p.write(b"\x10")  # Ctrl-P
        p.read_until(b"ESCAPE")
        p.settle(1.5)
        mark, began = len(p.output), time.time()
        while time.time() - began < 5:
            p.read(0.2)
        idle = p.output[mark:]
        rate = len(idle) / (time.time() - began)
        self.assertLess(rate, 40, idle[:200])
        # The clock still ticks, and with the attributes unchanged nothing resets them.
        self.assertGreaterEqual(idle.count(b"\x1b[2;78H"), 3, idle[:200])
        self.assertNotIn(b"\x1b[m", idle)
        self.assertNotIn(b"\x1b[0m", idle)

    def test_title_line_from_terminfo_and_an_unset_term(self):
        p = self.pty(TERM="vt100")
        p.read_until(b"help.")
        # vt100's own bold and normal (with their padding left out).
        self.assertIn(b"\x1b[1m ACTIVITY LOG VORTAN ver 1.02 \x1b[m\x0f\r\n", p.output)
        # vt100 cannot hide its cursor: after each tick of the clock it
        # goes back to the corner.
        p.settle()
        mark = len(p.output)
        p.read_until(b"\x1b[2;78H", start=mark)
        p.settle(0.3)
        tick = p.output[mark:]
        self.assertTrue(tick.endswith(b"\x1b[1;1H"), tick)
        q = Pty(self.folder, {"TERM": None})
        self.addCleanup(q.finish)
        q.read_until(b"TERM is not set")
        self.assertEqual(q.proc.wait(timeout=10), 1)


class ElapsedTimeAcrossDaylightSaving(unittest.TestCase):
    """Records across both changes of Europe/Berlin: the program times them
    from the instants of its stamps, the tools from the texts read in TZ."""
    setUp = e2e_test.E2E.setUp
    tearDown = e2e_test.E2E.tearDown
    start = e2e_test.E2E.start

    def clock_at(self, utc):
        """faketime's wall clock set to an instant, by its offset from now
        (a local time would be ambiguous in the repeated hour)."""
        import calendar
        offset = calendar.timegm(time.strptime(utc, "%Y-%m-%d %H:%M:%S")) - time.time()
        with open(self.clock_file, "w") as f:
            f.write("%+ds\n" % int(round(offset)))

    def test_records_across_both_changes(self):
        if not os.path.exists("/usr/share/zoneinfo/Europe/Berlin"):
            self.skipTest("tzdata is not installed")
        import glob
        libs = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
        if not libs:
            self.skipTest("libfaketime.so.1 not found")
        self.clock_file = os.path.join(self.folder, "clock")
        env = {"TZ": "Europe/Berlin", "LD_PRELOAD": libs[0], "FAKETIME_TIMESTAMP_FILE": self.clock_file,
               "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
               "ASAN_OPTIONS": "verify_asan_link_order=0"}
        # 01:59:30 CET to 03:00:15 CEST, and 02:59:30 CEST to 02:00:15 CET.
        nights = (("spring", "2026-03-29 00:59:30", "2026-03-29 01:00:15", "01:59", "03:00", "Time: 03:00:"),
                  ("autumn", "2026-10-25 00:59:30", "2026-10-25 01:00:15", "02:59", "02:00", "Time: 02:00:"))
        for name, begin, end, start, stop, shown in nights:
            with self.subTest(night=name):
                self.clock_at(begin)
                t = self.start("dst-" + name, env=env)
                t.keys("T")
                t.wait_for("Timer <ON >")
                t.type(name)
                self.clock_at(end)
                t.wait_for(shown)
                self.assertIn("ET: 00:01", t.row(2))
                t.keys("C-j")
                t.wait_for("Log Record added")
                t.close()
        records = self.records()
        self.assertEqual([(r["FN01"].rstrip(), r["STARTTIME"], r["STOPTIME"], r["ELAPSETIME"]) for r in records],
                         [("spring", "01:59", "03:00", "00:01"), ("autumn", "02:59", "02:00", "00:01")])
        # The tools read the texts in TZ: 01:30 to 03:30 is an hour in spring, three in autumn.
        for date, elapsed in (("2026-03-29", "01:00"), ("2026-10-25", "03:00")):
            # Over the program's record of the same night, on purpose.
            added = subprocess.run([e2e_test.ARGS.tool, "add", "FN01=tool", "--date", date, "--start", "01:30",
                                    "--stop", "03:30", "--allow-overlap", self.folder], capture_output=True, text=True,
                                   env=dict(os.environ, TZ="Europe/Berlin"))
            self.assertEqual(added.returncode, 0, added.stderr)
            self.assertEqual(self.records()[-1]["ELAPSETIME"], elapsed, date)

    def records(self):
        return read_log(self.folder)[0]


if __name__ == "__main__":
    # The same arguments and checks as the main suite; the tests run are this
    # module's.
    sys.exit(e2e_test.main())
