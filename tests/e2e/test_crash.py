"""Runs killed with SIGKILL at random moments over a growing log, and one run killed at
each of its file-changing system calls in turn over the catch-up after a rotation, then
runs that end by themselves: no line lost, no line of a complete section repeated in
another complete section. kill_runs.py and kill_sweep.py do the work; run them by hand
for the figures."""
import io
import unittest

import harness
import kill_runs
import kill_sweep


@harness.needs_shared
class KilledRuns(harness.E2ETestCase):
    def test_kills_lose_and_repeat_nothing(self):
        out = io.StringIO()
        figures, problems = kill_runs.kill_runs(20, seed=1, out=out)
        print(out.getvalue().strip())
        self.assertFalse(any(problems.values()), out.getvalue())
        self.assertGreater(figures["kills mid-run"], 0, out.getvalue())


class KilledAtEveryFileChange(harness.E2ETestCase):
    def test_a_kill_at_every_file_change_of_a_rotation_catch_up(self):
        why = kill_sweep.strace_missing()
        if why:
            self.skipTest(why)
        out = io.StringIO()
        points, left, problems = kill_sweep.sweep(out=out)
        print(out.getvalue().strip())
        self.assertFalse(problems, out.getvalue())
        self.assertGreater(points, 20, out.getvalue())
        self.assertNotIn("not killed", left, out.getvalue())

if __name__ == "__main__":
    unittest.main(verbosity=2)
