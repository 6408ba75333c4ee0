"""Whole runs of the collector over debug logs that are rotated into the backup folder
("license_N_M.log") or replaced between runs. Every line must reach the data logs
exactly once: no rotated copy read twice, none skipped, the live log continued after
the copies without losing or repeating a line."""
import os
import random
import unittest

import harness

BANNER_LINE = "(lmgrd) -----------------------------------------------"


class Rotator:
    """Plays a license server over one generated log: `grow` appends bytes to the live
    log, `rotate` moves it into the backup folder under the next name and starts an
    empty one, `run` runs the collector."""

    def __init__(self, inst, generated, names=None):
        self.inst = inst
        self.g = generated
        self.live = inst.path("debug.log")
        self.done = 0
        self.names = list(names or ("license_%d_1.log" % n for n in range(1, 100)))
        self.rotated = []
        harness.append(self.live, b"")

    def grow(self, to):
        harness.append(self.live, self.g.data[self.done:to])
        self.done = to

    def rotate(self):
        name = self.names.pop(0)
        os.rename(self.live, self.inst.path("backup", name))
        self.rotated.append(name)
        harness.append(self.live, b"")
        return name

    def run(self):
        self.inst.run()


@harness.needs_shared
class Rotation(harness.E2ETestCase):
    def make(self, seed, **options):
        inst = self.install()
        g = harness.Generated(inst.root, seed=seed, days=options.pop("days", 6),
                              restart_rate=options.pop("restart_rate", 0.004), **options)
        inst.add_source("s1", inst.path("debug.log"), backup=True)
        return inst, g

    def test_rotated_while_the_collector_was_not_running(self):
        # Each log is read by a run or two while it grows, gains more lines after the
        # last run, and is then rotated; the next run reads the copy's rest first.
        for where in ("at a restart", "anywhere"):
            with self.subTest(where):
                inst, g = self.make(41)
                if where == "at a restart":
                    points = [g.offset_of(i) for i in g.banner_starts()[:3]]
                else:
                    rng = random.Random(41)
                    points = sorted(g.offset_of(rng.randrange(len(g.truth))) for _ in range(3))
                self.assertEqual(len(points), 3)
                r = Rotator(inst, g)
                ends = points + [len(g.data)]
                start = 0
                for end in ends:
                    r.grow(start + (end - start) // 3)
                    r.run()
                    r.grow(start + 2 * (end - start) // 3)
                    r.run()
                    r.grow(end)
                    if end < len(g.data):
                        r.rotate()
                    start = end
                r.run()
                self.assertClean(inst, "s1", g.truth, zone=inst.tz)
                self.assertEqual(inst.backup_status("s1"), "3_1\n")

    def test_two_rotations_between_runs(self):
        inst, g = self.make(42)
        a, b = g.offset_of(len(g.truth) // 3), g.offset_of(2 * len(g.truth) // 3)
        r = Rotator(inst, g)
        r.grow(a // 2)
        r.run()
        r.grow(a)
        r.rotate()
        r.grow(b)
        r.rotate()
        r.grow(b + 1000)
        r.run()
        r.grow(len(g.data))
        r.run()
        self.assertClean(inst, "s1", g.truth, zone=inst.tz)
        self.assertEqual(inst.backup_status("s1"), "2_1\n")

    def test_first_run_with_backups_and_no_status(self):
        inst, g = self.make(43)
        a, b = g.offset_of(len(g.truth) // 3), g.offset_of(2 * len(g.truth) // 3)
        r = Rotator(inst, g)
        r.grow(a)
        r.rotate()
        r.grow(b)
        r.rotate()
        r.grow(b + (len(g.data) - b) // 2 + 11)  # the live log ends in mid-line
        r.run()
        r.grow(len(g.data))
        r.run()
        self.assertClean(inst, "s1", g.truth, zone=inst.tz)

    def test_log_replaced_by_a_restart_that_overwrote_it(self):
        # The new log starts at the same time of day as the old one, so their first
        # 200 bytes are the same; only the bytes before the stored position differ.
        for name, days in (("new log shorter than the old", 0.3), ("new log longer", 2)):
            with self.subTest(name):
                inst = self.install()
                old = harness.Generated(inst.root, "old", seed=44, start="2015-10-20T09:12:43",
                                        days=1)
                new = harness.Generated(inst.root, "new", seed=45, start="2015-10-22T09:12:43",
                                        days=days)
                self.assertEqual(old.data[:200], new.data[:200])
                live = inst.path("debug.log")
                inst.add_source("s1", live)
                harness.feed(inst, old.data, live, [len(old.data) // 2])
                with open(live, "wb") as f:
                    f.write(new.data[:len(new.data) // 3])
                inst.run()
                self.assertIn("The FLEXlm debug log has changed", inst.debug_log())
                harness.feed(inst, new.data, live, [2 * len(new.data) // 3],
                             done=len(new.data) // 3)
                self.assertClean(inst, "s1", old.truth + new.truth, zone=inst.tz)


# Rotated copies in the order of their numbers; byte order of the names would differ.
NAMES = ["license_2_1.log", "license_3_9.log", "license_3_10.log", "license_10_1.log"]


@harness.needs_shared
class BackupNames(harness.E2ETestCase):
    """Copies named 2_1, 3_9, 3_10 and 10_1, of which the first run finds those up to
    a point (so its backup status stores those numbers), the second run the rest; between
    the runs the copies already read may be deleted, and one new copy may fail (a link
    whose target is not there yet) in the second run and the next ones, to be read by a
    later run without holding back the others."""

    @classmethod
    def setUpClass(cls):
        cls.inst_g = harness.Install()
        cls.g = harness.Generated(cls.inst_g.root, seed=51, days=5, restart_rate=0.002)
        n = len(cls.g.truth)
        # Pieces: one for each name and two for the live log after them.
        cls.bounds = [cls.g.offset_of(n * k // 6) for k in range(7)]

    @classmethod
    def tearDownClass(cls):
        cls.inst_g.close()

    def test_every_copy_read_once(self):
        for stored in range(len(NAMES) + 1):
            for variant in ("plain", "copies read are deleted", "one copy fails"):
                if (variant == "one copy fails" and stored == len(NAMES)) or (
                        variant == "copies read are deleted" and stored == 0):
                    continue
                if variant == "one copy fails" and harness.EMULATOR:
                    # The failing copy is a link whose target is missing, which Wine does
                    # not list at all; the Windows program never sees it fail.
                    continue
                name = "first run finds %s, %s" % (
                    ", ".join(n[8:-4] for n in NAMES[:stored]) or "no copy", variant)
                with self.subTest(name):
                    self.two_runs(stored, variant)

    def two_runs(self, stored, variant):
        inst = self.install()
        inst.add_source("s1", inst.path("debug.log"), backup=True)
        r = Rotator(inst, self.g, NAMES)
        b = self.bounds
        # Before the first run: the copies up to `stored`, the live log partly written.
        for k in range(stored):
            r.grow(b[k + 1])
            r.rotate()
        r.grow((b[stored] + b[stored + 1]) // 2)
        r.run()
        self.assertEqual(inst.backup_status("s1"),
                         NAMES[stored - 1][8:-4] + "\n" if stored else None)
        # Between the runs: the live log ends and is rotated, and so are the next pieces.
        for k in range(stored, len(NAMES)):
            r.grow(b[k + 1])
            r.rotate()
        r.grow(b[5])
        if variant == "copies read are deleted":
            for name in NAMES[:stored]:
                os.remove(inst.path("backup", name))
        broken = None
        if variant == "one copy fails":
            broken = inst.path("backup", NAMES[stored])
            os.rename(broken, broken + ".partial")
            os.symlink(broken + ".partial.moved", broken)
        if broken:
            # The source failed: exit code 2, and the line names the copy.
            done = inst.run(check=False)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn('LogGleaner: source "s1": "%s": ' % broken, done.stderr)
        else:
            r.run()
        if broken:
            # The failing copy is reported, once per run; the copies after it and the
            # live log are read all the same, and the copy is read once it can be.
            said = [inst.debug_log().count('"%s"' % broken)]
            for _ in range(2):
                again = inst.run(check=False)
                self.assertEqual(again.returncode, 2, again.stderr)
                said.append(inst.debug_log().count('"%s"' % broken))
            steps = {b - a for a, b in zip(said, said[1:])}
            self.assertEqual(len(steps), 1, said)
            self.assertGreater(steps.pop(), 0, said)
            self.assertIn("retry", " ".join(os.listdir(inst.path("status"))))
            self.assertEqual(inst.backup_status("s1"), "10_1\n")
            os.remove(broken)
            os.rename(broken + ".partial", broken)
            r.run()
        self.assertEqual(inst.backup_status("s1"), "10_1\n")
        r.grow(len(self.g.data))
        r.run()
        # The copy read late comes in later sections of its days' files.
        self.assertClean(inst, "s1", self.g.truth, zone=inst.tz, order_by_section=bool(broken))
        self.assertEqual(inst.backup_status("s1"), "10_1\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
