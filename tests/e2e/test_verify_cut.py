"""The verifier over data logs that a killed run left cut: the run stops while it writes a
section, so neither its trailer nor the status file that records how far it read is
written. The next run reads the debug log again from the last recorded place and writes
those lines once more; the verifier then shows the cut section as "cut, delivered again"
and exits 0, with its summary line. Without that next run the cut section still fails."""
import glob
import os
import shutil

import harness


def verify(*files):
    return harness.run_program("flexlog-verify", *files)


@harness.needs_shared
class CutSections(harness.E2ETestCase):
    def test_cut_section_delivered_again_does_not_fail(self):
        inst = self.install(tz="Europe/Oslo")
        # A day that starts at midnight UTC, so that the killed run writes one section.
        g = harness.Generated(inst.root, start="2015-03-02T01:00:00", days=1,
                              events_per_hour=200, restart_rate=0)
        live = inst.path("debug.log")
        inst.add_source("s1", live)
        middle = len(g.truth) // 2
        half, more = g.offset_of(middle), g.offset_of(middle + 300)
        self.assertEqual(g.truth[middle - 1]["utc"] // 86400, g.truth[middle + 300]["utc"] // 86400)
        harness.append(live, g.data[:half])
        inst.run()
        status = inst.status_file("s1")
        kept = status + ".kept"
        shutil.copyfile(status, kept)
        harness.append(live, g.data[half:more])
        # The second run, as if killed in its last section: the status file of the first
        # run stays, the data log ends inside a line of the second run's last section.
        before = {p: os.path.getsize(p) for p in glob.glob(inst.path("data", "*.data"))}
        inst.run()
        shutil.copyfile(kept, status)
        last = sorted(glob.glob(inst.path("data", "*.data")))[-1]
        with open(last, "rb") as f:
            data = f.read()
        start = before.get(last, 0)
        end = data.rindex(b"@END=")
        cut = start + (end - start) * 2 // 3
        self.assertGreater(data.count(b"\n", start, cut), 5)
        with open(last, "wb") as f:
            f.write(data[:cut])

        files = sorted(glob.glob(inst.path("data", "*.data")))
        r = verify(*files)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("FAILED: missing trailer", r.stdout)
        self.assertRegex(r.stdout.splitlines()[-1],
                         r"^summary: %d files?, \d+ sections, \d+ lines, 1 section failed$"
                         % len(files))

        harness.append(live, g.data[more:])
        inst.run()  # the next run writes the cut lines again
        files = sorted(glob.glob(inst.path("data", "*.data")))
        r = verify(*files)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("cut, delivered again (", r.stdout)
        self.assertIn(": ok (1 section cut, delivered again)", r.stdout)
        self.assertRegex(r.stdout.splitlines()[-1],
                         r"^summary: %d files?, \d+ sections, \d+ lines, 0 sections failed, "
                         r"1 section cut, delivered again$" % len(files))
        self.assertClean(inst, "s1", g.truth)

        # The report takes the lines from the complete section, once.
        r = harness.run_program("loggleaner-report", "--events", inst.path("data"))
        self.assertEqual(r.returncode, 0, r.stderr)
        events = sum(1 for t in g.truth if t["kind"] == "event")
        self.assertEqual(len(r.stdout.splitlines()) - 1, events)
        self.assertIn("1 cut, delivered again", r.stderr)
