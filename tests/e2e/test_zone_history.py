"""Whole runs of the collector on a machine whose zone changed its rules, or changes its
clocks off the hour: every line must be dated by the rules in force when it was written,
on its true UTC day, with the end-of-daylight-time marker before the right line."""
import random
import unittest

import harness

# Zones whose rules changed, or change off the hour: the machine's zone is the server's,
# and every line must be dated by the rules in force when it was written.
# name, zone, generator options
HISTORY_CASES = [
    ("daylight time since abolished, Sao Paulo 2015", "America/Sao_Paulo",
     dict(start="2015-02-19T09:12:43", days=4)),
    ("midnight skipped when daylight time began, Sao Paulo 2014", "America/Sao_Paulo",
     dict(start="2014-10-17T20:00:00", days=3)),
    ("UTC+4 all year, Moscow 2013", "Europe/Moscow", dict(start="2013-03-08T09:12:43", days=3)),
    ("an hour repeated without daylight time, Moscow 2014", "Europe/Moscow",
     dict(start="2014-10-24T09:12:43", days=3)),
    ("daylight time until the last Sunday of October, New York 2006", "America/New_York",
     dict(start="2006-10-26T09:12:43", days=4)),
    ("this year's Saturday rule, Gaza 2026", "Asia/Gaza", dict(start="2026-10-22T09:12:43", days=3)),
    ("changes at 3:45, Chatham 2016", "Pacific/Chatham", dict(start="2016-04-01T09:12:43", days=3)),
    ("half an hour of daylight time, Lord Howe 2016", "Australia/Lord_Howe",
     dict(start="2016-04-01T09:12:43", days=3)),
]

# The zone text of a data log's header in those years.
HEADER_TZ = {
    "daylight time since abolished, Sao Paulo 2015": "-03:00 (+01:00 10M3W6D0H-2M5W6D0H)",
    "UTC+4 all year, Moscow 2013": "+04:00",
    "daylight time until the last Sunday of October, New York 2006":
        "-05:00 (+01:00 4M1W6D2H-10M5W6D2H)",
}

@harness.needs_shared
@unittest.skipIf(harness.EMULATOR, "the Windows build under the emulator takes a one-rule zone "
                 "from QUORIN_TZ, without the zone's history")
class ZoneHistory(harness.E2ETestCase):
    """The machine's zone with its history: growing runs, cut in mid-line and in both
    occurrences of a repeated stretch, put every line on its true UTC day with the
    end-of-daylight marker before the right line."""

    def test_zones_whose_rules_changed(self):
        for seed, (name, zone, options) in enumerate(HISTORY_CASES, 31):
            with self.subTest(name):
                inst = self.install(tz=zone)
                g = harness.Generated(inst.root, seed=seed, tz=zone, events_per_hour=120,
                                      restart_rate=0.004, **options)
                cuts = harness.random_cuts(random.Random(seed), g, 8)
                repeated = harness.repeated_hour_lines(g.truth, zone)
                if repeated:
                    cuts += harness.inside_lines(g, [repeated[0] - 3, repeated[len(repeated) // 2]])
                live = inst.path("debug.log")
                inst.add_source("s1", live)
                harness.feed(inst, g.data, live, cuts)
                self.assertClean(inst, "s1", g.truth, zone=zone)
                if name in HEADER_TZ:
                    # The header shows the rules of its record time's year.
                    first = sorted(inst.data_files("s1"))[0]
                    with open(first, "rb") as f:
                        self.assertIn(b"TZ=" + HEADER_TZ[name].encode() + b"\n", f.read())



if __name__ == "__main__":
    unittest.main(verbosity=2)
