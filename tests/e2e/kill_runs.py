#!/usr/bin/env python3
"""Runs the collector many times over a generated debug log that grows between runs,
killing most runs with SIGKILL at a random moment, then lets it finish unhindered and
checks the data logs: no line lost, no line of a complete section repeated in another
complete section. Sections cut by a kill have no trailer; the verifier flags them and
the next run writes them again.

Usage: kill_runs.py --kills N [--seed S] [--keep]
Prints the figures (runs, kills, kills that landed mid-run, cut sections, lost,
duplicated) and the checker's report; exit code 0 when nothing was lost or repeated.
Needs the built collector (LG_BIN_DIR or the asan build tree) and the shared generator.
"""
import argparse
import random
import signal
import sys
import time

import harness

# Share of runs that are killed; the others run to their end and tell how long a run
# takes, which sets the range of the kill moments.
KILL_SHARE = 0.8


def kill_runs(kills, seed=1, keep=False, out=sys.stdout):
    """Returns the figures as a dict and the checker's problems."""
    rng = random.Random(seed)
    with harness.Install(tz="Europe/Oslo", keep=keep) as inst:
        # About a quarter of a day of a busy server's log per run (some 2,500 lines, a
        # few pieces of data-log output), with restarts and wrapped lines.
        g = harness.Generated(inst.root, seed=seed, days=max(4, kills // 4), events_per_hour=400,
                              restart_rate=0.0005, wrap_rate=0.1)
        live = inst.path("debug.log")
        inst.add_source("s1", live)
        inst.write_config()
        harness.append(live, b"")
        # A run over an empty log: how long the program takes to start and end.
        started = time.monotonic()
        inst.run()
        startup = time.monotonic() - started
        expected_runs = int(kills / KILL_SHARE) + 1
        step = max(1, len(g.data) // expected_runs)
        done = 0
        runs = killed = mid_run = 0
        duration = None
        while killed < kills:
            if done < len(g.data):
                grow = min(len(g.data), done + rng.randint(1, 2 * step))
                harness.append(live, g.data[done:grow])
                done = grow
            started = time.monotonic()
            process = inst.start()
            runs += 1
            if duration is not None and rng.random() < KILL_SHARE:
                # Mostly while it reads and writes, sometimes while it starts or ends.
                time.sleep(rng.uniform(startup * 0.5, max(startup, duration) * 1.1))
                process.send_signal(signal.SIGKILL)
                killed += 1
                if process.wait() == -signal.SIGKILL:
                    mid_run += 1
            else:
                code = process.wait()
                if code != 0:
                    raise AssertionError("collector run %d exit %d" % (runs, code))
                took = time.monotonic() - started
                duration = took if duration is None else 0.7 * duration + 0.3 * took
        harness.append(live, g.data[done:])
        inst.run()
        inst.run()
        runs += 3
        problems, stats = inst.check("s1", g.truth)
        figures = {"runs": runs, "kills": killed, "kills mid-run": mid_run,
                   "cut sections": stats["cut"], "lost": len(problems.get("lost", [])),
                   "duplicated": len(problems.get("duplicated", [])), "lines": stats["lines"]}
        print(", ".join("%s %d" % item for item in figures.items()), file=out)
        if keep:
            print("kept in %s" % inst.root, file=out)
        harness.datalog_check.report(problems, stats, out=out, limit=5)
        return figures, problems


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--kills", type=int, required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep", action="store_true", help="keep the scratch installation")
    a = p.parse_args()
    if not harness.have_generator():
        print(harness.NO_SHARED, file=sys.stderr)
        return 2
    _, problems = kill_runs(a.kills, a.seed, a.keep)
    return 1 if any(problems.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
