"""Whole-program test helpers: a scratch installation of the collector (configuration,
registry file, directories), running the built program as a user would, and making
debug logs with the shared generator."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
SHARED_DIR = os.environ.get("LG_SHARED_DIR") or os.path.abspath(os.path.join(SOURCE_DIR, "..", "shared"))
GENERATOR = os.path.join(SHARED_DIR, "tools", "gen-debuglog.py")
REAL_LOGS = os.path.join(SHARED_DIR, "fixtures", "real", "debuglogs")

sys.path.insert(0, HERE)
import datalog_check  # noqa: E402


def program(name):
    """The path of a built program: $LG_BIN_DIR/<name>, else the asan build tree."""
    env = os.environ.get("LG_COLLECTOR") if name == "LogGleaner" else None
    if env:
        return env
    bin_dir = os.environ.get("LG_BIN_DIR")
    if bin_dir:
        return os.path.join(bin_dir, name)
    return os.path.join(SOURCE_DIR, "build", "asan", "bin", name)


def have_generator():
    return os.path.isfile(GENERATOR)


def generate(out, truth=None, **options):
    """Runs the generator; options are its flags without the dashes (days=2, tz="UTC")."""
    cmd = [sys.executable, GENERATOR, "--out", out]
    if truth:
        cmd += ["--truth", truth]
    for key, value in options.items():
        flag = "--" + key.replace("_", "-")
        if value is True:
            cmd.append(flag)
        elif value is not False and value is not None:
            cmd += [flag, str(value)]
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)


class Install:
    """A scratch set-up: data, status, log and backup directories, a registry file and
    one configuration with one or more sources."""

    def __init__(self, tz="Europe/Oslo", keep=False):
        self.root = tempfile.mkdtemp(prefix="lg-e2e-")
        self.keep = keep
        self.tz = tz
        for d in ("data", "status", "log", "backup", "run"):
            os.makedirs(os.path.join(self.root, d))
        self.registry = self.path("registry")
        with open(self.registry, "w") as f:
            f.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n")
            f.write("StartupLogDir=REG_SZ:%s/\n" % self.path("log"))
        self.sources = {}
        self.extra = ""

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def add_source(self, name, debug_file, **keys):
        """keys: product_name, backup=True, timestamp_correction, skip_ignored,
        required_only, timezone ("PT1H"), active."""
        self.sources[name] = (debug_file, keys)

    def write_config(self):
        out = ['Quorin()=""{', '  directories()=""{',
               '    conf(DirName)="%s/etc/"{}' % SOURCE_DIR,
               '    temp(DirName)="%s/"{}' % self.path("status"),
               '    log(DirName)="%s/"{}' % self.path("log"),
               '  }', '}',
               'loggleaner()=""{',
               '  working-dir(DirName)="%s/"{}' % self.path("data"),
               self.extra,
               '  sources()=""{']
        for name, (debug_file, keys) in self.sources.items():
            out.append('    %s()=""{' % name)
            out.append('      product-name(String)="%s"{}' % keys.get("product_name", "%vendor%_%server%"))
            out.append('      debug-file(FileName)="%s"{}' % debug_file)
            if keys.get("backup"):
                out.append('      debug-backup-dir(DirName)="%s/"{}' % self.path("backup"))
            for flag in ("timestamp_correction", "skip_ignored", "required_only", "active"):
                if flag in keys:
                    out.append('      %s(Bool)="%s"{}' % (flag.replace("_", "-"),
                                                          "true" if keys[flag] else "false"))
            if "timezone" in keys:
                out.append('      timezone(TimeSpan)="%s"{}' % keys["timezone"])
            out.append('    }')
        out += ['  }', '}']
        self.config = self.path("loggleaner.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(out) + "\n")
        return self.config

    def env(self):
        env = dict(os.environ)
        env["TZ"] = self.tz
        env["QUORIN_REGISTRY"] = self.registry
        env["QUORIN_RUNTIME_DIR"] = self.path("run")
        env.pop("QUORIN_TZ", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        return env

    def run(self, check=True, timeout=600):
        """Runs the collector once; returns the CompletedProcess."""
        if not os.path.exists(self.path("loggleaner.conf")):
            self.write_config()
        r = subprocess.run([program("LogGleaner"), "-c", self.config], env=self.env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           errors="replace", timeout=timeout)
        if check and r.returncode != 0:
            raise AssertionError("collector exit %d: %s" % (r.returncode, r.stderr))
        return r

    def check(self, source, truth, **options):
        verifier = program("flexlog-verify")
        if not os.path.exists(verifier):
            verifier = None
        return datalog_check.check(self.path("data"), source, truth, verifier=verifier, **options)

    def close(self):
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def problems_text(problems, stats):
    import io
    buf = io.StringIO()
    datalog_check.report(problems, stats, out=buf)
    return buf.getvalue()
