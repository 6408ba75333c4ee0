"""The package build's installation in a staging directory, set up to run as the
package sets it up on a machine: the installed configuration and registry file with
every absolute path moved below the staging directory, and the directories the package's
postinst creates."""
import contextlib
import fcntl
import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LG_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
BUILD_DIR = os.path.join(SOURCE_DIR, "build", "package")

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import datalog_check  # noqa: E402,F401
import harness  # noqa: E402

SERVICE_USER = "nobody"
# Variables that would steer the collector past the installed registry file.
STEERING_VARIABLES = ("QuorinConfDir", "QuorinConfigDir", "quorin_confdir", "quorin_configdir",
                      "quorin_configurationdir", "confdir", "configdir", "QuorinInstallDir",
                      "quorin_installdir", "installdir", "QuorinModuleType", "QUORIN_ENV",
                      "QUORIN_RUN_HELPER", "QUORIN_TZ", "flexcollectors_logversion")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", **kwargs)


def which(program):
    return shutil.which(program)


def have_generator():
    return harness.have_generator()


def package_file():
    files = sorted(glob.glob(os.path.join(BUILD_DIR, "loggleaner_*.deb")))
    return files[-1] if files else ""


def package_built():
    return os.path.isfile(os.path.join(BUILD_DIR, "bin", "LogGleaner")) and bool(package_file())


def project_version():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no project version in the package build's cache")


class Staged:
    """`cmake --install build/package` into a new staging directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="lg-staged-")
        # Readable for the unprivileged user that some tests run the collector as.
        os.chmod(self.root, 0o755)
        env = dict(os.environ, DESTDIR=self.root)
        r = run(["cmake", "--install", BUILD_DIR], env=env)
        if r.returncode != 0:
            raise AssertionError("cmake --install failed: " + r.stdout + r.stderr)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def read(self, *parts):
        with open(self.path(*parts), errors="replace") as f:
            return f.read()

    def write(self, relative, text):
        with open(self.path(relative), "w") as f:
            f.write(text)

    def conf(self):
        return self.path("etc/quorin/loggleaner.conf")

    def configure(self, debug_file):
        """Moves the installed configuration's and registry's absolute paths below the
        staging directory, makes the installed source read `debug_file`, and creates the
        directories that the package's postinst creates."""
        text = re.sub(r'(="|REG_SZ:)/', r"\g<1>%s/" % self.root, self.read(self.conf()))
        text = re.sub(r'(debug-file\(FileName\)=)"[^"]*"', r'\1"%s"' % debug_file, text)
        text = re.sub(r'(license-file\(FileName\)=)"[^"]*"',
                      r'\1"%s"' % self.path("usr/share/loggleaner/examples/license.lic"), text)
        text = text.replace('active(Bool)="false"', 'active(Bool)="true"')
        self.write("etc/quorin/loggleaner.conf", text)
        self.write("etc/quorin/registry",
                   re.sub(r"REG_SZ:/", "REG_SZ:%s/" % self.root, self.read("etc/quorin/registry")))
        for directory in (self.data_dir(), self.status_dir(), self.log_dir(), self.path("run")):
            os.makedirs(directory, exist_ok=True)

    def setting(self, name):
        """The directory or file of the configuration's entry `name` (its last key
        component), without a trailing separator."""
        match = re.search(r'\b%s\(\w+\)="([^"]*)"' % re.escape(name), self.read(self.conf()))
        return match.group(1).rstrip("/")

    def data_dir(self):
        return self.setting("working-dir")

    def status_dir(self):
        return self.setting("temp")

    def log_dir(self):
        return self.setting("log")

    def point_registry_at(self, configuration_dir):
        os.makedirs(configuration_dir, exist_ok=True)
        text = re.sub(r"ConfigurationDir=REG_SZ:.*", "ConfigurationDir=REG_SZ:%s/" % configuration_dir,
                      self.read("etc/quorin/registry"))
        self.write("etc/quorin/registry", text)

    def data_logs(self):
        return sorted(glob.glob(os.path.join(self.data_dir(), "flexlog-*.data")))

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in STEERING_VARIABLES}
        env.update(QUORIN_REGISTRY=self.path("etc/quorin/registry"), TZ="Europe/Oslo",
                   QUORIN_RUNTIME_DIR=self.path("run"))
        return env

    def hand_over_to_service_user(self):
        """Gives the collector's directories to the unprivileged user, as the postinst
        gives them to the service user."""
        user = pwd.getpwnam(SERVICE_USER)
        for directory in (self.data_dir(), self.status_dir(), self.log_dir(), self.path("run")):
            os.chown(directory, user.pw_uid, user.pw_gid)
        os.chmod(self.conf(), 0o644)

    def give_to_root(self, directory):
        os.chown(directory, 0, 0)
        os.chmod(directory, 0o755)

    def run_collector(self, as_service_user=False):
        """The installed collector with no arguments, from the state directory as the
        service runs it."""
        kwargs = {}
        if as_service_user:
            user = pwd.getpwnam(SERVICE_USER)
            kwargs = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
        return run([self.path("usr/bin/LogGleaner")], env=self.env(),
                   cwd=os.path.dirname(self.data_dir()), timeout=600, **kwargs)

    @contextlib.contextmanager
    def hold_run_lock(self):
        """Holds the lock a collection run takes, as a run still going would."""
        with open(os.path.join(self.status_dir(), "loggleaner.lock"), "a") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            try:
                yield
            finally:
                fcntl.flock(f, fcntl.LOCK_UN)
