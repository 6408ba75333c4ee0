"""Whole runs over small hand-made debug logs: lines of one second split by a run (the
next run must skip exactly the lines collected), the first line with a date in its
several forms, clocks that step back, a restart days later, and the end-of-daylight-time
marker where the first line after it opens a new UTC day. Needs no shared fixtures."""
import os
import unittest

import harness

DAY = "2015-03-02 "
HEAD = [
    (DAY + "08:50:00", " 8:50:00 (lmgrd) TIMESTAMP 3/2/2015", True),
    (DAY + "08:50:00", " 8:50:00 (adskflex) TIMESTAMP 3/2/2015", True),
    (DAY + "08:55:10", ' 8:55:10 (adskflex) OUT: "ACD_T_F" jdoe@WS-001  ', True),
    (DAY + "08:58:30", ' 8:58:30 (adskflex) IN: "ACD_T_F" jdoe@WS-001  ', True),
]
BEFORE = [
    (DAY + "09:00:05", ' 9:00:05 (adskflex) OUT: "RVT_2020_0F" asmith@WS-002  ', True),
    (DAY + "09:00:05", ' 9:00:05 (adskflex) IN: "RVT_2020_0F" asmith@WS-002  ', True),
]
AFTER = [
    (DAY + "09:00:05", ' 9:00:05 (adskflex) OUT: "INVNTOR_T_F" bwang@WS-003  ', True),
    (DAY + "09:00:05", ' 9:00:05 (adskflex) IN: "INVNTOR_T_F" bwang@WS-003  ', True),
    (DAY + "09:00:07", ' 9:00:07 (adskflex) OUT: "ACD_T_F" cgarcia@WS-004  ', True),
]
# What stands last before the run stops, inside the group of 9:00:05.
MIDDLE = {
    "plain": [],
    "an ignored line": [(DAY + "09:00:05", " 9:00:05 (adskflex) TCP_NODELAY NOT enabled", False)],
    "a blank line": [(DAY + "09:00:05", "", False)],
    "a wrapped line": [(DAY + "09:00:05", ' 9:00:05 (adskflex) DENIED: "ACD_T_F" dkumar@WS-005  '
                        "(Licensed number of\n    users already reached. (-4,342))", True)],
}


class SameSecondSplitByARun(harness.E2ETestCase):
    """Lines of one second, some collected by one run, the rest by the next, which
    either resumes the same log or finds a log with other first bytes and searches for
    the first line not collected by its time."""

    def test_every_line_once(self):
        for middle_name, middle in MIDDLE.items():
            for flags_name, flags in (("", {}), (" required only", {"required_only": True})):
                for replaced in (False, True):
                    name = "%s%s, %s" % (middle_name, flags_name,
                                         "log replaced" if replaced else "log resumed")
                    with self.subTest(name):
                        self.split_group(HEAD + BEFORE + middle, AFTER, flags, replaced)

    def split_group(self, first, rest, flags, replaced):
        inst = self.install(tz="Europe/Oslo")
        first_data, _ = harness.handmade(first)
        data, truth = harness.handmade(first + rest)
        live = inst.path("debug.log")
        inst.add_source("s1", live, **flags)
        harness.append(live, first_data)
        inst.run()
        if replaced:
            # A copy with other first bytes: a line in front that was never collected
            # and is older than every line collected.
            with open(live, "wb") as f:
                f.write(b" 8:40:00 (lmgrd) Log file reopened\n" + data)
        else:
            harness.append(live, data[len(first_data):])
        inst.run()
        self.assertClean(inst, "s1", truth, zone=inst.tz, **flags)


def event(local, verb="OUT", user="jdoe"):
    """A checkout or checkin line at `local` ("YYYY-MM-DD HH:MM:SS")."""
    clock = local[11:]
    return (local, '%2d%s (adskflex) %s: "ACD_T_F" %s@WS-001  '
            % (int(clock[:2]), clock[2:], verb, user), True)


def date_line(kind, local):
    """A line that states the date of `local` in one of the ways servers do."""
    y, mo, d = int(local[:4]), int(local[5:7]), int(local[8:10])
    clock = "%2d%s" % (int(local[11:13]), local[13:])
    month = "JanFebMarAprMayJunJulAugSepOctNovDec"[3 * mo - 3:3 * mo]
    texts = {
        "TIMESTAMP": "%s (lmgrd) TIMESTAMP %d/%d/%d" % (clock, mo, d, y),
        "started on": "%s (lmgrd) FLEXnet Licensing (v11.16.2.0 build 242433 x64_lsb) started on "
                      "licsrv01 (linux) (%d/%d/%d)" % (clock, mo, d, y),
        "Start-Date": "%s (lmgrd) Start-Date: Tue %s %02d %d %s" % (clock, month, d, y, local[11:]),
        "Time:": "%s (lmgrd) Time: Tue %s %02d %d %s" % (clock, month, d, y, local[11:]),
    }
    # Only the first two carry a time of their own.
    return (local, texts[kind], kind in ("TIMESTAMP", "started on"))


# The machine's zone: none (UTC), +1 and -5 with daylight time (not in force in early
# March), +10 without.
DATING_ZONES = ["UTC", "Europe/Oslo", "America/New_York", "Australia/Brisbane"]


def dating_cases():
    """(name, [lines of each run's growth]) for each case; the runs see the log grow by
    one list of lines at a time."""
    d0, d1, d3 = "2015-03-02 ", "2015-03-03 ", "2015-03-05 "
    cases = []
    for kind in ("TIMESTAMP", "started on", "Start-Date", "Time:"):
        # Lines written before midnight come before the first line with a date.
        cases.append(("%s after events before midnight" % kind,
                      [[event(d0 + "23:50:00"), event(d0 + "23:55:00", "IN"),
                        date_line(kind, d1 + "00:10:00"), event(d1 + "00:12:00"),
                        event(d1 + "09:00:00", "IN")]]))
    cases.append(("no date line until the second run",
                  [[event(d0 + "23:50:00"), event(d0 + "23:55:00", "IN")],
                   [date_line("TIMESTAMP", d1 + "00:10:00"), event(d1 + "00:12:00")]]))
    stamp = date_line("TIMESTAMP", d1 + "09:00:00")
    # A daemon whose clock is three seconds behind the others.
    cases.append(("a 3-second step back across a minute",
                  [[stamp, event(d1 + "10:05:01"), event(d1 + "10:04:58", "IN"),
                    event(d1 + "10:06:00", user="bwang")]]))
    cases.append(("a 3-second step back across an hour",
                  [[stamp, event(d1 + "10:00:01"), event(d1 + "09:59:58", "IN"),
                    event(d1 + "10:00:30", user="bwang")]]))
    # A server quiet for most of a day: a later clock time is the same day.
    cases.append(("a later time of day after a quiet day",
                  [[date_line("TIMESTAMP", d1 + "00:10:00"), event(d1 + "00:30:05"),
                    event(d1 + "23:45:00", "IN"),
                    event("2015-03-04 00:20:00", user="bwang")]]))
    cases.append(("a restart after days down, read by the next run",
                  [[stamp, event(d1 + "09:05:00"),
                    (d1 + "10:00:00", "10:00:00 (lmgrd) SHUTDOWN request from root at node licsrv01",
                     False)],
                   [date_line("started on", d3 + "08:00:00"),
                    (d3 + "08:00:01", " 8:00:01 (adskflex) Server started on licsrv01 for:\tACD_T_F",
                     True),
                    event(d3 + "08:00:05", user="bwang")]]))
    return cases


class FirstDateAndClockSteps(harness.E2ETestCase):
    """The first line with a date in its several forms, lines before it that belong to
    the day before, clocks of daemons that differ by seconds around a minute, an hour
    and midnight, and a restart days later: each line in the file of its UTC day."""

    def test_each_line_in_the_file_of_its_day(self):
        for zone in DATING_ZONES:
            for name, growth in dating_cases():
                with self.subTest("%s, %s" % (name, zone)):
                    inst = self.install(tz=zone)
                    live = inst.path("debug.log")
                    inst.add_source("s1", live)
                    truth = []
                    for lines in growth:
                        data, more = harness.handmade(lines, zone)
                        harness.append(live, data)
                        truth += more
                        inst.run()
                    self.assertClean(inst, "s1", truth, zone=zone)


class DaylightMarker(harness.E2ETestCase):
    def test_marker_stands_before_its_line_in_a_new_days_file(self):
        # The server is down across the end of daylight time and the next UTC midnight;
        # its first line after the restart is in standard time and opens a new UTC day.
        lines = [
            ("2015-10-31 09:00:00", " 9:00:00 (lmgrd) TIMESTAMP 10/31/2015", True),
            ("2015-10-31 09:00:01", ' 9:00:01 (adskflex) OUT: "ACD_T_F" jdoe@WS-001  ', True),
            ("2015-11-01 00:30:00", ' 0:30:00 (adskflex) IN: "ACD_T_F" jdoe@WS-001  ', True),
            ("2015-11-01 20:00:00",
             "20:00:00 (lmgrd) FLEXnet Licensing (v11.16.2.0 build 242433 x64_lsb) started on "
             "licsrv01 (linux) (11/1/2015)", True),
            ("2015-11-01 20:00:05", '20:00:05 (adskflex) OUT: "ACD_T_F" asmith@WS-002  ', True),
        ]
        inst = self.install(tz="America/New_York")
        data, truth = harness.handmade(lines, "America/New_York")
        live = inst.path("debug.log")
        with open(live, "wb") as f:
            f.write(data)
        inst.add_source("s1", live)
        inst.run()
        self.assertEqual([os.path.basename(p) for p in inst.data_files()],
                         ["flexlog-s1-20151031.data", "flexlog-s1-20151101.data",
                          "flexlog-s1-20151102.data"])
        self.assertClean(inst, "s1", truth, zone=inst.tz)


if __name__ == "__main__":
    unittest.main(verbosity=2)
