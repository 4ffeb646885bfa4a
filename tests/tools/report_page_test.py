#!/usr/bin/env python3
"""report --html in a real browser: headless Chromium loads the page; its
DOM gives back the totals (checked against report --csv for the same
filter and range) and the number of bars, a hostile label and value stay
text, and a screenshot shows the bars drawn where they are.

Usage: report_page_test.py TOOL CHROMIUM
"""
import csv
import html.parser
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BAR_COLOUR = (0x1F, 0x5F, 0xA8)
HOSTILE_LABEL = "<b>Proj"  # labels hold 10 characters
HOSTILE_VALUE = "<script>document.title='owned'</script> & \"q\""


def run(*args, cwd):
    env = dict(os.environ, NETNAME="kim", LANG="C.UTF-8", TZ="UTC")
    env.pop("NETDRIVE", None)
    done = subprocess.run(list(args), cwd=cwd, capture_output=True, env=env, timeout=120)
    if done.returncode != 0:
        sys.exit(f"FAIL: {args} exited {done.returncode}: {done.stderr.decode()}")
    return done.stdout.decode("utf-8")


class Page(html.parser.HTMLParser):
    """The parts of the DOM the test reads: elements by tag, the totals'
    footer cells, the bars, the texts."""

    def __init__(self):
        super().__init__()
        self.tags = {}
        self.bars = []
        self.foot_minutes = []
        self.row_labels = []
        self.in_foot = False
        self.cell = None
        self.text = []
        self.title = ""
        self.in_title = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1
        if tag == "tfoot":
            self.in_foot = True
        if tag == "td" and self.in_foot and "data-minutes" in a:
            self.foot_minutes.append(int(a["data-minutes"]))
        if tag == "rect" and a.get("class") == "bar":
            self.bars.append(int(a["data-minutes"]))
        if tag == "title":
            self.in_title = True

    def handle_endtag(self, tag):
        if tag == "tfoot":
            self.in_foot = False
        if tag == "title":
            self.in_title = False

    def handle_data(self, data):
        self.text.append(data)
        if self.in_title and not self.title:
            self.title = data


def png_pixels(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), f"PNG depth {depth} colour type {kind}"
        elif name == b"IDAT":
            idat += body
        at += 12 + length
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            up_left = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    tool, chromium = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as cwd:
        log = os.path.join(cwd, "log")
        run(tool, "init", log, cwd=cwd)
        with open(os.path.join(log, "Q7FNAMES.CFG"), "w", newline="") as cfg:
            cfg.write("ACME\r\nClient:\r\n\r\n\r\n" + HOSTILE_LABEL + ":\r\n")
        records = [
            ("Acme", "Site", "2026-12-14", "09:00", "11:30"),
            ("acme", HOSTILE_VALUE, "2026-12-15", "13:00", "14:15"),
            ("Zeta", "Audit", "2026-12-16", "08:00", "12:00"),
            ("Beta", "Logo", "2026-12-17", "10:00", "10:45"),
            ("Gone", "Old", "2026-11-02", "10:00", "11:00"),  # outside the range
        ]
        for client, project, date, start, stop in records:
            run(tool, "add", f"Client={client}", f"FN04={project}", "--date", date, "--start", start,
                "--stop", stop, log, cwd=cwd)
        selection = ["--from", "2026-12-01", "--to", "2026-12-20", "Client!=beta"]
        page = os.path.join(cwd, "report.html")
        run(tool, "report", "--by", "Client,FN04", "--html", page, *selection, log, cwd=cwd)
        rows = list(csv.DictReader(io.StringIO(run(tool, "report", "--csv", "--by", "Client,FN04",
                                                   *selection, log, cwd=cwd), newline="")))
        expected_minutes = sum(int(r["minutes"]) for r in rows)

        profile = os.path.join(cwd, "profile")
        browser = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                   f"--user-data-dir={profile}", "--window-size=800,1400"]
        dom = subprocess.run(browser + ["--dump-dom", "file://" + page], capture_output=True,
                             timeout=120).stdout.decode("utf-8")
        parsed = Page()
        parsed.feed(dom)
        failures = []
        if not parsed.foot_minutes or parsed.foot_minutes[-1] != expected_minutes:
            failures.append(f"grand total {parsed.foot_minutes} but report --csv sums {expected_minutes}")
        if len(parsed.bars) != 2 or sum(parsed.bars) != expected_minutes:
            failures.append(f"bars {parsed.bars}: expected one per client, summing {expected_minutes}")
        text = "".join(parsed.text)
        # The hostile texts are text: shown as written, no element made of them.
        if parsed.tags.get("script") or parsed.tags.get("b"):
            failures.append(f"the page grew elements from a label or value: {parsed.tags}")
        if HOSTILE_VALUE not in text or HOSTILE_LABEL not in text:
            failures.append("the hostile label or value is not shown as text")
        if parsed.title != "Time report":
            failures.append(f"the title changed to {parsed.title!r}")

        shot = os.path.join(cwd, "shot.png")
        subprocess.run(browser + [f"--screenshot={shot}", "file://" + page], capture_output=True, timeout=120)
        width, height, pixels = png_pixels(shot)
        # Rows holding the bars' colour, grouped into bands: one per bar,
        # the longer bar the wider.
        bands, inside = [], False
        for y in range(height):
            count = sum(1 for p in pixels[y] if p == BAR_COLOUR)
            if count and not inside:
                bands.append(count)
            inside = count > 0
            if count:
                bands[-1] = max(bands[-1], count)
        if len(bands) != len(parsed.bars):
            failures.append(f"{len(bands)} bands of bar colour in the screenshot, {len(parsed.bars)} bars")
        elif (bands[0] > bands[1]) != (parsed.bars[0] > parsed.bars[1]):
            failures.append(f"bar widths {bands} do not follow the totals {parsed.bars}")
        if failures:
            sys.exit("FAIL: " + "\nFAIL: ".join(failures))
    print("ok")


if __name__ == "__main__":
    main()
