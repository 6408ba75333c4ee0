"""Whole runs over small hand-made debug logs where the place a run stops decides what
the next run must skip: lines of one second split by a run, and the end-of-daylight-time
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
