#!/usr/bin/env python3
"""export --sqlite read back with Python's sqlite3 module: every row equals
the object export --jsonl gives for the same record, and the sums over
elapsed_minutes equal report's totals for the same range.

Usage: sqlite_script_test.py TOOL [unittest arguments]
"""
import csv
import io
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

TOOL = None

LABELS = ["ACME LOG", "File No:", 'x"); DROP T', "Contact:"]

RECORDS = [
    ({"File No": "A-100", "FN03": "O'Brien"}, "2026-12-14", "09:15", "10:40", "first\nsecond ½"),
    ({"File No": "B-7"}, "2026-12-19", "13:00", "13:45", ""),
    ({"File No": "A-100", "FN04": "Acme"}, "2025-12-31", "08:00", "11:20", "x"),
    ({"File No": "C"}, "2026-01-01", "08:00", "08:00", ""),
]


def run(*args, cwd, stdin=None):
    env = dict(os.environ, NETNAME="kim", LANG="C.UTF-8")
    env.pop("NETDRIVE", None)
    done = subprocess.run([TOOL, *args], cwd=cwd, input=stdin, capture_output=True, env=env,
                          timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"{args} exited {done.returncode}: {done.stderr.decode()}")
    return done.stdout.decode("utf-8")


class SqliteReadBack(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.log = os.path.join(self.cwd, "log")
        run("init", self.log, cwd=self.cwd)
        with open(os.path.join(self.cwd, "Q7FNAMES.CFG"), "wb") as f:
            f.write("".join(l + "\r\n" for l in LABELS).encode("cp437"))
        for values, date, start, stop, memo in RECORDS:
            args = [f"{k}={v}" for k, v in values.items()]
            run("add", *args, "--date", date, "--start", start, "--stop", stop, "--memo", "-",
                self.log, cwd=self.cwd, stdin=memo.encode())
        self.db = os.path.join(self.cwd, "time.db")

    def tearDown(self):
        self.dir.cleanup()

    def rows(self, *range_args):
        run("export", "--sqlite", self.db, *range_args, self.log, cwd=self.cwd)
        con = sqlite3.connect(self.db)
        con.row_factory = sqlite3.Row
        try:
            return [dict(r) for r in con.execute("SELECT * FROM records ORDER BY record")]
        finally:
            con.close()

    def test_rows_equal_the_json_lines_objects(self):
        objects = [json.loads(l) for l in
                   run("export", "--jsonl", self.log, cwd=self.cwd).splitlines()]
        rows = self.rows()
        self.assertEqual(len(rows), len(RECORDS))
        self.assertIn('x"); DROP T', rows[0])
        for row, obj in zip(rows, objects):
            expected = dict(obj)
            expected["elapsed_minutes"] = expected.pop("minutes")
            del expected["elapsed"]
            expected["deleted"] = 0
            self.assertEqual(row, expected)

    def test_sums_equal_the_reports_totals(self):
        for range_args in [[], ["--from", "2026-W51"], ["--to", "2026-12"],
                           ["--from", "2025-12-20", "--to", "2025-12-31"]]:
            total = sum(r["elapsed_minutes"] or 0 for r in self.rows(*range_args))
            report = run("report", "--csv", *range_args, self.log, cwd=self.cwd)
            rows = csv.DictReader(io.StringIO(report, newline=""))
            self.assertEqual(total, sum(int(r["minutes"]) for r in rows), range_args)
            self.assertGreater(total, 0, range_args)


if __name__ == "__main__":
    TOOL = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])
