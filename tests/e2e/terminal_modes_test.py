#!/usr/bin/env python3
"""End-to-end tests of what the program asks of the terminal and reads from
it: the locale's charset, extended keys, Alt, bracketed paste, resizing, the
cursor shapes, the colours and leaving, in tmux, GNU screen and a bare pty."""
import fcntl
import os
import pty
import re
import select
import signal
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

    def read_until(self, text, timeout=30.0, start=0):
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
        if self.master is None:
            return  # finished already
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        while self.read(0.05):
            pass
        os.close(self.master)
        self.master = None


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
        t = self.start_in_gnu_screen("gnuscreen")
        t.keys("Escape")
        screen = t.wait_for("EXIT=0")
        self.assertNotIn("MEMO FIELD", screen)
        self.assertNotIn("ACTIVITY LOG", screen)

    def start_in_gnu_screen(self, name, job_control=False):
        """The program in GNU screen with altscreen off, itself in tmux."""
        if not shutil.which("screen"):
            self.skipTest("GNU screen is not installed")
        rc = os.path.join(self.folder, "screenrc")
        with open(rc, "w") as f:
            f.write("altscreen off\nstartup_message off\n")
        env = {"SCREENDIR": os.path.join(self.folder, ".screen")}
        os.mkdir(env["SCREENDIR"], 0o700)
        command = "cd %s && env SCREENDIR=%s NETDRIVE=%s/ LANG=C.UTF-8 screen -c %s %s; sleep 60" % (
            self.folder, env["SCREENDIR"], self.folder, rc,
            "sh -c '%s%s; echo EXIT=$?; sleep 60'" % (
                e2e_test.foreground_job() + " " if job_control else "", e2e_test.ARGS.vortan))
        t = Terminal.__new__(Terminal)
        t.name = name
        t.socket_folder, t.socket = e2e_test.private_tmux()
        self.terminals.append(t)
        t.tmux("new-session", "-d", "-s", t.name, "-x", "80", "-y", "25", command)
        t.wait_for("Press the <F1> key for help.")
        return t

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


def programs_on_log(folder):
    """This build's programs running on the log in folder, wherever their
    parent is (GNU screen runs it from a process of its own)."""
    found = subprocess.run(["pgrep", "-x", "vortan"], capture_output=True, text=True).stdout.split()
    netdrive = ("NETDRIVE=%s/" % folder).encode()
    mine = []
    for pid in found:
        try:
            if os.readlink("/proc/%s/exe" % pid) != e2e_test.ARGS.vortan:
                continue  # not this build's
            with open("/proc/%s/environ" % pid, "rb") as f:
                if netdrive in f.read().split(b"\0"):
                    mine.append(int(pid))
        except OSError:
            pass
    return mine


def process_stopped(pid):
    """Whether the process is stopped by a signal."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1].startswith("T")
    except OSError:
        return False


def end_if_running(pid):
    for sig in (signal.SIGCONT, signal.SIGTERM):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return


def answer_like_xterm(p, meta=2):
    """Answers the program's questions as xterm does: its identity, then
    the state of Esc-prefixed Alt and of bracketed paste."""
    p.read_until(b"\x1b[>c\x1b[c")
    p.write(b"\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c")
    p.read_until(b"\x1b[?1036$p\x1b[?2004$p\x1b[c")
    p.write(b"\x1b[?1036;%d$y\x1b[?2004;2$y\x1b[?64;1;2c" % meta)


class TerminalFaults(unittest.TestCase):
    """What terminals showed wrong: a stop without an alternate screen, the
    keys that send NUL, late replies, characters code page 437 lacks, brown,
    the line-drawing set in UTF-8, the screen after a store, the modes."""
    setUp = e2e_test.E2E.setUp
    tearDown = e2e_test.E2E.tearDown
    start = e2e_test.E2E.start
    pty = TerminalModes.pty
    start_in_gnu_screen = TerminalModes.start_in_gnu_screen

    def records(self):
        return read_log(self.folder)[0]

    def store(self, t):
        t.keys("C-j")
        t.wait_for("Log Record added")
        t.wait_gone("Log Record added")

    def test_a_stop_clears_the_screen_and_continuing_redraws_it(self):
        # Stopped for real (as under a shell with job control), the screen
        # left is the shell's: cleared where there is no alternate screen,
        # the terminal's own one with the program's console line on xterm.
        for term, left in (("linux", ""), ("vt220", ""), ("xterm-256color", "ACTIVITY LOG VORTAN ver 1.02")):
            with self.subTest(term=term):
                t = self.start("stop-" + term, env={"TERM": term}, job_control=True)
                try:
                    self.stop_and_continue(t, self.program_on_this_log(), left)
                finally:
                    t.close()
        # GNU screen with altscreen off keeps what is on the screen at a stop.
        t = self.start_in_gnu_screen("stop-gnuscreen", job_control=True)
        pid = self.program_on_this_log()
        self.addCleanup(end_if_running, pid)  # GNU screen outlives tmux
        self.stop_and_continue(t, pid)
        t.keys("Escape")
        t.wait_for("EXIT=0")

    def program_on_this_log(self):
        mine = programs_on_log(self.folder)
        self.assertEqual(len(mine), 1, mine)
        return mine[0]

    def stop_and_continue(self, t, pid, left=""):
        os.kill(pid, signal.SIGTSTP)
        t.wait_gone("MEMO FIELD")
        # The program clears the screen and only then stops itself: a
        # continue sent before the stop is spent, and the stop that follows
        # lasts for good. Stopped, it sends nothing more, so what tmux shows
        # once it has read all that came is what stays (a program that is
        # not stopped draws its frame again at the next tick of its clock).
        self.assertTrue(wait_until(lambda: process_stopped(pid), 60), "the program never stopped")
        wait_until(lambda: t.screen().strip() == left, 10)
        self.assertEqual(t.screen().strip(), left, "the frame stays while stopped")
        os.kill(pid, signal.SIGCONT)
        t.wait_for("MEMO FIELD")
        t.wait_for("Press the <F1> key for help.")

    def test_ctrl_space_and_ctrl_at_type_a_space_and_never_escape(self):
        for term in ("xterm-256color", "screen"):
            with self.subTest(term=term):
                t = self.start("nul-" + term, env={"TERM": term})
                t.keys("T")
                t.wait_for("Timer <ON >")
                t.type("ab")
                t.keys("C-Space")
                t.type("c")
                t.wait_for("ab c")
                self.assertNotIn("ESCAPED", t.screen())
                t.keys("C-p")
                t.wait_for("Press <ESCAPE> to transfer back")
                t.type("x")
                t.keys("C-@")
                t.type("y")
                t.wait_for("x y")
                self.assertIn("Press <ESCAPE> to transfer back", t.screen())
                self.store(t)
                t.close()
        records, memo = read_log(self.folder)
        self.assertEqual([r["FN01"].rstrip() for r in records], ["ab c", "ab c"])
        self.assertEqual([memo_text(memo, r["MEMOFLD"]) for r in records], ["x y", "x y"])

    def test_late_terminal_replies_are_not_typed(self):
        replies = (b"\x1b]11;rgb:0000/0000/0000\x1b\\", b"\x1bP1$r0m\x1b\\", b"\x1b]10;rgb:ff/ff/ff\x07",
                   b"\x1b[?64;1;2c", b"\x1b[?1036;2$y")
        for term in ("xterm-256color", "linux"):
            with self.subTest(term=term):
                t = self.start("osc-" + term, env={"TERM": term})
                t.keys("T")
                t.wait_for("Timer <ON >")
                t.type("ab")
                for reply in replies:
                    t.tmux("send-keys", "-t", t.name, "-H", *("%02x" % b for b in reply))
                time.sleep(0.3)
                t.type("c")
                t.wait_for("abc")
                self.assertNotIn("ESCAPED", t.screen())
                self.store(t)
                t.close()
        self.assertEqual([r["FN01"].rstrip() for r in self.records()], ["abc", "abc"])

    def test_decomposed_letters_compose_and_missing_characters_ring(self):
        for term in ("xterm-256color", "screen"):
            with self.subTest(term=term):
                p = self.pty(TERM=term)
                p.read_until(b"help.")
                p.write(b"T")
                p.read_until(b"ON ")
                p.settle()
                mark = len(p.output)
                # e + U+0301, then the euro sign, a CJK character and an emoji.
                p.write("cafe\u0301\u20ac\u65e5\U0001F600x".encode())
                p.settle()
                self.assertEqual(p.output[mark:].count(b"\x07"), 3)
                p.write(b"\n")
                p.read_until(b"Log Record added", start=mark)
                p.finish()
        self.assertEqual([r["FN01"].rstrip() for r in self.records()], ["caf\u00e9x", "caf\u00e9x"])
        # And in tmux, as a terminal types them.
        t = self.start("nfc")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("bru\u0302le\u0301e")
        t.wait_for("br\u00fbl\u00e9e")
        self.store(t)
        self.assertEqual(self.records()[-1]["FN01"].rstrip(), "br\u00fbl\u00e9e")

    def test_brown_is_the_pcs_brown_or_a_colour_as_readable(self):
        # Where the palette can be set, colour 3 becomes #AA5500 while the
        # program runs, and is put back on a stop and on leaving.
        for term, brown, reset in (("xterm-16color", b"\x1b]4;3;rgb:AA/55/00\x1b\\", b"\x1b]104\x07"),
                                   ("linux", b"\x1b]P3aa5500", b"\x1b]R")):
            with self.subTest(term=term):
                p = self.pty(TERM=term)
                at = p.read_until(brown)
                p.read_until(b"help.", start=at)
                p.settle()
                mark = len(p.output)
                # A session of its own: the stop is not carried out, but both
                # halves of it are sent.
                p.proc.send_signal(signal.SIGTSTP)
                at = p.read_until(reset, start=mark)
                p.proc.send_signal(signal.SIGCONT)
                p.read_until(brown, start=at)
                p.settle()
                mark = len(p.output)
                p.write(b"\x1b")
                self.assertEqual(p.proc.wait(timeout=10), 0)
                while p.read(0.1):
                    pass
                self.assertIn(reset, p.output[mark:])
        # Elsewhere brown is red: the title and the browse texts on light grey
        # keep the PC's contrast, which yellow would not.
        write_records(self.folder, [{"FN01": "C1"}])
        for term in ("screen", "xterm"):
            with self.subTest(term=term):
                t = self.start("brown-" + term, env={"TERM": term})
                rows = t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n")
                self.assertRegex(rows[0], r"\x1b\[41m(\x1b\[[0-9;]*m)* ACTIVITY LOG")
                t.keys("B")
                t.wait_for("ReadRec#")
                shown = "".join(t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n"))
                self.assertNotIn("\x1b[33m", shown)
                self.assertNotIn("\x1b[43m", shown)
                t.close()

    def test_no_utf8_acs_draws_the_frame_from_the_line_drawing_set(self):
        for term in ("xterm-256color", "tmux-256color"):
            with self.subTest(term=term):
                t = self.start("acs-" + term, env={"TERM": term, "NCURSES_NO_UTF8_ACS": "1"})
                escaped = t.tmux("capture-pane", "-p", "-e", "-t", t.name).split("\n")[0]
                self.assertIn("\x0elqq", escaped)
                self.assertIn("\u2022", t.row(2))  # the rest stays UTF-8
                t.keys("T")
                t.wait_for("Timer <ON >")
                t.type("caf\u00e9")
                t.wait_for("caf\u00e9")
                self.store(t)
                t.close()
        self.assertEqual([r["FN01"].rstrip() for r in self.records()], ["caf\u00e9", "caf\u00e9"])
        t = self.start("acs-off", env={"NCURSES_NO_UTF8_ACS": "0"})
        self.assertTrue(t.row(1).startswith("\u2552\u2550"), t.row(1))

    def test_the_screen_after_a_store_shows_at_once(self):
        for term in ("xterm-256color", "screen"):
            with self.subTest(term=term):
                t = self.start("store-" + term, env={"TERM": term})
                t.keys("T")
                t.wait_for("Timer <ON >")
                t.type("shown")
                t.keys("C-j")
                t.wait_for("Log Record added")
                deadline = time.time() + 5
                screen = t.screen()
                while "Log Record added" in screen and time.time() < deadline:
                    time.sleep(0.01)
                    screen = t.screen()
                # The first screen without the notice is the whole new one.
                self.assertIn("Timer <OFF>", screen)
                self.assertIn("Press the <F1> key for help.", screen)
                self.assertNotIn("shown", screen)
                t.close()

    def test_esc_prefixed_alt_where_the_terminal_says_it_has_it(self):
        for meta, asked in ((2, True), (1, False)):
            with self.subTest(meta=meta):
                p = self.pty()
                answer_like_xterm(p, meta)
                p.read_until(b"help.")
                self.assertEqual(b"\x1b[?1036h" in p.output, asked)
                p.write(b"T")
                p.read_until(b"ON ")
                p.write(b"a")
                time.sleep(0.1)
                p.write(b"\x1b1")  # Alt-1, as xterm sends it now
                time.sleep(0.1)
                p.write(b"b\n")
                p.read_until(b"Log Record added")
                p.settle(2.5)
                mark = len(p.output)
                p.write(b"\x1b")
                self.assertEqual(p.proc.wait(timeout=10), 0)
                while p.read(0.1):
                    pass
                self.assertEqual(b"\x1b[?1036l" in p.output[mark:], asked)
                p.finish()
        self.assertEqual([r["FN01"].rstrip() for r in self.records()], ["ab", "ab"])

    def test_extended_keys_and_paste_only_where_understood(self):
        for term, understood in (("vt100", False), ("linux", False), ("screen", False),
                                 ("xterm-256color", True)):
            with self.subTest(term=term):
                p = self.pty(TERM=term)
                p.read_until(b"help.")
                p.settle(0.3)
                for request in (b"\x1b[>4;1m", b"\x1b[?2004h"):
                    self.assertEqual(request in p.output, understood, request)
                p.finish()
        # tmux says who it is: the extended keys reach it under its own TERM.
        t = self.start("extkeys-tmux", env={"TERM": "tmux-256color"})
        t.tmux("set-option", "-g", "extended-keys", "on")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("tmuxterm")
        t.keys("C-Enter")
        t.wait_for("Log Record added")
        self.assertEqual([r["FN01"].rstrip() for r in self.records()], ["tmuxterm"])


ASK_META_MODE = r"""
import os, select, sys, termios, tty
old = termios.tcgetattr(0)
tty.setraw(0)
os.write(1, b"\x1b[?1036$p\x1b]4;3;?\x07")
answer = b""
while not (b"$y" in answer and answer.endswith(b"\x07")) and select.select([0], [], [], 2)[0]:
    answer += os.read(0, 100)
termios.tcsetattr(0, termios.TCSADRAIN, old)
open(sys.argv[1], "wb").write(answer)
"""


class XtermUnderXvfb(unittest.TestCase):
    """What only xterm shows: Alt-1 under its metaSendsEscape: false, and its
    palette after the program."""
    setUp = e2e_test.E2E.setUp
    tearDown = e2e_test.E2E.tearDown

    def start_display(self):
        for tool in ("Xvfb", "xterm", "xdotool"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed" % tool)
        self.xvfb_errors = open(os.path.join(self.folder, "xvfb-errors"), "wb")
        self.addCleanup(self.xvfb_errors.close)
        # Xvfb servers started side by side (other suites, other checkouts)
        # race for a display number, and the loser can end without one; it
        # is started again. Without -noreset the server starts over each time
        # its last client leaves (a search of xdotool before xterm is up, an
        # xterm ended between two cases), which has ended it too.
        for attempt in range(5):
            read, write = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", "1024x768x24"],
                                    pass_fds=(write,), stderr=self.xvfb_errors)
            os.close(write)
            number = b""
            if select.select([read], [], [], 60)[0]:
                number = os.read(read, 16).strip()
            os.close(read)
            display = ":" + number.decode()
            if number and xvfb.poll() is None and subprocess.run(
                    ["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                    capture_output=True).returncode == 0:
                break
            xvfb.kill()
            xvfb.wait()
        else:
            self.fail("Xvfb never started: %s" % self.errors())
        self.xvfb = xvfb
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        # A UTF-8 xterm, as users run it, with its own defaults.
        self.xenv = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        self.xenv.update(DISPLAY=display, LANG="C.UTF-8")

    def errors(self):
        """What Xvfb and xterm said, for a failure's message."""
        self.xvfb_errors.flush()
        with open(self.xvfb_errors.name, "rb") as f:
            said = f.read().decode(errors="replace")[-2000:]
        if getattr(self, "xvfb", None) and self.xvfb.poll() is not None:
            said += "\nXvfb ended with %d" % self.xvfb.returncode
        return said

    def xterm(self, term, after):
        """The program in a new xterm, then a question of mode 1036 whose
        answer goes to the file after; returns the process and its keyboard."""
        asker = os.path.join(self.folder, "ask_meta.py")
        with open(asker, "w") as f:
            f.write(ASK_META_MODE)
        command = "cd %s && env NETDRIVE=%s/ TERM=%s %s; python3 %s %s" % (
            self.folder, self.folder, term, e2e_test.ARGS.vortan, asker, after)
        # xterm's log of what it was sent tells when the screen is drawn.
        log = os.path.join(self.folder, "xterm-%s.log" % term)
        xterm = subprocess.Popen(["xterm", "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry", "80x25",
                                  "-l", "-lf", log, "-e", "sh", "-c", command], env=self.xenv,
                                 stderr=self.xvfb_errors)
        self.addCleanup(xterm.wait)
        self.addCleanup(xterm.kill)
        window = []

        def found():
            # By its process, else by its class: the display is the test's
            # own and holds one xterm at a time, and an xterm on a busy
            # machine has been seen mapped before its _NET_WM_PID was set.
            for how in (["--pid", str(xterm.pid)], ["--class", "xterm"]):
                window[:] = subprocess.run(["xdotool", "search"] + how, env=self.xenv,
                                           capture_output=True, text=True).stdout.split()
                if window:
                    return True
            return False
        self.assertTrue(wait_until(found, 90), "no xterm window on %s: %s" % (self.xenv["DISPLAY"], self.errors()))
        self.assertTrue(wait_until(lambda: programs_on_log(self.folder), 90),
                        "the program did not start: %s" % self.errors())

        def drawn():
            # The help line comes after the questions are answered: a key
            # typed before it could be taken for part of an answer.
            try:
                with open(log, "rb") as f:
                    return b"help." in f.read()
            except OSError:
                return False
        self.assertTrue(wait_until(drawn, 90), "the program's screen was never drawn: %s" % self.errors())
        subprocess.run(["xdotool", "windowfocus", "--sync", window[-1]], env=self.xenv)

        def key(verb, what):
            subprocess.run(["xdotool", verb, "--window", window[-1], what], env=self.xenv, check=True)
            time.sleep(0.3)
        return xterm, key

    def test_alt_with_a_digit_types_nothing_and_the_mode_is_put_back(self):
        self.start_display()
        for n, term in enumerate(("xterm-256color", "xterm-16color")):
            with self.subTest(term=term):
                after = os.path.join(self.folder, "after%d" % n)
                xterm, key = self.xterm(term, after)
                key("type", "T")
                key("type", "a")
                key("key", "alt+1")
                key("type", "b")
                key("key", "ctrl+j")
                self.assertTrue(wait_until(lambda: len(read_log(self.folder)[0]) > n, 60))
                self.assertEqual(read_log(self.folder)[0][n]["FN01"].rstrip(), "ab")
                time.sleep(2.5)  # the notice
                key("key", "Escape")
                xterm.wait(timeout=60)
                # Alt is off again and colour 3 is xterm's own again, as they were.
                with open(after, "rb") as f:
                    self.assertEqual(f.read(), b"\x1b[?1036;2$y\x1b]4;3;rgb:cdcd/cdcd/0000\x07")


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
