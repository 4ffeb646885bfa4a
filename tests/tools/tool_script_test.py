#!/usr/bin/env python3
"""vortan-tool as a user runs it: a log made with init, records added with
add, read back with Python's csv and json modules; and several processes
adding records under the network locks at once, checked afterwards.

Usage: tool_script_test.py TOOL [unittest arguments]
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest

TOOL = None
STATE = tempfile.TemporaryDirectory()


def run(*args, cwd, stdin=None, env=None, check=True):
    full_env = dict(os.environ)
    full_env.pop("NETDRIVE", None)
    full_env["NETNAME"] = "kim"
    # The entry files and undo's journal go to a folder of the test's own,
    # never to the user's home.
    full_env["XDG_STATE_HOME"] = STATE.name
    full_env.update(env or {})
    done = subprocess.run([TOOL, *args], cwd=cwd, input=stdin, capture_output=True,
                          env=full_env, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} exited {done.returncode}: {done.stderr.decode()}")
    return done


LABELS = ["ACME LOG", "File No:", "File Desc:", "Contact:", "Company:"]

# Values that need CSV quoting or JSON escaping, and characters of code
# page 437 beyond ASCII.
RECORDS = [
    ({"File No": "A-100", "File Desc": 'Survey, phase "1"', "Company": "Müller & Söhne"},
     ["09:15", "10:40"], "first line\nsecond, \"quoted\" line\n½ done · ok"),
    ({"File No": "B-7", "Contact": "O'Brien", "FN13": "semi;colon\\back"},
     ["13:00", "13:45"], ""),
    ({"File No": "C,3"}, ["08:00", "08:00"], "one\n\nthree after an empty line"),
]


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.log = os.path.join(self.cwd, "log")
        os.mkdir(self.log)
        run("init", self.log, cwd=self.cwd)
        with open(os.path.join(self.cwd, "Q7FNAMES.CFG"), "wb") as f:
            f.write("".join(l + "\r\n" for l in LABELS).encode("cp437"))
        for values, (start, stop), memo in RECORDS:
            args = [f"{k}={v}" for k, v in values.items()]
            args += ["--date", "2024-05-06", "--start", start, "--stop", stop, "--memo", "-"]
            run("add", *args, self.log, cwd=self.cwd, stdin=memo.encode())

    def tearDown(self):
        self.dir.cleanup()

    def expected_rows(self):
        rows = []
        for n, (values, (start, stop), memo) in enumerate(RECORDS, 1):
            fields = {"File No": "", "File Desc": "", "Contact": "", "Company": ""}
            fields.update({f"FN{i:02d}": "" for i in range(5, 16)})
            fields["FN15"] = "kim"
            fields.update(values)
            h1, m1 = map(int, start.split(":"))
            h2, m2 = map(int, stop.split(":"))
            minutes = (h2 * 60 + m2) - (h1 * 60 + m1)
            rows.append({"record": n, **fields, "start": f"2024-05-06T{start}",
                         "stop": f"2024-05-06T{stop}", "elapsed": f"{minutes // 60:02d}:{minutes % 60:02d}",
                         "minutes": minutes, "memo": memo})
        return rows

    def test_csv_reads_back_to_the_same_values(self):
        out = run("export", "--csv", self.log, cwd=self.cwd).stdout.decode("utf-8")
        self.assertTrue(out.endswith("\r\n"))
        rows = list(csv.DictReader(io.StringIO(out, newline="")))
        expected = [{k: str(v) for k, v in row.items()} for row in self.expected_rows()]
        self.assertEqual(rows, expected)

    def test_json_and_json_lines_read_back_to_the_same_values(self):
        expected = self.expected_rows()
        out = run("export", "--json", self.log, cwd=self.cwd).stdout.decode("utf-8")
        self.assertEqual(json.loads(out), expected)
        out = run("export", "--jsonl", self.log, cwd=self.cwd).stdout.decode("utf-8")
        self.assertEqual([json.loads(line) for line in out.splitlines()], expected)

    def test_report_csv_and_check(self):
        out = run("report", "--by", "file no", "--period", "day", "--csv", self.log,
                  cwd=self.cwd).stdout.decode("utf-8")
        rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(rows, [["File No", "period", "minutes", "hours", "running"],
                                ["A-100", "2024-05-06", "85", "1:25", "false"],
                                ["B-7", "2024-05-06", "45", "0:45", "false"],
                                ["C,3", "2024-05-06", "0", "0:00", "false"]])
        done = run("check", self.log, cwd=self.cwd)
        self.assertRegex(done.stdout.decode(), r"^sound: 3 records, 0 deleted, 3 memo blocks, \d+ bytes\n$")

    def test_export_piped_into_import_gives_the_same_records(self):
        for form, import_args in (("--jsonl", []), ("--json", []), ("--csv", ["--csv"])):
            copy = os.path.join(self.cwd, "copy" + form)
            os.mkdir(copy)
            run("init", copy, cwd=self.cwd)
            pipeline = subprocess.run(
                f'"$TOOL" export {form} "$FROM" | "$TOOL" import {" ".join(import_args)} --network "$TO"',
                shell=True, cwd=self.cwd, capture_output=True, timeout=120,
                env={**os.environ, "TOOL": TOOL, "FROM": self.log, "TO": copy})
            self.assertEqual(pipeline.returncode, 0, pipeline.stderr.decode())
            self.assertEqual(pipeline.stdout.decode(), "3 records imported as records 1 to 3\n")
            for again in ("--jsonl", "--csv"):
                self.assertEqual(run("export", again, copy, cwd=self.cwd).stdout,
                                 run("export", again, self.log, cwd=self.cwd).stdout, form)
            self.assertEqual(run("check", copy, cwd=self.cwd).returncode, 0)

    def test_output_that_cannot_be_written_is_a_failure(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for args in (["export", "--json"], ["report"], ["check"]):
            with open("/dev/full", "w") as full:
                done = subprocess.run([TOOL, *args, self.log], cwd=self.cwd, stdout=full,
                                      stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(done.returncode, 4, args)
            self.assertIn(b"cannot write the output", done.stderr)

    def test_refused_value_writes_nothing(self):
        before = self.files()
        done = run("add", "File No=" + "x" * 11, self.log, cwd=self.cwd, check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"nothing was written", done.stderr)
        self.assertEqual(before, self.files())

    def files(self):
        contents = []
        for name in ("Q7k.DBF", "Q7k.DBT"):
            with open(os.path.join(self.log, name), "rb") as f:
                contents.append(f.read())
        return contents


class ConcurrentAdds(unittest.TestCase):
    PROCESSES = 8
    EACH = 6

    def test_adds_from_several_processes_leave_a_sound_log(self):
        with tempfile.TemporaryDirectory() as cwd:
            log = os.path.join(cwd, "log")
            os.mkdir(log)
            run("init", log, cwd=cwd)
            # Each process adds its records one after another; all of them
            # run at once.  Memos of two blocks make overlaps visible.
            script = ("for i in $(seq 1 %d); do "
                      "\"$TOOL\" add FN01=P$P-$i --memo \"$(printf 'P%%s-%%s ' $P $i; head -c 600 /dev/zero | tr '\\0' x)\" "
                      "--network \"$LOG\" >/dev/null || exit 1; done") % self.EACH
            procs = [subprocess.Popen(["sh", "-c", script], cwd=cwd,
                                      env={**os.environ, "TOOL": TOOL, "LOG": log, "P": str(p)})
                     for p in range(self.PROCESSES)]
            # Meanwhile a reader checks the log under the same locks: it
            # must never see an append half done.
            checks = 0
            while any(p.poll() is None for p in procs):
                done = run("check", "--network", log, cwd=cwd, check=False)
                self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
                checks += 1
            for p in procs:
                self.assertEqual(p.wait(timeout=300), 0)
            self.assertGreater(checks, 0)
            total = self.PROCESSES * self.EACH
            done = run("check", "--network", log, cwd=cwd, check=False)
            self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
            self.assertTrue(done.stdout.decode().startswith(f"sound: {total} records, 0 deleted, "))
            out = run("export", "--jsonl", "--network", log, cwd=cwd).stdout.decode()
            records = [json.loads(line) for line in out.splitlines()]
            # The labels init wrote beside the log name the columns.
            self.assertEqual(sorted(r["File No"] for r in records),
                             sorted(f"P{p}-{i}" for p in range(self.PROCESSES)
                                    for i in range(1, self.EACH + 1)))
            for r in records:
                self.assertEqual(r["memo"], f"{r['File No']} " + "x" * 600)


class ConcurrentWriters(unittest.TestCase):
    """Eight writers at once on a local log, without --network: adds,
    imports, edits and deletes mixed.  Every record a command reported is
    in the log once, whole, with what the last change wrote."""
    WRITERS = 8
    ROUNDS = 4

    def writer(self, p, log, cwd, outcome):
        added = {}  # tag -> record number reported
        try:
            for i in range(self.ROUNDS):
                tag = f"P{p}-{i}"
                memo = f"{tag} " + "x" * 600  # two memo blocks: an overlap shows
                done = run("add", f"FN01={tag}", "--memo", memo, log, cwd=cwd)
                recno = int(re.fullmatch(r"record (\d+) added\n", done.stdout.decode()).group(1))
                added[tag] = recno
                lines = "".join(json.dumps({"FN01": f"I{p}-{i}-{k}", "start": "2024-05-06T09:00",
                                            "stop": "2024-05-06T10:00", "memo": f"I{p}-{i}-{k}"}) + "\n"
                                for k in range(2))
                run("import", log, cwd=cwd, stdin=lines.encode())
                run("edit", str(recno), f"FN02=edited-{tag}", log, cwd=cwd)
                if i % 2:
                    run("delete", str(recno), log, cwd=cwd)
            outcome[p] = added
        except Exception as e:  # reported by the main thread
            outcome[p] = e

    def test_every_reported_record_is_there_once_and_whole(self):
        with tempfile.TemporaryDirectory() as cwd:
            log = os.path.join(cwd, "log")
            os.mkdir(log)
            run("init", log, cwd=cwd)
            outcome = {}
            threads = [threading.Thread(target=self.writer, args=(p, log, cwd, outcome))
                       for p in range(self.WRITERS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=600)
            for p in range(self.WRITERS):
                self.assertIsInstance(outcome.get(p), dict, outcome.get(p))
            done = run("check", log, cwd=cwd, check=False)
            self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
            out = run("export", "--jsonl", "--deleted", log, cwd=cwd).stdout.decode()
            records = [json.loads(line) for line in out.splitlines()]
            by_tag = {}
            for r in records:
                by_tag.setdefault(r["File No"], []).append(r)
            for p in range(self.WRITERS):
                for i, (tag, recno) in enumerate(outcome[p].items()):
                    self.assertEqual([r["record"] for r in by_tag.get(tag, [])], [recno], tag)
                    r = by_tag[tag][0]
                    self.assertEqual(r["File Desc"], f"edited-{tag}")
                    self.assertEqual(r["memo"], f"{tag} " + "x" * 600)
                    self.assertEqual(r["deleted"], bool(i % 2), tag)
                    for k in range(2):
                        imported = by_tag.get(f"I{p}-{i}-{k}", [])
                        self.assertEqual(len(imported), 1, f"I{p}-{i}-{k}")
                        self.assertEqual(imported[0]["memo"], f"I{p}-{i}-{k}")
            self.assertEqual(len(records), self.WRITERS * self.ROUNDS * 3)


class ReadOnlyLog(unittest.TestCase):
    """A user who may only read a shared log checks, exports and reports it;
    adding is refused and leaves the files as they were.  The files lose
    their write permission bits, which the program's file layer takes as
    read-only even for root (whom the permission bits do not bind)."""

    def test_reading_commands_work_and_add_is_refused(self):
        with tempfile.TemporaryDirectory() as cwd:
            log = os.path.join(cwd, "log")
            os.mkdir(log)
            run("init", log, cwd=cwd)
            run("add", "FN01=A-1", "--date", "2024-05-06", "--start", "09:00", "--stop", "09:30",
                "--memo", "kept", log, cwd=cwd)
            paths = [os.path.join(log, n) for n in ("Q7k.DBF", "Q7k.DBT")]
            before = [open(p, "rb").read() for p in paths]
            for p in paths:
                os.chmod(p, 0o444)
            for network in ([], ["--network"]):
                done = run("check", *network, log, cwd=cwd, check=False)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertTrue(done.stdout.decode().startswith("sound: 1 records"))
                out = run("export", "--jsonl", *network, log, cwd=cwd).stdout.decode()
                self.assertEqual(json.loads(out)["memo"], "kept")
                out = run("report", *network, log, cwd=cwd).stdout.decode()
                self.assertIn("0:30", out)
            done = run("add", "FN01=B-2", log, cwd=cwd, check=False)
            self.assertEqual(done.returncode, 3, done.stderr.decode())
            self.assertIn(b"cannot open " + paths[0].encode() + b": Error #5", done.stderr)
            self.assertEqual([open(p, "rb").read() for p in paths], before)


class WrongFiles(unittest.TestCase):
    """Files that are not the log's, or not the user's: refused at once with
    one line, never waited on, never swapped for another log."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.log = os.path.join(self.cwd, "log")
        os.mkdir(self.log)
        run("init", self.log, cwd=self.cwd)
        run("add", "FN01=MINE", "--memo", "m", self.log, cwd=self.cwd)

    def tearDown(self):
        self.dir.cleanup()

    def test_a_fifo_is_refused_without_blocking(self):
        for name in ("Q7k.DBF", "Q7k.DBT"):
            path = os.path.join(self.log, name)
            kept = path + ".kept"
            os.rename(path, kept)
            os.mkfifo(path)
            for command in (["list"], ["export", "--csv"], ["report"], ["add", "FN01=x"]):
                done = run(*command, self.log, cwd=self.cwd, check=False)
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 3, f"{name} {command}: {err}")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("is not a regular file", err)
            os.remove(path)
            os.rename(kept, path)

    def test_a_read_only_log_is_read_not_a_case_variant_beside_it(self):
        other = os.path.join(self.cwd, "other")
        os.mkdir(other)
        run("init", other, cwd=self.cwd)
        run("add", "FN01=OTHER", other, cwd=self.cwd)
        for name in ("Q7k.DBF", "Q7k.DBT"):
            os.rename(os.path.join(other, name), os.path.join(self.log, name.upper()))
            os.chmod(os.path.join(self.log, name), 0o444)
        out = run("list", "--json", self.log, cwd=self.cwd).stdout.decode()
        self.assertEqual([r["File No"] for r in json.loads(out)], ["MINE"])

    def test_a_state_folder_others_could_write_is_refused(self):
        state = os.path.join(self.cwd, "state")
        folder = os.path.join(state, "vortan")
        elsewhere = os.path.join(self.cwd, "elsewhere")
        os.makedirs(elsewhere, mode=0o700)
        os.makedirs(state)
        cases = [("a symbolic link", lambda: os.symlink(elsewhere, folder)),
                 ("writable by others", lambda: (os.mkdir(folder), os.chmod(folder, 0o777))),
                 ("another user's", lambda: (os.mkdir(folder, 0o700), os.chown(folder, 65534, 65534)))]
        for name, make in cases:
            make()
            for command in (["start", "FN01=x"], ["status"], ["stop"], ["cancel"]):
                done = run(*command, self.log, cwd=self.cwd, env={"XDG_STATE_HOME": state}, check=False)
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 3, f"{name} {command}: {err}")
                self.assertIn(folder, err, name)
            self.assertEqual(os.listdir(elsewhere), [], "nothing written through the link")
            if os.path.islink(folder):
                os.remove(folder)
            else:
                os.rmdir(folder)


class EditorForm(unittest.TestCase):
    """edit --editor with editors that are shell scripts: run without a
    shell of the tool's own, on a private form file that is gone after."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.log = os.path.join(self.cwd, "log")
        self.state = os.path.join(self.cwd, "state")
        run("init", self.log, cwd=self.cwd)
        with open(os.path.join(self.cwd, "Q7FNAMES.CFG"), "wb") as f:
            f.write("".join(l + "\r\n" for l in LABELS).encode("cp437"))
        run("add", "File No=A-1", "--date", "2024-05-06", "--start", "09:15", "--stop", "10:40",
            "--memo", "Grüße\nzweite Zeile", self.log, cwd=self.cwd)

    def tearDown(self):
        self.dir.cleanup()

    @staticmethod
    def read(path, mode="r"):
        with open(path, mode) as f:
            return f.read()

    def editor(self, body):
        path = os.path.join(self.cwd, "editor.sh")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def edit(self, editor, check=True):
        return run("edit", "1", "--editor", self.log, cwd=self.cwd, check=check,
                   env={"XDG_STATE_HOME": self.state, "VISUAL": "", "EDITOR": editor})

    def record(self):
        return json.loads(run("export", "--json", self.log, cwd=self.cwd).stdout)[0]

    def test_a_sed_edit_is_stored_and_the_form_was_private(self):
        ed = self.editor('stat -c "%a" "$2" "$(dirname "$2")" > "$SEEN"; echo "$@" >> "$SEEN"\n'
                         'sed -i -e "s/^File No: .*/File No: B-2 ½/" -e "s/^stop: .*/stop: 11:00/"'
                         ' -e "s/zweite Zeile/Straße £/" "$2"\n')
        seen = os.path.join(self.cwd, "seen")
        os.environ["SEEN"] = seen
        try:
            # Two words: the script's path and an argument, no shell between.
            done = self.edit(ed + " --flag")
        finally:
            del os.environ["SEEN"]
        self.assertEqual(done.stdout.decode(), "record 1 changed\n")
        lines = self.read(seen).split("\n")
        modes, args = lines[0:2], lines[2]
        self.assertEqual(modes, ["600", "700"])
        form = args.split(" ")[1]
        self.assertTrue(args.startswith("--flag " + self.state), args)
        self.assertFalse(os.path.exists(form))
        rec = self.record()
        self.assertEqual(rec["File No"], "B-2 ½")
        self.assertEqual(rec["stop"], "2024-05-06T11:00")
        self.assertEqual(rec["elapsed"], "01:45")
        self.assertEqual(rec["memo"], "Grüße\nStraße £")
        self.assertEqual(run("check", self.log, cwd=self.cwd).returncode, 0)

    def test_unchanged_and_refused_forms_write_nothing(self):
        before = self.read(os.path.join(self.log, "Q7k.DBF"), "rb")
        done = self.edit(self.editor("exit 0\n"))
        self.assertEqual((done.returncode, done.stdout.decode()), (0, "record 1 unchanged\n"))
        # Refused, then saved unchanged: given up.
        counter = os.path.join(self.cwd, "count")
        ed = self.editor(f'echo x >> {counter}\n'
                         f'[ "$(wc -l < {counter})" -gt 1 ] && exit 0\n'
                         'sed -i "s/^start: .*/start: 9 o\'clock/" "$1"\n')
        done = self.edit(ed, check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("saved unchanged; nothing was written", done.stderr.decode())
        self.assertEqual(self.read(os.path.join(self.log, "Q7k.DBF"), "rb"), before)
        self.assertEqual([n for n in os.listdir(os.path.join(self.state, "vortan")) if n.startswith("edit-")], [])
        # An editor that fails.
        done = self.edit(self.editor("exit 3\n"), check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("ended with status 3", done.stderr.decode())
        done = self.edit(os.path.join(self.cwd, "no-such-editor"), check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("could not be run", done.stderr.decode())

    def test_an_invalid_line_is_shown_and_mended_the_second_time(self):
        form_copy = os.path.join(self.cwd, "second")
        ed = self.editor('if grep -q "^#! " "$1"; then\n'
                         f'  cp "$1" {form_copy}\n'
                         '  sed -i "s/^Client: .*/Company: Acme/" "$1"\n'
                         'else\n'
                         '  sed -i "s/^Company: .*/Client: Acme/" "$1"\n'
                         'fi\n')
        done = self.edit(ed)
        self.assertEqual(done.stdout.decode(), "record 1 changed\n")
        self.assertIn("#! line ", self.read(form_copy))
        self.assertIn("no field is called Client", self.read(form_copy))
        self.assertEqual(self.record()["Company"], "Acme")

    def test_a_record_changed_meanwhile_is_not_overwritten(self):
        ed = self.editor(f'"{TOOL}" edit 1 Contact=theirs "{self.log}" > /dev/null\n'
                         'sed -i "s/^File No: .*/File No: mine/" "$1"\n')
        done = self.edit(ed, check=False)
        self.assertEqual(done.returncode, 5, done.stderr.decode())
        self.assertIn("Someone Changed Your Record", done.stderr.decode())
        rec = self.record()
        self.assertEqual((rec["File No"], rec["Contact"]), ("A-1", "theirs"))



class UndoJournal(unittest.TestCase):
    """The journal undo reads: private whatever the umask, replaced whole,
    never read or written through a link, never another user's."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.log = os.path.join(self.cwd, "log")
        self.env = {"XDG_STATE_HOME": os.path.join(self.cwd, "state")}
        self.folder = os.path.join(self.cwd, "state", "vortan")
        run("init", self.log, cwd=self.cwd)

    def tearDown(self):
        self.dir.cleanup()

    def tool(self, *args, check=True):
        return run(*args, self.log, cwd=self.cwd, env=self.env, check=check)

    def journal(self):
        names = [n for n in os.listdir(self.folder) if n.startswith("undo-") and n.endswith(".txt")]
        self.assertEqual(len(names), 1, names)
        return os.path.join(self.folder, names[0])

    def test_the_journal_is_private_and_replaced_whole(self):
        old = os.umask(0)
        try:
            self.tool("add", "FN01=ONE")
        finally:
            os.umask(old)
        path = self.journal()
        self.assertEqual(os.stat(self.folder).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(path + ".lock").st_mode & 0o777, 0o600)
        inode = os.stat(path).st_ino
        self.tool("add", "FN01=TWO")
        self.assertNotEqual(os.stat(path).st_ino, inode, "a new file renamed over the old")
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([os.path.basename(path), os.path.basename(path) + ".lock"]))
        listed = self.tool("undo", "--list").stdout.decode().splitlines()
        self.assertEqual([line.split()[-1] for line in listed], ["2", "1"])
        self.assertEqual(self.tool("undo").stdout.decode().split(": ", 1)[1], "record 2 deleted\n")

    def test_a_linked_or_another_users_journal_is_refused(self):
        self.tool("add", "FN01=ONE")
        path = self.journal()
        kept = open(path, "rb").read()
        elsewhere = os.path.join(self.cwd, "elsewhere")
        cases = [("is a symbolic link", lambda: (os.rename(path, elsewhere), os.symlink(elsewhere, path)))]
        if os.geteuid() == 0:
            cases.append(("belongs to another user", lambda: os.chown(path, 65534, 65534)))
        for why, make in cases:
            make()
            done = self.tool("undo", check=False)
            self.assertEqual(done.returncode, 3, why)
            self.assertIn(why, done.stderr.decode())
            # A change still stands, told that it cannot be undone; the
            # journal is left as it was.
            done = self.tool("add", "FN01=TWO")
            self.assertIn("warning: this change cannot be undone", done.stderr.decode())
            self.assertEqual(open(path, "rb").read(), kept)
            if os.path.islink(path):
                os.remove(path)
                os.rename(elsewhere, path)
            else:
                os.chown(path, os.geteuid(), os.getegid())
        listed = json.loads(self.tool("export", "--json").stdout.decode())
        self.assertEqual(len(listed), 1 + len(cases))


class StoreHook(unittest.TestCase):
    """The hook on-store as the real tool runs it: an executable script fed
    the stored records on its standard input, its output kept off standard
    output, a failing or hanging hook only a warning."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.log = os.path.join(self.cwd, "log")
        self.hooks = os.path.join(self.cwd, "cfg", "vortan", "hooks")
        os.makedirs(self.hooks)
        self.env = {"XDG_CONFIG_HOME": os.path.join(self.cwd, "cfg")}
        run("init", self.log, cwd=self.cwd)

    def tearDown(self):
        self.dir.cleanup()

    def hook(self, body):
        path = os.path.join(self.hooks, "on-store")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def tool(self, *args, check=True):
        return run(*args, self.log, cwd=self.cwd, env=self.env, check=check)

    def test_the_hook_gets_the_stored_records_as_export_jsonl_writes_them(self):
        got = os.path.join(self.cwd, "got")
        self.hook(f'cat >> "{got}"; echo "said on standard output by $1"\n')
        # A day gone by: 09:00 today is still to come before nine.
        done = self.tool("add", "FN01=Acme", "--date", "2026-12-17", "--start", "09:00", "--stop", "10:00")
        self.assertEqual(done.stdout.decode(), "record 1 added\n")
        self.assertEqual(done.stderr.decode(), "said on standard output by add\n")
        exported = self.tool("export", "--jsonl").stdout
        self.assertEqual(open(got, "rb").read(), exported)
        self.assertEqual(json.loads(exported)["File No"], "Acme")

    def test_a_failing_or_hanging_hook_is_a_warning_only(self):
        for body, told in [("exit 7\n", "exited with status 7"),
                           ("sleep 60\n", "ran longer than 10 s and was ended")]:
            self.hook(body)
            done = self.tool("add", "FN01=x")
            self.assertIn("warning: the hook " + os.path.join(self.hooks, "on-store") + " " + told,
                          done.stderr.decode())
        self.assertEqual(len(self.tool("export", "--jsonl").stdout.splitlines()), 2)
        # A hook that cannot be run (not executable) is told too.
        os.chmod(os.path.join(self.hooks, "on-store"), 0o644)
        done = self.tool("add", "FN01=y")
        self.assertIn("could not be started: Permission denied", done.stderr.decode())


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
