#!/usr/bin/env python3
"""Checks the data logs of collection runs against the generator's truth file.

Reads every data-log file of one source in a working directory, splits it into
sections, and compares the data lines of the complete sections with the truth
file (one JSON object per logical line: "text", "utc", "kind", "timed"). Reports:

  lost        truth lines that no complete section holds
  duplicated  lines held more than once by complete sections
  extra       lines that are not in the truth at all
  order       lines out of the truth's order within a day's file
  wrong-day   timed lines in the file of another UTC day than their true one
  marker      with a zone given, an "@DST-end before " marker missing before the first
              line after the end of daylight time, found before another line, or
              naming another instant than that line's
  bad         sections that do not verify (with --verifier, the data-log verifier
              program; without it, only the structure is checked here)

Which truth lines are expected depends on the source's flags: every line by
default, --required-only keeps event and server lines, --skip-ignored drops
lines without a time of their own. With --synthetic-timestamps (a source with
timestamp correction, whose runs add "(lmgrd) TIMESTAMP" lines of their own) the
lmgrd TIMESTAMP lines are left out on both sides.

Usage as a program:
  datalog_check.py --data DIR --source NAME --truth FILE [--verifier PROG] [--allow-cut]
Exit code 0 when nothing is wrong, 1 otherwise (the report is printed).
"""
import argparse
import collections
import datetime as dt
import glob
import json
import os
import re
import subprocess
import sys
import zoneinfo

MARKER = "@DST-end before "


def read_truth(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


SYNTHETIC = re.compile(r"\d+:\d\d:\d\d \(lmgrd\) TIMESTAMP \d+/\d+/\d+")


def expected_lines(truth, required_only=False, skip_ignored=False, synthetic_timestamps=False):
    out = []
    # Lines without a time of their own take the time of the timed line before them.
    effective = None
    for t in truth:
        if t["timed"] or effective is None:
            effective = t["utc"]
        t = dict(t, effective=effective)
        if synthetic_timestamps and SYNTHETIC.fullmatch(t["text"]):
            continue
        if required_only and t["kind"] == "other":
            continue
        if skip_ignored and not t["timed"]:
            continue
        out.append(t)
    return out


def parse_sections(path):
    """Splits a data-log file into sections: dicts with 'lines' (the data lines),
    'complete' (its "@END=" trailer was found) and 'start' (line number)."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    sections = []
    cur = None
    state = "header"
    for number, line in enumerate(lines, 1):
        if state == "data":
            if line.startswith("@END="):
                cur["complete"] = True
                state = "ended"
            elif line == "":
                # Data lines are never empty: a cut section, then a continued one.
                cur = {"start": number, "lines": [], "complete": False}
                sections.append(cur)
                state = "header"
            else:
                cur["lines"].append(line)
            continue
        if state == "ended":
            if line.startswith("C2(S2):"):
                continue
            cur = None
            state = "header"
        if cur is None:
            cur = {"start": number, "lines": [], "complete": False}
            sections.append(cur)
        if line == "DATA:":
            state = "data"
    return sections


def file_day(path):
    m = re.search(r"-(\d{8})\.[^.]*$", os.path.basename(path))
    return m.group(1) if m else None


def utc_day(seconds):
    return dt.datetime.fromtimestamp(seconds, dt.timezone.utc).strftime("%Y%m%d")


def utc_text(seconds):
    return dt.datetime.fromtimestamp(seconds, dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")


def check(data_dir, source, truth, verifier=None, prefix="flexlog", suffix="data",
          required_only=False, skip_ignored=False, allow_cut=True, zone=None,
          synthetic_timestamps=False, native=None, order_by_section=False):
    """Compares the data logs of `source` in `data_dir` with the truth lines. `verifier`
    is the verifier's path or its command words; `native` maps a path to the form the
    verifier takes (for a Windows verifier run through an emulator). With
    `zone` (the zone whose daylight rules the source follows), the "@DST-end before "
    markers are checked too. With `order_by_section` the order counts within each section
    (lines of a log read late come in a later section of their day's file). Returns
    (problems by kind, figures)."""
    files = sorted(glob.glob(os.path.join(data_dir, "%s-%s-*.%s" % (prefix, source, suffix))))
    problems = collections.defaultdict(list)
    got = []  # (text, day, the marker line just before it or None)
    cut = 0
    for path in files:
        day = file_day(path)
        for number, sec in enumerate(parse_sections(path)):
            if not sec["complete"]:
                cut += 1
                if not allow_cut:
                    problems["bad"].append("%s:%d: section without trailer" % (path, sec["start"]))
                continue
            marker = None
            for line in sec["lines"]:
                if line.startswith(MARKER):
                    marker = line
                    continue
                if synthetic_timestamps and SYNTHETIC.fullmatch(line):
                    marker = None
                    continue
                got.append((line, (day, number) if order_by_section else day, marker))
                marker = None
    if verifier and files:
        command = list(verifier) if isinstance(verifier, (list, tuple)) else [verifier]
        command += [native(f) if native else f for f in files]
        r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace")
        current = None
        for line in r.stdout.splitlines():
            if not line.startswith(" "):
                current = line.rsplit(":", 1)[0]
                continue
            m = re.search(r"section (\d+).*FAILED: (.*)", line)
            if not m:
                continue
            # A run killed in the middle of a section leaves it without its trailer.
            if allow_cut and m.group(2).startswith("missing trailer"):
                continue
            problems["bad"].append("%s section %s: %s" % (current, m.group(1), m.group(2)))
        if r.returncode not in (0, 1):
            problems["bad"].append("verifier exit %d: %s" % (r.returncode, r.stdout.strip()))
    want = expected_lines(truth, required_only, skip_ignored, synthetic_timestamps)
    want_count = collections.Counter(t["text"] for t in want)
    got_count = collections.Counter(text for text, _, _ in got)
    for text, n in want_count.items():
        if got_count[text] < n:
            problems["lost"].append("%dx %s" % (n - got_count[text], text))
        elif got_count[text] > n:
            problems["duplicated"].append("%dx %s" % (got_count[text] - n, text))
    for text, n in got_count.items():
        if text not in want_count:
            problems["extra"].append("%dx %s" % (n, text))
    # True days: the n-th occurrence of a text in the output is the n-th in the truth.
    truth_by_text = collections.defaultdict(list)
    for index, t in enumerate(want):
        truth_by_text[t["text"]].append(index)
    marked = set()
    if zone:
        tz = zoneinfo.ZoneInfo(zone)

        def dst(seconds):
            return bool(dt.datetime.fromtimestamp(seconds, tz).dst())

        marked = {i for i in range(1, len(want))
                  if dst(want[i - 1]["effective"]) and not dst(want[i]["effective"])}
    seen = collections.Counter()
    last_index = -1
    last_day = None
    for text, day, marker in got:
        # Order counts within a day's file: a clock that steps back across midnight
        # sends a line back to the file of the day before.
        if day != last_day:
            last_day, last_index = day, -1
        indexes = truth_by_text.get(text)
        k = seen[text]
        seen[text] += 1
        if not indexes or k >= len(indexes):
            continue
        index = indexes[k]
        t = want[index]
        day_of_file = day[0] if order_by_section else day
        if t["timed"] and utc_day(t["utc"]) != day_of_file:
            problems["wrong-day"].append("%s (in %s, true day %s)" % (text, day_of_file,
                                                                       utc_day(t["utc"])))
        if index < last_index:
            problems["order"].append(text)
        last_index = max(last_index, index)
        if not zone:
            continue
        if index in marked and marker is None:
            problems["marker"].append("no marker before %s" % text)
        elif index not in marked and marker is not None:
            problems["marker"].append("%s before %s" % (marker, text))
        elif marker is not None and not marker.startswith(MARKER + utc_text(t["effective"])):
            problems["marker"].append("%s before %s (true UTC time %s)"
                                      % (marker, text, utc_text(t["effective"])))
    return problems, {"files": len(files), "lines": len(got), "expected": len(want), "cut": cut}


def report(problems, stats, out=sys.stdout, limit=10):
    print("files %(files)d, lines %(lines)d, expected %(expected)d, cut sections %(cut)d" % stats,
          file=out)
    for kind in ("lost", "duplicated", "extra", "order", "wrong-day", "marker", "bad"):
        items = problems.get(kind, [])
        if items:
            print("%s: %d" % (kind, len(items)), file=out)
            for item in items[:limit]:
                print("   " + (item if len(item) <= 300 else item[:300] + "..."), file=out)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--data", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--truth", required=True)
    p.add_argument("--verifier")
    p.add_argument("--required-only", action="store_true")
    p.add_argument("--skip-ignored", action="store_true")
    p.add_argument("--no-cut", action="store_true", help="a section without trailer is an error")
    p.add_argument("--zone", help="check the end-of-daylight-time markers of this IANA zone")
    p.add_argument("--synthetic-timestamps", action="store_true",
                   help="leave lmgrd TIMESTAMP lines out (timestamp correction)")
    a = p.parse_args()
    problems, stats = check(a.data, a.source, read_truth(a.truth), a.verifier,
                            required_only=a.required_only, skip_ignored=a.skip_ignored,
                            allow_cut=not a.no_cut, zone=a.zone,
                            synthetic_timestamps=a.synthetic_timestamps)
    report(problems, stats)
    return 1 if any(problems.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
