"""Whole-program test helpers: a scratch installation of the collector (configuration,
registry file, directories), running the built program as a user would, making debug
logs with the shared generator, and reading what a run left behind."""
import bisect
import datetime as dt
import glob
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
SHARED_DIR = os.environ.get("LG_SHARED_DIR") or os.path.abspath(os.path.join(SOURCE_DIR, "..", "shared"))
GENERATOR = os.path.join(SHARED_DIR, "tools", "gen-debuglog.py")
REAL_LOGS = os.path.join(SHARED_DIR, "fixtures", "real", "debuglogs")

sys.path.insert(0, HERE)
import datalog_check  # noqa: E402

NO_SHARED = ("needs the shared folder beside the repository (generator and real logs); "
             "not found at %s" % SHARED_DIR)


# With $LG_EMULATOR (the Windows build's tests under Wine) the programs are Windows
# programs: they end in ".exe", run through the emulator and take Windows paths.
EMULATOR = os.environ.get("LG_EMULATOR") or None


def program(name):
    """The path of a built program: $LG_BIN_DIR/<name>, else the asan build tree."""
    env = os.environ.get("LG_COLLECTOR") if name == "LogGleaner" else None
    if env:
        return env
    if EMULATOR:
        name += ".exe"
    bin_dir = os.environ.get("LG_BIN_DIR")
    if bin_dir:
        return os.path.join(bin_dir, name)
    return os.path.join(SOURCE_DIR, "build", "asan", "bin", name)


def native(path):
    """A path as the programs take it: under Wine the root of this file system is drive
    Z:, written with "/" (a backslash escapes in configuration files)."""
    if EMULATOR and path.startswith("/"):
        return "Z:" + path
    return path


def _posix_offset(text):
    """Seconds east of UTC from a POSIX TZ offset ("-1", "5", "-5:30"), whose sign counts
    west."""
    sign = -1 if text.startswith("-") else 1
    parts = [int(p) for p in text.lstrip("+-").split(":")] + [0, 0]
    return -sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def _offset_text(seconds):
    sign = "-" if seconds < 0 else "+"
    seconds = abs(seconds)
    return "%s%02d:%02d" % (sign, seconds // 3600, seconds // 60 % 60)


def quorin_zone(name):
    """The zone `name` of the zone database in the program's own zone text (standard
    offset, daylight shift and rules: "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"), read from
    the POSIX rule at the end of the zone's file. The C run-time of Windows knows no
    zone names, so under Wine the runs take their zone from $QUORIN_TZ."""
    with open(os.path.join("/usr/share/zoneinfo", name), "rb") as f:
        rule = f.read().rstrip(b"\n").rsplit(b"\n", 1)[-1].decode()
    m = re.fullmatch(r"(<[^>]+>|[A-Za-z]+)([-+]?[\d:]+)"
                     r"(?:(<[^>]+>|[A-Za-z]+)([-+]?[\d:]+)?,(M[\d.]+(?:/[\d:]+)?),(M[\d.]+(?:/[\d:]+)?))?",
                     rule)
    if not m:
        raise ValueError("zone %s: rule %r not understood" % (name, rule))
    standard = _posix_offset(m.group(2))
    text = _offset_text(standard)
    if m.group(3):
        daylight = _posix_offset(m.group(4)) if m.group(4) else standard + 3600

        def when(spec):
            date, _, hour = spec[1:].partition("/")
            month, week, day = (int(x) for x in date.split("."))
            # POSIX counts weekdays from Sunday (0), the program from Monday (0).
            return "%dM%dW%dD%dH" % (month, week, (day + 6) % 7,
                                     int(hour.split(":")[0]) if hour else 2)

        text += " (%s %s-%s)" % (_offset_text(daylight - standard), when(m.group(5)),
                                 when(m.group(6)))
    return text


def shown(path):
    """A path as the program writes it in its messages: the Windows program writes the
    Windows form ("Z:\\dev\\shm\\...")."""
    return native(path).replace("/", "\\") if EMULATOR else path


def launch(path, *args):
    """The command words that run the built program `path` with `args`."""
    return ([EMULATOR] if EMULATOR else []) + [path] + list(args)


def run_program(name, *args, timeout=600, **kwargs):
    """Runs the built program `name` with `args` and returns the CompletedProcess, its
    output as text (undecodable bytes replaced)."""
    return subprocess.run(launch(program(name), *args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, errors="replace",
                          timeout=timeout, **kwargs)


def have_generator():
    return os.path.isfile(GENERATOR)


def needs_shared(cls_or_function):
    """Skips a test (class) with a clear reason when the shared folder is absent."""
    return unittest.skipUnless(have_generator(), NO_SHARED)(cls_or_function)


def generate(out, truth=None, **options):
    """Runs the generator; options are its flags without the dashes (days=2, tz="UTC")."""
    if EMULATOR:
        # A license server on Windows ends its lines with CR LF.
        options.setdefault("crlf", True)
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


# --- Debug logs as the collector reads them ------------------------------------------

def _is_blank(byte):
    return byte <= 32


def _starts_new_line(text):
    """A following physical line starts a line of its own when its first colon or blank
    is a colon; otherwise it continues the line before."""
    for byte in text:
        if byte == 0x3A:
            return True
        if _is_blank(byte):
            return False
    return False


LINE_END_RE = re.compile(rb"\r\n|\r|\n")


def logical_lines(data):
    """The logical lines of a debug log (bytes) as the collector joins them: a list of
    (offset of the first physical line, joined and trimmed text as bytes, offset after
    the last physical line). A physical line ends at LF, CR LF or a CR alone; blank lines
    are skipped, a byte-order mark at the start of a physical line dropped."""
    out = []
    pos = 0
    current = None
    while pos < len(data):
        m = LINE_END_RE.search(data, pos)
        end = len(data) if m is None else m.end()
        raw = data[pos:len(data) if m is None else m.start()]
        if raw.startswith(b"\xef\xbb\xbf"):
            raw = raw[3:]
        lead = 0
        while lead < len(raw) and _is_blank(raw[lead]):
            lead += 1
        text = raw[lead:]
        if text:
            if current is not None and not _starts_new_line(text):
                joined = current[1].rstrip(bytes(range(33)))
                joined = joined[:-1] if joined.endswith(b"\\") else joined + b" "
                current = (current[0], joined + text, end)
            else:
                if current is not None:
                    out.append(current)
                current = (pos, text, end)
        pos = end
    if current is not None:
        out.append(current)
    return [(start, text.strip(bytes(range(33))), end) for start, text, end in out]


EVENT_RE = re.compile(rb".+ (IN: |OUT: |UPGRADE: |QUEUED: |DEQUEUED: |UNSUPPORTED: |DENIED:).+", re.S)


def is_event(text):
    """Whether a logical line (bytes) is a license event line."""
    return EVENT_RE.fullmatch(text) is not None


SERVER_KEYS = ("(lmgrd) FLEXlm", ") TIMESTAMP ", "REMOVING", "SHUTDOWN", "Starting vendor daemons")


def handmade(lines, zone_name="Europe/Oslo"):
    """A small debug log and its truth from (local time as "YYYY-MM-DD HH:MM:SS", text,
    timed) triples; the text starts with its clock time as the server writes it, may
    hold a line feed (a wrapped line) or be empty (a blank line). Returns (bytes,
    truth)."""
    zone = zoneinfo.ZoneInfo(zone_name)
    data = b""
    truth = []
    for local, text, timed in lines:
        raw = text.encode("latin-1")
        data += raw + b"\n"
        if not raw.strip():
            continue  # a blank line is no line
        # A text with a line feed is a wrapped line: the truth holds it joined.
        joined = logical_lines(raw + b"\n")[0][1]
        when = dt.datetime.fromisoformat(local).replace(tzinfo=zone)
        kind = ("event" if is_event(joined) else
                "server" if any(k.encode() in joined for k in SERVER_KEYS) else "other")
        truth.append({"n": len(truth), "text": joined.decode("latin-1"),
                      "utc": int(when.timestamp()), "kind": kind, "timed": timed})
    return data, truth


class Generated:
    """A generated debug log and its truth: `data` (bytes), `truth` (list of dicts) and
    `starts`, the byte offset at which each truth line begins in the log."""

    def __init__(self, directory, name="full", **options):
        self.log_path = os.path.join(directory, name + ".log")
        self.truth_path = os.path.join(directory, name + ".truth.jsonl")
        # A log in which the end of daylight time cannot be told from the clock (the
        # server was down across it) is made again with the next seed.
        seed = options.pop("seed", 1)
        for seed in range(seed, seed + 20):
            generate(self.log_path, self.truth_path, seed=seed, **options)
            self.truth = datalog_check.read_truth(self.truth_path)
            if dst_end_observable(self.truth, options.get("tz", "Europe/Oslo")):
                break
        else:
            raise AssertionError("no seed gives a log whose end of daylight time shows")
        self.seed = seed
        with open(self.log_path, "rb") as f:
            self.data = f.read()
        lines = logical_lines(self.data)
        if len(lines) != len(self.truth):
            raise AssertionError("the log has %d logical lines, its truth %d"
                                 % (len(lines), len(self.truth)))
        self.starts = [start for start, _, _ in lines]

    def index_at(self, offset):
        """The index of the first truth line that begins at or after `offset`."""
        return bisect.bisect_left(self.starts, offset)

    def offset_of(self, index):
        return self.starts[index] if index < len(self.starts) else len(self.data)

    def banner_starts(self):
        """Indexes of the first line of every server start banner but the first."""
        rule = "(lmgrd) " + "-" * 47
        return [i for i, t in enumerate(self.truth)
                if i > 0 and t["text"].endswith(rule)
                and i + 1 < len(self.truth) and "Please Note" in self.truth[i + 1]["text"]]

    def wrap_ends(self):
        """Byte offsets just after the first physical line of every wrapped line."""
        out = []
        for i, start in enumerate(self.starts):
            end = self.offset_of(i + 1)
            nl = self.data.find(b"\n", start, end)
            if 0 <= nl < end - 1:
                out.append(nl + 1)
        return out


def dst_end_lines(truth, zone_name):
    """Indexes of the lines before which an "@DST-end before " marker belongs: the line
    is in standard time and the line before it in daylight time."""
    zone = zoneinfo.ZoneInfo(zone_name)

    def dst(seconds):
        return bool(dt.datetime.fromtimestamp(seconds, zone).dst())

    return [i for i in range(1, len(truth))
            if dst(truth[i - 1]["utc"]) and not dst(truth[i]["utc"])]


def dst_end_observable(truth, zone_name):
    """Whether every end of daylight time in the log can be told from the clock alone:
    the last line before it lies in the stretch about to repeat, at a later wall time
    than the first line after it (the clock went back between them). A server that was
    down across the change (a restart) leaves no trace of it, and no reader can date the
    lines of the repeated stretch then."""
    zone = zoneinfo.ZoneInfo(zone_name)
    for i in dst_end_lines(truth, zone_name):
        before = dt.datetime.fromtimestamp(truth[i - 1]["utc"], zone).replace(tzinfo=None)
        after = dt.datetime.fromtimestamp(truth[i]["utc"], zone).replace(tzinfo=None)
        if before.date() != after.date() or before <= after:
            return False
    return True


def repeated_hour_lines(truth, zone_name):
    """Indexes of the lines written in the second occurrence of the stretch of wall time
    repeated when the clocks go back (their wall time was already shown half an hour, an
    hour or two hours earlier)."""
    zone = zoneinfo.ZoneInfo(zone_name)
    out = []
    for i, t in enumerate(truth):
        now = dt.datetime.fromtimestamp(t["utc"], zone).replace(tzinfo=None)
        if any(dt.datetime.fromtimestamp(t["utc"] - back, zone).replace(tzinfo=None) == now
               for back in (1800, 3600, 7200)):
            out.append(i)
    return out


# --- Installation and runs --------------------------------------------------------------

def scratch_parent():
    """Where scratch installations go: $LG_E2E_TMP, else a memory file system when there
    is one (the collector makes its status and data logs reach the disk, and waiting for
    a disk shared with other work would be most of a test's time; a killed process
    loses nothing that the system holds either way), else the usual temporary folder."""
    chosen = os.environ.get("LG_E2E_TMP")
    if chosen:
        return chosen
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        return "/dev/shm"
    return None


class Install:
    """A scratch set-up: data, status, log and backup directories, a registry file and
    one configuration with one or more sources."""

    def __init__(self, tz="Europe/Oslo", keep=False, debug_level=None):
        self.root = tempfile.mkdtemp(prefix="lg-e2e-", dir=scratch_parent())
        self.keep = keep
        self.tz = tz
        for d in ("data", "status", "log", "backup", "run"):
            os.makedirs(os.path.join(self.root, d))
        self.registry = self.path("registry")
        with open(self.registry, "w") as f:
            f.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n")
            f.write("StartupLogDir=REG_SZ:%s/\n" % native(self.path("log")))
        self.sources = {}
        self.extra = ""
        if debug_level is not None:
            self.extra = '  log()=""{ debug-level(Integer)="%d"{} }' % debug_level
        self.config = self.path("loggleaner.conf")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def add_source(self, name, debug_file, **keys):
        """keys: product_name, backup=True (or a directory), timestamp_correction,
        skip_ignored, required_only, timezone ("PT1H"), active."""
        self.sources[name] = (debug_file, keys)

    def write_config(self):
        out = ['Quorin()=""{', '  directories()=""{',
               '    conf(DirName)="%s/etc/"{}' % native(SOURCE_DIR),
               '    temp(DirName)="%s/"{}' % native(self.path("status")),
               '    log(DirName)="%s/"{}' % native(self.path("log")),
               '  }', '}',
               'loggleaner()=""{',
               '  working-dir(DirName)="%s/"{}' % native(self.path("data")),
               self.extra,
               '  sources()=""{']
        for name, (debug_file, keys) in self.sources.items():
            out.append('    %s()=""{' % name)
            out.append('      product-name(String)="%s"{}' % keys.get("product_name", "%vendor%_%server%"))
            out.append('      debug-file(FileName)="%s"{}' % native(debug_file))
            backup = keys.get("backup")
            if backup:
                directory = backup if isinstance(backup, str) else self.path("backup")
                out.append('      debug-backup-dir(DirName)="%s/"{}' % native(directory))
            for flag in ("timestamp_correction", "skip_ignored", "required_only", "active"):
                if flag in keys:
                    out.append('      %s(Bool)="%s"{}' % (flag.replace("_", "-"),
                                                          "true" if keys[flag] else "false"))
            if "timezone" in keys:
                out.append('      timezone(TimeSpan)="%s"{}' % keys["timezone"])
            out.append('    }')
        out += ['  }', '}']
        with open(self.config, "w") as f:
            f.write("\n".join(out) + "\n")
        return self.config

    def env(self):
        env = dict(os.environ)
        env["TZ"] = self.tz
        env["QUORIN_REGISTRY"] = self.registry
        env["QUORIN_RUNTIME_DIR"] = self.path("run")
        env.pop("QUORIN_TZ", None)
        if EMULATOR:
            env["QUORIN_TZ"] = quorin_zone(self.tz)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        return env

    def command(self):
        if not os.path.exists(self.config):
            self.write_config()
        return launch(program("LogGleaner"), "-c", native(self.config))

    def run(self, check=True, timeout=600):
        """Runs the collector once; returns the CompletedProcess."""
        r = subprocess.run(self.command(), env=self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, errors="replace", timeout=timeout)
        if check and r.returncode != 0:
            raise AssertionError("collector exit %d: %s" % (r.returncode, r.stderr))
        return r

    def start(self):
        """Starts the collector without waiting; returns the Popen."""
        return subprocess.Popen(self.command(), env=self.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def check(self, source, truth, **options):
        verifier = program("flexlog-verify")
        verifier = launch(verifier) if os.path.exists(verifier) else None
        return datalog_check.check(self.path("data"), source, truth, verifier=verifier,
                                   native=native, **options)

    def status_file(self, source):
        return self.path("status", "0-%s.status" % source)

    def backup_status(self, source):
        """The backup status file's content, None when there is none."""
        path = self.path("status", "%s-backup.status" % source)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def debug_log(self):
        """The collector's own debug log, as text."""
        path = self.path("log", "LogGleanerDebug.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def data_files(self, source=None):
        pattern = "flexlog-%s-*.data" % (source or "*")
        return sorted(glob.glob(self.path("data", pattern)))

    def snapshot(self):
        """Every file below data/ and status/ with its bytes (the lock file left out)."""
        out = {}
        for d in ("data", "status"):
            for path in sorted(glob.glob(self.path(d, "*"))):
                if os.path.basename(path) == "loggleaner.lock":
                    continue
                with open(path, "rb") as f:
                    out[os.path.relpath(path, self.root)] = f.read()
        return out

    def close(self):
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def feed(inst, data, live, cuts, done=0):
    """Grows the debug log `live`, which holds the first `done` bytes of `data`, to each
    offset of `cuts` in turn (appending the bytes up to it), runs the collector after
    each step, then writes the rest and runs once more. Returns the number of runs."""
    runs = 0
    for cut in sorted(set(cuts)) + [len(data)]:
        if cut < done:
            continue
        append(live, data[done:cut])
        done = cut
        inst.run()
        runs += 1
    return runs


def random_cuts(rng, generated, count):
    """`count` byte offsets anywhere in a generated log, most of them in mid-line."""
    return [rng.randrange(1, len(generated.data)) for _ in range(count)]


def inside_lines(generated, indexes):
    """Offsets a few bytes into each of the given truth lines (cuts in mid-line)."""
    return [generated.offset_of(i) + 3 for i in indexes]


def collected(data_dir, source):
    """The data lines of the complete sections of a source, by data-log file name:
    {file name: [line (bytes), ...]}, "@DST-end before " markers included."""
    out = {}
    for path in sorted(glob.glob(os.path.join(data_dir, "flexlog-%s-*.data" % source))):
        lines = []
        for sec in datalog_check.parse_sections(path):
            if sec["complete"]:
                lines += [line.encode("latin-1") for line in sec["lines"]]
        out[os.path.basename(path)] = lines
    return out


def problems_text(problems, stats):
    buf = io.StringIO()
    datalog_check.report(problems, stats, out=buf)
    return buf.getvalue()


class E2ETestCase(unittest.TestCase):
    """A test case with helpers to make installations (removed after the test) and to
    assert that the checker finds nothing wrong."""

    maxDiff = None

    def install(self, **options):
        inst = Install(keep=bool(os.environ.get("LG_E2E_KEEP")), **options)
        self.addCleanup(inst.close)
        return inst

    def assertClean(self, inst, source, truth, **options):
        problems, stats = inst.check(source, truth, **options)
        if any(problems.values()):
            self.fail("data logs of %s in %s:\n%s"
                      % (source, inst.root, problems_text(problems, stats)))
        return stats
