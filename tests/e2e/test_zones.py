"""Whole runs of the collector over generated debug logs that grow between runs, in
time zones east and west of UTC, north and south of the equator, with and without
daylight time, and with a zone of the source's own. Every line must reach the data logs
exactly once, in order, each timed line in the file of its true UTC day, with the
end-of-daylight-time marker before the right line."""
import random
import unittest

import harness

# name, machine zone, generator options
ZONE_CASES = [
    ("end of daylight time, Oslo", "Europe/Oslo",
     dict(tz="Europe/Oslo", start="2015-10-23T09:12:43", days=4, events_per_hour=120,
          restart_rate=0.004)),
    ("start of daylight time, Oslo", "Europe/Oslo",
     dict(tz="Europe/Oslo", start="2015-03-27T21:40:00", days=3, events_per_hour=120)),
    ("end of daylight time west of UTC, New York", "America/New_York",
     dict(tz="America/New_York", start="2015-10-30T09:12:43", days=3, events_per_hour=120,
          restart_rate=0.004)),
    ("end of daylight time south of the equator, Sydney", "Australia/Sydney",
     dict(tz="Australia/Sydney", start="2015-04-03T09:12:43", days=3, events_per_hour=120,
          restart_rate=0.004)),
    ("start of daylight time south of the equator, Sydney", "Australia/Sydney",
     dict(tz="Australia/Sydney", start="2015-10-02T20:00:00", days=3, events_per_hour=80)),
    ("no daylight time east of UTC over the new year, Tokyo", "Asia/Tokyo",
     dict(tz="Asia/Tokyo", start="2015-12-30T20:00:00", days=3, events_per_hour=80,
          restart_rate=0.004)),
    ("restarts, wrapped lines and CR LF", "Europe/Oslo",
     dict(tz="Europe/Oslo", start="2015-06-10T09:12:43", days=3, restart_rate=0.02,
          wrap_rate=0.6, crlf=True)),
]


@harness.needs_shared
class Zones(harness.E2ETestCase):
    """The log grows between runs and every run sees it cut at another byte offset:
    anywhere in a line, before a restart, and inside the hour that repeats at the end of
    daylight time (before and after the clock went back)."""

    def test_zones_and_line_shapes(self):
        for seed, (name, machine_zone, options) in enumerate(ZONE_CASES, 1):
            with self.subTest(name):
                inst = self.install(tz=machine_zone)
                g = harness.Generated(inst.root, seed=seed, **options)
                rng = random.Random(seed)
                cuts = harness.random_cuts(rng, g, 10)
                cuts += [g.offset_of(i) for i in g.banner_starts()[:2]]
                repeated = harness.repeated_hour_lines(g.truth, options["tz"])
                if repeated:
                    # One run stops in the first occurrence of the hour, one in the second.
                    cuts += harness.inside_lines(g, [repeated[0] - 5, repeated[len(repeated) // 2]])
                live = inst.path("debug.log")
                inst.add_source("s1", live)
                harness.feed(inst, g.data, live, cuts)
                self.assertClean(inst, "s1", g.truth, zone=options["tz"])

    def test_source_with_its_own_zone(self):
        # The source's standard offset with the machine zone's daylight rules.
        cases = [
            # name, machine zone, source zone, zone of the server's clock, start
            ("PT1H on a London machine for an Oslo log in summer", "Europe/London", "PT1H",
             "Europe/Oslo", "2015-06-20T09:12:43"),
            ("P-T5H on a Chicago machine for a New York log", "America/Chicago", "P-T5H",
             "America/New_York", "2015-10-30T09:12:43"),
            ("PT9H on a UTC machine for a Tokyo log", "UTC", "PT9H", "Asia/Tokyo",
             "2015-10-23T09:12:43"),
        ]
        for seed, (name, machine_zone, source_zone, server_zone, start) in enumerate(cases, 11):
            with self.subTest(name):
                self.collect_with_source_zone(seed, machine_zone, source_zone, server_zone, start)

    # The machine zone's change times are kept as local wall times: with a standard
    # offset of +1 on a London machine, daylight time starts and ends at 01:00 and
    # 02:00 local time, an hour before Oslo's clocks change. Lines of the hour between
    # are dated an hour off, and in spring those of 01:00-02:00 land on the day before.
    # Whether a source zone takes the rules' times as wall times (right for New York
    # on a Chicago machine) or as instants (right for Oslo on a London machine) is the
    # zone model's choice, left to its owner.
    @unittest.expectedFailure
    def test_source_zone_pt1h_on_a_london_machine_across_the_changes(self):
        for seed, start in ((14, "2015-03-27T09:12:43"), (15, "2015-10-23T09:12:43")):
            with self.subTest(start):
                self.collect_with_source_zone(seed, "Europe/London", "PT1H", "Europe/Oslo", start)

    def collect_with_source_zone(self, seed, machine_zone, source_zone, server_zone, start):
        inst = self.install(tz=machine_zone)
        g = harness.Generated(inst.root, seed=seed, tz=server_zone, start=start, days=3,
                              events_per_hour=120, restart_rate=0.004)
        live = inst.path("debug.log")
        inst.add_source("s1", live, timezone=source_zone)
        rng = random.Random(seed)
        repeated = harness.repeated_hour_lines(g.truth, server_zone)
        cuts = harness.random_cuts(rng, g, 6) + harness.inside_lines(g, repeated[-1:])
        harness.feed(inst, g.data, live, cuts)
        self.assertClean(inst, "s1", g.truth, zone=server_zone)


if __name__ == "__main__":
    unittest.main(verbosity=2)
