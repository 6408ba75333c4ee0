#!/usr/bin/env python3
"""Tests of the installed collector and of its Debian package.

    package_test.py build    configures, builds and packages the `package` preset: a
                             release build for the prefix /usr, in build/package/
    package_test.py install  installs that build into a staging directory (DESTDIR) and
                             runs the installed programs from there
    package_test.py deb      the package: its files, control data and maintainer
                             scripts, installed into and removed from a throwaway root
    package_test.py units    the systemd units, through systemd-analyze

Exit code 0 when the tests passed, 77 when every one of them was skipped (the reasons are
printed), 1 otherwise.
"""
import glob
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import staging  # noqa: E402
from staging import BUILD_DIR, SOURCE_DIR, Staged, run  # noqa: E402

SKIPPED = 77

PROGRAMS = ["LogGleaner", "quorin_exec", "loggleaner-status", "flexlog-verify", "loggleaner-report"]
CONFFILES = ["/etc/quorin/loggleaner.conf", "/etc/quorin/registry", "/etc/cron.d/loggleaner"]
# Every file the installation must hold, relative to the root.
EXPECTED_FILES = (
    ["usr/bin/" + p for p in PROGRAMS]
    + [c.lstrip("/") for c in CONFFILES]
    + ["usr/share/loggleaner/LogMessages/loggleaner.mess",
       "usr/share/loggleaner/LogMessages/configuration.mess",
       "usr/share/loggleaner/examples/loggleaner.conf",
       "usr/share/loggleaner/examples/README.md",
       "usr/share/loggleaner/examples/debug.log",
       "usr/share/loggleaner/examples/license.lic",
       "usr/share/man/man5/loggleaner.conf.5.gz",
       "usr/lib/systemd/system/loggleaner.service",
       "usr/lib/systemd/system/loggleaner.timer",
       "usr/share/doc/loggleaner/README.md",
       "usr/share/doc/loggleaner/data-log-format.md"]
    + ["usr/share/man/man1/%s.1.gz" % p for p in PROGRAMS])


def build():
    """The package preset's build and package; the .deb is left in build/package/."""
    for old in glob.glob(os.path.join(BUILD_DIR, "*.deb")):
        os.remove(old)
    for command in (["cmake", "--preset", "package"], ["cmake", "--build", "--preset", "package"],
                    ["cpack", "--preset", "package"]):
        print("+ " + " ".join(command), flush=True)
        if subprocess.run(command, cwd=SOURCE_DIR).returncode != 0:
            return 1
    print("package: " + staging.package_file())
    return 0


class InstalledPrograms(unittest.TestCase):
    """The layout of `cmake --install`, and what a user sees of each program."""

    @classmethod
    def setUpClass(cls):
        cls.staged = Staged()

    @classmethod
    def tearDownClass(cls):
        cls.staged.close()

    def test_installs_every_file(self):
        missing = [f for f in EXPECTED_FILES if not os.path.isfile(self.staged.path(f))]
        self.assertEqual(missing, [])
        mode = os.stat(self.staged.path("etc/quorin/loggleaner.conf")).st_mode & 0o777
        self.assertEqual(mode, 0o640, "the configuration may hold the checksum key")

    def test_help_and_version(self):
        version = staging.project_version()
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = self.staged.path("usr/bin", program)
                r = run([path, "--help"])
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertIn(program, r.stdout)
                r = run([path, "--version"])
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (0, "%s %s\n" % (program, version), ""))

    def test_collector_keeps_its_usage_for_other_command_lines(self):
        r = run([self.staged.path("usr/bin/LogGleaner"), "-c", self.staged.path("no.conf"),
                 "--help"], env=self.staged.env())
        self.assertEqual(r.returncode, 1)
        self.assertIn("Unable to configure.\nLogGleaner usage\n", r.stderr)

    def test_manual_pages_render_without_warnings(self):
        if not staging.which("groff"):
            self.skipTest("groff is not installed")
        pages = glob.glob(self.staged.path("usr/share/man/man*/*.gz"))
        self.assertEqual(len(pages), len(PROGRAMS) + 1)
        for page in pages:
            with self.subTest(page=os.path.basename(page)):
                text = subprocess.run(["gzip", "-dc", page], capture_output=True,
                                      check=True).stdout
                r = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8"], input=text,
                                   capture_output=True)
                self.assertEqual((r.returncode, r.stderr), (0, b""))

    def test_service_can_write_what_the_configuration_names(self):
        # The run lock lives in the temporary directory: under PrivateTmp a /tmp there
        # would be a different directory for each run, and two runs would not see each
        # other's lock.
        service = self.staged.read("usr/lib/systemd/system/loggleaner.service")
        writable = [p.lstrip("-") for line in service.splitlines()
                    if line.startswith("ReadWritePaths=") for p in line.split("=", 1)[1].split()]
        self.assertIn("PrivateTmp=yes", service)
        for key in ("Quorin.directories.temp", "Quorin.directories.log", "loggleaner.working-dir"):
            with self.subTest(key=key):
                directory = self.staged.setting(key.split(".")[-1]) + "/"
                self.assertFalse(directory.startswith(("/tmp/", "/var/tmp/")), directory)
                self.assertTrue(any(directory.startswith(w.rstrip("/") + "/") for w in writable),
                                "%s not in %s" % (directory, writable))

    def test_cron_line_runs_the_installed_collector_as_the_service_user(self):
        lines = [line for line in self.staged.read("etc/cron.d/loggleaner").splitlines()
                 if line.strip() and not line.startswith("#")]
        self.assertEqual(len(lines), 1)
        fields = lines[0].split(None, 6)
        self.assertEqual(fields[:6], ["*/5", "*", "*", "*", "*", "loggleaner"])
        self.assertTrue(fields[6].endswith("|| /usr/bin/LogGleaner"), fields[6])


class InstalledCollector(unittest.TestCase):
    """The installed collector, run with no arguments from the staging directory: it
    finds the installed configuration through the installed registry file."""

    def setUp(self):
        self.staged = Staged()

    def tearDown(self):
        self.staged.close()

    def test_collects_a_generated_log_into_data_logs_that_verify(self):
        if not staging.have_generator():
            self.skipTest("../shared is absent: no debug-log generator")
        log, truth = self.staged.path("lmgrd.log"), self.staged.path("lmgrd.truth")
        staging.harness.generate(log, truth, days=2, tz="Europe/Oslo", seed=14)
        self.staged.configure(log)
        r = self.staged.run_collector()
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        data = self.staged.data_logs()
        self.assertGreaterEqual(len(data), 2)
        problems, stats = staging.datalog_check.check(
            self.staged.data_dir(), "lmgrd", staging.datalog_check.read_truth(truth),
            verifier=self.staged.path("usr/bin/flexlog-verify"), allow_cut=False)
        self.assertFalse(any(problems.values()), staging.harness.problems_text(problems, stats))
        r = run([self.staged.path("usr/bin/flexlog-verify"), "-c", self.staged.conf()] + data)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # A second run finds nothing new.
        sizes = [os.path.getsize(p) for p in data]
        r = self.staged.run_collector()
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual([os.path.getsize(p) for p in data], sizes)

    def test_a_debug_log_that_is_missing_is_reported_in_the_collectors_debug_log(self):
        # Where an administrator looks when a source yields nothing: the installed
        # configuration's log directory, with the messages of the installed catalogues.
        missing = self.staged.path("var/log/flexlm/lmgrd.log")
        self.staged.configure(missing)
        r = self.staged.run_collector()
        # The failed source also shows in the exit code and on standard error.
        self.assertEqual((r.returncode, r.stderr),
                         (2, 'LogGleaner: source "lmgrd": "%s": the debug log does not exist.\n'
                          % missing))
        debug_log = self.staged.read(self.staged.log_dir(), "LogGleanerDebug.log")
        self.assertIn('The FLEXlm debug log "%s" does not exist.' % missing, debug_log)
        self.assertNotIn("Message not found", debug_log)

    def test_a_run_that_finds_another_one_going_leaves_the_work_to_it(self):
        self.staged.configure(self.staged.path("usr/share/loggleaner/examples/debug.log"))
        with self.staged.hold_run_lock():
            r = self.staged.run_collector()
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertEqual(self.staged.data_logs(), [])
            self.assertEqual(glob.glob(os.path.join(self.staged.status_dir(), "*.status")), [])
        r = self.staged.run_collector()
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertNotEqual(self.staged.data_logs(), [])

    def test_bad_installations_stop_with_a_message(self):
        example = self.staged.path("usr/share/loggleaner/examples/debug.log")
        unusable = "Unable to configure."
        cases = [
            # name, preparation, run as the unprivileged user, exit code, texts on
            # standard error (of the staged installation)
            ("configuration missing", lambda s: s.point_registry_at(s.path("etc/empty")), False,
             1, lambda s: ['configuration file "%s/loggleaner.conf" does not exist'
                           % s.path("etc/empty"), unusable]),
            ("configuration unreadable", lambda s: os.chmod(s.conf(), 0), True, 1,
             lambda s: ['configuration file "%s" cannot be read: Permission denied' % s.conf(),
                        unusable]),
            ("working directory of another owner", lambda s: s.give_to_root(s.data_dir()), True,
             1, lambda s: ['the working directory "%s/" (loggleaner.working-dir) cannot be '
                           "written" % s.data_dir(), unusable]),
            ("temporary directory of another owner",
             lambda s: s.give_to_root(s.status_dir()), True, 1,
             lambda s: ['the temporary directory "%s/" (Quorin.directories.temp) does not '
                        "exist or cannot be written" % s.status_dir(), unusable]),
            # The collection goes on without its debug log, and says so.
            ("log directory of another owner", lambda s: s.give_to_root(s.log_dir()), True, 0,
             lambda s: ['the debug log "%s/LogGleanerDebug.log" cannot be written (Permission '
                        "denied); this run's messages are lost" % s.log_dir()]),
        ]
        for name, prepare, other_user, code, texts in cases:
            with self.subTest(name):
                if other_user and os.geteuid() != 0:
                    self.skipTest("needs root to run the collector as another user")
                with Staged() as staged:
                    staged.configure(example)
                    if other_user:
                        staged.hand_over_to_service_user()
                    prepare(staged)
                    r = staged.run_collector(as_service_user=other_user)
                    self.assertEqual(r.returncode, code, r.stderr)
                    for text in texts(staged):
                        self.assertIn(text, r.stderr)
                    self.assertEqual(bool(staged.data_logs()), code == 0)


def main(argv):
    if len(argv) != 2 or argv[1] not in ("build", "install", "deb", "units"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "build":
        return build()
    if not staging.package_built():
        print("SKIPPED: the package build (package_test.py build) did not run")
        return SKIPPED
    if argv[1] == "install":
        classes = [InstalledPrograms, InstalledCollector]
    else:
        import package_deb
        classes = package_deb.UNIT_CLASSES if argv[1] == "units" else package_deb.DEB_CLASSES
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in classes)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        for test, reason in result.skipped:
            print("SKIPPED %s: %s" % (test.id(), reason))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
