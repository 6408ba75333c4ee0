"""Runs killed with SIGKILL at random moments over a growing log, then runs that end
by themselves: no line lost, no line of a complete section repeated in another complete
section. kill_runs.py does the work; run it by hand with more kills for the figures."""
import io
import unittest

import harness
import kill_runs


@harness.needs_shared
class KilledRuns(harness.E2ETestCase):
    def test_kills_lose_and_repeat_nothing(self):
        out = io.StringIO()
        figures, problems = kill_runs.kill_runs(20, seed=1, out=out)
        print(out.getvalue().strip())
        self.assertFalse(any(problems.values()), out.getvalue())
        self.assertGreater(figures["kills mid-run"], 0, out.getvalue())

if __name__ == "__main__":
    unittest.main(verbosity=2)
