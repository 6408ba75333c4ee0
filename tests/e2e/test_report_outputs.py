"""The report's HTML page in a real browser (a headless Chromium loads it, runs it without
a script error, and the live page holds one chart per feature with one point per period
of that feature), and its Prometheus file checked by promtool. Each test skips, saying
why, when its tool is not installed or cannot run here (scripts/test.sh installs them)."""
import csv
import glob
import io
import os
import re
import shutil
import subprocess
import unittest

import harness

BROWSERS = ("chromium-headless-shell", "chromium", "chromium-browser")


def browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    for path in ("/usr/lib/chromium/chromium-headless-shell", "/usr/lib/chromium/headless_shell"):
        if os.access(path, os.X_OK):
            return path
    return None


def report(*args):
    return harness.run_program("loggleaner-report", *args)


@harness.needs_shared
class Outputs(harness.E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.inst = harness.Install(tz="Europe/Oslo")
        g = harness.Generated(cls.inst.root, days=3, events_per_hour=60, restart_rate=0.002)
        live = cls.inst.path("debug.log")
        cls.inst.add_source("s1", live)
        harness.append(live, g.data)
        cls.inst.run()
        cls.data = cls.inst.path("data")

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()

    def test_html_page_in_a_browser(self):
        page = self.inst.path("usage.html")
        r = report("--html", harness.native(page), "--format", "csv", self.data)
        self.assertEqual(r.returncode, 0, r.stderr)
        points = {}
        for row in csv.DictReader(io.StringIO(r.stdout)):
            points[row["feature"]] = points.get(row["feature"], 0) + 1
        with open(page, encoding="utf-8") as f:
            html = f.read()
        # Self-contained: nothing is fetched.
        self.assertIsNone(re.search(r"""(src|href)\s*=\s*["']?(https?:)?//""", html))
        self.assertNotIn("<link", html)
        if harness.EMULATOR:
            self.skipTest("the browser check runs in the native build only")
        chromium = browser()
        if not chromium:
            self.skipTest("no headless Chromium installed (Debian package "
                          "chromium-headless-shell; scripts/test.sh installs it)")
        r = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                            "--no-first-run", "--enable-logging=stderr", "--v=0",
                            "--user-data-dir=" + self.inst.path("browser"),
                            "--dump-dom", "file://" + page],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           errors="replace", timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertNotRegex(r.stderr, r"Uncaught|SyntaxError|ReferenceError|TypeError")
        dom = r.stdout
        # The live page: the script ran and counted what the charts show.
        m = re.search(r'<body[^>]*data-charts="(\d+)"', dom)
        self.assertIsNotNone(m, dom[:500])
        self.assertEqual(int(m.group(1)), len(points))
        got = {}
        for feature, count in re.findall(
                r'<section class="feature" data-feature="([^"]*)" data-points="(\d+)"', dom):
            got[feature] = int(count)
        self.assertEqual(got, points)

    def test_prometheus_file(self):
        metrics = self.inst.path("loggleaner.prom")
        r = report("--prometheus", harness.native(metrics), "--format", "csv", self.data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(metrics + ".tmp"))
        with open(metrics, encoding="utf-8") as f:
            text = f.read()
        checkouts = sum(int(row["checkouts"]) for row in csv.DictReader(io.StringIO(r.stdout)))
        counted = sum(int(v) for v in re.findall(r"^loggleaner_checkouts_total\{.*\} (\d+)$",
                                                 text, re.M))
        self.assertEqual(counted, checkouts)
        for name in ("loggleaner_denials_total", "loggleaner_queued_total",
                     "loggleaner_licenses_in_use", "loggleaner_newest_event_timestamp_seconds"):
            self.assertRegex(text, r"(?m)^# TYPE %s " % name)
        promtool = shutil.which("promtool")
        if not promtool:
            self.skipTest("promtool not installed (Debian package prometheus; scripts/test.sh "
                          "installs it)")
        with open(metrics, "rb") as f:
            r = subprocess.run([promtool, "check", "metrics"], stdin=f, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
