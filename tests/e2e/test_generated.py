"""Whole runs of the collector over generated debug logs: one run, and many runs over a
log that grows between them, with the source flags. Every line must reach the data logs
exactly once, in order, each timed line in the file of its true UTC day, with the
end-of-daylight-time marker before the right line."""
import datetime as dt
import os
import random
import unittest
import zoneinfo

import harness


@harness.needs_shared
class OneRun(harness.E2ETestCase):
    def test_one_run_then_a_run_without_new_lines(self):
        inst = self.install()
        g = harness.Generated(inst.root, days=6, seed=3, restart_rate=0.002)
        inst.add_source("s1", g.log_path)
        inst.run()
        stats = self.assertClean(inst, "s1", g.truth, zone=inst.tz)
        self.assertEqual(stats["files"], 7)
        self.assertTrue(os.path.exists(inst.status_file("s1")))
        before = {k: v for k, v in inst.snapshot().items() if k.startswith("data")}
        inst.run()
        after = {k: v for k, v in inst.snapshot().items() if k.startswith("data")}
        self.assertEqual(before, after, "a run without new lines changed the data logs")


@harness.needs_shared
class GrowingLog(harness.E2ETestCase):
    """The log grows between runs and every run sees it cut at another byte offset."""

    # A run that finds the first half of a wrapped line as the log's last line takes it
    # as a whole line; the next run reads the second half as a line of its own. Holding
    # back the last whole line of a live log until the next line shows would delay every
    # final line by a run; that choice is the reader's design, left to its owner.
    def test_run_between_the_halves_of_a_wrapped_line(self):
        inst = self.install()
        g = harness.Generated(inst.root, seed=7, days=2, wrap_rate=0.5)
        live = inst.path("debug.log")
        inst.add_source("s1", live)
        harness.feed(inst, g.data, live, g.wrap_ends()[:3])
        self.assertClean(inst, "s1", g.truth, zone=inst.tz)

    def test_required_only_and_skip_ignored(self):
        cases = [
            ("required only", dict(required_only=True)),
            ("skip ignored", dict(skip_ignored=True)),
            ("both", dict(required_only=True, skip_ignored=True)),
        ]
        for seed, (name, flags) in enumerate(cases, 21):
            with self.subTest(name):
                inst = self.install()
                g = harness.Generated(inst.root, seed=seed, start="2015-10-23T09:12:43", days=4,
                                      restart_rate=0.01, wrap_rate=0.3)
                live = inst.path("debug.log")
                inst.add_source("s1", live, **flags)
                harness.feed(inst, g.data, live, harness.random_cuts(random.Random(seed), g, 8))
                self.assertClean(inst, "s1", g.truth, zone=inst.tz, **flags)


@harness.needs_shared
class TimestampCorrection(harness.E2ETestCase):
    def test_first_run_takes_nothing_already_in_the_log(self):
        # The first run dates the log's last line today, so the log must be live: it ends
        # shortly before now.
        zone = "Europe/Oslo"
        inst = self.install(tz=zone)
        now = dt.datetime.now(zoneinfo.ZoneInfo(zone)).replace(microsecond=0, tzinfo=None)
        start = now - dt.timedelta(days=3)
        g = harness.Generated(inst.root, seed=31, tz=zone, start=start.isoformat(), days=4,
                              restart_rate=0.005)
        utc_now = dt.datetime.now(dt.timezone.utc).timestamp()
        # The first run sees the log up to a line an hour or more before now.
        first = max(i for i, t in enumerate(g.truth) if t["utc"] < utc_now - 3600)
        # ... and ends with a whole line, as a log that the server is not writing to.
        first_end = g.offset_of(first + 1)
        live = inst.path("debug.log")
        inst.add_source("s1", live, timestamp_correction=True)
        harness.append(live, g.data[:first_end])
        inst.run()
        self.assertEqual(inst.data_files("s1"), [], "the first run collected old lines")
        rest = len(g.data) - first_end
        cuts = [first_end + rest * k // 5 + 7 for k in range(1, 5)]
        harness.feed(inst, g.data, live, cuts, done=first_end)
        truth = g.truth[g.index_at(first_end):]
        self.assertClean(inst, "s1", truth, zone=zone, synthetic_timestamps=True)
        # The runs framed what they read with time-stamp lines of their own.
        lines = [line for day in harness.collected(inst.path("data"), "s1").values()
                 for line in day]
        for line in (lines[0], lines[-1]):
            self.assertRegex(line.decode("latin-1"), harness.datalog_check.SYNTHETIC)


if __name__ == "__main__":
    unittest.main(verbosity=2)
