"""Whole runs of loggleaner-report over data logs that the collector wrote from
generated debug logs (checked against the generator's truth: every event's instant and
fields, and the usage per day against a model computed here from the truth), over the
real logs of the shared fixtures, and over bad input."""
import collections
import csv
import datetime as dt
import glob
import io
import json
import os
import random
import re
import shutil
import unittest

import harness

EVENT = re.compile(r'\(([^)]*)\) (OUT|IN|DENIED|QUEUED|DEQUEUED|UNSUPPORTED|UPGRADE): ?'
                   r'(?:"([^"]*)"|(\S+))\s+(?:\([^)]*\)\s*)?(.+?@\S+)\s*(.*)$')
EVENT_LINE = re.compile(rb".+ (IN: |OUT: |UPGRADE: |QUEUED: |DEQUEUED: |UNSUPPORTED: |DENIED:).+",
                        re.S)
REMOVING = re.compile(r'\(([^)]*)\) REMOVING (\S+)@([^:\s]+)\S* from (\S+) because of timeout')
DAY = 86400


def report(*args, check=True):
    """Runs the built report; returns the CompletedProcess (text)."""
    r = harness.run_program("loggleaner-report", *args)
    if check and r.returncode not in (0, 1):
        raise AssertionError("report exit %d: %s" % (r.returncode, r.stderr))
    return r


def utc_text(seconds):
    return dt.datetime.fromtimestamp(seconds, dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def event_fields(text):
    """(vendor, kind, feature, user, host, count, detail) of an event line of the truth."""
    m = EVENT.search(text)
    if not m:
        return None
    vendor, kind, quoted, bare, client, rest = m.groups()
    user, _, host = client.rpartition("@")
    host = host.split(":")[0]
    count = re.search(r"\((\d+) licenses?\)", rest)
    detail = ""
    if kind in ("DENIED", "QUEUED", "UNSUPPORTED"):
        detail = rest.strip()
        if detail.startswith("(") and detail.endswith(")"):
            detail = detail[1:-1]
    return (vendor, kind, quoted if quoted is not None else bare, user, host,
            int(count.group(1)) if count else 1, detail)


def truth_events(truth):
    return sorted((utc_text(t["utc"]),) + event_fields(t["text"])
                  for t in truth if t["kind"] == "event")


def usage_model(truth):
    """The usage per (day, vendor, feature) from the truth by the report's rules: an OUT
    holds its count until the IN of the same feature, user and host (the oldest first),
    a shutdown or restart returns everything, a timeout the client's licenses; an IN
    without its OUT returns nothing. Rows for days with events or licenses in use."""
    lines = [t for t in truth if t["kind"] in ("event", "server")]
    end = max(t["utc"] for t in lines)
    rows = {}
    state = {}  # (vendor, feature) -> dict

    def row(key, day):
        return rows.setdefault((day,) + key, dict(checkouts=0, denials=0, queued=0, users=set(),
                                                  peak=0, peak_at=day, hours=0.0))

    def move(key, t):
        s = state[key]
        while s["day"] + DAY <= t:  # close the day
            r = row(key, s["day"]) if (s["inuse"] or (s["day"],) + key in rows) else None
            if r is not None:
                r["hours"] += s["inuse"] * (s["day"] + DAY - s["at"]) / 3600
            s["day"] += DAY
            s["at"] = s["day"]
            if s["inuse"]:
                r = row(key, s["day"])
                r["peak"], r["peak_at"] = s["inuse"], s["day"]
        if (s["day"],) + key in rows:
            rows[(s["day"],) + key]["hours"] += s["inuse"] * (t - s["at"]) / 3600
        s["at"] = t

    def touch(key, t):
        if key not in state:
            state[key] = dict(day=t - t % DAY, at=t, inuse=0, open=collections.defaultdict(list))
        move(key, t)
        return row(key, state[key]["day"])

    def change(key, t, delta):
        s = state[key]
        r = row(key, s["day"])
        s["inuse"] += delta
        if s["inuse"] > r["peak"]:
            r["peak"], r["peak_at"] = s["inuse"], t

    for t in lines:
        at = t["utc"]
        if t["kind"] == "server":
            if "SHUTDOWN" in t["text"] or "Starting vendor daemons" in t["text"]:
                for key, s in state.items():
                    if s["inuse"] or s["open"]:
                        move(key, at)
                        s["open"].clear()
                        s["inuse"] = 0
            m = REMOVING.search(t["text"])
            if m and (m.group(1), m.group(4)) in state:
                key = (m.group(1), m.group(4))
                s = state[key]
                taken = s["open"].pop(m.group(2) + "@" + m.group(3), [])
                if taken:
                    move(key, at)
                    s["inuse"] -= sum(taken)
            continue
        vendor, kind, feature, user, host, count, _ = event_fields(t["text"])
        key = (vendor, feature)
        r = touch(key, at)
        s = state[key]
        if kind == "OUT":
            s["open"][user + "@" + host].append(count)
            r["checkouts"] += 1
            r["users"].add(user)
            change(key, at, count)
        elif kind == "IN" and s["open"].get(user + "@" + host):
            change(key, at, -s["open"][user + "@" + host].pop(0))
        elif kind == "DENIED":
            r["denials"] += 1
        elif kind == "QUEUED":
            r["queued"] += 1
    for key in state:
        move(key, end)
    return {k: v for k, v in rows.items()}


def report_rows(text):
    out = {}
    for r in csv.DictReader(io.StringIO(text)):
        day = int(dt.datetime.strptime(r["period"], "%Y-%m-%d").replace(
            tzinfo=dt.timezone.utc).timestamp())
        out[(day, r["vendor"], r["feature"])] = r
    return out


@harness.needs_shared
class Generated(harness.E2ETestCase):
    """Generated logs collected in several runs: servers restart, denial reasons wrap,
    and the wall clock crosses the end of daylight time west and east of UTC."""

    CASES = [
        ("west of UTC, New York", "America/New_York",
         dict(tz="America/New_York", start="2015-10-30T09:12:43", days=3, events_per_hour=120,
              restart_rate=0.004, wrap_rate=0.3)),
        ("east of UTC, Oslo", "Europe/Oslo",
         dict(tz="Europe/Oslo", start="2015-10-23T20:12:43", days=3, events_per_hour=120,
              restart_rate=0.004, wrap_rate=0.3)),
    ]

    def collect(self, zone, options, seed):
        inst = self.install(tz=zone)
        g = harness.Generated(inst.root, seed=seed, **options)
        live = inst.path("debug.log")
        inst.add_source("s1", live)
        cuts = harness.random_cuts(random.Random(seed), g, 4)
        repeated = harness.repeated_hour_lines(g.truth, options["tz"])
        if repeated:
            cuts += harness.inside_lines(g, [repeated[len(repeated) // 2]])
        harness.feed(inst, g.data, live, cuts)
        return inst, g

    def test_events_and_usage_match_the_truth(self):
        for seed, (name, zone, options) in enumerate(self.CASES, 1):
            with self.subTest(name):
                inst, g = self.collect(zone, options, seed)
                self.assertTrue(harness.repeated_hour_lines(g.truth, options["tz"]))
                data = inst.path("data")
                r = report("--events", "--format", "csv", data)
                self.assertEqual(r.returncode, 0, r.stderr)
                got = sorted(tuple(row[:1] + row[2:7] + [int(row[7])] + row[8:])
                             for row in list(csv.reader(io.StringIO(r.stdout)))[1:])
                want = [(e[0],) + e[1:6] + (e[6], e[7]) for e in truth_events(g.truth)]
                self.assertEqual(len(got), len(want))
                self.assertEqual(got, want)

                r = report("--format", "csv", data)
                self.assertEqual(r.returncode, 0, r.stderr)
                got_rows = report_rows(r.stdout)
                model = usage_model(g.truth)
                self.assertEqual(sorted(got_rows), sorted(model))
                for key, m in model.items():
                    row = got_rows[key]
                    self.assertEqual(
                        (int(row["checkouts"]), int(row["denials"]), int(row["queued"]),
                         int(row["users"]), int(row["peak_in_use"]), row["peak_at"]),
                        (m["checkouts"], m["denials"], m["queued"], len(m["users"]), m["peak"],
                         utc_text(m["peak_at"])), key)
                    self.assertAlmostEqual(float(row["license_hours"]), m["hours"], delta=0.006)

                # The same figures by hour add up to the days; JSON holds the same rows.
                r = report("--format", "json", "--by", "hour", data)
                doc = json.loads(r.stdout)
                by_day = collections.Counter()
                for u in doc["usage"]:
                    by_day[(u["period"][:10], u["vendor"], u["feature"])] += u["checkouts"]
                for (day, vendor, feature), m in model.items():
                    self.assertEqual(by_day[(utc_text(day)[:10], vendor, feature)],
                                     m["checkouts"])

    def test_days_sources_and_features_select(self):
        inst, g = self.collect("Europe/Oslo", self.CASES[1][2], 3)
        data = inst.path("data")
        days = sorted({utc_text(t["utc"])[:10] for t in g.truth if t["kind"] == "event"})
        r = report("--events", "--from", days[1], "--to", days[1], "--feature", "MAT*", data)
        rows = list(csv.reader(io.StringIO(r.stdout)))[1:]
        want = [e for e in truth_events(g.truth)
                if e[0].startswith(days[1]) and e[3].startswith("MAT")]
        self.assertEqual(len(rows), len(want))
        self.assertTrue(rows)
        r = report("--events", "--source", "other", data)
        self.assertEqual(r.stdout.splitlines()[1:], [])


def corrupt(path, needle, replacement):
    with open(path, "rb") as f:
        data = f.read()
    i = data.index(needle)
    with open(path, "wb") as f:
        f.write(data[:i] + replacement + data[i + len(needle):])


@harness.needs_shared
class BadInput(harness.E2ETestCase):
    def test_bad_sections_files_and_lines_are_named_and_the_rest_reported(self):
        inst = self.install(tz="UTC")
        data, _ = harness.handmade([
            ("2015-03-02 09:00:00", " 9:00:00 (lmgrd) TIMESTAMP 3/2/2015", True),
            ("2015-03-02 09:05:03", ' 9:05:03 (v) OUT: "f" alice@pc1', True),
            ("2015-03-02 09:06:00", ' 9:06:00 (v) OUT: "f" no-client-here', True),
            ("2015-03-03 09:00:00", " 9:00:00 (lmgrd) TIMESTAMP 3/3/2015", True),
            ("2015-03-03 09:05:03", ' 9:05:03 (v) IN: "f" alice@pc1', True),
            ("2015-03-04 09:00:00", " 9:00:00 (lmgrd) TIMESTAMP 3/4/2015", True),
            ("2015-03-04 09:05:03", ' 9:05:03 (v) DENIED: "f" bob@pc2  (No.)', True),
        ], "UTC")
        live = inst.path("debug.log")
        inst.add_source("s1", live)
        harness.append(live, data)
        inst.run()
        files = sorted(glob.glob(inst.path("data", "*.data")))
        self.assertEqual(len(files), 3)
        corrupt(files[1], b"alice", b"alicf")  # a bad checksum
        with open(files[2], "rb") as f:
            cut = f.read()
        with open(files[2], "wb") as f:  # cut short: no trailer
            f.write(cut[:cut.index(b"@END=")])
        notes = inst.path("notes.txt")
        with open(notes, "w") as f:
            f.write("not a data log\n")
        empty = inst.path("empty")
        os.makedirs(empty)
        r = report("--events", inst.path("data"), notes, empty)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("flexlog-s1-20150303.data: section 1 (lines 1-", r.stderr)
        self.assertIn("failed, not used: bad checksum", r.stderr)
        self.assertIn("flexlog-s1-20150304.data: section 1 (lines 1-", r.stderr)
        self.assertIn("cut and not delivered again, not used: missing trailer", r.stderr)
        self.assertIn("notes.txt: section 1 (lines 1-1) failed, not used: malformed line: "
                      "not a data log", r.stderr)
        self.assertIn('folder "%s" holds no data logs' % empty, r.stderr)
        self.assertIn("an event line of unknown shape, not used: "
                      "\"9:06:00 (v) OUT: \\\"f\\\" no-client-here\"", r.stderr)
        self.assertEqual(r.stdout.splitlines()[1:], ["2015-03-02T09:05:03Z,s1,v,OUT,f,alice,pc1,1,"])


@harness.needs_shared
class RealLogs(harness.E2ETestCase):
    def test_every_event_line_reported_once(self):
        for path in sorted(glob.glob(os.path.join(harness.REAL_LOGS, "*.log"))):
            with self.subTest(os.path.basename(path)):
                inst = self.install(tz="UTC")
                live = inst.path("debug.log")
                shutil.copyfile(path, live)
                inst.add_source("r", live)
                inst.run()
                lines = [line for lines in harness.collected(inst.path("data"), "r").values()
                         for line in lines]
                events = sum(1 for line in lines if EVENT_LINE.fullmatch(line))
                r = report("--events", "--format", "json", inst.path("data"))
                self.assertIn(r.returncode, (0, 1), r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual(len(doc["events"]), events, r.stderr)
                self.assertEqual(doc["inputs"]["unknown_event_shapes"], 0, r.stderr)
                self.assertEqual(doc["inputs"]["sections_failed"], 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
