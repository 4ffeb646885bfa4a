#!/usr/bin/env python3
"""export --ical read back with a real calendar parser (Debian's
python3-icalendar): every event's times, summary and description equal the
records' as export --json gives them, for a record across midnight, a memo
of commas, semicolons, backslashes and line breaks, and a summary long
enough to be folded between letters of two octets; no line is longer than
75 octets and no fold splits a character; the UIDs stay the same from one
export to the next.

Usage: ical_script_test.py VORTAN_TOOL
"""
import datetime
import zoneinfo
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import icalendar
except ImportError:
    sys.exit("FAIL: python3-icalendar is missing (.ci/setup installs it)")

TOOL = sys.argv[1]


def run(args, env, check=True):
    result = subprocess.run(args, env=env, capture_output=True)
    if check and result.returncode != 0:
        sys.exit(f"FAIL: {args} exited {result.returncode}: {result.stderr.decode()}")
    return result


def fail(message):
    sys.exit("FAIL: " + message)


def main():
    work = tempfile.mkdtemp(prefix="vortan-ical-")
    try:
        env = dict(os.environ, TZ="Europe/Berlin", HOME=work, NETNAME="kim", LC_ALL="C.UTF-8",
                   XDG_STATE_HOME=os.path.join(work, "state"))
        env.pop("NETDRIVE", None)
        log = os.path.join(work, "log")
        run([TOOL, "init", log], env)
        long_text = "Überprüfung der Geräte für " + "Größenänderung " * 3
        adds = [
            ["FN04=ACME", "FN05=Night shift", "--date", "2026-03-28", "--start", "23:30", "--stop", "00:45",
             "--memo", "across midnight"],
            ["FN04=Survey, north; phase 2", "FN05=a\\b", "--date", "2026-03-29", "--start", "10:00",
             "--stop", "11:15", "--memo", "one, two; three\nsecond line \\ with a backslash\n\nafter a blank line"],
            ["FN04=" + long_text[:67], "FN05=" + long_text[:60], "--date", "2026-03-30", "--start", "08:00",
             "--stop", "08:20"],
            ["FN01=only one", "--date", "2026-04-02", "--start", "09:00", "--stop", "09:05"],
        ]
        for words in adds:
            run([TOOL, "add", *words, log], env)

        calendar_path = os.path.join(work, "time.ics")
        run([TOOL, "export", "--ical", calendar_path, log], env)
        raw = open(calendar_path, "rb").read()
        for number, line in enumerate(raw.split(b"\r\n")[:-1], 1):
            if len(line) > 75:
                fail(f"line {number} has {len(line)} octets: {line!r}")
            try:
                line.decode("utf-8")
            except UnicodeDecodeError:
                fail(f"line {number} splits a character: {line!r}")
        if not raw.endswith(b"END:VCALENDAR\r\n") or b"\n" in raw.replace(b"\r\n", b""):
            fail("lines are not ended by CR LF")
        if b"\r\n " not in raw:
            fail("the long summary was not folded")

        records = json.loads(run([TOOL, "export", "--json", log], env).stdout)
        calendar = icalendar.Calendar.from_ical(raw)
        events = [c for c in calendar.walk() if c.name == "VEVENT"]
        if len(events) != len(records):
            fail(f"{len(events)} events for {len(records)} records")
        labels = ["Company", "Project"]  # the columns of fields 4 and 5 in the sample labels
        berlin = zoneinfo.ZoneInfo("Europe/Berlin")
        for event, record in zip(events, records):
            # The stored local times, in the zone they were taken in.
            start = datetime.datetime.fromisoformat(record["start"]).replace(tzinfo=berlin)
            stop = datetime.datetime.fromisoformat(record["stop"]).replace(tzinfo=berlin)
            got_start, got_end = event.decoded("dtstart"), event.decoded("dtend")
            if got_start.tzinfo is None or got_end.tzinfo is None:
                fail(f"record {record['record']}: {got_start} is a floating time, not an aware one")
            if got_start != start or got_end != stop:
                fail(f"record {record['record']}: {got_start} to {got_end}, the record {start} to {stop}")
            # A calendar in New York shows the night shift of 23:30 in Berlin at 18:30.
            if record["record"] == 1 and got_start.astimezone(zoneinfo.ZoneInfo("America/New_York")).hour != 18:
                fail(f"record 1 starts at {got_start.astimezone(zoneinfo.ZoneInfo('America/New_York'))} in New York")
            summary = " - ".join(record[k] for k in labels if record[k])
            if str(event.get("summary")) != summary:
                fail(f"record {record['record']}: summary {str(event.get('summary'))!r}, expected {summary!r}")
            if str(event.get("description", "")) != record["memo"]:
                fail(f"record {record['record']}: description {str(event.get('description'))!r}, "
                     f"memo {record['memo']!r}")
        uids = [str(e.get("uid")) for e in events]
        if len(set(uids)) != len(uids):
            fail(f"UIDs repeat: {uids}")

        # The same UIDs again, from standard output, for a range and other
        # summary fields.
        again = run([TOOL, "export", "--ical", "-", "--from", "2026-03-29", "--to", "2026-03-30",
                     "--summary", "FN05,1", log], env).stdout
        picked = [c for c in icalendar.Calendar.from_ical(again).walk() if c.name == "VEVENT"]
        if [str(e.get("uid")) for e in picked] != uids[1:3]:
            fail(f"the range gave {[str(e.get('uid')) for e in picked]}, expected {uids[1:3]}")
        if str(picked[0].get("summary")) != "a\\b":
            fail(f"--summary FN05,1 gave {str(picked[0].get('summary'))!r}")
        print(f"ok: {len(events)} events read back by icalendar {icalendar.__version__}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
