/*
 * Tests the registry layer. On POSIX each test points QUORIN_REGISTRY, through ScopedEnv, at a
 * file in its own temporary directory, then checks which lines read as values, how writes rewrite
 * the file, which names and texts writes refuse, and that two processes writing at once lose
 * nothing. On Windows the system registry is exercised under a per-process key below
 * HKEY_CURRENT_USER, created in SetUp and removed in TearDown.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "platform/scoped_env_for_tests.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using Quorin::testing::ScopedEnv;
using Quorin::testing::TempDir;

// Root and key most cases use; the escapes make the key read SOFTWARE\Quorin\Client, as in the
// file's section headers.
constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";
constexpr char kKey[] = "SOFTWARE\\Quorin\\Client";

// Each line of the file exercises one reading rule: a value before any section, a lower-case type,
// a missing colon, bad numbers, a CRLF ending, and duplicates where the last well-formed line
// wins.
TEST(Registry, ReadsWellFormedLinesAndAnswersMissingForTheRest) {
  LG_SKIP_ON_WINDOWS("the registry is the system's own there, not a text file");
  TempDir tmp;
  // InstallDir ends in a blank and Crlf in "\r\n", to show that string data keeps trailing blanks
  // while the carriage return is dropped.
  ScopedEnv env("QUORIN_REGISTRY", tmp.write("registry",
                                             "orphan=REG_SZ:before any section\n"
                                             "; a comment\n"
                                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n"
                                             "InstallDir=REG_SZ:C:\\Quorin\\ \n"
                                             "Level=REG_DWORD:5\n"
                                             "Hex=REG_DWORD:0x10\n"
                                             "Path=REG_EXPAND_SZ:${InstallDir}bin\n"
                                             "Multi=REG_MULTI_SZ:a\n"
                                             "Blob=REG_BINARY:00ff\n"
                                             "Crlf=REG_SZ:windows line\r\n"
                                             "Twice=REG_SZ:first\n"
                                             "Twice=REG_SZ:second\n"
                                             "TwiceBad=REG_SZ:good\n"
                                             "TwiceBad=broken\n"
                                             "NoType=plain text\n"
                                             "LowerType=reg_sz:x\n"
                                             "NoColon=REG_SZ\n"
                                             "BadNumber=REG_DWORD:12x\n"
                                             "TooBig=REG_DWORD:4294967296\n"
                                             "EmptyNumber=REG_DWORD:\n"
                                             "just words\n"
                                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Server]\n"
                                             "Level=REG_DWORD:9\n"));
  // One expected read: for kDword only the number is compared, for other types only the text, and
  // for failed reads only that the value stayed untouched.
  struct Case {
    const char* name;
    const char* root;
    const char* key;
    const char* value;
    RegistryResult result;
    RegistryType type;
    const char* text;
    std::uint32_t number;
  } cases[] = {
      {"string keeps trailing blanks", kRoot, kKey, "InstallDir", kRegistryOk,
       RegistryType::kString, "C:\\Quorin\\ ", 0},
      {"decimal number", kRoot, kKey, "Level", kRegistryOk, RegistryType::kDword, "", 5},
      {"hex number", kRoot, kKey, "Hex", kRegistryOk, RegistryType::kDword, "", 16},
      {"expand string is not expanded here", kRoot, kKey, "Path", kRegistryOk,
       RegistryType::kExpandString, "${InstallDir}bin", 0},
      {"multi string", kRoot, kKey, "Multi", kRegistryOk, RegistryType::kMultiString, "a", 0},
      {"binary is another type", kRoot, kKey, "Blob", kRegistryOk, RegistryType::kOther, "00ff", 0},
      {"carriage return dropped", kRoot, kKey, "Crlf", kRegistryOk, RegistryType::kString,
       "windows line", 0},
      {"last line counts", kRoot, kKey, "Twice", kRegistryOk, RegistryType::kString, "second", 0},
      {"last well-formed line counts", kRoot, kKey, "TwiceBad", kRegistryOk, RegistryType::kString,
       "good", 0},
      {"names ignore case", "HKEY_LOCAL_MACHINE", "software\\quorin\\CLIENT", "level", kRegistryOk,
       RegistryType::kDword, "", 5},
      {"other section", kRoot, "SOFTWARE\\Quorin\\Server", "Level", kRegistryOk,
       RegistryType::kDword, "", 9},
      {"no type", kRoot, kKey, "NoType", kRegistryMissing, RegistryType::kOther, "", 0},
      {"lower-case type", kRoot, kKey, "LowerType", kRegistryMissing, RegistryType::kOther, "", 0},
      {"no colon", kRoot, kKey, "NoColon", kRegistryMissing, RegistryType::kOther, "", 0},
      {"bad number", kRoot, kKey, "BadNumber", kRegistryMissing, RegistryType::kOther, "", 0},
      {"number beyond 32 bits", kRoot, kKey, "TooBig", kRegistryMissing, RegistryType::kOther, "",
       0},
      {"empty number", kRoot, kKey, "EmptyNumber", kRegistryMissing, RegistryType::kOther, "", 0},
      {"value before any section", kRoot, kKey, "orphan", kRegistryMissing, RegistryType::kOther,
       "", 0},
      {"absent value", kRoot, kKey, "Nothing", kRegistryMissing, RegistryType::kOther, "", 0},
      {"absent key", kRoot, "SOFTWARE\\Other", "Level", kRegistryMissing, RegistryType::kOther, "",
       0},
      {"other root", "HKEY_CURRENT_USER", kKey, "Level", kRegistryMissing, RegistryType::kOther, "",
       0},
      {"unknown root", "HKEY_NOWHERE", kKey, "Level", kRegistryMissing, RegistryType::kOther, "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryValue v;
    // Seeded so a failed read can be seen to leave the value unchanged, as the header promises.
    v.text = "untouched";
    // ASSERT, not EXPECT: a wrong result code ends the test, since the field checks below would be
    // meaningless.
    ASSERT_EQ(registryQueryValue(c.root, c.key, c.value, v), c.result);
    if (c.result != kRegistryOk) {
      EXPECT_EQ(v.text, "untouched");
      continue;
    }
    EXPECT_EQ(v.type, c.type);
    if (c.type == RegistryType::kDword) {
      EXPECT_EQ(v.number, c.number);
    } else {
      EXPECT_EQ(v.text, c.text);
    }
  }

  EXPECT_TRUE(registryKeyExists(kRoot, kKey));
  EXPECT_TRUE(registryKeyExists(kRoot, "SOFTWARE\\Quorin"));  // a parent of present keys
  // A prefix of a key name is no parent: "Quo" does not match "Quorin".
  EXPECT_FALSE(registryKeyExists(kRoot, "SOFTWARE\\Quo"));
  // The same path under a root the file has no section for does not exist.
  EXPECT_FALSE(registryKeyExists("HKEY_USERS", kKey));
}

// A registry variable naming a file that was never written behaves as an empty registry for both
// reads and key checks.
TEST(Registry, MissingFileAnswersMissing) {
  LG_SKIP_ON_WINDOWS("the registry is the system's own there, not a text file");
  TempDir tmp;
  ScopedEnv env("QUORIN_REGISTRY", tmp.file("absent").c_str());
  RegistryValue v;
  EXPECT_EQ(registryQueryValue(kRoot, kKey, "InstallDir", v), kRegistryMissing);
  EXPECT_FALSE(registryKeyExists(kRoot, kKey));
}

// Checks that writes edit lines in place, keep comments, blank lines and other sections, append
// new keys at the end, and refuse input that would corrupt the format without touching the file.
TEST(Registry, WritesReplaceInPlaceKeepOtherLinesAndRefuseWhatCannotBeStored) {
  LG_SKIP_ON_WINDOWS("the registry is the system's own there, not a text file");
  TempDir tmp;
  std::string path = tmp.file("registry");
  ScopedEnv env("QUORIN_REGISTRY", path.c_str());

  // Creates the file and the key.
  ASSERT_TRUE(registryWriteString(kRoot, kKey, "A", "one"));
  // A first write into a missing file produces just the section header and one value line.
  EXPECT_EQ(Quorin::testing::readFile(path),
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\nA=REG_SZ:one\n");

  // Replaces the file with a comment, a DWORD line, a malformed line, a blank line and a second
  // section, to see what later writes preserve.
  tmp.write("registry",
            "# kept\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n"
            "A=REG_DWORD:1\n"
            "B=broken\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Server]\n"
            "A=REG_SZ:server\n");
  // The name matches case-insensitively yet the line takes the new spelling "a"; the "=" inside
  // the text survives because reading splits the line at its first "=".
  ASSERT_TRUE(registryWriteString(kRoot, kKey, "a", "C:\\x=y"));  // replaces "A" in place
  ASSERT_TRUE(registryWriteString(kRoot, kKey, "B", "fixed"));    // replaces the broken line
  ASSERT_TRUE(registryWriteString(kRoot, kKey, "New", ""));       // appended to the section
  // A key the file lacks becomes a new section at the end, set off by a blank line.
  ASSERT_TRUE(registryWriteString("HKEY_CURRENT_USER", "Software\\Q", "N", "v"));
  EXPECT_EQ(Quorin::testing::readFile(path),
            "# kept\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Client]\n"
            "a=REG_SZ:C:\\x=y\n"
            "B=REG_SZ:fixed\n"
            "New=REG_SZ:\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorin\\Server]\n"
            "A=REG_SZ:server\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Q]\n"
            "N=REG_SZ:v\n");
  RegistryValue v;
  // Reading with the old spelling "A" finds the value now written as "a".
  ASSERT_EQ(registryQueryValue(kRoot, kKey, "A", v), kRegistryOk);
  EXPECT_EQ(v.text, "C:\\x=y");

  // Each case breaks one storage rule from the header: line breaks or NUL, names that would parse
  // differently, a "]" that would end the section header, or an unknown root.
  struct Refused {
    const char* name;
    const char* root;
    const char* key;
    std::string value;
    std::string text;
  } refused[] = {
      {"line break in text", kRoot, kKey, "A", "two\nlines"},
      {"NUL in text", kRoot, kKey, "A", std::string("a\0b", 3)},
      {"equals sign in name", kRoot, kKey, "A=B", "x"},
      {"name looking like a section", kRoot, kKey, "[A", "x"},
      {"empty name", kRoot, kKey, "", "x"},
      {"blank around the name, which readers trim", kRoot, kKey, "A ", "x"},
      {"bracket in key", kRoot, "SOFTWARE]\n[X", "A", "x"},
      {"unknown root", "HKEY_NOWHERE", kKey, "A", "x"},
  };
  // Snapshot so the loop can confirm refused writes left the file byte for byte as it was.
  std::string before = Quorin::testing::readFile(path);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(registryWriteString(c.root, c.key, c.value, c.text, &error));
    // Every refusal's error text must name the registry file.
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  EXPECT_EQ(Quorin::testing::readFile(path), before);

  // A registry path inside directories that do not exist makes the write fail, with that path in
  // the error.
  ScopedEnv nowhere("QUORIN_REGISTRY", tmp.file("no/such/dir/registry").c_str());
  std::string error;
  EXPECT_FALSE(registryWriteString(kRoot, kKey, "A", "x", &error));
  EXPECT_NE(error.find("no/such/dir/registry"), std::string::npos) << error;
}

// Child-mode marker that turns a copy of this test binary into one of the writers.
constexpr char kWriterMode[] = "registry-writer";
// Values each writer stores; the parent checks 2 × 60 = 120 in all.
constexpr int kValuesPerWriter = 60;

// The key the cross-process test writes: on Windows one of its own below the user's
// software key, removed afterwards; on POSIX the usual key of a scratch registry file.
std::string writerKey() {
  // Set to the test's own key on Windows; unset on POSIX, where kKey in the scratch file is used.
  const char* key = std::getenv("LG_WRITER_KEY");
  return key ? key : kKey;
}
#ifdef _WIN32
constexpr const char* kWriterRoot = "HKEY_CURRENT_USER";
#else
constexpr const char* kWriterRoot = kRoot;
#endif

// Starts two copies of itself in writer mode, each writing 60 values under its own prefix, then
// requires every one of the 120 values; a writer that replaced the file without the other's latest
// values would make some of them missing.
TEST(Registry, TwoProcessesWritingAtOnceLoseNoValue) {
  // In a child the test is only the write loop; std::_Exit reports a failed write as status 2 and
  // ends at once, without exit handlers or static destructors running.
  if (Quorin::testing::childMode() == kWriterMode) {
    const char* prefix = std::getenv("LG_WRITER_PREFIX");
    for (int i = 0; i < kValuesPerWriter; ++i) {
      // Names run first0 to first59 and second0 to second59, each holding "value " plus its name.
      std::string name = std::string(prefix) + std::to_string(i);
      if (!registryWriteString(kWriterRoot, writerKey(), name, "value " + name)) std::_Exit(2);
    }
    std::_Exit(0);
  }
  TempDir tmp;
  // Parent and children share this file: a child started from here reads the variable from its
  // environment.
  ScopedEnv env("QUORIN_REGISTRY", tmp.file("registry").c_str());
#ifdef _WIN32
  const std::string key =
      "Software\\QuorinTests\\writers-" + std::to_string(::GetCurrentProcessId());
  ScopedEnv keyEnv("LG_WRITER_KEY", key);
#else
  const std::string key = kKey;
#endif
  // Restricts each child to this one test.
  const std::string filter = "--gtest_filter=Registry.TwoProcessesWritingAtOnceLoseNoValue";
  std::vector<int> pids;
  for (const char* prefix : {"first", "second"}) {
    // The prefix is set only while that child is started, so the two children get "first" and
    // "second".
    ScopedEnv p("LG_WRITER_PREFIX", prefix);
    int pid = 0;
    ASSERT_TRUE(Quorin::testing::runSelf(kWriterMode, {filter}, &pid, false).started);
    pids.push_back(pid);
  }
  // Both children must end with status 0 before the values are read back, so all writes are
  // finished.
  for (int pid : pids) EXPECT_TRUE(Quorin::testing::waitChild(pid).exitedWith(0));
  for (const char* prefix : {"first", "second"}) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      std::string name = std::string(prefix) + std::to_string(i);
      RegistryValue v;
      // ASSERT stops at the first missing value and names it.
      ASSERT_EQ(registryQueryValue(kWriterRoot, key, name, v), kRegistryOk) << name;
      EXPECT_EQ(v.text, "value " + name);
    }
  }
#ifdef _WIN32
  ::RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
#endif
}

#ifdef _WIN32
// The system's registry: values of every type read back with their type, strings written
// and read, and what cannot be read or written answered without a crash.
class SystemRegistry : public ::testing::Test {
 protected:
  // Writes one value of each kind straight through the Windows API, around the layer under test: a
  // full DWORD, a DWORD of only two bytes, binary data, a multi-string and an expandable string.
  void SetUp() override {
    key_ = "Software\\QuorinTests\\values-" + std::to_string(::GetCurrentProcessId());
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &h, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 0x12345678;
    const BYTE blob[] = {0, 1, 2};
    // sizeof counts the literal's own NUL as well, so the stored five bytes end with the double
    // NUL a multi-string needs.
    const char multi[] = "a\0b\0";
    const char expand[] = "%SystemRoot%\\x";
    ::RegSetValueExA(h, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    ::RegSetValueExA(h, "Short", 0, REG_DWORD, blob, 2);
    ::RegSetValueExA(h, "Blob", 0, REG_BINARY, blob, sizeof blob);
    ::RegSetValueExA(h, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                     sizeof multi);
    ::RegSetValueExA(h, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand),
                     sizeof expand);
    ::RegCloseKey(h);
  }
  // Removes the whole per-process key, including the subkeys the test writes.
  void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
  std::string key_;
};

TEST_F(SystemRegistry, ReadsEveryTypeAndWritesStrings) {
  const std::string longText(5000, 'x');  // beyond the first read's buffer
  ASSERT_TRUE(registryWriteString("HKEY_CURRENT_USER", key_, "Dir", "C:\\Quorin\\ "));
  // Writing below key_ creates New and Deeper on the way down.
  ASSERT_TRUE(registryWriteString("HKEY_CURRENT_USER", key_ + "\\New\\Deeper", "Long", longText));
  struct Case {
    const char* name;
    std::string key;
    const char* value;
    RegistryResult result;
    RegistryType type;
    std::string text;
    std::uint32_t number;
  } cases[] = {
      {"string keeps trailing blanks", key_, "Dir", kRegistryOk, RegistryType::kString,
       "C:\\Quorin\\ ", 0},
      {"long string in a created key", key_ + "\\New\\Deeper", "Long", kRegistryOk,
       RegistryType::kString, longText, 0},
      {"number", key_, "Number", kRegistryOk, RegistryType::kDword, "", 0x12345678},
      {"number of two bytes is another type", key_, "Short", kRegistryOk, RegistryType::kOther, "",
       0},
      {"binary", key_, "Blob", kRegistryOk, RegistryType::kOther, "", 0},
      {"multi-string", key_, "Multi", kRegistryOk, RegistryType::kMultiString,
       std::string("a\0b", 3), 0},
      {"expandable string, not expanded", key_, "Expand", kRegistryOk, RegistryType::kExpandString,
       "%SystemRoot%\\x", 0},
      {"missing value", key_, "Nothing", kRegistryMissing, RegistryType::kOther, "", 0},
      {"missing key", key_ + "\\Absent", "Dir", kRegistryMissing, RegistryType::kOther, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryValue v;
    // Missing keys and values must come back as kRegistryMissing, not as another code.
    ASSERT_EQ(registryQueryValue("HKEY_CURRENT_USER", c.key, c.value, v), c.result);
    if (c.result != kRegistryOk) continue;
    EXPECT_EQ(v.type, c.type);
    if (c.type == RegistryType::kDword) {
      EXPECT_EQ(v.number, c.number);
    }
    // Text is compared for the string types only; kOther values such as the binary one carry no
    // text expectation here.
    if (c.type != RegistryType::kDword && c.type != RegistryType::kOther) {
      EXPECT_EQ(v.text, c.text);
    }
  }
  // A default-constructed value starts as kOther.
  EXPECT_EQ(RegistryValue{}.type, RegistryType::kOther);
  EXPECT_TRUE(registryKeyExists("HKEY_CURRENT_USER", key_));
  // New exists because a key below it was created.
  EXPECT_TRUE(registryKeyExists("HKEY_CURRENT_USER", key_ + "\\New"));
  EXPECT_FALSE(registryKeyExists("HKEY_CURRENT_USER", key_ + "\\Absent"));
  EXPECT_FALSE(registryKeyExists("HKEY_NOWHERE", key_));

  std::string error;
  // An unknown root is refused, and the error names it.
  EXPECT_FALSE(registryWriteString("HKEY_NOWHERE", key_, "Dir", "x", &error));
  EXPECT_NE(error.find("HKEY_NOWHERE"), std::string::npos) << error;
  // An empty value name and a text holding a NUL are refused on Windows as well.
  EXPECT_FALSE(registryWriteString("HKEY_CURRENT_USER", key_, "", "x", &error));
  EXPECT_FALSE(
      registryWriteString("HKEY_CURRENT_USER", key_, "Nul", std::string("a\0b", 3), &error));
}
#endif

}  // namespace
}  // namespace Quorin
