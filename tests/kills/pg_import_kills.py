#!/usr/bin/env python3
"""An import into a log on the tests' own PostgreSQL server, killed (SIGKILL,
by strace) at each of its sends to the server in turn: what the log holds
after each kill is a prefix of the input of whole batches, numbered on from
the record added before it, its count row agreeing, no progress line the
import wrote claims more than that, undo --list shows the import, and the
next undo takes back exactly those batches (or, when none reached the log,
the record added before).

    pg_import_kills.py TOOL [--every N]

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

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "pgstore", "test_server.sh")
BATCH = 256
TOTAL = 3 * BATCH + 5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--every", type=int, default=1)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    socket = tempfile.mkdtemp(prefix="vortan-pgk-")
    work = tempfile.mkdtemp(prefix="vortan-pgk-work-")
    subprocess.run(["bash", SERVER, "start", socket], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, TZ="UTC", HOME=work, NETNAME="kim")
    address = "postgresql:///v?host=%s&user=postgres&log=k" % socket
    lines = "".join(json.dumps({"FN01": "K-%d" % i, "start": "2026-12-16T08:00", "stop": "2026-12-16T09:00",
                                "memo": "memo %d" % i}) + "\n" for i in range(1, TOTAL + 1))

    def psql(sql, database="v"):
        return subprocess.run(["psql", "-X", "-q", "-At", "-h", socket, "-U", "postgres", database, "-c", sql],
                              check=True, capture_output=True, text=True).stdout.strip()

    faults = []
    try:
        psql("CREATE DATABASE v ENCODING 'UTF8' TEMPLATE template0", database="postgres")
        when = 1
        while True:
            psql("DROP TABLE IF EXISTS vortan_k, vortan_k_meta; DROP SEQUENCE IF EXISTS vortan_k_memo")
            shutil.rmtree(os.path.join(work, ".local"), ignore_errors=True)
            subprocess.run([tool, "init", address], check=True, env=env, stdout=subprocess.DEVNULL)
            subprocess.run([tool, "add", "FN01=A", "--date", "2026-12-15", "--start", "08:00", "--stop", "09:00",
                            address], check=True, env=env, stdout=subprocess.DEVNULL)
            run = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                  "inject=sendto:signal=KILL:when=%d" % when, tool, "import", address],
                                 input=lines, env=env, capture_output=True, text=True)
            count = int(psql("SELECT count(*) FROM vortan_k")) - 1
            if count + 1 != int(psql("SELECT record_count FROM vortan_k_meta")):
                faults.append("kill at send %d: the count row disagrees with %d rows" % (when, count + 1))
            if count % BATCH != 0 and count != TOTAL:
                faults.append("kill at send %d: %d records, not whole batches" % (when, count))
            if count > 0:
                prefix = psql("SELECT bool_and(fn01 = 'K-' || (recno - 1) AND memo = 'memo ' || (recno - 1)) "
                              "FROM vortan_k WHERE recno > 1")
                if prefix != "t":
                    faults.append("kill at send %d: the records are not the input's first %d" % (when, count))
            for claimed in re.findall(r"(\d+) of %d records stored" % TOTAL, run.stderr):
                if int(claimed) > count:
                    faults.append("kill at send %d: told %s stored, the log holds %d" % (when, claimed, count))
            listed = subprocess.run([tool, "undo", "--list", address], env=env, capture_output=True,
                                    text=True).stdout.splitlines()
            if count > 0 and (not listed or " import " not in listed[0]):
                faults.append("kill at send %d: undo --list does not show the import first: %s" % (when, listed[:1]))
            undone = subprocess.run([tool, "undo", address], env=env, capture_output=True, text=True)
            live = psql("SELECT string_agg(fn01, ',' ORDER BY recno) FROM vortan_k WHERE NOT deleted")
            if live != ("A" if count > 0 else ""):
                faults.append("kill at send %d: after undo the live records are %r, not %r: %s" % (
                    when, live[:40], "A" if count > 0 else "", (undone.stdout + undone.stderr).strip()))
            if run.returncode == 0:
                if count != TOTAL:
                    faults.append("kill at send %d: not killed, yet %d records" % (when, count))
                break
            when += args.every
        print("pg import kills: %d kills, %d faults" % (when - 1, len(faults)))
    finally:
        subprocess.run(["bash", SERVER, "stop", socket], stdout=subprocess.DEVNULL)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
