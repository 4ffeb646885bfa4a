"""make bench, a log on PostgreSQL: the commands as processes beside
PostgreSQL's own tool (psql) doing the same work in the same run, on a
server of the bench's own (a temporary folder, a Unix socket).

Usage: pg_commands.py BUILD_DIR [--records N] [--rounds R]
Each round runs every pass right after its yardstick; a figure is the
median of the rounds, the ratio taken round by round."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "tests", "pgstore", "test_server.sh")


def timed(argv, stdin=None, env=None):
    start = time.perf_counter()
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as given:
        subprocess.run(argv, stdin=given, stdout=subprocess.DEVNULL, check=True, env=env)
    return (time.perf_counter() - start) * 1000.0


def records_jsonl(path, count):
    """JSON Lines of the shape export writes: 50 clients, a memo on every record."""
    with open(path, "w") as out:
        for i in range(count):
            day = 1 + i % 28
            month = 1 + (i // 28) % 12
            out.write(json.dumps({
                "FN01": "T-%d" % i, "FN04": "Client %d" % (i % 50), "FN05": "Project %d" % (i % 7),
                "FN15": "kim",
                "start": "2026-%02d-%02dT09:00" % (month, day), "stop": "2026-%02d-%02dT10:15" % (month, day),
                "memo": ("memo of record %d, with a few words on what was done. " % i) * (1 + i % 5),
            }) + "\n")


# The week the range questions ask about, and its Monday's day.
RANGE_WEEK = ("2026-06-08", "2026-06-14")


def range_rows(path, count):
    """Rows for psql's \\copy into a log's table (its columns in the order
    range_columns names them): the last 1,000 records are the same on every
    size, 2026 in the order of time, three a day; the ones before them are
    the years 2000 to 2025, so that a question about a week of 2026 has the
    same answer on 1,000 and on 1,000,000 records and only the log's size
    differs, as a log that grows by the years."""
    import datetime
    filler = count - 1000
    first = datetime.date(2000, 1, 3)
    span = (datetime.date(2025, 12, 31) - first).days
    with open(path, "w") as out:
        for i in range(count):
            if i < filler:
                day = first + datetime.timedelta(days=i * span // max(filler, 1))
                start = 7 * 60 + (i % 5) * 150
            else:
                k = i - filler
                day = datetime.date(2026, 1, 1) + datetime.timedelta(days=k // 3)
                start = 8 * 60 + (k % 3) * 200
            length = 45 + (i * 37) % 120
            stop = start + length
            stamp = lambda m: "%s %02d:%02d:00" % (day.isoformat(), m // 60, m % 60)
            fields = ["T-%d" % i, "", "", "Client %d" % (i % 50), "Project %d" % (i % 7)] + [""] * 9 + ["kim"]
            memo = ("memo of record %d, with a few words on what was done. " % i) * (1 + i % 5)
            out.write("\t".join(["f"] + fields + [stamp(start), stamp(stop), str(length), "\\N",
                                  str(i + 1), memo, str(i + 1), "\\N"]) + "\n")


def range_columns():
    return ("deleted, " + ", ".join("fn%02d" % i for i in range(1, 16)) +
            ", start_at, stop_at, elapsed_minutes, raw, recno, memo, memo_key, entry_id")


def fill_log(tool, env, psql, address, log, count, work):
    """A log of count records made by init and filled by psql's \\copy, as
    fast as the server takes rows (the import row stays at its own size)."""
    subprocess.run([tool, "init", address(log)], check=True, env=env, stdout=subprocess.DEVNULL)
    rows = os.path.join(work, "range-%s.tsv" % log)
    range_rows(rows, count)
    subprocess.run(psql("-c", "\\copy vortan_%s (%s) FROM '%s'" % (log, range_columns(), rows)), check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(psql("-c", "UPDATE vortan_%s_meta SET record_count = %d" % (log, count),
                        "-c", "SELECT setval('vortan_%s_memo', %d)" % (log, count), "-c", "ANALYZE vortan_%s" % log),
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(rows)


def range_questions(tool, env, psql, address, sizes, rounds, work):
    """The questions of a week (and a day) on logs of 1,000 records and of
    the sizes given, each size's run right after the 1,000's, and psql
    asking the server the week's sums from the same index; then report
    --by and list --limit 10 on the largest beside psql's GROUP BY."""
    logs = {1000: "range1k"}
    for size in sizes:
        logs[size] = "range%d" % size
    for size, log in logs.items():
        fill_log(tool, env, psql, address, log, size, work)
    monday, sunday = RANGE_WEEK
    questions = [
        ("report --from --to (a week)", ["report", "--by", "FN04", "--from", monday, "--to", sunday]),
        ("report --from --to (a day)", ["report", "--by", "FN04", "--from", monday, "--to", monday]),
        ("chart --week", ["chart", "--week", "--from", monday]),
        ("chart --day", ["chart", "--day", "--from", monday]),
        ("gaps --from --to", ["gaps", "--from", monday, "--to", sunday]),
        ("list --from --to", ["list", "--from", monday, "--to", sunday]),
        ("list --limit 10", ["list", "--limit", "10"]),
    ]
    week_sql = ("SELECT fn04, to_char(start_at, 'YYYY-MM'), sum(elapsed_minutes) FROM vortan_%s WHERE NOT deleted "
                "AND start_at >= '" + monday + "' AND start_at < date '" + sunday + "' + 1 GROUP BY 1, 2 ORDER BY 1, 2")
    group_sql = ("SELECT fn04, to_char(start_at, 'YYYY-MM'), sum(elapsed_minutes) FROM vortan_%s "
                 "WHERE NOT deleted GROUP BY 1, 2 ORDER BY 1, 2")
    figures = {}
    for _ in range(rounds):
        for name, argv in questions:
            small = timed([tool] + argv + [address(logs[1000])], env=env)
            for size in sizes:
                big = timed([tool] + argv + [address(logs[size])], env=env)
                figures.setdefault((name, size), []).append((small, big))
        for size in sizes:
            ours = timed([tool, "report", "--by", "FN04", "--from", monday, "--to", sunday, address(logs[size])],
                         env=env)
            figures.setdefault(("report --from --to (a week) against psql", size), []).append(
                (ours, timed(psql("-c", week_sql % logs[size]))))
            ours = timed([tool, "report", "--by", "FN04", address(logs[size])], env=env)
            figures.setdefault(("report --by FN04 against psql", size), []).append(
                (ours, timed(psql("-c", group_sql % logs[size]))))
    print("\nQuestions on a log on PostgreSQL: a week of 2026 (%s to %s), the same 1,000 records at the end "
          "of each log, %d rounds (medians; ratio round by round)" % (monday, sunday, rounds))
    print("| question | records | time on 1,000 (or ours) | time on the size (or psql's) | ratio (range) | goal |")
    print("|---|---|---|---|---|---|")
    for (name, size), pairs in figures.items():
        ratios = [b / a for a, b in pairs] if "psql" not in name else [a / b for a, b in pairs]
        goal = "<= 1.2 (psql)" if "psql" in name else "the same on both"
        print("| %s | %d | %.1f ms | %.1f ms | %.2f (%.2f-%.2f) | %s |" % (
            name, size, statistics.median(a for a, _ in pairs), statistics.median(b for _, b in pairs),
            statistics.median(ratios), min(ratios), max(ratios), goal))


def find_pass(note, build, address, psql, log):
    """The program's find over the whole log (bench_find_main: its own scan,
    newest first, matching nothing) beside psql asking the server for the
    same: the newest live record whose second field holds the text."""
    find = os.path.join(os.path.abspath(build), "bench", "vortan_bench_find")
    note("find over the whole log", timed([find, address(log)]),
         timed(psql("-c", "SELECT recno FROM vortan_%s WHERE NOT deleted AND upper(fn02) LIKE '%%NOWHERE%%' "
                          "ORDER BY recno DESC LIMIT 1" % log)))


def indexed_copy_pass(note, ours, psql, rows, log, r):
    """import beside \\copy into a table with the log's own indexes and
    constraints (the plain \\copy row loads one with none)."""
    subprocess.run(psql("-c", "CREATE TABLE indexed%d (LIKE vortan_%s INCLUDING ALL)" % (r, log)), check=True)
    note("import (\\copy with the log's indexes)", ours,
         timed(psql("-c", "\\copy indexed%d FROM '%s'" % (r, rows))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--range-sizes", default="100000,1000000",
                        help="the sizes of the logs the range questions are asked of beside 1,000 records")
    parser.add_argument("--only-ranges", action="store_true", help="the range questions alone")
    args = parser.parse_args()
    tool = os.path.join(os.path.abspath(args.build), "vortan-tool")
    socket = tempfile.mkdtemp(prefix="vortan-pgb-")
    work = tempfile.mkdtemp(prefix="vortan-pgb-work-")
    subprocess.run(["bash", SERVER, "start", socket], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, TZ="UTC", HOME=work, NETNAME="kim")

    def psql(*argv, database="v"):
        return ["psql", "-X", "-q", "-h", socket, "-U", "postgres", database] + list(argv)

    try:
        subprocess.run(psql("-c", "CREATE DATABASE v ENCODING 'UTF8' TEMPLATE template0", database="postgres"),
                       check=True)
        if args.range_sizes:
            range_questions(tool, env, psql, lambda log: "postgresql:///v?host=%s&user=postgres&log=%s" % (socket, log),
                            [int(n) for n in args.range_sizes.split(",")], args.rounds, work)
            if args.only_ranges:
                return 0
        jsonl = os.path.join(work, "records.jsonl")
        records_jsonl(jsonl, args.records)
        small = os.path.join(work, "small.jsonl")
        records_jsonl(small, 1000)
        address = lambda log: "postgresql:///v?host=%s&user=postgres&log=%s" % (socket, log)
        subprocess.run([tool, "init", address("big")], check=True, env=env, stdout=subprocess.DEVNULL)
        subprocess.run([tool, "init", address("small")], check=True, env=env, stdout=subprocess.DEVNULL)
        subprocess.run([tool, "import", address("small")], stdin=open(small), check=True, env=env,
                       stdout=subprocess.DEVNULL)
        # The same rows as psql's COPY takes them, from the log itself.
        rows = os.path.join(work, "rows.tsv")
        figures = {}

        def note(name, ours, theirs):
            figures.setdefault(name, []).append((ours, theirs))

        for r in range(args.rounds):
            log = "big%d" % r
            subprocess.run([tool, "init", address(log)], check=True, env=env, stdout=subprocess.DEVNULL)
            ours = timed([tool, "import", address(log)], stdin=jsonl, env=env)
            if r == 0:
                subprocess.run(psql("-c", "\\copy vortan_%s TO '%s'" % (log, rows)), check=True)
            subprocess.run(psql("-c", "CREATE TABLE copy%d (LIKE vortan_%s)" % (r, log)), check=True)
            theirs = timed(psql("-c", "\\copy copy%d FROM '%s'" % (r, rows)))
            note("import", ours, theirs)
            indexed_copy_pass(note, ours, psql, rows, log, r)
            # The first reader of rows just copied in sets their hint bits,
            # writing every page again: the passes after this read a log as
            # it is once the server's autovacuum has been by, whoever reads first.
            subprocess.run(psql("-c", "VACUUM ANALYZE vortan_%s" % log), check=True)
            note("report --by FN04", timed([tool, "report", "--by", "FN04", address(log)], env=env),
                 timed(psql("-c", "SELECT fn04, to_char(start_at, 'YYYY-MM'), sum(elapsed_minutes) FROM vortan_%s "
                                  "WHERE NOT deleted GROUP BY 1, 2 ORDER BY 1, 2" % log)))
            note("export --csv", timed([tool, "export", "--csv", address(log)], env=env),
                 timed(psql("-c", "\\copy (SELECT * FROM vortan_%s WHERE NOT deleted ORDER BY recno) TO STDOUT "
                                  "WITH CSV HEADER" % log)))
            note("list --limit 10 (1,000 / %d records)" % args.records,
                 timed([tool, "list", "--limit", "10", address("small")], env=env),
                 timed([tool, "list", "--limit", "10", address(log)], env=env))
            note("add", timed([tool, "add", "FN01=x", "--date", "2026-12-30", "--start", "09:00", "--stop", "10:00",
                               address(log)], env=env),
                 timed(psql("-c", "INSERT INTO copy%d (recno, deleted, fn01, fn02, fn03, fn04, fn05, fn06, fn07, "
                                  "fn08, fn09, fn10, fn11, fn12, fn13, fn14, fn15, revision) VALUES (0, false, 'x', '', '', "
                                  "'', '', '', '', '', '', '', '', '', '', '', '', 1)" % r)))
            find_pass(note, args.build, address, psql, log)
        print("\nA log on PostgreSQL, %d records with memos, %d rounds (medians; ratio round by round)"
              % (args.records, args.rounds))
        print("| pass | time | yardstick | ratio (range) | goal |")
        print("|---|---|---|---|---|")
        goals = {"import": "<= 1.5 (psql \\copy)", "report --by FN04": "<= 1.2 (psql GROUP BY)",
                 "export --csv": "<= 1.2 (psql \\copy TO STDOUT)", "add": "<= 1.2 (psql -c INSERT)",
                 "import (\\copy with the log's indexes)": "<= 1.5 (psql \\copy)",
                 "find over the whole log": "<= 1.2 (psql, the same query)"}
        for name, pairs in figures.items():
            ratios = [a / b for a, b in pairs]
            goal = goals.get(name, "the same on both")
            print("| %s | %.0f ms | %.0f ms | %.2f (%.2f-%.2f) | %s |" % (
                name, statistics.median(a for a, _ in pairs), statistics.median(b for _, b in pairs),
                statistics.median(ratios), min(ratios), max(ratios), goal))
    finally:
        subprocess.run(["bash", SERVER, "stop", socket], stdout=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
