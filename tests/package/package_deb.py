"""The Debian package and the systemd units (run through package_test.py)."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import package_test
import staging
from staging import Staged, run

# The libraries the release programs may still load: the C run-time and OpenSSL are
# linked into them.
ALLOWED_LIBRARIES = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}


def dpkg_deb(*args):
    r = run(["dpkg-deb"] + list(args))
    if r.returncode != 0:
        raise AssertionError("dpkg-deb %s: %s" % (" ".join(args), r.stderr))
    return r.stdout


def contents(deb):
    """{path: (mode text, owner)} of every entry of the package's data."""
    entries = {}
    for line in dpkg_deb("--contents", deb).splitlines():
        fields = line.split()
        path = fields[5].lstrip(".")
        entries[path.rstrip("/") or "/"] = (fields[0], fields[1])
    return entries


class PackageFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = staging.package_file()
        cls.tmp = tempfile.mkdtemp(prefix="lg-deb-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_holds_exactly_the_installed_files(self):
        entries = contents(self.deb)
        files = sorted(p.lstrip("/") for p, (mode, _) in entries.items() if mode.startswith("-"))
        self.assertEqual(files, sorted(package_test.EXPECTED_FILES))
        self.assertEqual(entries["/etc/quorin/loggleaner.conf"], ("-rw-r-----", "root/root"))
        for program in package_test.PROGRAMS:
            self.assertEqual(entries["/usr/bin/" + program], ("-rwxr-xr-x", "root/root"))

    def test_control_data(self):
        control = os.path.join(self.tmp, "control")
        dpkg_deb("--control", self.deb, control)
        with open(os.path.join(control, "conffiles")) as f:
            self.assertEqual(sorted(f.read().split()), sorted(package_test.CONFFILES))
        depends = [d.strip() for d in dpkg_deb("--field", self.deb, "Depends").split(",")]
        self.assertIn("adduser", depends)
        self.assertTrue(any(re.fullmatch(r"libc6 \(>= [\d.]+\)", d) for d in depends), depends)
        self.assertFalse([d for d in depends if re.match(r"lib(stdc\+\+|ssl|crypto|gcc)", d)],
                         depends)
        for script in ("postinst", "prerm", "postrm"):
            with self.subTest(script=script):
                path = os.path.join(control, script)
                self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR)
                self.assertEqual(run(["sh", "-n", path]).returncode, 0)

    def test_programs_need_only_the_c_library(self):
        if not staging.which("readelf"):
            self.skipTest("readelf is not installed")
        data = os.path.join(self.tmp, "data")
        dpkg_deb("--extract", self.deb, data)
        for program in package_test.PROGRAMS:
            with self.subTest(program=program):
                dynamic = run(["readelf", "--dynamic", os.path.join(data, "usr/bin", program)])
                needed = set(re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic.stdout))
                self.assertLessEqual(needed, ALLOWED_LIBRARIES)


class ThrowawayRoot(unittest.TestCase):
    """dpkg installs the package into a root in a temporary directory, running the
    maintainer scripts without a chroot (they honour $DPKG_ROOT)."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("dpkg --root needs root to give the files their owners")
        if not staging.which("dpkg") or not staging.which("useradd"):
            self.skipTest("dpkg or useradd is not installed")
        self.root = tempfile.mkdtemp(prefix="lg-root-")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "etc"):
            os.makedirs(os.path.join(self.root, d))
        self.write("var/lib/dpkg/status", "")
        self.write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n")
        self.write("etc/group", "root:x:0:\nadm:x:4:\n")
        self.write("etc/shadow", "root:*:19000:0:99999:7:::\n")
        self.write("etc/gshadow", "root:*::\nadm:*::\n")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative.lstrip("/"))

    def write(self, relative, text):
        with open(self.path(relative), "w") as f:
            f.write(text)

    def read(self, relative):
        with open(self.path(relative)) as f:
            return f.read()

    def dpkg(self, *args):
        # The package's dependencies are not in the empty root.
        r = run(["dpkg", "--root=" + self.root, "--force-script-chrootless", "--force-depends",
                 "--log=/dev/null"] + list(args), env=dict(os.environ, DPKG_ROOT=self.root))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r

    def owner(self, relative):
        st = os.stat(self.path(relative))
        return st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)

    def test_install_upgrade_remove_and_purge(self):
        deb = staging.package_file()
        self.dpkg("--install", deb)
        user = [line.split(":") for line in self.read("etc/passwd").splitlines()
                if line.startswith("loggleaner:")]
        self.assertEqual(len(user), 1)
        uid, gid = int(user[0][2]), int(user[0][3])
        self.assertEqual(user[0][5:], ["/var/lib/loggleaner", "/usr/sbin/nologin"])
        self.assertLess(uid, 1000, "a system user")
        for directory, mode, group in (("/var/lib/loggleaner", 0o750, gid),
                                       ("/var/lib/loggleaner/data", 0o750, gid),
                                       ("/var/lib/loggleaner/status", 0o750, gid),
                                       ("/var/log/loggleaner", 0o2750, 4)):
            with self.subTest(directory=directory):
                self.assertEqual(self.owner(directory), (uid, group, mode))
        self.assertEqual(self.owner("/etc/quorin/loggleaner.conf"), (0, gid, 0o640))

        # The administrator's configuration and the collected data.
        conf = self.read("etc/quorin/loggleaner.conf").replace('"false"', '"true"')
        self.write("etc/quorin/loggleaner.conf", conf)
        collected = {"var/lib/loggleaner/data/flexlog-lmgrd-20240101.data": "Type=flexlog\n",
                     "var/lib/loggleaner/status/0-lmgrd.status": "1\n",
                     "var/log/loggleaner/LogGleanerDebug.log": "opened\n"}
        for relative, text in collected.items():
            self.write(relative, text)

        # Installing again, as an upgrade does, keeps the configuration and its group.
        self.dpkg("--install", deb)
        self.assertEqual(self.read("etc/quorin/loggleaner.conf"), conf)
        self.assertEqual(self.owner("/etc/quorin/loggleaner.conf"), (0, gid, 0o640))

        self.dpkg("--remove", "loggleaner")
        self.assertFalse(os.path.exists(self.path("usr/bin/LogGleaner")))
        self.assertEqual(self.read("etc/quorin/loggleaner.conf"), conf)
        self.assertTrue(os.path.isfile(self.path("etc/quorin/registry")))
        for relative, text in collected.items():
            self.assertEqual(self.read(relative), text)

        r = self.dpkg("--purge", "loggleaner")
        self.assertFalse(os.path.exists(self.path("etc/quorin")))
        self.assertFalse(os.path.exists(self.path("var/log/loggleaner")))
        for relative in list(collected)[:2]:
            self.assertEqual(self.read(relative), collected[relative])
        self.assertIn("are kept", r.stderr)


class SystemdUnits(unittest.TestCase):
    def test_systemd_analyze_accepts_the_units(self):
        if not staging.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed")
        with Staged() as staged:
            # Verified inside the staging root, where ExecStart= names the installed
            # collector; the system's own units (the targets the units are ordered
            # against) are copied in beside them.
            unit_dir = staged.path("usr/lib/systemd/system")
            for system_dir in ("/usr/lib/systemd/system", "/lib/systemd/system"):
                if os.path.isdir(system_dir):
                    run(["cp", "-an", system_dir + "/.", unit_dir + "/"])
                    break
            units = [os.path.join(unit_dir, u) for u in ("loggleaner.service", "loggleaner.timer")]
            r = run(["systemd-analyze", "verify", "--man=no", "--root=" + staged.root] + units)
            # Unknown keys are only warned about: any output at all is a fault.
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))


DEB_CLASSES = [PackageFiles, ThrowawayRoot]
UNIT_CLASSES = [SystemdUnits]
