"""Whole runs of the collector over the real debug logs of the shared fixtures (CR LF,
byte-order mark, UTF-8 user names, no final line feed, clocks that step back,
concatenated logs): no crash, every line kept byte for byte, each dated line in the
file of the day it states, and the same data lines whether a log is read in one run or
in several as it grows."""
import collections
import glob
import os
import random
import re
import unittest

import harness

# Dates as the server states them: "TIMESTAMP 3/2/2015" and "... started on host (3/2/2015)".
STATED = [re.compile(rb"\) TIMESTAMP (\d+)/(\d+)/(\d+)"),
          re.compile(rb"\) started on .*\((\d+)/(\d+)/(\d+)\)$")]


def stated_day(line):
    for pattern in STATED:
        m = pattern.search(line)
        if m:
            month, day, year = (int(g) for g in m.groups())
            if year < 1900:
                year += 1900 if year >= 90 else 2000
            return "%04d%02d%02d" % (year, month, day)
    return None


def real_logs():
    return sorted(glob.glob(os.path.join(harness.REAL_LOGS, "*.log")))


@harness.needs_shared
class RealLogs(harness.E2ETestCase):
    # What one run over the whole log collected, by path: both tests need it.
    whole = {}

    def collect_whole(self, path):
        if path not in self.whole:
            self.whole[path] = self.collect(path)
        return self.whole[path]

    def collect(self, path, cuts=()):
        """Collects the log at `path` (on a UTC machine, so the file of a line is the day
        its clock shows), growing it to each of `cuts` first; returns the data lines of
        the complete sections by file."""
        with open(path, "rb") as f:
            data = f.read()
        inst = self.install(tz="UTC")
        live = inst.path(os.path.basename(path))
        inst.add_source("r", live)
        harness.append(live, b"")
        done = 0
        for cut in list(cuts) + [len(data)]:
            harness.append(live, data[done:cut])
            done = cut
            r = inst.run(check=False)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("Sanitizer", r.stderr)
        return data, harness.collected(inst.path("data"), "r")

    def test_lines_kept_and_dated(self):
        for path in real_logs():
            with self.subTest(os.path.basename(path)):
                data, by_file = self.collect_whole(path)
                want = [text for _, text, _ in harness.logical_lines(data)]
                if not data.endswith(b"\n"):
                    want.pop()  # the server may still be writing it: the next run reads it
                got = [line for lines in by_file.values() for line in lines
                       if not line.startswith(b"@DST-end before ")]
                self.assertGreater(len(want), 0)
                missing = collections.Counter(want) - collections.Counter(got)
                extra = collections.Counter(got) - collections.Counter(want)
                self.assertEqual((dict(missing), dict(extra)), ({}, {}))
                for name, lines in by_file.items():
                    day = harness.datalog_check.file_day(name)
                    wrong = [line for line in lines if stated_day(line) not in (None, day)]
                    self.assertEqual(wrong, [], "lines in %s that state another day" % name)

    def test_growing_log_gives_the_same_lines(self):
        for path in real_logs():
            with self.subTest(os.path.basename(path)):
                size = os.path.getsize(path)
                cuts = sorted(random.Random(size).randrange(1, size) for _ in range(3))
                _, whole = self.collect_whole(path)
                _, grown = self.collect(path, cuts)
                self.assertEqual(grown, whole)


if __name__ == "__main__":
    unittest.main(verbosity=2)
