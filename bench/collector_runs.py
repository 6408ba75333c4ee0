#!/usr/bin/env python3
"""Whole-run figures of the collector on generated debug logs.

Measures the built LogGleaner as a scheduler runs it, one process per run:
  - first run over a 1,000,000-line log against `grep -cE` of the event keywords on the
    same file, in alternating pairs, with the paired ratio (target: within 5x);
  - a second run that finds no new lines, against /bin/true as the process floor
    (target: under 5 ms, whatever the log's size);
  - the peak resident set of the first run at 100,000, 1,000,000 and 10,000,000 lines
    (target: under 16 MB, and flat).

Run it after a release build, from the repository's root:

    cmake --preset release && cmake --build --preset release
    python3 bench/collector_runs.py            # full figures (10M lines: ~600 MB log)
    python3 bench/collector_runs.py --quick    # short version, no 10M-line log
    python3 bench/collector_runs.py --no-ten-million

Logs come from ../shared/tools/gen-debuglog.py and are kept in build/bench-cache/ for the
next run; without ../shared the script says so and exits 0. Only Python's standard library
and the built programs are used. The machine may be shared: compare the ratios, which come
from pairs measured in the same run, and read the load average printed with them.
"""
import argparse
import ctypes
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402

EVENT_PATTERN = ("IN:|OUT:|UPGRADE:|QUEUED:|DEQUEUED:|UNSUPPORTED:|DENIED:|FLEXlm|TIMESTAMP"
                 "|REMOVING|SHUTDOWN|Starting vendor daemons")
SIZES = (100_000, 1_000_000, 10_000_000)
RATIO_SIZE = 1_000_000
TARGET_RATIO = 5.0
TARGET_SECOND_RUN_MS = 5.0
TARGET_PEAK_MB = 16.0
# Room kept free beyond what a 10M-line log and its data logs take.
DISK_MARGIN = 512 * 1024 * 1024


class Measure:
    """One finished child: wall and CPU seconds, peak resident set in KiB, exit status."""

    def __init__(self, wall, rusage, status):
        self.wall = wall
        self.cpu = rusage.ru_utime + rusage.ru_stime
        self.maxrss_kib = rusage.ru_maxrss
        self.code = os.waitstatus_to_exitcode(status)


def spawn(argv, env, out_path):
    """Runs argv with standard input from /dev/null and both outputs to out_path (a regular
    file: GNU grep stops at the first match when its output is /dev/null), and returns
    its Measure. The peak resident set is not the child's own here: a spawned child's
    figure starts at the spawning process's peak, this Python's."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_DUP2, 1, 2),
    ]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status, rusage = os.wait4(pid, 0)
    return Measure(time.perf_counter() - start, rusage, status)


def become_subreaper():
    """Makes this process the reaper of its orphaned descendants (Linux). True on success."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        return False


def spawn_own_peak(argv, env, out_path):
    """Like spawn, but the peak resident set is the program's own: /bin/sh starts it in the
    background and exits, so the program is forked from the small shell rather than from
    this Python, and this process (its subreaper) reaps it. Wall time includes the shell."""
    script = 'out=$1; shift; "$@" </dev/null >"$out" 2>&1 & echo $!'
    read_end, write_end = os.pipe()
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_DUP2, write_end, 1)]
    start = time.perf_counter()
    shell = os.posix_spawn("/bin/sh", ["/bin/sh", "-c", script, "sh", out_path] + argv, env,
                           file_actions=actions)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        child = int(pipe.read().strip())
    os.wait4(shell, 0)
    _, status, rusage = os.wait4(child, 0)
    return Measure(time.perf_counter() - start, rusage, status)


def generate(lines, cache):
    """The cached log of `lines` lines; made once with the shared generator."""
    path = os.path.join(cache, "debuglog-%d.log" % lines)
    if os.path.exists(path):
        return path
    print("generating %s lines into %s ..." % (format(lines, ","), path), flush=True)
    partial = path + ".part"
    try:
        harness.generate(partial, lines=lines)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise
    os.replace(partial, path)
    return path


def room_for(lines, cache, scratch, estimate_bytes):
    """True when the log (unless cached) and its data logs fit with a margin."""
    log = os.path.join(cache, "debuglog-%d.log" % lines)
    need_cache = 0 if os.path.exists(log) else estimate_bytes
    need_scratch = estimate_bytes  # the first run copies nearly every line
    if os.stat(cache).st_dev == os.stat(scratch).st_dev:
        return shutil.disk_usage(cache).free >= need_cache + need_scratch + DISK_MARGIN
    return (shutil.disk_usage(cache).free >= need_cache + DISK_MARGIN and
            shutil.disk_usage(scratch).free >= need_scratch + DISK_MARGIN)


class Collector:
    """Scratch installations of the collector for one log, made outside the timed part."""

    def __init__(self, bin_dir, log):
        self.program = os.path.join(bin_dir, "LogGleaner")
        self.log = log

    def install(self):
        inst = harness.Install()
        inst.add_source("bench", self.log)
        inst.write_config()
        return inst

    def argv(self, inst):
        return [self.program, "-c", inst.config]


def checked(m, what, out_path):
    if m.code != 0:
        with open(out_path, errors="replace") as f:
            tail = f.read()[-2000:]
        sys.exit("%s failed with exit code %d:\n%s" % (what, m.code, tail))
    return m


def data_bytes(inst):
    data = inst.path("data")
    return sum(os.path.getsize(os.path.join(data, n)) for n in os.listdir(data))


def first_run_pairs(collector, pairs, scratch):
    """Alternating collector and grep runs over the same log; both warmed up once."""
    out = os.path.join(scratch, "out.txt")
    grep_argv = [shutil.which("grep") or "/bin/grep", "-cE", EVENT_PATTERN, collector.log]
    grep_env = dict(os.environ, LC_ALL="C")
    lg, gr = [], []
    for i in range(pairs + 1):
        inst = collector.install()
        try:
            m = checked(spawn(collector.argv(inst), inst.env(), out), "LogGleaner", out)
            if data_bytes(inst) == 0:
                sys.exit("LogGleaner wrote no data logs for %s" % collector.log)
        finally:
            inst.close()
        g = checked(spawn(grep_argv, grep_env, out), "grep", out)
        with open(out) as f:
            matches = int(f.read().strip())
        if i > 0:  # the first pair warms the page cache
            lg.append(m)
            gr.append(g)
    return lg, gr, matches


def second_runs(collector, reps, scratch, spawn_peak):
    """A first run measured with spawn_peak (for its peak resident set), then `reps` runs
    with no new lines alternating with /bin/true, then one more with spawn_peak.
    Returns (first, seconds, trues, second_peak)."""
    out = os.path.join(scratch, "out.txt")
    inst = collector.install()
    try:
        first = checked(spawn_peak(collector.argv(inst), inst.env(), out), "LogGleaner", out)
        written = data_bytes(inst)
        env = inst.env()
        seconds, trues = [], []
        for i in range(reps + 1):
            s = checked(spawn(collector.argv(inst), env, out), "LogGleaner (second run)", out)
            t = checked(spawn(["/bin/true"], env, out), "/bin/true", out)
            if i > 0:
                seconds.append(s)
                trues.append(t)
        if data_bytes(inst) != written:
            sys.exit("a run with no new lines changed the data logs of %s" % collector.log)
        second_peak = spawn_peak(collector.argv(inst), env, out)
        return first, seconds, trues, second_peak
    finally:
        inst.close()


def median(values):
    return statistics.median(values)


def ms(seconds):
    return "%.1f" % (seconds * 1000) if seconds >= 0.1 else "%.2f" % (seconds * 1000)


def mib(kib):
    return kib / 1024.0


def verdict(ok):
    return "ok" if ok else "MISSED"


def loadavg():
    return "%.2f %.2f %.2f" % os.getloadavg()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--quick", action="store_true",
                   help="a short version: few repetitions, no 10M-line log")
    p.add_argument("--ten-million", action=argparse.BooleanOptionalAction, default=True,
                   help="include the 10,000,000-line log (about 600 MB; default: on)")
    p.add_argument("--pairs", type=int, help="collector/grep pairs at 1M lines (default 9)")
    p.add_argument("--reps", type=int, help="second runs per log size (default 101)")
    p.add_argument("--bin-dir", default=os.path.join(SOURCE_DIR, "build", "release", "bin"),
                   help="where the built programs are (default: build/release/bin)")
    p.add_argument("--cache", default=os.path.join(SOURCE_DIR, "build", "bench-cache"),
                   help="where generated logs are kept (default: build/bench-cache)")
    args = p.parse_args()
    pairs = args.pairs or (3 if args.quick else 9)
    reps = args.reps or (21 if args.quick else 101)
    ten_million = args.ten_million and not args.quick

    if not harness.have_generator():
        print("SKIP: the debug-log generator %s is absent (../shared beside the checkout)"
              % harness.GENERATOR)
        return 0
    program = os.path.join(args.bin_dir, "LogGleaner")
    if not os.access(program, os.X_OK):
        print("%s is missing: build it first with\n"
              "    cmake --preset release && cmake --build --preset release" % program)
        return 2
    own_peak = sys.platform.startswith("linux") and become_subreaper()
    spawn_peak = spawn_own_peak if own_peak else spawn

    os.makedirs(args.cache, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="runs-", dir=args.cache)
    tempfile.tempdir = scratch  # the scratch installations go here, beside the logs
    try:
        load_start = loadavg()
        logs = {n: generate(n, args.cache) for n in SIZES[:2]}
        if ten_million:
            estimate = os.path.getsize(logs[1_000_000]) * 10
            if room_for(SIZES[2], args.cache, scratch, estimate):
                logs[SIZES[2]] = generate(SIZES[2], args.cache)
            else:
                print("SKIP 10,000,000 lines: the disk has less than %.1f GB free for the log "
                      "and its data logs" % ((2 * estimate + DISK_MARGIN) / 1e9))
        runs_start = loadavg()
        print("load average (1, 5, 15 min): %s at start, %s after generating"
              % (load_start, runs_start), flush=True)

        ratio_log = logs[RATIO_SIZE]
        lg, gr, matches = first_run_pairs(Collector(args.bin_dir, ratio_log), pairs, scratch)
        print("  first runs against grep: done", flush=True)
        per_size = {}
        for n, log in logs.items():
            per_size[n] = second_runs(Collector(args.bin_dir, log), reps, scratch, spawn_peak)
            print("  %s lines: done" % format(n, ","), flush=True)
        floor = spawn_peak(["/bin/true"], dict(os.environ), os.path.join(scratch, "out.txt"))
        load_end = loadavg()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    lg_wall, lg_cpu = median([m.wall for m in lg]), median([m.cpu for m in lg])
    gr_wall, gr_cpu = median([m.wall for m in gr]), median([m.cpu for m in gr])
    wall_ratio = median([a.wall / b.wall for a, b in zip(lg, gr)])
    cpu_ratio = median([a.cpu / b.cpu for a, b in zip(lg, gr)])
    print()
    print("First run over %s lines (%.0f MB, %s event and server lines by grep), %d A/B pairs"
          % (format(RATIO_SIZE, ","), os.path.getsize(ratio_log) / 1e6, format(matches, ","),
             pairs))
    print("  %-34s %9s %9s %13s %13s" % ("", "wall ms", "cpu ms", "lines/s wall",
                                        "lines/s cpu"))
    for name, wall, cpu in (("LogGleaner (median)", lg_wall, lg_cpu),
                            ("grep -cE, LC_ALL=C (median)", gr_wall, gr_cpu)):
        print("  %-34s %9s %9s %12.2fM %12.2fM" % (name, ms(wall), ms(cpu),
                                                    RATIO_SIZE / wall / 1e6,
                                                    RATIO_SIZE / cpu / 1e6))
    print("  %-34s %8.2fx %8.2fx   target within %.0fx: wall %s, cpu %s"
          % ("LogGleaner / grep (median of pairs)", wall_ratio, cpu_ratio, TARGET_RATIO,
             verdict(wall_ratio <= TARGET_RATIO), verdict(cpu_ratio <= TARGET_RATIO)))
    print()
    print("Second run, no new lines: medians of %d runs alternating with /bin/true" % reps)
    print("  %-11s %9s %9s %13s %13s %14s   %s" % ("log lines", "wall ms", "cpu ms",
                                                   "true wall ms", "true cpu ms",
                                                   "wall above true", "target"))
    for n, (_, seconds, trues, _) in per_size.items():
        wall = median([m.wall for m in seconds])
        above = median([a.wall - b.wall for a, b in zip(seconds, trues)])
        print("  %-11s %9s %9s %13s %13s %12s ms   < %.0f ms: %s" % (
            format(n, ","), ms(wall), ms(median([m.cpu for m in seconds])),
            ms(median([m.wall for m in trues])), ms(median([m.cpu for m in trues])), ms(above),
            TARGET_SECOND_RUN_MS, verdict(wall * 1000 < TARGET_SECOND_RUN_MS)))
    print()
    print("Peak resident set (maximum RSS of the process%s)"
          % ("" if own_peak else "; includes this Python's peak"))
    print("  %-11s %14s %14s %14s   %s" % ("log lines", "first run MB", "second run MB",
                                           "first run cpu", "target"))
    peaks = []
    for n, (first, _, _, second_peak) in per_size.items():
        peaks.append(mib(first.maxrss_kib))
        print("  %-11s %14.1f %14.1f %12.2f s   < %.0f MB: %s" % (
            format(n, ","), mib(first.maxrss_kib), mib(second_peak.maxrss_kib), first.cpu,
            TARGET_PEAK_MB, verdict(peaks[-1] < TARGET_PEAK_MB)))
    print("  %-11s %14.1f" % ("/bin/true", mib(floor.maxrss_kib)))
    if len(peaks) > 1:
        print("  growth from %s to %s lines: %+.1f MB" % (
            format(min(per_size), ","), format(max(per_size), ","), peaks[-1] - peaks[0]))
    print()
    print("load average (1, 5, 15 min): %s before the runs, %s after" % (runs_start, load_end))
    return 0


if __name__ == "__main__":
    sys.exit(main())
