#!/usr/bin/env python3
"""Figures of loggleaner-report over a year of one busy server's data logs.

Generates a debug log (by default 365 days at 1,500 events an hour: some 9.7 million data-log
lines), collects it once with the built LogGleaner, then times the report by day over
the data logs, one process per run, and reads its peak resident set; the same over the
first quarter of the days (--to), so the two peaks show whether memory grows with days.
Target: the whole year under 5 s of one core, peaks about equal.

    cmake --preset release && cmake --build --preset release
    python3 bench/report_year.py                    # a year (generation takes a while)
    python3 bench/report_year.py --days 30          # a month

The log and the data logs are kept in build/bench-cache/ for the next run; without
../shared (the debug-log generator) the script says so and exits 0. Only Python's standard
library and the built programs are used.
"""
import argparse
import datetime as dt
import glob
import os
import shutil
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import collector_runs  # noqa: E402
from collector_runs import harness  # noqa: E402

START = "2025-01-01T00:00:00"
ZONE = "Europe/Oslo"


def collect(args, cache):
    """The data folder of the generated year, made once."""
    name = "report-%dd-%d" % (args.days, args.events_per_hour)
    data = os.path.join(cache, name + "-data")
    if os.path.isdir(data) and glob.glob(os.path.join(data, "*.data")):
        return data
    log = os.path.join(cache, name + ".log")
    if not os.path.exists(log):
        print("generating %d days at %d events an hour into %s ..."
              % (args.days, args.events_per_hour, log), flush=True)
        harness.generate(log + ".part", tz=ZONE, start=START, days=args.days,
                         events_per_hour=args.events_per_hour, restart_rate=0.0002)
        os.replace(log + ".part", log)
    print("collecting %s ..." % log, flush=True)
    with harness.Install(tz=ZONE) as inst:
        inst.add_source("bench", log)
        inst.write_config()
        env = inst.env()
        measure = collector_runs.spawn([os.path.join(args.bin_dir, "LogGleaner"), "-c",
                                        inst.config], env, inst.path("collector.out"))
        if measure.code != 0:
            raise SystemExit("collector exit %d" % measure.code)
        print("  collected in %.1f s" % measure.wall)
        shutil.copytree(inst.path("data"), data + ".part")
    os.replace(data + ".part", data)
    return data


def count_lines(data):
    lines = 0
    for path in glob.glob(os.path.join(data, "*.data")):
        with open(path, "rb") as f:
            lines += sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
    return lines


def run_report(args, data, extra, out):
    argv = [os.path.join(args.bin_dir, "loggleaner-report"), "--format", "csv", "--by", "day"]
    argv += extra + [data]
    runs = [collector_runs.spawn_own_peak(argv, dict(os.environ), out) for _ in range(args.runs)]
    for m in runs:
        if m.code not in (0, 1):
            raise SystemExit("report exit %d (see %s)" % (m.code, out))
    return runs


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--days", type=int, default=365)
    p.add_argument("--events-per-hour", type=int, default=1500)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--bin-dir", default=os.path.join(collector_runs.SOURCE_DIR, "build",
                                                     "release", "bin"))
    args = p.parse_args()
    if not harness.have_generator():
        print("skipped: " + harness.NO_SHARED)
        return 0
    for program in ("LogGleaner", "loggleaner-report"):
        if not os.path.exists(os.path.join(args.bin_dir, program)):
            print("build %s first (cmake --build --preset release)" % program)
            return 1
    if not collector_runs.become_subreaper():
        print("note: not a subreaper; peaks include this Python's")
    cache = os.path.join(collector_runs.SOURCE_DIR, "build", "bench-cache")
    os.makedirs(cache, exist_ok=True)
    data = collect(args, cache)
    files = len(glob.glob(os.path.join(data, "*.data")))
    lines = count_lines(data)
    out = os.path.join(cache, "report.out")
    quarter = (dt.date.fromisoformat(START[:10]) + dt.timedelta(days=args.days // 4)).isoformat()
    print("load average %.2f %.2f %.2f" % os.getloadavg())
    print("%d data logs, %s lines" % (files, format(lines, ",")))
    for label, extra in (("all days", []), ("first quarter (--to %s)" % quarter,
                                            ["--to", quarter])):
        runs = run_report(args, data, extra, out)
        wall = statistics.median(m.wall for m in runs)
        cpu = statistics.median(m.cpu for m in runs)
        peak = max(m.maxrss_kib for m in runs) / 1024
        rate = "" if extra else "  (%s lines a second of CPU)" % format(int(lines / cpu), ",")
        print("%-32s wall %.2f s  cpu %.2f s  peak %.1f MB%s" % (label, wall, cpu, peak, rate))
    return 0


if __name__ == "__main__":
    sys.exit(main())
