#!/usr/bin/env python3
"""Kills one collector run at each of its file-changing system calls in turn (with
strace's fault injection: the call is not made, the process dies at it), then lets two
runs end by themselves and checks the data logs: no line lost, no line of a complete
section repeated in another complete section.

The run swept is the catch-up after a rotation: the rest of the rotated copy (which
ends with lines of one second that continue in the new live log), then the new live log
across two UTC days.

Usage: kill_sweep.py [--keep]. Prints the number of kill points and what each left.
Needs strace with fault injection and the built collector (LG_BIN_DIR or the asan tree).
"""
import collections
import os
import re
import shutil
import subprocess
import sys

import harness

ZONE = "Europe/Oslo"
# System calls that change files; an open counts when it may write or create.
CALLS = ("openat", "write", "pwrite64", "writev", "rename", "renameat", "renameat2",
         "unlink", "unlinkat", "fsync", "fdatasync", "ftruncate", "mkdir", "link")
WRITING_OPEN = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")


def strace_missing():
    """Why the sweep cannot run here, or None."""
    if harness.EMULATOR:
        return "the Windows programs run under Wine, whose system calls strace cannot map"
    if not shutil.which("strace"):
        return "strace is not installed (Debian package strace)"
    r = subprocess.run(["strace", "-qq", "-o", os.devnull, "-e", "inject=getpid:error=EPERM",
                        "true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return "strace cannot inject faults here: %s" % r.stderr.strip()
    return None


def events(date, hour, minute, count, tag, second=None):
    """`count` checkouts and checkins from `hour`:`minute` on `date`, seven seconds apart,
    or all in one second when `second` is given."""
    out = []
    for i in range(count):
        m, s = (minute, second) if second is not None else divmod(minute * 60 + (i + 1) * 7, 60)
        if second is None:
            m, s = divmod(minute * 60 + (i + 1) * 7, 60)
        verb = "OUT" if i % 2 == 0 else "IN"
        out.append(("%s %02d:%02d:%02d" % (date, hour, m, s),
                    '%2d:%02d:%02d (adskflex) %s: "ACD_T_F" u%s%d@WS-001  '
                    % (hour, m, s, verb, tag, i), True))
    return out


def stamp(date, hour):
    y, m, d = (int(x) for x in date.split("-"))
    return [("%s %02d:00:00" % (date, hour), "%2d:00:00 (lmgrd) TIMESTAMP %d/%d/%d"
             % (hour, m, d, y), True)]


def scenario():
    """(first part of the old log, its rest, the new log) as line triples."""
    first = stamp("2015-03-02", 9) + events("2015-03-02", 9, 0, 5, "a")
    rest = events("2015-03-02", 9, 2, 3, "b", second=0) + events("2015-03-02", 9, 2, 3, "c",
                                                                   second=0)
    # The rotated copy ends in the middle of the lines of 9:02:00.
    rest, new_head = rest[:3], rest[3:]
    new = (new_head + events("2015-03-02", 9, 3, 4, "d") + stamp("2015-03-03", 9) +
           events("2015-03-03", 9, 0, 4, "e") + stamp("2015-03-04", 9) +
           events("2015-03-04", 9, 0, 2, "f"))
    return first, rest, new


class Sweep:
    def __init__(self, inst):
        self.inst = inst
        first, rest, new = scenario()
        self.first, truth_first = harness.handmade(first, ZONE)
        self.rest, truth_rest = harness.handmade(rest, ZONE)
        self.new, truth_new = harness.handmade(new, ZONE)
        self.truth = truth_first + truth_rest + truth_new
        for n, t in enumerate(self.truth):
            t["n"] = n
        self.live = inst.path("debug.log")
        inst.add_source("s1", self.live, backup=True)
        inst.write_config()
        # Before the run swept: one run read the start of the old log, which then grew,
        # was rotated, and a new log was started.
        harness.append(self.live, self.first)
        inst.run()
        harness.append(self.live, self.rest)
        os.rename(self.live, inst.path("backup", "license_1_1.log"))
        harness.append(self.live, self.new)
        self.before = self.state()

    def state(self):
        out = {}
        for d in ("data", "status", "backup"):
            for name in os.listdir(self.inst.path(d)):
                with open(self.inst.path(d, name), "rb") as f:
                    out[os.path.join(d, name)] = f.read()
        with open(self.live, "rb") as f:
            out["debug.log"] = f.read()
        return out

    def restore(self):
        for d in ("data", "status", "backup"):
            shutil.rmtree(self.inst.path(d))
            os.makedirs(self.inst.path(d))
        for rel, data in self.before.items():
            with open(self.inst.path(rel), "wb") as f:
                f.write(data)

    def env(self):
        env = self.inst.env()
        # The leak checker cannot stop a traced process.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        return env

    def points(self):
        """The file-changing calls of the run, as (call, its number among the calls of
        that name)."""
        trace = self.inst.path("trace.txt")
        subprocess.run(["strace", "-qq", "-y", "-o", trace, "-e", "signal=none",
                        "-e", "trace=" + ",".join(CALLS), "--"] + self.inst.command(),
                       env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        seen = collections.Counter()
        points = []
        # Only calls on the data logs and the status files count: the program's own log
        # and the sanitizer's pipes hold nothing that a later run relies on.
        kept = (self.inst.path("data") + "/", self.inst.path("status") + "/")
        with open(trace, errors="replace") as f:
            for line in f:
                m = re.match(r"(\w+)\(", line)
                if not m or m.group(1) not in CALLS:
                    continue
                name = m.group(1)
                seen[name] += 1
                if name == "openat" and not WRITING_OPEN.search(line):
                    continue
                if not any(k in line for k in kept):
                    continue
                text = line.strip().replace(self.inst.root + "/", "")
                points.append((name, seen[name], text[:90]))
        os.remove(trace)
        return points

    def kill_at(self, name, number):
        """Runs the collector killed at the `number`th call of `name`; True when it died
        there."""
        r = subprocess.run(["strace", "-qq", "-o", os.devnull, "-e", "signal=none",
                            "-e", "inject=%s:signal=KILL:when=%d" % (name, number), "--"]
                           + self.inst.command(), env=self.env(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode != 0


def sweep(keep=False, out=sys.stdout):
    """Returns (number of kill points, {what the point left: [points]}, problems by point)."""
    with harness.Install(tz=ZONE, keep=keep) as inst:
        s = Sweep(inst)
        s.restore()
        points = s.points()
        left = collections.defaultdict(list)
        problems = {}
        for name, number, text in points:
            s.restore()
            killed = s.kill_at(name, number)
            after = s.state()
            changed = sorted(k for k in set(after) | set(s.before)
                             if after.get(k) != s.before.get(k) and not k.endswith(".lock"))
            inst.run()
            inst.run()
            found, stats = inst.check("s1", s.truth)
            label = "%s #%d: %s" % (name, number, text)
            if any(found.values()):
                problems[label] = harness.problems_text(found, stats)
            what = ("not killed" if not killed else
                    "changed " + ", ".join(changed) if changed else "nothing changed")
            left[what].append(label)
        print("%d kill points" % len(points), file=out)
        for what, labels in sorted(left.items()):
            print("  %d left %s" % (len(labels), what), file=out)
        for label, text in problems.items():
            print("PROBLEM at %s\n%s" % (label, text), file=out)
        if keep:
            print("kept in %s" % inst.root, file=out)
        return len(points), left, problems


def main():
    why = strace_missing()
    if why:
        print(why, file=sys.stderr)
        return 2
    _, _, problems = sweep(keep="--keep" in sys.argv)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
