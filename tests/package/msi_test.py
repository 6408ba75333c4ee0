#!/usr/bin/env python3
"""The Windows installer: its tables (read with msiinfo), the scheduled task's definition,
and, under Wine in a fresh Wine prefix, installing, collecting through the registry
values the installer wrote, upgrading, uninstalling during a run, and installing into a
folder with blanks and non-ASCII letters.

Usage: msi_test.py <MSI> <the same programs in an MSI of a higher version>
scripts/package-windows.sh --test builds both and runs this.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402
import datalog_check  # noqa: E402

MSI = NEWER_MSI = None
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
KEY = r"HKLM\SOFTWARE\Quorin\Client"
PROGRAMS = ["LogGleaner.exe", "quorin_exec.exe", "loggleaner-status.exe", "flexlog-verify.exe",
            "loggleaner-report.exe"]


def msiinfo(msi, table):
    """The rows of a table as lists of columns."""
    out = subprocess.run(["msiinfo", "export", msi, table], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return [line.split("\t") for line in out.splitlines()[3:] if line]


def properties(msi):
    return dict(row[:2] for row in msiinfo(msi, "Property"))


class Tables(unittest.TestCase):
    def test_tables_files_and_registry(self):
        tables = subprocess.run(["msiinfo", "tables", MSI], check=True, stdout=subprocess.PIPE,
                                text=True).stdout.split()
        for table in ("File", "Component", "Directory", "Registry", "CreateFolder", "Upgrade",
                      "LaunchCondition", "Feature", "Media"):
            self.assertIn(table, tables)
        components = {row[0]: row for row in msiinfo(MSI, "Component")}
        files = {row[2]: components[row[1]][2] for row in msiinfo(MSI, "File")}
        expected = dict.fromkeys(PROGRAMS, "BINDIR")
        expected.update({"README.txt": "INSTALLDIR", "LogGleaner.task.xml": "INSTALLDIR",
                         "loggleaner.conf": "CONFIGDIR", "loggleaner.mess": "MESSAGESDIR",
                         "configuration.mess": "MESSAGESDIR"})
        for name, directory in expected.items():
            self.assertEqual(files.get(name), directory, name)
        for row in components.values():
            self.assertTrue(int(row[3]) & 256, "component %s is not 64-bit" % row[0])
        # Permanent and never overwritten: an upgrade or uninstall keeps the configuration.
        self.assertEqual(int(components["Configuration"][3]) & (16 | 128), 16 | 128)
        registry = {(row[1], row[2].rstrip("\\"), row[3]): row[4]
                    for row in msiinfo(MSI, "Registry")}
        self.assertEqual(registry, {
            ("2", r"SOFTWARE\Quorin\Client", "InstallDir"): "[INSTALLDIR]",
            ("2", r"SOFTWARE\Quorin\Client", "ConfigurationDir"): "[CONFIGDIR]",
            ("2", r"SOFTWARE\Quorin\Client", "StartupLogDir"): "[LOGDIR]",
            ("2", r"SOFTWARE\Quorin\LogGleaner", "InstallDir"): "[INSTALLDIR]"})
        # The remembered program folder is read back from the 64-bit view (2 + 16).
        self.assertEqual([row[1:] for row in msiinfo(MSI, "RegLocator")],
                         [["2", r"SOFTWARE\Quorin\LogGleaner", "InstallDir", "18"]])
        self.assertEqual(sorted(row[0] for row in msiinfo(MSI, "CreateFolder")),
                         ["DATADIR", "LOGDIR", "STATUSDIR"])

    def test_versions_and_upgrade_code(self):
        old, new = properties(MSI), properties(NEWER_MSI)
        self.assertEqual(old["UpgradeCode"], new["UpgradeCode"])
        self.assertNotEqual(old["ProductCode"], new["ProductCode"])
        self.assertLess([int(x) for x in old["ProductVersion"].split(".")],
                        [int(x) for x in new["ProductVersion"].split(".")])
        self.assertIn("-%s-x64.msi" % old["ProductVersion"], os.path.basename(MSI))
        # The older product found by the newer one is removed by it.
        upgrade = msiinfo(NEWER_MSI, "Upgrade")
        self.assertTrue(any(row[0] == new["UpgradeCode"] and row[6] == "WIX_UPGRADE_DETECTED"
                            for row in upgrade), upgrade)
        sequence = [row[0] for row in msiinfo(MSI, "InstallExecuteSequence")]
        self.assertIn("RemoveExistingProducts", sequence)


# What the Task Scheduler's schema (version 1.2) allows below the elements the task
# definition uses, and the form of their values.
TASK_CHILDREN = {
    "Task": {"RegistrationInfo", "Triggers", "Settings", "Data", "Principals", "Actions"},
    "RegistrationInfo": {"URI", "SecurityDescriptor", "Source", "Date", "Author", "Version",
                         "Description", "Documentation"},
    "Triggers": {"BootTrigger", "RegistrationTrigger", "IdleTrigger", "TimeTrigger",
                 "EventTrigger", "LogonTrigger", "SessionStateChangeTrigger", "CalendarTrigger"},
    "TimeTrigger": {"Enabled", "StartBoundary", "EndBoundary", "Repetition",
                    "ExecutionTimeLimit", "RandomDelay"},
    "Repetition": {"Interval", "Duration", "StopAtDurationEnd"},
    "Principals": {"Principal"},
    "Principal": {"UserId", "LogonType", "GroupId", "DisplayName", "RunLevel",
                  "ProcessTokenSidType", "RequiredPrivileges"},
    "Settings": {"AllowStartOnDemand", "RestartOnFailure", "MultipleInstancesPolicy",
                 "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries", "AllowHardTerminate",
                 "StartWhenAvailable", "NetworkProfileName", "RunOnlyIfNetworkAvailable",
                 "WakeToRun", "Enabled", "Hidden", "DeleteExpiredTaskAfter", "IdleSettings",
                 "NetworkSettings", "ExecutionTimeLimit", "Priority", "RunOnlyIfIdle",
                 "UseUnifiedSchedulingEngine", "DisallowStartOnRemoteAppSession",
                 "MaintenanceSettings", "Volatile"},
    "IdleSettings": {"Duration", "WaitTimeout", "StopOnIdleEnd", "RestartOnIdle"},
    "Actions": {"Exec", "ComHandler", "SendEmail", "ShowMessage"},
    "Exec": {"Command", "Arguments", "WorkingDirectory"},
}
BOOLEAN = r"true|false"
DURATION = r"P(\d+D)?(T(\d+H)?(\d+M)?(\d+S)?)?"
TASK_VALUES = {
    "Enabled": BOOLEAN, "StopAtDurationEnd": BOOLEAN, "DisallowStartIfOnBatteries": BOOLEAN,
    "StopIfGoingOnBatteries": BOOLEAN, "AllowHardTerminate": BOOLEAN,
    "StartWhenAvailable": BOOLEAN, "RunOnlyIfNetworkAvailable": BOOLEAN,
    "StopOnIdleEnd": BOOLEAN, "RestartOnIdle": BOOLEAN, "AllowStartOnDemand": BOOLEAN,
    "Hidden": BOOLEAN, "RunOnlyIfIdle": BOOLEAN, "WakeToRun": BOOLEAN,
    "Interval": DURATION, "ExecutionTimeLimit": DURATION,
    "StartBoundary": r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d",
    "MultipleInstancesPolicy": r"Parallel|Queue|IgnoreNew|StopExisting",
    "LogonType": r"S4U|Password|InteractiveToken|InteractiveTokenOrPassword|Group|ServiceAccount|None",
    "RunLevel": r"LeastPrivilege|HighestAvailable",
    "Priority": r"[0-9]|10",
}
TASK_NS = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"


def task_problems(data):
    """What in a task definition (the bytes of the file) the Task Scheduler's schema does
    not allow, or what does not give a run of LogGleaner.exe every five minutes as a
    service account."""
    if not data.startswith(b"\xff\xfe"):
        return ["not UTF-16 with a byte-order mark"]
    root = ET.fromstring(data.decode("utf-16"))
    problems = []
    if root.tag != TASK_NS + "Task" or root.get("version") not in ("1.2", "1.3", "1.4"):
        problems.append("root %s version %s" % (root.tag, root.get("version")))

    def walk(element):
        name = element.tag.replace(TASK_NS, "")
        for child in element:
            child_name = child.tag.replace(TASK_NS, "")
            if not child.tag.startswith(TASK_NS) or child_name not in TASK_CHILDREN.get(name, ()):
                problems.append("<%s> in <%s>" % (child_name, name))
            if child_name in TASK_VALUES and not re.fullmatch(TASK_VALUES[child_name],
                                                              (child.text or "").strip()):
                problems.append("<%s>%s</%s>" % (child_name, child.text, child_name))
            walk(child)

    walk(root)

    def text(path):
        return (root.findtext(path.replace("/", "/" + TASK_NS)) or "").strip()

    if text("./Triggers/TimeTrigger/Repetition/Interval") != "PT5M":
        problems.append("not every five minutes")
    principal = root.find("./%sPrincipals/%sPrincipal" % (TASK_NS, TASK_NS))
    # LocalSystem, LocalService or NetworkService: no interactive user.
    if principal is None or principal.findtext(TASK_NS + "UserId") not in (
            "S-1-5-18", "S-1-5-19", "S-1-5-20"):
        problems.append("not a service account")
    actions = root.find(TASK_NS + "Actions")
    if actions is None or principal is None or actions.get("Context") != principal.get("id"):
        problems.append("the actions do not run as the principal")
    command = text("./Actions/Exec/Command") or ""
    if not command.strip('"').endswith(r"\bin\LogGleaner.exe"):
        problems.append("command %r" % command)
    return problems


class Wine:
    """A fresh Wine prefix with one Wine server for its life."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="lg-msi-wine-")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", TZ="UTC",
                        QUORIN_TZ=harness.quorin_zone("UTC"))
        for name in list(self.env):
            # The programs must find everything through the registry values.
            if name.lower().startswith(("quorin", "installdir", "confdir", "configdir")) \
                    and name != "QUORIN_TZ":
                del self.env[name]
        subprocess.run([WINE, "wineboot", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, check=True)
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        # Wine's services start with the first program and would hold its output open.
        subprocess.run([WINE, "wineboot"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)

    def c(self, *parts):
        """A path below drive C: in this file system."""
        return os.path.join(self.prefix, "drive_c", *parts)

    def windows(self, path):
        """The Windows form of a path below drive C:."""
        return "C:\\" + os.path.relpath(path, self.c()).replace("/", "\\")

    def run(self, *args, **kwargs):
        return subprocess.run([WINE] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace",
                              cwd=self.c(), **kwargs)

    def msiexec(self, action, msi, *properties):
        return self.run("msiexec", action, "Z:" + msi, *properties, "/qn")

    def registry(self, view="64"):
        """The values of the module key in one registry view, {} when there is none."""
        # Exported, since reg query prints in the console's code page.
        exported = self.c("registry.reg")
        if self.run("reg", "export", KEY, self.windows(exported), "/reg:" + view,
                    "/y").returncode != 0:
            return {}
        with open(exported, encoding="utf-16") as f:
            text = f.read()
        os.remove(exported)
        return {name: value.replace("\\\\", "\\")
                for name, value in re.findall(r'^"(\w+)"="(.*)"$', text, re.M)}


PROGRAM_DIR = ("Program Files", "Quorin", "LogGleaner")
CONF_DIR = ("ProgramData", "Quorin", "Configuration")
STATE_DIR = ("ProgramData", "Quorin", "LogGleaner")


@harness.needs_shared
class InstallUnderWine(unittest.TestCase):
    """One machine's story, step by step: each test starts where the one before ended."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="lg-msi-")
        cls.wine = Wine()
        try:
            cls.logs = {}
            os.makedirs(cls.wine.c("flexlm"))
            for source, days in (("licsrv", 3), ("busy", 100)):
                log = cls.wine.c("flexlm", source + ".log")
                truth = os.path.join(cls.work, source + ".truth.jsonl")
                harness.generate(log, truth, days=days, tz="UTC", crlf=True, seed=len(source))
                cls.logs[source] = (log, truth)
        except BaseException:
            cls.tearDownClass()  # not called when this fails
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def write_config(self, *sources):
        """The administrator's configuration: the installed one with active sources."""
        with open(os.path.join(SOURCE_DIR, "packaging", "windows", "loggleaner.conf")) as f:
            text = f.read()
        entries = "".join(
            '    %s()=""{\n      active(Bool)="true"{}\n'
            '      product-name(String)="%%vendor%%_%%server%%"{}\n'
            '      debug-file(FileName)="%s"{}\n    }\n'
            % (s, self.wine.windows(self.logs[s][0]).replace("\\", "/")) for s in sources)
        text = text.replace('  sources()=""{\n', '  sources()=""{\n' + entries, 1)
        with open(self.wine.c(*CONF_DIR, "loggleaner.conf"), "w") as f:
            f.write(text)
        return text

    def collector(self, program_dir=PROGRAM_DIR):
        """Runs the installed collector without arguments."""
        return self.wine.run(self.wine.c(*program_dir, "bin", "LogGleaner.exe"), timeout=600)

    def check_data(self, source, program_dir=PROGRAM_DIR):
        # Through env(1): the check runs the verifier in this prefix.
        verifier = ["env"] + ["%s=%s" % (k, self.wine.env[k]) for k in
                              ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")]
        verifier += [WINE, self.wine.c(*program_dir, "bin", "flexlog-verify.exe")]
        problems, _ = datalog_check.check(
            self.wine.c(*STATE_DIR, "data"), source,
            datalog_check.read_truth(self.logs[source][1]),
            verifier=verifier if os.path.exists(verifier[-1]) else None,
            native=self.wine.windows)
        self.assertFalse(dict(problems), {k: v[:5] for k, v in problems.items()})

    def installed_products(self):
        r = self.wine.run("reg", "query",
                          r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                          "/s", "/reg:64")
        return re.findall(r"DisplayName\s+REG_SZ\s+LogGleaner\s*\n(?:.*\n)*?\s+DisplayVersion"
                          r"\s+REG_SZ\s+(\S+)", r.stdout)

    def test_1_install(self):
        r = self.wine.msiexec("/i", MSI)
        self.assertEqual(r.returncode, 0, r.stdout)
        for program in PROGRAMS:
            self.assertTrue(os.path.isfile(self.wine.c(*PROGRAM_DIR, "bin", program)), program)
        self.assertEqual(self.wine.registry("64"), {
            "InstallDir": "C:\\Program Files\\Quorin\\LogGleaner\\",
            "ConfigurationDir": "C:\\ProgramData\\Quorin\\Configuration\\",
            "StartupLogDir": "C:\\ProgramData\\Quorin\\LogGleaner\\log\\"})
        self.assertEqual(self.wine.registry("32"), {})
        with open(self.wine.c(*CONF_DIR, "loggleaner.conf")) as f, \
                open(os.path.join(SOURCE_DIR, "packaging", "windows", "loggleaner.conf")) as g:
            self.assertEqual(f.read(), g.read())
        for folder in ("data", "status", "log"):
            self.assertTrue(os.path.isdir(self.wine.c(*STATE_DIR, folder)), folder)
        # The installed defaults alone: a run with no active source succeeds.
        r = self.collector()
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_2_task_definition(self):
        with open(self.wine.c(*PROGRAM_DIR, "LogGleaner.task.xml"), "rb") as f:
            self.assertEqual(task_problems(f.read()), [])
        # Wine's Task Scheduler takes the file (its parser ignores unknown elements, which
        # the check above covers).
        task = self.wine.windows(self.wine.c(*PROGRAM_DIR, "LogGleaner.task.xml"))
        r = self.wine.run("schtasks", "/Create", "/TN", r"Quorin\LogGleaner", "/XML", task)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertTrue(os.path.isfile(self.wine.c("windows", "system32", "tasks", "Quorin",
                                                   "LogGleaner")))

    def test_3_collect_through_the_registry(self):
        self.write_config("licsrv")
        r = self.collector()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.check_data("licsrv")
        self.assertTrue(os.path.isfile(self.wine.c(*STATE_DIR, "status", "0-licsrv.status")))

    def test_4_upgrade_keeps_the_configuration(self):
        config = self.write_config("licsrv")
        r = self.wine.msiexec("/i", NEWER_MSI)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(self.installed_products(), [properties(NEWER_MSI)["ProductVersion"]])
        with open(self.wine.c(*CONF_DIR, "loggleaner.conf")) as f:
            self.assertEqual(f.read(), config)
        self.assertEqual(self.wine.registry("64")["InstallDir"],
                         "C:\\Program Files\\Quorin\\LogGleaner\\")
        # The older MSI does not replace the newer installation.
        r = self.wine.msiexec("/i", MSI)
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertEqual(self.installed_products(), [properties(NEWER_MSI)["ProductVersion"]])
        r = self.collector()  # nothing new: no line twice
        self.assertEqual(r.returncode, 0, r.stdout)
        self.check_data("licsrv")

    def test_5_uninstall_during_a_run(self):
        config = self.write_config("licsrv", "busy")
        # Runs one after another for as long as the uninstall goes on: the first collects
        # "busy", the later ones find nothing new. Each one finishes, or is refused: once
        # the registry values are gone it cannot configure itself, once its program is
        # gone it cannot start.
        removal = subprocess.Popen([WINE, "msiexec", "/x", "Z:" + NEWER_MSI, "/qn"],
                                   env=self.wine.env, cwd=self.wine.c(),
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, errors="replace")
        program = self.wine.c(*PROGRAM_DIR, "bin", "LogGleaner.exe")
        runs = []
        while removal.poll() is None or not runs:
            r = self.collector()
            runs.append(r.returncode)
            refused = (r.returncode == 1 and "Unable to configure." in r.stdout) or \
                not os.path.exists(program)
            self.assertTrue(r.returncode == 0 or refused,
                            "run %d: exit %d: %s" % (len(runs), r.returncode, r.stdout))
        removal.stdout = removal.communicate()[0]
        # 3010: done, a file still in use goes at the next restart.
        self.assertIn(removal.returncode, (0, 3010), removal.stdout)
        self.check_data("busy")
        self.check_data("licsrv")
        self.assertEqual(self.installed_products(), [])
        self.assertEqual(self.wine.registry("64"), {})
        # Everything is gone but a program that was running: Windows removes that one at
        # the next restart, Wine leaves it.
        def listing(*parts):
            path = self.wine.c(*parts)
            return sorted(os.listdir(path)) if os.path.isdir(path) else []

        left = listing(*PROGRAM_DIR, "bin")
        self.assertIn(left, ([], ["LogGleaner.exe"]))
        print("uninstall during runs: msiexec exit %d, runs' exits %s, left %s"
              % (removal.returncode, runs, left), file=sys.stderr)
        self.assertEqual(listing(*PROGRAM_DIR), ["bin"] if left else [])
        with open(self.wine.c(*CONF_DIR, "loggleaner.conf")) as f:
            self.assertEqual(f.read(), config)
        for kept in ("0-licsrv.status", "0-busy.status"):
            self.assertTrue(os.path.isfile(self.wine.c(*STATE_DIR, "status", kept)), kept)

    def test_6_unusual_folder_and_an_earlier_configuration(self):
        # The configuration the last test left behind stays the administrator's.
        with open(self.wine.c(*CONF_DIR, "loggleaner.conf")) as f:
            config = f.read()
        folder = ("Program Files", "Qu\u00f6rin T\u00e9st", "Log Gleaner")
        r = self.wine.msiexec("/i", NEWER_MSI, "INSTALLDIR=" + self.wine.windows(self.wine.c(*folder)))
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(self.wine.registry("64")["InstallDir"],
                         self.wine.windows(self.wine.c(*folder)) + "\\")
        with open(self.wine.c(*CONF_DIR, "loggleaner.conf")) as f:
            self.assertEqual(f.read(), config)
        r = self.collector(folder)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.check_data("busy", folder)
        r = self.wine.msiexec("/x", NEWER_MSI)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertFalse(os.path.exists(self.wine.c(*folder, "bin", "LogGleaner.exe")))


def main():
    global MSI, NEWER_MSI
    if len(sys.argv) < 3:
        sys.exit("usage: msi_test.py <MSI> <newer MSI> [unittest arguments]")
    MSI, NEWER_MSI = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])


if __name__ == "__main__":
    main()
