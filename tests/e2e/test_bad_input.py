"""Whole runs of the collector over bad input: huge lines, binary garbage and NUL bytes,
a log that shrinks, a backup folder with unrelated files, a data folder that fills up
in the middle of a run, status files that are empty or hold garbage, and two runs at
once. No crash, nothing silently dropped, the cause logged with the file's name, and
the next run picks up where the last good status points. Needs no shared fixtures."""
import collections
import errno
import fcntl
import os
import random
import resource
import signal
import subprocess
import unittest

import datalog_check
import harness

ZONE = "Europe/Oslo"


def day_lines(date, first_hour=9, count=6, tag=""):
    """A TIMESTAMP line and `count` checkouts and checkins, seven seconds apart, from
    `first_hour` on `date` ("2015-03-02"); `tag` makes the user names of this batch
    unique."""
    y, m, d = (int(x) for x in date.split("-"))
    lines = [("%s %02d:00:00" % (date, first_hour),
              "%2d:00:00 (lmgrd) TIMESTAMP %d/%d/%d" % (first_hour, m, d, y), True)]
    for i in range(count):
        minute, second = divmod((i + 1) * 7, 60)
        verb = "OUT" if i % 2 == 0 else "IN"
        lines.append(("%s %02d:%02d:%02d" % (date, first_hour, minute, second),
                      '%2d:%02d:%02d (adskflex) %s: "ACD_T_F" user%s%d@WS-%03d  '
                      % (first_hour, minute, second, verb, tag, i // 2, i // 2 % 1000), True))
    return lines


def write(path, data, mode="wb"):
    with open(path, mode) as f:
        f.write(data)


def failure_lines(stderr):
    """The lines of standard error that report a failed source."""
    return [line for line in stderr.splitlines() if line.startswith("LogGleaner: source ")]


class BadInput(harness.E2ETestCase):
    def one_source(self, **keys):
        inst = self.install(tz=ZONE)
        live = inst.path("debug.log")
        inst.add_source("s1", live, **keys)
        return inst, live

    def test_huge_lines_binary_garbage_and_nul_bytes(self):
        rng = random.Random(5)
        garbage = bytes(rng.randrange(256) for _ in range(256 * 1024))
        cases = [
            ("an event line of a megabyte",
             [("2015-03-02 09:00:30", ' 9:00:30 (adskflex) OUT: "ACD_T_F" %s@WS-001  '
               % ("u" * (1 << 20)), True)]),
            ("a line of a megabyte without blanks",
             [("2015-03-02 09:00:30", " 9:00:30 (adskflex) " + "x" * (1 << 20), False)]),
            ("NUL bytes in a line",
             [("2015-03-02 09:00:30", ' 9:00:30 (adskflex) OUT: "ACD\0T_F" jd\0oe@WS-001  ',
               True)]),
        ]
        for name, middle in cases:
            with self.subTest(name):
                inst, live = self.one_source()
                data, truth = harness.handmade(day_lines("2015-03-02") + middle +
                                               day_lines("2015-03-02", 10, tag="b"), ZONE)
                write(live, data)
                inst.run()
                self.assertClean(inst, "s1", truth, zone=ZONE)
        with self.subTest("binary garbage"):
            # The garbage may join the line before it (a line that ends the first part
            # is there to be spoiled) and become lines of its own; every line after it
            # is kept as it is.
            inst, live = self.one_source()
            before, truth_before = harness.handmade(day_lines("2015-03-02"), ZONE)
            after, truth_after = harness.handmade(day_lines("2015-03-02", 10, tag="b"), ZONE)
            write(live, before + b" 9:30:00 (adskflex) to be spoiled\n" + garbage + b"\n" + after)
            inst.run()
            got = collections.Counter(line for lines in
                                      harness.collected(inst.path("data"), "s1").values()
                                      for line in lines)
            for t in truth_before + truth_after:
                self.assertEqual(got[t["text"].encode("latin-1")], 1, t["text"])
            problems, stats = inst.check("s1", [])
            self.assertEqual(problems.get("bad", []), [])

    def test_line_ends_and_byte_order_marks(self):
        """A carriage return alone ends a line as LF and CR LF do; a byte-order mark at the
        start of any line (a server restarted by some tools writes one at each start)
        starts a line of its own."""
        data, truth = harness.handmade(day_lines("2015-03-02", 8) +
                                       day_lines("2015-03-02", 9, tag="b"), ZONE)
        second = data.index(b" 9:00:00 (lmgrd) TIMESTAMP")
        cases = [
            ("lines ended by a carriage return alone", data.replace(b"\n", b"\r")),
            ("CR LF, then a carriage return alone",
             data[:second].replace(b"\n", b"\r\n") + data[second:].replace(b"\n", b"\r")),
            ("a byte-order mark before the second start",
             data[:second] + b"\xef\xbb\xbf" + data[second:]),
        ]
        for name, content in cases:
            with self.subTest(name):
                inst, live = self.one_source()
                write(live, content)
                inst.run()
                self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_runs_that_find_nothing_new_add_no_section(self):
        """While the server has not finished the live log's last line, runs find nothing
        to write and add no section (and no made-up TIMESTAMP line); the line is
        collected once it is whole."""
        for correction in (False, True):
            with self.subTest(timestamp_correction=correction):
                inst, live = self.one_source(timestamp_correction=correction)
                data, truth = harness.handmade(day_lines("2015-03-02"), ZONE)
                write(live, data + b' 9:01:00 (adskflex) OUT: "ACD_T_F" late')
                for _ in range(3):
                    inst.run()
                sections = [sec for path in inst.data_files("s1")
                            for sec in datalog_check.parse_sections(path)]
                # Timestamp correction starts at the end of a new log: nothing to write.
                self.assertEqual(len(sections), 0 if correction else 1)
                write(live, b"@WS-009  \n", "ab")
                inst.run()
                got = [line for lines in harness.collected(inst.path("data"), "s1").values()
                       for line in lines]
                self.assertEqual(got.count(b'9:01:00 (adskflex) OUT: "ACD_T_F" late@WS-009'), 1)
                if not correction:
                    _, late = harness.handmade(
                        [("2015-03-02 09:01:00",
                          ' 9:01:00 (adskflex) OUT: "ACD_T_F" late@WS-009  ', True)], ZONE)
                    self.assertClean(inst, "s1", truth + late, zone=ZONE)

    def test_server_start_list_split_between_runs(self):
        """The feature list of a server start goes on in the lines that follow it: a run
        between the first line and its continuation leaves the line to the next run."""
        inst, live = self.one_source()
        data, truth = harness.handmade(day_lines("2015-03-02") + [
            ("2015-03-02 09:01:00",
             " 9:01:00 (adskflex) Server started on h1 for:\tACD_T_F\tINV_F\n\tMAYA_F\tMAX_F",
             True),
            ("2015-03-02 09:01:01", " 9:01:01 (adskflex) EXTERNAL FILTERS are OFF", True),
        ], ZONE)
        cut = data.index(b"\tMAYA_F")
        write(live, data[:cut])
        inst.run()
        write(live, data[cut:], "ab")
        inst.run()
        self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_log_that_shrinks_between_runs(self):
        first = day_lines("2015-03-02", 9, count=20)
        later = day_lines("2015-03-02", 11, count=20, tag="b")
        cases = [
            # name, lines of the first log kept at the start of the shrunk one, regrown
            ("cut to its first half, regrown past the old end", 10, later),
            ("cut to its first half, regrown to less than the old end", 10, later[:3]),
            ("emptied, then regrown", 0, later),
        ]
        for name, kept, regrown in cases:
            with self.subTest(name):
                inst, live = self.one_source()
                data, truth = harness.handmade(first, ZONE)
                write(live, data)
                inst.run()
                start, _ = harness.handmade(first[:kept], ZONE)
                write(live, start)
                inst.run()
                more, truth_more = harness.handmade(regrown, ZONE)
                write(live, more, "ab")
                inst.run()
                self.assertClean(inst, "s1", truth + truth_more, zone=ZONE)

    def test_backup_folder_with_unrelated_files(self):
        inst, live = self.one_source(backup=True)
        old, truth_old = harness.handmade(day_lines("2015-03-02", 9, count=20), ZONE)
        new, truth_new = harness.handmade(day_lines("2015-03-02", 11, count=20, tag="b"), ZONE)
        write(live, old[:len(old) // 2])
        inst.run()
        write(live, old[len(old) // 2:], "ab")
        os.rename(live, inst.path("backup", "license_4_1.log"))
        write(live, new)
        write(inst.path("backup", "readme.txt"), b"rotated by the nightly job\n")
        write(inst.path("backup", "license_1_1.log.gz"), bytes(range(256)))
        # An empty copy, and one that sorts before the copy that holds lines collected.
        write(inst.path("backup", "license_0_1.log"), b"")
        os.mkdir(inst.path("backup", "license_2_1.log"))
        inst.run()
        inst.run()
        self.assertClean(inst, "s1", truth_old + truth_new, zone=ZONE)
        self.assertEqual(inst.backup_status("s1"), "4_1\n")

    @unittest.skipIf(harness.EMULATOR, "the file-size limit is a POSIX resource limit")
    def test_data_folder_fills_up_in_the_middle_of_a_run(self):
        # A file-size limit makes every write past it fail (EFBIG) as on a full disk: the
        # first day's data log fits, the second day's does not.
        inst, live = self.one_source()
        lines = day_lines("2015-03-02") + day_lines("2015-03-03", count=400, tag="b") + \
            day_lines("2015-03-04", tag="c")
        data, truth = harness.handmade(lines, ZONE)
        write(live, data)
        full = inst.path("data", "flexlog-s1-20150303.data")

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        r = subprocess.run(inst.command(), env=inst.env(), preexec_fn=limited,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The run completed, the source did not: exit code 2 and one line naming them.
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(failure_lines(r.stderr),
                         ['LogGleaner: source "s1": "%s": the data log cannot be written (%s).'
                          % (harness.shown(full), os.strerror(errno.EFBIG))])
        # The message names the file and the system's reason.
        log = inst.debug_log()
        said = [line for line in log.splitlines() if '"%s"' % harness.shown(full) in line]
        self.assertTrue(any(os.strerror(errno.EFBIG) in line for line in said), log)
        self.assertIn('"%s"' % harness.shown(live), log)
        # Room again: the next run goes on after the first day, which it does not repeat.
        inst.run()
        self.assertClean(inst, "s1", truth, zone=ZONE)

    @unittest.skipIf(harness.EMULATOR, "Wine shows a POSIX link as the file it points to, "
                     "not as a Windows link")
    def test_links_planted_where_files_are_written(self):
        # A link by the name of a data log, or of a status file's temporary file, must not
        # make the collector write to the link's target.
        cases = [
            ("data log", lambda inst: inst.path("data", "flexlog-s1-20150303.data")),
            ("temporary status file", lambda inst: inst.status_file("s1") + ".tmp"),
            ("temporary following status", lambda inst: inst.status_file("s1") + ".next.tmp"),
        ]
        for name, planted in cases:
            with self.subTest(name):
                inst, live = self.one_source()
                data, truth = harness.handmade(day_lines("2015-03-02") +
                                               day_lines("2015-03-03", tag="b"), ZONE)
                write(live, data)
                target = inst.path("target")
                write(target, b"precious\n")
                link = planted(inst)
                os.symlink(target, link)
                r = inst.run(check=False)
                # A refused data log fails its source; a stale temporary name does not.
                self.assertEqual(r.returncode, 2 if name == "data log" else 0, r.stderr)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"precious\n")
                if name == "data log":
                    # Refused with an error naming it; the next run writes it once the
                    # link is gone, after the first day, which it does not repeat.
                    self.assertIn('"%s": it is a symbolic link' % harness.shown(link), r.stderr)
                    self.assertIn('"%s"' % harness.shown(link), inst.debug_log())
                    os.remove(link)
                    inst.run()
                self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_status_file_empty_or_garbage(self):
        cases = [
            ("empty", b""),
            ("garbage", b"this is not a status\n"),
            ("three lines", b"1425286800\n120\n1\n"),
            ("NUL bytes", b"\0" * 64),
            ("numbers out of range", b"1425286800\n-5\n1\n99999999999\n"),
        ]
        for name, content in cases:
            with self.subTest(name):
                inst = self.install(tz=ZONE)
                data, truth = harness.handmade(day_lines("2015-03-02"), ZONE)
                for source in ("s1", "s2"):
                    write(inst.path(source + ".log"), data)
                    inst.add_source(source, inst.path(source + ".log"))
                status = inst.status_file("s1")
                write(status, content)
                r = inst.run(check=False)
                self.assertEqual(r.returncode, 2, r.stderr)
                said = failure_lines(r.stderr)
                self.assertEqual(len(said), 1, r.stderr)
                self.assertTrue(said[0].startswith('LogGleaner: source "s1": "%s": '
                                                   % harness.shown(status)), said)
                self.assertIn("delete the status file", said[0])
                self.assertEqual(inst.data_files("s1"), [])
                self.assertClean(inst, "s2", truth, zone=ZONE)
                with open(status, "rb") as f:
                    self.assertEqual(f.read(), content, "the status file was changed")
                # The message names the status file and says how to start afresh.
                log = inst.debug_log()
                said = [line for line in log.splitlines()
                        if '"%s"' % harness.shown(status) in line]
                self.assertTrue(any("delete" in line for line in said), log)

    def test_lost_status_file_goes_on_after_the_data_logs(self):
        # The status is lost after runs that ended on the second day, in the middle of
        # lines of one second; the data logs say how far the source was collected.
        same_second = [("2015-03-03 10:00:00", '10:00:00 (adskflex) %s: "ACD_T_F" s%d@WS-001  '
                        % ("OUT" if i % 2 == 0 else "IN", i), True) for i in range(6)]
        lines = (day_lines("2015-03-02") + day_lines("2015-03-03", tag="b") + same_second +
                 day_lines("2015-03-03", 11, tag="c") + day_lines("2015-03-04", tag="d"))
        data, truth = harness.handmade(lines, ZONE)
        cut = data.index(b"s3@WS-001")
        cut = data.index(b"\n", cut) + 1
        for name, lost in (("status deleted", ("",)), ("status and following status deleted",
                                                       ("", ".next"))):
            with self.subTest(name):
                inst, live = self.one_source()
                write(live, data[:cut])
                inst.run()
                for suffix in lost:
                    if os.path.exists(inst.status_file("s1") + suffix):
                        os.remove(inst.status_file("s1") + suffix)
                write(live, data[cut:], "ab")
                inst.run()
                self.assertClean(inst, "s1", truth, zone=ZONE)
                self.assertIn("reading goes on after the last line of the data log", inst.debug_log())

    def test_missing_debug_log_leaves_the_other_sources(self):
        inst = self.install(tz=ZONE)
        data, truth = harness.handmade(day_lines("2015-03-02"), ZONE)
        write(inst.path("s2.log"), data)
        inst.add_source("s1", inst.path("gone.log"))
        inst.add_source("s2", inst.path("s2.log"))
        r = inst.run(check=False)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(failure_lines(r.stderr),
                         ['LogGleaner: source "s1": "%s": the debug log does not exist.'
                          % harness.shown(inst.path("gone.log"))])
        self.assertIn('"%s"' % harness.shown(inst.path("gone.log")), inst.debug_log())
        self.assertClean(inst, "s2", truth, zone=ZONE)

    @unittest.skipIf(harness.EMULATOR, "the Windows program's run lock is a Windows file lock, "
                     "which a lock taken here does not hold; two runs started together "
                     "show the lock there")
    def test_second_run_while_one_is_going(self):
        inst, live = self.one_source()
        data, truth = harness.handmade(day_lines("2015-03-02"), ZONE)
        write(live, data)
        inst.write_config()
        before = inst.snapshot()
        with open(inst.path("status", "loggleaner.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            r = inst.run(check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(inst.snapshot(), before, "the second run touched the files")
        inst.run()
        self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_two_runs_started_together(self):
        inst, live = self.one_source()
        lines = []
        for day in range(2, 28):
            lines += day_lines("2015-03-%02d" % day, count=400, tag=str(day))
        data, truth = harness.handmade(lines, ZONE)
        write(live, data)
        runs = [inst.start() for _ in range(2)]
        for p in runs:
            self.assertEqual(p.wait(), 0)
        inst.run()
        self.assertClean(inst, "s1", truth, zone=ZONE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
