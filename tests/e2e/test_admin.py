"""What an administrator sees of whole runs: exit codes that tell a failed source from a
good run, configuration errors that name their cause, warnings for misspelt keys and
unknown options, --check, --verbose, a run without a registry file, a configuration
with relative paths run from elsewhere, and configuration files that are no such thing.
Needs no shared fixtures."""
import errno
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

ZONE = "Europe/Oslo"
# A hang shows as a timeout; the runs below end in well under a second.
HANG = 30


def day_lines(date, count=6, tag=""):
    """A TIMESTAMP line and `count` checkouts and checkins on `date` ("2015-03-02")."""
    y, m, d = (int(x) for x in date.split("-"))
    lines = [("%s 09:00:00" % date, " 9:00:00 (lmgrd) TIMESTAMP %d/%d/%d" % (m, d, y), True)]
    for i in range(count):
        minute, second = divmod((i + 1) * 7 % 3600, 60)
        verb = "OUT" if i % 2 == 0 else "IN"
        lines.append(("%s 09:%02d:%02d" % (date, minute, second),
                      ' 9:%02d:%02d (adskflex) %s: "ACD_T_F" user%s%d@WS-%03d  '
                      % (minute, second, verb, tag, i // 2, i // 2 % 1000), True))
    return lines


def read(path):
    with open(path) as f:
        return f.read()


def failure_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("LogGleaner: source ")]


def run(inst, *args, cwd=None, env=None):
    r = harness.run_program("LogGleaner", *args, env=env or inst.env(), cwd=cwd, timeout=HANG)
    if harness.EMULATOR:
        # Wine's registry names no start-up log folder for these runs, and the Windows
        # program says so on standard output; the report lines follow it.
        r.stdout = "".join(line for line in r.stdout.splitlines(keepends=True)
                           if line.rstrip("\r\n") != "ERROR!!!")
    return r


class Admin(harness.E2ETestCase):
    def one_source(self):
        """An installation with one source s1 whose log holds a day of lines."""
        inst = self.install(tz=ZONE)
        data, truth = harness.handmade(day_lines("2015-03-02"), ZONE)
        with open(inst.path("s1.log"), "wb") as f:
            f.write(data)
        inst.add_source("s1", inst.path("s1.log"))
        return inst, truth

    def two_sources(self):
        """An installation with a good source s2 beside s1, whose log is left to the test."""
        inst = self.install(tz=ZONE)
        data, truth = harness.handmade(day_lines("2015-03-02"), ZONE)
        with open(inst.path("s1.log"), "wb") as f:
            f.write(data)
        with open(inst.path("s2.log"), "wb") as f:
            f.write(data)
        inst.add_source("s1", inst.path("s1.log"))
        inst.add_source("s2", inst.path("s2.log"))
        inst.write_config()
        return inst, truth

    @unittest.skipIf(harness.EMULATOR, "runs the collector as another user (POSIX only)")
    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root and setpriv to run the collector as the user nobody")
    def test_debug_log_unreadable_for_the_user_of_the_run(self):
        inst, truth = self.two_sources()
        for dirpath, dirnames, filenames in os.walk(inst.root):
            for name in dirnames + filenames:
                os.chown(os.path.join(dirpath, name), 65534, 65534)
        os.chown(inst.root, 65534, 65534)
        os.chown(inst.path("s1.log"), 0, 0)
        os.chmod(inst.path("s1.log"), 0o600)
        r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] +
                           inst.command(), env=inst.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=HANG)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(failure_lines(r.stderr),
                         ['LogGleaner: source "s1": "%s": the debug log cannot be opened for '
                          'reading (%s).' % (inst.path("s1.log"), os.strerror(errno.EACCES))])
        self.assertClean(inst, "s2", truth, zone=ZONE)

    @unittest.skipIf(harness.EMULATOR, "mounts a small memory file system (POSIX only)")
    def test_full_disk(self):
        inst = self.install(tz=ZONE)
        data, truth = harness.handmade(day_lines("2015-03-02", count=3000), ZONE)
        with open(inst.path("s1.log"), "wb") as f:
            f.write(data)
        inst.add_source("s1", inst.path("s1.log"))
        small = inst.path("data")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            self.skipTest("cannot mount a small memory file system for the data logs: "
                          + r.stdout.strip())
        self.addCleanup(subprocess.run, ["umount", small], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        r = inst.run(check=False)
        self.assertEqual(r.returncode, 2, r.stderr)
        said = failure_lines(r.stderr)
        self.assertEqual(len(said), 1, r.stderr)
        self.assertTrue(said[0].startswith('LogGleaner: source "s1": "%s/flexlog-s1-20150302.data": '
                                           % small), said)
        self.assertIn(os.strerror(errno.ENOSPC), said[0])
        # Room again: the next run delivers every line once.
        subprocess.run(["umount", small], check=True)
        inst.run()
        self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_configuration_errors_name_their_cause(self):
        inst = self.install(tz=ZONE)
        inst.add_source("s1", inst.path("s1.log"))
        good = read(inst.write_config())
        directory = tempfile.mkdtemp(prefix="lg-e2e-dir-", dir=harness.scratch_parent())
        self.addCleanup(shutil.rmtree, directory, True)
        huge = inst.path("huge.conf")
        with open(huge, "w") as f:
            f.write(good + "#" * (5 << 20) + "\n")
        binary = inst.path("binary.conf")
        with open(binary, "wb") as f:
            f.write(bytes(range(256)) * 64)
        broken = inst.path("broken.conf")
        with open(broken, "w") as f:
            f.write(good.replace("  sources()=", "  sources =", 1))
        line = good.splitlines().index("  sources()=\"\"{") + 1
        cases = [
            ("a syntax error", ["-c", broken],
             'has a syntax error at line %d, column 11: Missing \'(\'.' % line),
            ("a missing file", ["-c", inst.path("none.conf")], "does not exist."),
            ("several megabytes", ["-c", huge], "bytes long; a configuration file holds at most"),
            ("a binary file", ["-c", binary], "holds NUL bytes"),
            ("a directory", ["-c", directory], "is a directory."),
        ]
        if not harness.EMULATOR:
            cases.append(("/dev/zero", ["-c", "/dev/zero"], "is not a regular file."))
        for name, args, reason in cases:
            with self.subTest(name):
                args = [harness.native(a) if a.startswith("/") else a for a in args]
                r = run(inst, *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                lines = r.stderr.splitlines()
                # The file as the command line gave it.
                self.assertTrue(lines[0].startswith('LogGleaner: the configuration file "%s" '
                                                    % args[1]), r.stderr)
                self.assertIn(reason, lines[0])
                # Nothing after it claims a key is missing.
                self.assertNotIn("is missing", r.stderr)
                self.assertEqual(lines[1], "Unable to configure.")
        with self.subTest("-c without a file"):
            r = run(inst, "-c")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("-c needs the name of a configuration file", r.stderr)
        self.assertEqual(inst.snapshot(), {})

    def test_misspelt_keys_and_unknown_options_are_named(self):
        inst, truth = self.one_source()
        text = read(inst.write_config())
        text = text.replace("  sources()=", '  working-dri(DirName)="/x/"{}\n  sources()=', 1)
        text = text.replace("      product-name(", '      actve(Bool)="false"{}\n'
                            '      colour(String)="red"{}\n      product-name(', 1)
        with open(inst.config, "w") as f:
            f.write(text)
        r = run(inst, "--config", "other.conf", "-c", harness.native(inst.config))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.splitlines(), [
            'LogGleaner: warning: unknown option "--config" is ignored (the configuration file '
            'is given with -c).',
            'LogGleaner: warning: the configuration key "loggleaner.working-dri" is not known '
            'and is ignored; did you mean "working-dir"?',
            'LogGleaner: warning: the configuration key "loggleaner.sources.s1.actve" is not '
            'known and is ignored; did you mean "active"?',
            'LogGleaner: warning: the configuration key "loggleaner.sources.s1.colour" is not '
            'known and is ignored.',
        ])
        self.assertIn("loggleaner.sources.s1.actve", inst.debug_log())
        # The run went on: the misspelt "actve" did not switch the source off.
        self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_check_reports_and_writes_nothing(self):
        inst, _ = self.two_sources()
        r = run(inst, "--check", "-c", harness.native(inst.config))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 3, r.stdout)
        size = os.path.getsize(inst.path("s1.log"))
        self.assertEqual(lines[0], 'source "s1": ok; debug log "%s" readable, %d bytes; no status '
                         'yet (the first run finds where to start)'
                         % (harness.shown(inst.path("s1.log")), size))
        self.assertTrue(lines[2].startswith('configuration "%s": 2 active sources, 0 with a problem'
                                            % harness.native(inst.config)), lines[2])
        self.assertEqual(inst.snapshot(), {})
        self.assertFalse(os.path.exists(inst.path("status", "loggleaner.lock")))

        # After a run the status has read the whole log; then s1's log goes missing.
        inst.run()
        before = inst.snapshot()
        os.rename(inst.path("s1.log"), inst.path("moved.log"))
        r = run(inst, "--check", "-c", harness.native(inst.config))
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertTrue(lines[0].startswith('source "s1": PROBLEM: the debug log "%s" does not '
                                            'exist' % harness.shown(inst.path("s1.log"))), lines)
        self.assertIn("status at %d of %d bytes (100%%)" % (size, size), lines[1])
        self.assertIn("1 with a problem", lines[2])
        self.assertEqual(inst.snapshot(), before)

        # A broken configuration: exit code 1.
        with open(inst.config, "a") as f:
            f.write("broken = {\n")
        r = run(inst, "--check", "-c", harness.native(inst.config))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("syntax error", r.stderr)

    def test_verbose_says_what_the_run_did(self):
        inst = self.install(tz=ZONE, debug_level=1)
        data, truth = harness.handmade(day_lines("2015-03-02") + day_lines("2015-03-03", tag="b"),
                                       ZONE)
        with open(inst.path("s1.log"), "wb") as f:
            f.write(data)
        inst.add_source("s1", inst.path("s1.log"))
        inst.write_config()
        r = run(inst, "-v", "-c", harness.native(inst.config))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 1, r.stdout)
        self.assertRegex(lines[0], r'^source "s1": 14 lines read, 14 written to 2 data logs '
                         r'\(flexlog-s1-20150302\.data, flexlog-s1-20150303\.data\), status at '
                         r'%d of %d bytes \(100%%\), \d+\.\d\d s$' % (len(data), len(data)))
        self.assertIn(lines[0], inst.debug_log())
        r = run(inst, "--verbose", "-c", harness.native(inst.config))
        self.assertIn("0 lines read, 0 written to 0 data logs", r.stdout)
        self.assertClean(inst, "s1", truth, zone=ZONE)

    @unittest.skipIf(harness.EMULATOR, "the registry of Windows is always there")
    def test_run_without_a_registry_file_is_quiet(self):
        inst, truth = self.one_source()
        inst.write_config()
        os.remove(inst.registry)
        cwd = inst.path("cwd")
        os.makedirs(cwd)
        for _ in range(2):
            r = run(inst, "-c", inst.config, cwd=cwd)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        self.assertEqual(os.listdir(cwd), [])
        self.assertFalse(os.path.exists(inst.registry))
        self.assertIn("Opened log file", inst.debug_log())
        self.assertClean(inst, "s1", truth, zone=ZONE)

    def test_relative_paths_are_found_from_the_configuration_folder(self):
        inst, truth = self.one_source()
        text = read(inst.write_config())
        # Every path of the installation relative to the configuration's folder.
        text = text.replace('"%s/' % harness.native(inst.root), '"')
        os.makedirs(inst.path("elsewhere"))
        with open(inst.config, "w") as f:
            f.write(text)
        self.assertIn('debug-file(FileName)="s1.log"', text)
        r = run(inst, "-c", "../loggleaner.conf", cwd=inst.path("elsewhere"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(inst.path("elsewhere")), [])
        self.assertClean(inst, "s1", truth, zone=ZONE)


if __name__ == "__main__":
    unittest.main()
