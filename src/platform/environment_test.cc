/*
 * Tests the environment resolution, registry helpers, path helpers and system-information texts,
 * each against a registry file of the test's own and scratch directory trees. The fixture forgets
 * resolved state before and after each test and clears the product's variables, so only what a
 * test sets can steer the result. Resolution happens once, inside setProgramPath or
 * initEnvironment, so every test sets variables, registry contents and the current directory
 * first, then calls resetEnvironmentForTests, then resolves, and only then reads the getters.
 * Expected paths are written with "/" and converted by nativePath before comparison.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "platform/path_separator.h"
#include "platform/scoped_env_for_tests.h"
#include "platform/system_info.h"
#include "support/test_registry.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::nativePath;

using Quorin::testing::ScopedEnv;
using Quorin::testing::TempDir;

// Every variable name the resolution tests depend on; SetUp unsets each one so that a value in the
// shell running the tests cannot change which directory or module type wins.
constexpr const char* kVariables[] = {
    "QuorinModuleType",        "QuorinInstallDir", "quorin_installdir", "installdir",
    "QuorinConfDir",           "QuorinConfigDir",  "quorin_confdir",    "quorin_configdir",
    "quorin_configurationdir", "confdir",          "configdir",         "QUORIN_ENV"};

// Every test starts from an unresolved environment with none of the product's variables
// set and a registry file of its own.
class EnvironmentTest : public ::testing::Test {
 protected:
  // The reset comes first so no value resolved by an earlier test survives. The registry is built
  // on a file inside tmp_, so registry reads and writes in the tests use that file.
  void SetUp() override {
    resetEnvironmentForTests();
    for (const char* v : kVariables) env_.set(v, nullptr);
    registry_ = std::make_unique<testing::TestRegistry>(tmp_.file("registry"));
  }
  // Resetting again keeps this test's resolved values and selected root away from tests outside
  // the fixture.
  void TearDown() override { resetEnvironmentForTests(); }

  // Replaces "{T}" by the scratch directory.
  std::string at(const std::string& s) const { return replaceAll(s, "{T}", tmp_.path()); }

  // Members are destroyed in reverse order, so registry_ goes before tmp_ and its file's directory
  // still exists while it is torn down.
  TempDir tmp_;
  ScopedEnv env_;
  std::unique_ptr<testing::TestRegistry> registry_;
};

// Program path is always {T}/app/bin/LogGleaner. In the second case QuorinConfDir, the first
// variable set, names a missing directory, so QuorinConfigDir is not consulted; the registry's
// {T}/reg wins, and the installation directory becomes its parent {T}/. In "Client and Server keys
// disagree", neither registry value is taken, and the upward search from app/bin finds
// app/Configuration.
TEST_F(EnvironmentTest, ResolvesInOrder) {
  const std::string client = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n";
  const std::string server = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Server]\n";
  const std::string resources = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Resources]\n";
  struct Case {
    const char* name;
    std::vector<std::string> dirs;  // created under {T}, besides app/bin
    std::vector<std::pair<std::string, std::string>> env;
    std::string registry;
    std::string moduleType;  // as the caller passes it
    // Expected module type, installation and configuration directories, with "{T}" standing for
    // the case's tree.
    std::string type, install, conf;
  } cases[] = {
      {"environment configuration directory, installation as its parent",
       {"app/Configuration"},
       {{"QuorinConfDir", "{T}/app//Configuration"}},
       "",
       "Client",
       "Client",
       "{T}/app/",
       "{T}/app/Configuration/"},
      {"first variable set decides, even naming a missing directory; registry next",
       {"cfg2", "reg"},
       {{"QuorinConfDir", "{T}/missing"}, {"QuorinConfigDir", "{T}/cfg2"}},
       client + "ConfigurationDir=REG_SZ:{T}/reg\n",
       "Client",
       "Client",
       "{T}/",
       "{T}/reg/"},
      {"later variable names, environment before registry",
       {"inst", "cfg"},
       {{"quorin_installdir", "{T}/inst"}, {"configdir", "{T}/cfg/"}},
       client + "InstallDir=REG_SZ:{T}/other\nConfigurationDir=REG_SZ:{T}/other\n",
       "Client",
       "Client",
       "{T}/inst/",
       "{T}/cfg/"},
      {"registry values with references",
       {},
       {},
       client + "Base=REG_SZ:{T}\nInstallDir=REG_SZ:${Base}/inst\n"
                "ConfigurationDir=REG_EXPAND_SZ:${Base}\\conf\n",
       "Client",
       "Client",
       "{T}/inst/",
       "{T}/conf/"},
      {"upward search: a nearer etc beats a farther Configuration",
       {"app/bin/etc", "app/Configuration"},
       {},
       "",
       "Client",
       "Client",
       "{T}/app/bin/",
       "{T}/app/bin/etc/"},
      {"upward search: Configuration before etc on one level",
       {"app/Configuration", "app/etc"},
       {},
       "",
       "Client",
       "Client",
       "{T}/app/",
       "{T}/app/Configuration/"},
      {"module type CoreServer from the environment",
       {"c"},
       {{"QuorinModuleType", "CoreServer"}, {"QuorinConfDir", "{T}/c"}},
       "",
       "",
       "Server",
       "{T}/",
       "{T}/c/"},
      {"unknown module type, server.conf makes a server",
       {"c/server.conf"},
       {{"QuorinModuleType", "other"}, {"QuorinConfDir", "{T}/c"}},
       "",
       "",
       "Server",
       "{T}/",
       "{T}/c/"},
      {"no module type anywhere: client",
       {"c"},
       {{"QuorinConfDir", "{T}/c"}},
       "",
       "",
       "Client",
       "{T}/",
       "{T}/c/"},
      {"only the Server key has the directory: a server",
       {},
       {},
       server + "ConfigurationDir=REG_SZ:{T}/srv\n",
       "",
       "Server",
       "{T}/",
       "{T}/srv/"},
      {"Client and Server keys disagree: the registry gives nothing",
       {"app/Configuration"},
       {},
       client + "ConfigurationDir=REG_SZ:{T}/a\n" + server + "ConfigurationDir=REG_SZ:{T}/b\n",
       "",
       "Client",
       "{T}/app/",
       "{T}/app/Configuration/"},
      {"Client and Server keys agree",
       {},
       {},
       client + "ConfigurationDir=REG_SZ:{T}/a\n" + server + "ConfigurationDir=REG_SZ:{T}/a\n",
       "",
       "Client",
       "{T}/",
       "{T}/a/"},
      {"no Client key: Resources",
       {},
       {},
       resources + "ConfigurationDir=REG_SZ:{T}/res\n",
       "Client",
       "Client",
       "{T}/",
       "{T}/res/"},
      {"QUORIN_ENV names the key",
       {},
       {{"QUORIN_ENV", "SOFTWARE\\Custom"}},
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Custom]\nConfigurationDir=REG_SZ:{T}/custom\n" + client +
           "ConfigurationDir=REG_SZ:{T}/client\n",
       "Client",
       "Client",
       "{T}/",
       "{T}/custom/"},
      {"QUORIN_ENV naming a missing key is ignored",
       {},
       {{"QUORIN_ENV", "SOFTWARE\\Missing"}},
       client + "ConfigurationDir=REG_SZ:{T}/client\n",
       "Client",
       "Client",
       "{T}/",
       "{T}/client/"},
  };
  // Each case gets a tree of its own, so directories created for one case cannot be found by
  // another case's upward search.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    auto in = [&](const std::string& s) { return replaceAll(s, "{T}", tree.path()); };
    std::filesystem::create_directories(tree.file("app/bin"));
    for (const auto& d : c.dirs) {
      // Names ending in ".conf" are created as empty files; only their presence matters, as with
      // server.conf deciding the module type.
      if (d.ends_with(".conf")) {
        tree.write(d, "");
      } else {
        std::filesystem::create_directories(tree.file(d));
      }
    }
    // Variables go into a ScopedEnv local to the iteration so each case sets its own on top of the
    // fixture's cleared ones.
    ScopedEnv env;
    for (const auto& [name, value] : c.env) env.set(name, in(value));
    // Registry and variables must be in place before the reset, since the following setProgramPath
    // resolves once and later changes would not be seen.
    registry_->set(in(c.registry));
    resetEnvironmentForTests();

    // An empty moduleType leaves the type to $QuorinModuleType, the registry keys and server.conf,
    // as the cases with "" show.
    setProgramPath(tree.file("app/bin/LogGleaner"), c.moduleType);
    EXPECT_EQ(getModuleType(), c.type);
    EXPECT_EQ(getInstallDir(), nativePath(in(c.install)));
    EXPECT_EQ(getConfDir(), nativePath(in(c.conf)));
    EXPECT_EQ(getProgramDir(), nativePath(tree.file("app/bin/")));
    EXPECT_EQ(getProgramName(), "LogGleaner");
  }
}

// The system's own /etc is not the product's configuration: a search that finds nothing
// below the root goes on with the installation directory's Configuration, and with
// nothing there either the configuration directory stays unresolved.
TEST_F(EnvironmentTest, UpwardSearchStopsBelowTheRoot) {
  // An empty conf means the configuration directory stays unresolved.
  struct Case {
    const char* name;
    bool installConfiguration;  // create {T}/inst/Configuration
    std::string conf;
  } cases[] = {
      {"installation directory's Configuration", true, "{T}/inst/Configuration/"},
      {"nothing found", false, ""},
  };
  // The current directory is saved because the search also starts from it and the test moves it
  // into the tree.
  const auto cwd = std::filesystem::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    std::filesystem::create_directories(tree.file("app/bin"));
    std::filesystem::create_directories(tree.file("inst"));
    if (c.installConfiguration)
      std::filesystem::create_directories(tree.file("inst/Configuration"));
    // With the current directory inside the tree, no Configuration or etc exists along either
    // search path short of the root, whose etc is skipped.
    std::filesystem::current_path(tree.path());
    ScopedEnv env("QuorinInstallDir", tree.file("inst"));
    resetEnvironmentForTests();
    setProgramPath(tree.file("app/bin/LogGleaner"), "Client");
    // Restoring right after setProgramPath is enough: the values were resolved there and the
    // getters do not look at the disk again.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(getConfDir(), nativePath(replaceAll(c.conf, "{T}", tree.path())));
    EXPECT_EQ(getInstallDir(), nativePath(tree.file("inst/")));
  }
}

// No setProgramPath here, so initEnvironment takes the program path from the running test
// executable. The second call, after QuorinConfDir changed to "two", does nothing and "one/"
// stays.
TEST_F(EnvironmentTest, ResolvesOnlyOnce) {
  std::filesystem::create_directories(tmp_.file("one"));
  std::filesystem::create_directories(tmp_.file("two"));
  env_.set("QuorinConfDir", tmp_.file("one"));
  initEnvironment();
  EXPECT_EQ(getConfDir(), nativePath(tmp_.file("one/")));
  env_.set("QuorinConfDir", tmp_.file("two"));
  initEnvironment();
  EXPECT_EQ(getConfDir(), nativePath(tmp_.file("one/")));
  EXPECT_EQ(getProgramDir() + getProgramName(), nativePath(Quorin::testing::selfExecutable()));
}

// "LogGleaner" has no directory, so the directory is the running program's, cut after its last
// separator, while the file name stays as passed.
TEST_F(EnvironmentTest, ProgramPathWithoutDirectoryUsesTheRunningProgram) {
  setProgramPath("LogGleaner", "Client");
  std::string self = Quorin::testing::selfExecutable();
  EXPECT_EQ(getProgramDir(), nativePath(self.substr(0, self.find_last_of("/\\") + 1)));
  EXPECT_EQ(getProgramName(), "LogGleaner");
}

// Base under HKEY_CURRENT_USER differs from HKEY_LOCAL_MACHINE's, so the last read shows which
// root is in use.
TEST_F(EnvironmentTest, RegistryReadsExpandReferencesAndCheckTypes) {
  registry_->set(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n"
      "Base=REG_SZ:C:\\x\n"
      "Ref=REG_SZ:${Base}\\data\n"
      "Unreadable=REG_SZ:${Nothing}\\data and ${Base}\n"
      "Nested=REG_SZ:[${Ref}]\n"
      "Loop=REG_SZ:<${Loop}>\n"
      "NearEnd=REG_SZ:ab${x}\n"
      "Unclosed=REG_SZ:${Base\n"
      "Number=REG_DWORD:42\n"
      "Negative=REG_DWORD:0xFFFFFFFF\n"
      "Bad=REG_DWORD:x\n"
      "Blob=REG_BINARY:00\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Quorin\\Client]\n"
      "Base=REG_SZ:user\n");
  setProgramPath(tmp_.file("LogGleaner"), "Client");

  struct Case {
    const char* name;
    RegistryResult result;
    // Expected text on kRegistryOk; unused otherwise, since out must then keep "untouched".
    const char* text;
  } strings[] = {
      {"Ref", kRegistryOk, "C:\\x\\data"},
      {"Unreadable", kRegistryOk, "${Nothing}\\data and C:\\x"},
      {"Nested", kRegistryOk, "[C:\\x\\data]"},
      {"NearEnd", kRegistryOk, "ab${x}"},
      {"Unclosed", kRegistryOk, "${Base"},
      {"Number", kRegistryWrongType, ""},
      {"Blob", kRegistryWrongType, ""},
      {"Bad", kRegistryMissing, ""},
      {"Absent", kRegistryMissing, ""},
  };
  // In "Unreadable", ${Nothing} cannot be read and stays as written, while ${Base} in the same
  // text still expands to C:\x. "Unclosed" has no closing brace and is returned literally. A
  // REG_DWORD read as a string is kRegistryWrongType, while "Bad", holding a non-number, is
  // expected as kRegistryMissing.
  for (const auto& c : strings) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    EXPECT_EQ(readRegistryString(c.name, out), c.result);
    EXPECT_EQ(out, c.result == kRegistryOk ? c.text : "untouched");
  }
  // A value that refers to itself ends with the reference left in place.
  std::string loop;
  // Loop expands into itself until the 16-level depth limit, giving "<" repeated, then the
  // unexpanded "${Loop}", then the ">" characters.
  ASSERT_EQ(readRegistryString("Loop", loop), kRegistryOk);
  EXPECT_TRUE(loop.starts_with("<<<")) << loop;
  EXPECT_NE(loop.find("${Loop}"), std::string::npos);

  std::int32_t number = -1;
  EXPECT_EQ(readRegistryNumber("Number", number), kRegistryOk);
  EXPECT_EQ(number, 42);
  // 0xFFFFFFFF has its 32 bits copied into the int32_t, which reads as -1.
  EXPECT_EQ(readRegistryNumber("Negative", number), kRegistryOk);
  EXPECT_EQ(number, -1);
  // Starting from 7 makes visible that the two failing reads leave number unchanged.
  number = 7;
  EXPECT_EQ(readRegistryNumber("Base", number), kRegistryWrongType);
  EXPECT_EQ(readRegistryNumber("Absent", number), kRegistryMissing);
  EXPECT_EQ(number, 7);

  // Root selection: an unknown name is refused and the old root stays.
  EXPECT_TRUE(selectRootKey("HKEY_CURRENT_USER"));
  // Root names are matched exactly: a near miss and the lower-case spelling are both refused.
  EXPECT_FALSE(selectRootKey("HKEY_LOCAL_MACHINES"));
  EXPECT_FALSE(selectRootKey("hkey_local_machine"));
  EXPECT_EQ(selectedRootKey(), "HKEY_CURRENT_USER");
  std::string out;
  EXPECT_EQ(readRegistryString("Base", out), kRegistryOk);
  EXPECT_EQ(out, "user");
}

// A doubles per level: 2^16 references at depth 16, far beyond the 256-reference bound. InstallDir
// refers to B, so it fails too, and the installation directory cannot start with "/opt/".
TEST_F(EnvironmentTest, RegistryReferencesThatMultiplyAreUnreadable) {
  // Each level doubles or triples the work: depth alone would let it run for minutes and
  // build a text of megabytes. Past the bound the whole value is unreadable, and a value
  // read at start-up that refers to it fails the same way instead of hanging the program.
  registry_->set(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n"
      "A=REG_SZ:${A}${A}\n"
      "B=REG_SZ:${B}${B}${B}\n"
      "InstallDir=REG_SZ:/opt/${B}\n");
  setProgramPath(tmp_.file("LogGleaner"), "Client");
  for (const char* name : {"A", "B", "InstallDir"}) {
    SCOPED_TRACE(name);
    std::string out = "untouched";
    EXPECT_EQ(readRegistryString(name, out), kRegistryMissing);
    EXPECT_EQ(out, "untouched");
  }
  EXPECT_FALSE(getInstallDir().starts_with("/opt/")) << getInstallDir();
}

TEST_F(EnvironmentTest, WritesUnderTheModuleKeyAndReportsFailures) {
  registry_->set("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n");
  setProgramPath(tmp_.file("LogGleaner"), "Client");
  // The Client key exists but lacks the value; the write adds it and the read returns it.
  EXPECT_EQ(writeRegistryString("LogGleanerLogCounter", "3"), 0);
  std::string out;
  EXPECT_EQ(readRegistryString("LogGleanerLogCounter", out), kRegistryOk);
  EXPECT_EQ(out, "3");

#ifndef _WIN32
  // A registry that cannot be written: the failure is reported, the value kept secret.
  env_.set("QUORIN_REGISTRY", tmp_.file("missing/registry"));
  ::testing::internal::CaptureStderr();
  // The registry now points at a file in a directory that does not exist, so the write fails and
  // returns 1.
  EXPECT_EQ(writeRegistryString("LogGleanerLogCounter", "secret-value"), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      err.starts_with("Failed to set key \"SOFTWARE\\Quorin\\Client\"=\"LogGleanerLogCounter\""))
      << err;
  // The message names the registry file's path as well as the key and value name, but never the
  // value written.
  EXPECT_NE(err.find("missing/registry"), std::string::npos) << err;
  EXPECT_EQ(err.find("secret-value"), std::string::npos);
#endif
}

// "rel/../../x": the first ".." removes rel; the second has nothing before it and stays, giving
// "../x/". The empty path stays empty in both forms.
TEST(EnvironmentPaths, NormaliseAndCanonicalise) {
  // Expected texts are written with "/"; on Windows normalising writes "\" after the
  // first character (see nativePath), and the canonical form uses "\" throughout.
  struct Case {
    const char* input;
    const char* normalised;
    const char* canonical;
  } cases[] = {
      {"/a//b\\\\c/", "/a/b/c/", "/a/b/c/"},
      {"/a/Configuration/../", "/a/Configuration/../", "/a/"},
      {"/a/./b/../../c", "/a/./b/../../c", "/c/"},
      {"/..", "/..", "/"},
      {"rel/../../x", "rel/../../x", "../x/"},
      {"", "", ""},
#ifdef _WIN32
      // Drive letters, both separators and trailing ones; ".." stops at the drive and at a
      // UNC share, which stay whole.
      {"C:\\a/b\\\\c\\", "C:\\a\\b\\c\\", "C:\\a\\b\\c\\"},
      {"C:/a/../../..", "C:\\a\\..\\..\\..", "C:\\"},
      {"c:\\x\\.\\y", "c:\\x\\.\\y", "c:\\x\\y\\"},
      {"\\\\server\\share\\Quorin\\Configuration\\..\\..\\..",
       "\\\\server\\share\\Quorin\\Configuration\\..\\..\\..", "\\\\server\\share\\"},
      {"\\\\server/share/a//", "\\\\server\\share\\a\\", "\\\\server\\share\\a\\"},
#else
      {"//server/share", "//server/share", "/server/share/"},
      {"C:\\a/b\\\\c\\", "C:/a/b/c/", "C:/a/b/c/"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalisePathSeparators(c.input), nativePath(c.normalised));
    // The canonical form is built from its parts: every separator is the system's.
    std::string canonical = c.canonical;
    // Unlike nativePath, this turns every "/", the first character included, into the system
    // separator.
    for (char& ch : canonical) {
      if (ch == '/') ch = kPathSeparator;
    }
    EXPECT_EQ(canonicalDirectory(c.input), canonical);
  }
}

// Codes 5 and -1 give "error" while 0xFFFF gives "unknown"; unlisted machine names such as aarch64
// and i786 give "unknown".
TEST(SystemInfo, TextsFromCodesNamesAndTheSystem) {
  struct Code {
    int code;
    const char* text;
  } codes[] = {{0, "i386"},  {1, "mips"},  {2, "alpha"},          {3, "powerpc"},
               {6, "ia64"},  {9, "amd64"}, {10, "ia32_on_win64"}, {0xFFFF, "unknown"},
               {5, "error"}, {-1, "error"}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(architectureFromCode(c.code), c.text);
  }
  struct Machine {
    const char* machine;
    const char* text;
  } machines[] = {{"x86_64", "amd64"},    {"i686", "i386"},       {"i386", "i386"},
                  {"ia64", "ia64"},       {"mips64", "mips"},     {"alpha", "alpha"},
                  {"ppc64le", "powerpc"}, {"aarch64", "unknown"}, {"i786", "unknown"}};
  for (const auto& m : machines) {
    SCOPED_TRACE(m.machine);
    EXPECT_EQ(architectureFromMachine(m.machine), m.text);
  }
  // Product names are lower-cased with spaces turned into underscores; other characters such as
  // "/" and parentheses stay.
  EXPECT_EQ(osNameFromProductName("Microsoft Windows Server 2012 R2 Standard"),
            "windows_server_2012_r2_standard");
  EXPECT_EQ(osNameFromProductName("Debian GNU/Linux 12 (bookworm)"),
            "debian_gnu/linux_12_(bookworm)");

  EXPECT_FALSE(isWow64());
  // quorin_hostname replaces the machine's host name; HKEY_USERS is selected so the check below
  // shows getSystemInfo leaves HKEY_LOCAL_MACHINE selected.
  ScopedEnv host("quorin_hostname", "Other.Machine");
  selectRootKey("HKEY_USERS");
  std::string domain, hostName, architecture, osName;
  getSystemInfo(domain, hostName, architecture, osName);
  EXPECT_EQ(hostName, "Other.Machine");
  EXPECT_FALSE(domain.empty());
  if (hasDnsDomain()) {
    EXPECT_NE(domain, hostName);
  }
  EXPECT_NE(architecture, "error");
  EXPECT_FALSE(osName.empty());
  EXPECT_EQ(osName.find(' '), std::string::npos);
  EXPECT_EQ(selectedRootKey(), "HKEY_LOCAL_MACHINE");

  // Set to nothing, the variable counts as unset: the machine's own short name.
  host.set("quorin_hostname", "");
  getSystemInfo(domain, hostName, architecture, osName);
  EXPECT_FALSE(hostName.empty());
  EXPECT_EQ(hostName.find('.'), std::string::npos) << hostName;
  // getSystemInfo changed the selected root, so the state is reset before later tests run.
  resetEnvironmentForTests();
}

}  // namespace
}  // namespace Quorin
