"""The full-screen program with NETDRIVE set to a database address: a log on
the tests' own PostgreSQL server, started and stopped here.  A new record,
browse and a revision, find, two workstations and the refusal when the
other changed the record first, and a connection the server ended."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_test
from e2e_test import Terminal

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "pgstore", "test_server.sh")


def psql(socket, sql, database="v"):
    return subprocess.run(["psql", "-h", socket, "-U", "postgres", "-Atqc", sql, database],
                          check=True, capture_output=True, text=True).stdout.strip()


class ServerLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.socket = tempfile.mkdtemp(prefix="vortan-pge-")
        subprocess.run(["bash", SERVER, "start", cls.socket], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["bash", SERVER, "stop", cls.socket], capture_output=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vortan-e2e-pg-")
        psql(self.socket, "DROP DATABASE IF EXISTS v WITH (FORCE)", "postgres")
        psql(self.socket, "CREATE DATABASE v ENCODING 'UTF8' TEMPLATE template0", "postgres")
        self.address = "postgresql:///v?host=%s&user=postgres&log=team" % self.socket
        with open(os.path.join(self.folder, "labels.cfg"), "wb") as f:
            f.write(b"TEAM ON SERVER\r\nTicket:\r\nTask:\r\n")
        self.tool("init", "--labels", "labels.cfg", self.address)
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def tool(self, *args):
        return subprocess.run([e2e_test.ARGS.tool] + list(args), check=True, capture_output=True, text=True,
                              cwd=self.folder, env=dict(os.environ, TZ="UTC")).stdout

    def start(self, name, netname="kim"):
        t = Terminal(name, self.folder, env={"NETDRIVE": self.address, "NETNAME": netname})
        self.terminals.append(t)
        return t

    def rows(self, column):
        return psql(self.socket, "SELECT %s FROM vortan_team ORDER BY recno" % column).split("\n")

    def enter(self, t, text, memo=None):
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type(text)
        if memo:
            t.keys("C-p")
            t.type(memo)
        t.keys("C-j")
        t.wait_for("Log Record added")
        t.wait_gone("Log Record added")

    def test_a_new_record_browse_and_a_revision(self):
        t = self.start("pgnew")
        self.assertIn("TEAM ON SERVER", t.row(1))  # the title is the database's
        self.enter(t, "PG-1", memo="from the program \u00e9")
        self.assertEqual(self.rows("fn01"), ["PG-1"])
        self.assertEqual(self.rows("memo"), ["from the program \u00e9"])
        self.assertIn("PG-1", self.tool("list", self.address))
        t.take_first_from_browse()
        self.assertIn("from the program", t.screen())
        t.save_revision("+R", "R", "Log Record revised")
        t.wait_gone("Log Record revised")
        t.take_first_from_browse()
        t.save_revision("N", "N", "Log Record added")
        self.assertEqual(self.rows("fn01"), ["PG-1+R", "PG-1+RN"])
        self.assertEqual(self.rows("memo"), ["from the program \u00e9"] * 2)

    def test_find_over_the_log(self):
        t = self.start("pgfind")
        for name in ("alpha", "beta", "gamma"):
            self.enter(t, name)
        t.keys("F")
        t.wait_for("Press <1> for File No")
        t.keys("1")
        t.wait_for("Enter a Ticket")  # the labels are the database's
        t.type("BET")
        t.keys("Enter")
        screen = t.wait_for("press <ANY KEY> for more, or <ENTER> for edit")
        self.assertIn("beta", screen)

    def test_the_other_workstation_changed_the_record_first(self):
        a = self.start("pga", "ann")
        b = self.start("pgb", "ben")
        self.enter(a, "shared")
        for t in (a, b):
            t.take_first_from_browse()
        b.save_revision("+B", "R", "Log Record revised")
        a.save_revision("+A", "R", "Values Not Saved! Someone Changed Your Record!")
        self.assertEqual(self.rows("fn01"), ["shared+B"])

    def test_a_connection_the_server_ended_shows_the_box_and_keeps_the_entry(self):
        t = self.start("pgdrop")
        t.keys("T")
        t.wait_for("Timer <ON >")
        t.type("kept")
        psql(self.socket, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                          "WHERE datname = 'v' AND pid <> pg_backend_pid()")
        t.keys("C-j")
        t.wait_for("Values Not Appended")
        self.assertEqual(psql(self.socket, "SELECT count(*) FROM vortan_team"), "0")
        t.wait_gone("Values Not Appended", timeout=15)
        # The entry is still there (parked, or restored from its file once the
        # log was looked at for it), and storing it again reaches the server.
        deadline = time.time() + 20
        screen = t.screen()
        while "Log Record added" not in screen:
            self.assertLess(time.time(), deadline, screen)
            if "Press <CTRL><P> for memo" in screen and "kept" in screen:
                t.keys("C-j")
            elif "Press the <F1> key for help." in screen:
                t.keys("T")
            time.sleep(0.5)
            screen = t.screen()
        self.assertEqual(self.rows("fn01"), ["kept"])  # stored once


if __name__ == "__main__":
    # The same arguments and checks as the main suite; the tests run are this
    # module's.
    sys.exit(e2e_test.main())
