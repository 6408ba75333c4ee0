/*
 * Checks ConfReader by writing configuration text into a temporary folder, building the reader's
 * tree from it, and comparing each look-up's result code, its output and the lines the reader
 * logs. The test class gives every test a new logger centre whose messenger writes into a
 * CaptureAgent, so a test can search all captured text; each test must build a tree through load
 * or buildTree before it looks anything up. Table cases preset their outputs ("preset", true, 7)
 * so that a failing look-up is seen to leave them untouched. The tests cover the string, path,
 * bool, integer, time-span, secret and list getters, reference resolution and its limits, parse
 * errors, unreadable files and signature checks through the vault.
 */
#include "config/conf_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <mutex>

#include "crypto/vault.h"
#include "logging/log_settings.h"
#include "logging/logger_unit.h"
#include "support/test_support.h"
#include "time/time_span.h"

namespace Quorin {
namespace {

using Quorin::testing::nativePath;

using Quorin::testing::TempDir;

// Keeps every line the reader logs.
class CaptureAgent : public LoggerAgent {
 public:
  std::string describe() const override { return "capture"; }
  // Guarded by the same mutex as text and clear, so reading the capture while a line arrives never
  // sees the vector half changed.
  bool write(const std::string& line) override {
    std::lock_guard<std::mutex> g(mutex_);
    lines_.push_back(line);
    return true;
  }
  // Puts a newline after each line, so an empty capture gives an empty string and substring
  // searches in logged() run over one text.
  std::string text() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }
  // Tests clear the capture before an action so that the checks which follow see only that
  // action's messages.
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    lines_.clear();
  }

 private:
  // Mutable so that the const text() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Nothing is shared between tests: each one gets its own temporary folder, capture agent, logger
// centre and reader.
class ConfReaderTest : public ::testing::Test {
 protected:
  ConfReaderTest() {
    // Runs before the centre is made, so a debug level set by an earlier test (DeepNesting lowers
    // it to 2) does not carry into this one.
    LogSettings::reset();
    agent_ = std::make_shared<CaptureAgent>();
    centre_ = std::make_shared<LoggerCentre>(kApplicationLogGleaner,
                                             std::make_shared<LogMessenger>(agent_));
    // Made last, once the centre writes into the capture, so the reader's "Created." message is
    // caught; Messages relies on this.
    reader_ = std::make_unique<ConfReader>(centre_);
  }

  // Writes `text` as a configuration file and builds the reader's tree from it.
  void load(const std::string& text) { reader_->buildTree(dir_.write("test.conf", text)); }
  std::string log() const { return agent_->text(); }
  // A plain substring search over everything captured since the last clear.
  bool logged(const std::string& part) const { return log().find(part) != std::string::npos; }

  // Returns the output, which is still "preset" when the look-up left it alone; the key is printed
  // if the result code differs.
  std::string str(const std::string& key, ConfResult expected = CONF_OK) {
    std::string out = "preset";
    EXPECT_EQ(reader_->getString(key, out), expected) << key;
    return out;
  }

  TempDir dir_;
  std::shared_ptr<CaptureAgent> agent_;
  std::shared_ptr<LoggerCentre> centre_;
  std::unique_ptr<ConfReader> reader_;
};

// "dup" appears twice to show that a key never reaches a later sibling of the same name. "joined"
// only becomes a reference after "brace" is replaced, because rescanning from the start turns "$"
// + "{" + "loggleaner.dup.a}" into "${loggleaner.dup.a}". "comment" shows that "//" is part of the
// value here.
const char kSample[] = R"(Quorin() = "" {
  directories() = "" {
    conf(DirName) = "C:\\Conf" {}
    log(DirName) = "/var//log\\q/" {}
    blank(DirName) = "" {}
  }
}
loggleaner() = x {
  dup() = "" { a(String) = first {} }
  dup() = "" { b(String) = second {} }
  file(FileName) = "c://a//b" {}
  unc(FileName) = "\\\\server//share\\f.log" {}
  inc(FileName) = "${Quorin.directories.conf}x.log" {}
  pattern(FileName) = "c:\\*.log" {}
  dirlike(FileName) = "c:\\logs\\" {}
  emptyfile(FileName) = "" {}
  spaced(FileName) = "  /tmp/a  " {}
  named(String) = "${loggleaner.dup.a}-${Quorin.directories.log}" {}
  viaBlank(String) = "[${Quorin.directories.blank}]" {}
  unclosed(String) = "a${b" {}
  missingRef(String) = "${no.such}" {}
  noValueRef(String) = "${loggleaner.dup}" {}
  nested(String) = "${loggleaner.inner}" {}
  inner(String) = "${loggleaner.dup.a}!" {}
  joined(String) = "$${loggleaner.brace}loggleaner.dup.a}" {}
  brace(String) = "{" {}
  text(String) = "  Mixed Case  " {}
  typed(Other) = v {}
  t1(Bool) = TRUE {}
  t2(Bool) = false {}
  t3(Bool) = yes {}
  n1(Integer) = 12abc {}
  n2(Integer) = abc {}
  n3(Integer) = "  -42" {}
  span(TimeSpan) = PT1H30M {}
  badspan(TimeSpan) = "1 hour" {}
  comment(String) = // not a comment here, just the value
  {}
}
)";

// Each case picks the getter, so one entry can be read both with its own type and with the wrong
// one.
TEST_F(ConfReaderTest, StringLookups) {
  load(kSample);
  struct Case {
    const char* key;
    enum { kString, kDir, kFile } getter;
    ConfResult result;
    std::string value;  // "preset" when untouched
  };
  // The cases check that an empty DirName stays empty, that an entry without a value gives
  // CONF_NO_VALUE, that an empty last key component is not found, and that only an exact type
  // match counts ("Other" is not "String"). A referenced entry's failure becomes the caller's
  // result (missingRef, noValueRef). "named" shows that a referenced DirName goes in raw, without
  // normalisation.
  const Case cases[] = {
      {"Quorin.directories.conf", Case::kDir, CONF_OK, "C:/Conf/"},
      {"Quorin.directories.log", Case::kDir, CONF_OK, "/var/log/q/"},
      {"Quorin.directories.blank", Case::kDir, CONF_OK, ""},
      {"Quorin", Case::kString, CONF_NO_VALUE, "preset"},
      {"Quorin.directories", Case::kDir, CONF_NO_VALUE, "preset"},
      {"loggleaner.dup.a", Case::kString, CONF_OK, "first"},
      {"loggleaner.dup.b", Case::kString, CONF_NOT_FOUND, "preset"},  // first sibling wins
      {"loggleaner.missing", Case::kString, CONF_NOT_FOUND, "preset"},
      {"", Case::kString, CONF_NOT_FOUND, "preset"},
      {"loggleaner.", Case::kString, CONF_NOT_FOUND, "preset"},
      {"loggleaner.file", Case::kFile, CONF_OK, "c:/a/b"},
      {"loggleaner.unc", Case::kFile, CONF_OK, "\\/server/share/f.log"},
      {"loggleaner.inc", Case::kFile, CONF_OK, "C:/Conf/x.log"},
      {"loggleaner.pattern", Case::kFile, CONF_BAD_VALUE, "preset"},
      {"loggleaner.dirlike", Case::kFile, CONF_BAD_VALUE, "preset"},
      {"loggleaner.emptyfile", Case::kFile, CONF_OK, ""},
#ifdef _WIN32
      // The blanks trimmed afterwards were the first characters when separators changed.
      {"loggleaner.spaced", Case::kFile, CONF_OK, "\\tmp\\a"},
#else
      {"loggleaner.spaced", Case::kFile, CONF_OK, "/tmp/a"},
#endif
      {"loggleaner.file", Case::kString, CONF_WRONG_TYPE, "preset"},
      {"loggleaner.typed", Case::kString, CONF_WRONG_TYPE, "preset"},
      {"loggleaner.named", Case::kString, CONF_OK, "first-/var//log\\q/"},
      {"loggleaner.viaBlank", Case::kString, CONF_OK, "[]"},
      {"loggleaner.unclosed", Case::kString, CONF_UNCLOSED_REFERENCE, "preset"},
      {"loggleaner.missingRef", Case::kString, CONF_NOT_FOUND, "preset"},
      {"loggleaner.noValueRef", Case::kString, CONF_NO_VALUE, "preset"},
      {"loggleaner.nested", Case::kString, CONF_OK, "first!"},
      {"loggleaner.joined", Case::kString, CONF_OK, "first"},
      {"loggleaner.comment", Case::kString, CONF_OK, "// not a comment here, just the value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string out = "preset";
    // Starts at -1 so that a case no switch branch handles cannot match an expected result.
    ConfResult r = -1;
    switch (c.getter) {
      case Case::kString:
        r = reader_->getString(c.key, out);
        break;
      case Case::kDir:
        r = reader_->getDirName(c.key, out);
        break;
      case Case::kFile:
        r = reader_->getFileName(c.key, out);
        break;
    }
    EXPECT_EQ(r, c.result);
    // Directory and file names come with the system's separators.
    EXPECT_EQ(out, c.getter == Case::kString ? std::string(c.value) : nativePath(c.value));
  }
  std::string out;
  // Trimming and lower-casing happen only when asked for; the plain call below returns the blanks
  // and capitals as written.
  EXPECT_EQ(reader_->getString("loggleaner.text", out, true, true), CONF_OK);
  EXPECT_EQ(out, "mixed case");
  EXPECT_EQ(reader_->getString("loggleaner.text", out), CONF_OK);
  EXPECT_EQ(out, "  Mixed Case  ");
}

// "lists.files" splits into five pieces: "a.lic ", the network path, "", "c//d.lic " and a final
// "". Trimming leaves two of them empty, so three names remain, and the two relative ones are
// anchored to the test folder.
TEST_F(ConfReaderTest, FileNameLists) {
  // Each piece is normalised on its own, so a network path after a ";" keeps its leading
  // double separator; blanks around the pieces and empty pieces go.
  load(R"(lists()=""{
    files(FileName)="a.lic ; \\\\server\\share\\b.lic;;c//d.lic ;"{}
    one(FileName)="/x/y.lic"{}
    ref(FileName)="${lists.one};/z.lic"{}
    text(String)="a;b"{}
  })");
  struct Case {
    const char* key;
    ConfResult result;
    std::vector<std::string> names;
  } cases[] = {
      // Relative names are taken from the configuration file's folder.
      {"lists.files", CONF_OK, {dir_.file("a.lic"), "\\/server/share/b.lic", dir_.file("c/d.lic")}},
      {"lists.one", CONF_OK, {"/x/y.lic"}},
      {"lists.ref", CONF_OK, {"/x/y.lic", "/z.lic"}},
      {"lists.text", CONF_WRONG_TYPE, {"preset"}},
      {"lists.none", CONF_NOT_FOUND, {"preset"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A one-element preset: failures must leave it as it is, while successes give exactly the
    // listed names, so the reader replaces the vector's contents and does not append to it.
    std::vector<std::string> names{"preset"};
    EXPECT_EQ(reader_->getFileNameList(c.key, names), c.result);
    // Written with "/" here; the system's separator in what the reader returns.
    std::vector<std::string> expected;
    for (const auto& name : c.names) expected.push_back(testing::nativePath(name));
    EXPECT_EQ(names, expected);
  }
}

TEST_F(ConfReaderTest, SecretsNeverReachTheLog) {
  // "key" joins four copies of the 16-character part between blanks; trimming leaves the 64
  // characters checked below.
  load(R"(k()=""{
    part(String)="0123456789abcdef"{}
    key(String)="  ${k.part}${k.part}${k.part}${k.part}  "{}
  })");
  std::string out;
  EXPECT_EQ(reader_->getSecret("k.key", out), CONF_OK);
  EXPECT_EQ(out, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_EQ(reader_->getSecret("k.none", out), CONF_NOT_FOUND);
  // The same look-up as a plain string does log the value (debug level 5 is on).
  EXPECT_EQ(log().find("0123456789abcdef"), std::string::npos) << log();
  EXPECT_EQ(reader_->getString("k.key", out), CONF_OK);
  EXPECT_NE(log().find("0123456789abcdef"), std::string::npos);
}

TEST_F(ConfReaderTest, BoolIntegerTimeSpan) {
  load(kSample);
  struct BoolCase {
    const char* key;
    ConfResult result;
    bool value;
  };
  // "yes" is neither spelling of a boolean, so the preset true survives; an Integer entry read as
  // Bool is a type error.
  const BoolCase bools[] = {
      {"loggleaner.t1", CONF_OK, true},         {"loggleaner.t2", CONF_OK, false},
      {"loggleaner.t3", CONF_BAD_BOOL, true},  // preset kept
      {"loggleaner.n1", CONF_WRONG_TYPE, true}, {"loggleaner.nope", CONF_NOT_FOUND, true},
  };
  for (const auto& c : bools) {
    SCOPED_TRACE(c.key);
    bool out = true;
    EXPECT_EQ(reader_->getBool(c.key, out), c.result);
    EXPECT_EQ(out, c.value);
  }
  struct IntCase {
    const char* key;
    ConfResult result;
    long value;
  };
  // atol rules: "12abc" stops at the letters and gives 12, "abc" gives 0 without an error, and
  // leading blanks in "  -42" are skipped.
  const IntCase ints[] = {
      {"loggleaner.n1", CONF_OK, 12},         {"loggleaner.n2", CONF_OK, 0},
      {"loggleaner.n3", CONF_OK, -42},        {"loggleaner.t1", CONF_WRONG_TYPE, 7},
      {"loggleaner.nope", CONF_NOT_FOUND, 7},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.key);
    long out = 7;
    EXPECT_EQ(reader_->getInteger(c.key, out), c.result);
    EXPECT_EQ(out, c.value);
  }
  TimeSpan span(5);
  // PT1H30M is 90 minutes, which the test expects as TimeSpan(5400), 90 × 60.
  EXPECT_EQ(reader_->getTimeSpan("loggleaner.span", span), CONF_OK);
  EXPECT_EQ(span, TimeSpan(5400));
  // A duration that does not parse leaves the earlier value in place.
  EXPECT_EQ(reader_->getTimeSpan("loggleaner.badspan", span), CONF_BAD_VALUE);
  EXPECT_EQ(span, TimeSpan(5400));

  std::string s = "preset";
  // The free function stops at the null reader, before any key is looked up, and leaves the output
  // alone.
  EXPECT_EQ(getString(nullptr, "a", s), CONF_NO_READER);
  EXPECT_EQ(s, "preset");
}

TEST_F(ConfReaderTest, SubObjects) {
  load(kSample);
  // Starts with "kept" because getSubObjects appends. The logged count, 4, is the size of the
  // vector after appending: "kept" plus three children.
  std::vector<std::string> names = {"kept"};
  EXPECT_EQ(reader_->getSubObjects("Quorin.directories", names), CONF_OK);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "conf", "log", "blank"}));
  EXPECT_TRUE(logged("ConfReader: Found 4 sub-objects."));
  // A missing entry adds nothing, so the vector keeps its four names.
  EXPECT_EQ(reader_->getSubObjects("loggleaner.zzz", names), CONF_NOT_FOUND);
  EXPECT_EQ(names.size(), 4u);
  names.clear();
  // Both "dup" entries are listed in file order, even though a key lookup only reaches the first
  // of them.
  ASSERT_EQ(reader_->getSubObjects("loggleaner", names), CONF_OK);
  EXPECT_EQ(names.front(), "dup");
  EXPECT_EQ(names[1], "dup");
}

TEST_F(ConfReaderTest, Messages) {
  load(kSample);
  EXPECT_TRUE(logged("ConfReader: Created."));
  EXPECT_TRUE(
      logged("ConfReader: Building DOM tree from file \"" + dir_.file("test.conf") + "\"..."));
  EXPECT_TRUE(logged("ConfReader: DOM tree built."));
  // Cleared so that the checks below see only the failed look-up's messages.
  agent_->clear();
  str("loggleaner.unclosed", CONF_UNCLOSED_REFERENCE);
  // ERROR catalogue message 3 of the configuration module, naming the key.
  EXPECT_TRUE(logged("ERROR")) << log();
  EXPECT_TRUE(logged(".01.03)")) << log();
  EXPECT_TRUE(logged("loggleaner.unclosed")) << log();
  agent_->clear();
  str("loggleaner.typed", CONF_WRONG_TYPE);
  EXPECT_TRUE(logged("ConfReader: Found, but type is \"Other\", not \"String\".")) << log();
  agent_->clear();
  // A FileName entry read as String fails on its type; it only sets up the capture before the
  // reference trace of "named".
  str("loggleaner.inc", CONF_WRONG_TYPE);
  str("loggleaner.named");
  EXPECT_TRUE(logged("ConfReader: Reference \"loggleaner.dup.a\" = \"first\".")) << log();
  EXPECT_TRUE(logged("ConfReader: Got final value \"first-/var//log\\q/\".")) << log();
  // Destroying the reader logs "Destroyed."; the fixture still holds the agent, so the capture
  // outlives the reader.
  reader_.reset();
  EXPECT_TRUE(logged("ConfReader: Destroyed."));
}

TEST_F(ConfReaderTest, ParseOutcomes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> top;  // names of the top-level entries kept
    const char* error;             // debug message of a syntax error, or ""
    int line;
  };
  // A syntax error stops the parse and keeps only the entries completed before it, so "c" in the
  // second error case is lost too. Text cut off at the end of the file is dropped without an error
  // message, but an entry whose block was opened is kept along with its children.
  const Case cases[] = {
      {"last entry without its closing brace", "a()=x{}\nb()=y{ c(String)=z{}", {"a", "b"}, "", 0},
      {"stray top-level brace hides the rest", "a()=x{}\n}\nb()=y{}", {"a"}, "", 0},
      {"entry cut off before its block is dropped", "a()=x{}\nb()=y", {"a"}, "", 0},
      {"entry cut off in its type is dropped", "a()=x{}\nb(String", {"a"}, "", 0},
      {"nothing between = and {",
       "a()=x{}\nb() = {}\nc()=z{}",
       {"a"},
       "ConfReader: Missing '{'.",
       2},
      {"missing (", "a()=x{}\n\nb = x {}", {"a"}, "ConfReader: Missing '('.", 3},
      {"missing )", "a(String String)=x{}", {}, "ConfReader: Missing ')'.", 1},
      {"missing =", "a() x {}", {}, "ConfReader: Missing '='.", 1},
      {"comment where a name is due",
       "a()=x{}\n# note\nb()=y{}",
       {"a"},
       "ConfReader: Missing '('.",
       3},
      {"error drops the enclosing entries",
       "a()=x{}\nb()=y{ c()=z{}\n d e }",
       {"a"},
       "ConfReader: Missing '('.",
       3},
      {"only {", "{", {}, "", 0},  // a name still waiting for its "("
      {"{ then more", "{\na()=x{}", {}, "ConfReader: Missing '('.", 2},
      {"only }", "}", {}, "", 0},
      {"empty file", "", {}, "", 0},
      {"quoted name keeps its quotes", "\"q\"()=x{}", {"\"q\""}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent_->clear();
    load(c.text);
    std::vector<std::string> top;
    // Every case reads a file that exists, so a root exists even for an empty file or a lone "}".
    ASSERT_NE(reader_->root(), nullptr);
    for (const DOMNode* n = reader_->root()->firstChild(); n; n = n->nextSibling()) {
      top.push_back(n->name());
    }
    EXPECT_EQ(top, c.top);
    // A syntax error is logged twice: as the debug text, and as catalogue message 2 with CF_CONF
    // and the line.
    if (*c.error) {
      EXPECT_TRUE(logged(c.error)) << log();
      EXPECT_TRUE(logged(".01.02)")) << log();  // ERROR catalogue message 2
      EXPECT_TRUE(logged("CF_CONF")) << log();
      EXPECT_TRUE(logged(", line " + std::to_string(c.line) + ".")) << log();
      EXPECT_EQ("ConfReader: " + reader_->buildProblem().reason, c.error);
    } else {
      EXPECT_FALSE(logged("ConfReader: Missing")) << log();
      EXPECT_TRUE(logged("ConfReader: DOM tree built.")) << log();
      EXPECT_EQ(reader_->buildProblem().reason, "");
    }
    // The line is 0 for a clean read as well, not just for an unreadable file.
    EXPECT_EQ(reader_->buildProblem().line, c.line);
  }
  // The column is that of the token where the parser stopped.
  load("a()=x{}\n  b = x {}");
  EXPECT_EQ(reader_->buildProblem().line, 2);
  EXPECT_EQ(reader_->buildProblem().column, 5);
  // A clean read puts the line back to 0 after the previous error.
  load("a()=x{}");
  EXPECT_EQ(reader_->buildProblem().line, 0);
  // The entry kept from an unclosed block has its children.
  load("a()=x{}\nb()=y{ c(String)=z{}");
  EXPECT_EQ(str("b.c"), "z");
}

TEST_F(ConfReaderTest, UnreadableFilesKeepTheTree) {
  load("a(String)=kept{}");
  struct Case {
    const char* name;
    std::string path;
  };
  // A missing path and a folder both fail to open, which is logged as catalogue message 1 naming
  // the path.
  const Case cases[] = {
      {"missing file", dir_.file("missing.conf")},
      {"directory", dir_.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent_->clear();
    reader_->buildTree(c.path);
    EXPECT_TRUE(logged(".01.01)")) << log();  // ERROR catalogue message 1
    EXPECT_TRUE(logged(c.path)) << log();
    EXPECT_TRUE(logged("FL_CANNOT_OPEN")) << log();
    EXPECT_EQ(str("a"), "kept");
    EXPECT_NE(reader_->buildProblem().reason, "");
    EXPECT_EQ(reader_->buildProblem().line, 0);
  }
#ifndef _WIN32
  // Root can still read a file with mode 0, so the check would not prove anything and is skipped
  // when running as root.
  if (geteuid() != 0) {
    const std::string locked = dir_.write("locked.conf", "a(String)=new{}");
    chmod(locked.c_str(), 0);
    reader_->buildTree(locked);
    EXPECT_EQ(str("a"), "kept");
  }
#endif
  // A reader that never read a file answers "not found".
  ConfReader fresh(nullptr);
  std::string out = "preset";
  EXPECT_EQ(fresh.getString("a", out), CONF_NOT_FOUND);
  std::vector<std::string> names;
  EXPECT_EQ(fresh.getSubObjects("a", names), CONF_NOT_FOUND);
}

TEST_F(ConfReaderTest, ReferenceCycles) {
  load(R"(
self(String) = "${self}" {}
growing(String) = "x${growing}" {}
a(String) = "${b}" {}
b(String) = "${c}" {}
c(String) = "1${a}" {}
twice(String) = "${one}${one}" {}
one(String) = "1" {}
spliced(String) = "${open}open}" {}
relayed(String) = "${open}relay}" {}
open(String) = "${" {}
relay(String) = "${open}x}" {}
)");
  struct Case {
    const char* key;
    ConfResult result;
  };
  // "self", "growing" and the loop a → b → c → a each lead back to an entry still being resolved;
  // "c" is the same loop entered at another point.
  const Case cases[] = {
      {"self", CONF_REFERENCE_CYCLE},
      {"growing", CONF_REFERENCE_CYCLE},
      {"a", CONF_REFERENCE_CYCLE},
      {"c", CONF_REFERENCE_CYCLE},
      {"twice", CONF_OK},  // the same entry twice side by side is no cycle
      // A reference pieced together from an entry's output and the text after it is no
      // cycle: resolving goes on to the end the value really has.
      {"spliced", CONF_UNCLOSED_REFERENCE},
      {"relayed", CONF_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The output is a temporary string that lives until the end of the statement; only the result
    // code matters here.
    EXPECT_EQ(reader_->getString(c.key, *std::make_unique<std::string>()), c.result);
  }
  EXPECT_EQ(str("twice"), "11");
  // At least one of the cycle cases wrote the cycle message.
  EXPECT_TRUE(logged("leads back to itself")) << log();
}

TEST_F(ConfReaderTest, DeepNesting) {
  // With 50000 levels the default debug output would fill the capture.
  LogSettings::setDebugLevel(2);  // keep the capture small
  // Nesting fifty thousand levels deep.
  constexpr int kDepth = 50000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "n()=x{";
  deep += "leaf(String)=bottom{}";
  load(deep);
  std::string key;
  for (int i = 0; i < kDepth; ++i) key += "n.";
  key += "leaf";
  // The key has 50000 "n." components, so lookup walks one child per level down to the leaf.
  EXPECT_EQ(str(key), "bottom");
  // Once all the blocks are closed, parsing returns to the top level and "after" becomes a
  // top-level entry.
  std::string closed = deep + std::string(kDepth, '}') + "after(String)=y{}";
  load(closed);
  EXPECT_EQ(str("after"), "y");
}

TEST_F(ConfReaderTest, LongReferenceChains) {
  LogSettings::setDebugLevel(2);
  // A reference chain thousands of entries long resolves.
  constexpr int kChain = 3000;
  std::string chain;
  for (int i = 0; i < kChain; ++i) {
    chain += "r" + std::to_string(i) + "(String)=\"${r" + std::to_string(i + 1) + "}\"{}\n";
  }
  chain += "r" + std::to_string(kChain) + "(String)=end{}\n";
  load(chain);
  // Each r_i refers to r_(i+1), so r0 goes through 3000 replacements before it reaches "end".
  EXPECT_EQ(str("r0"), "end");

  // References that double at each step stop at the length limit.
  std::string bomb;
  // Each b_i holds two references to b_(i+1), so b_i resolves to 8 × 2^(40−i) characters.
  for (int i = 0; i < 40; ++i) {
    bomb += "b" + std::to_string(i) + "(String)=\"${b" + std::to_string(i + 1) + "}${b" +
            std::to_string(i + 1) + "}\"{}\n";
  }
  bomb += "b40(String)=xxxxxxxx{}\n";
  load(bomb);
  // b30 gives 8 × 2^10 = 8192 characters, well below kMaxResolvedLength (2^20).
  EXPECT_EQ(str("b30"), std::string(8 * 1024, 'x'));
  // b0 would give 8 × 2^40 characters, far beyond the limit, so the look-up fails instead of
  // building the text.
  str("b0", CONF_REFERENCE_CYCLE);

  // Binary garbage parses or fails, never crashes.
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 256);
  // No result is checked: the test only requires that building returns.
  load(garbage);
}

// The shipped example configuration parses cleanly and holds every key the collector
// and its logging read, each with the type they read it as.
TEST_F(ConfReaderTest, ShippedExampleConfiguration) {
  // Reads the example file from the source tree, not from the test folder.
  reader_->buildTree(testing::sourceFile("examples/loggleaner.conf"));
  EXPECT_TRUE(logged("ConfReader: DOM tree built.")) << log();
  EXPECT_FALSE(logged("ConfReader: Missing")) << log();
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"Quorin.directories.conf", "DirName"},
      {"Quorin.directories.temp", "DirName"},
      {"Quorin.directories.log", "DirName"},
      {"log.time", "String"},
      {"log.global.severity", "String"},
      {"log.global.debug-level", "Integer"},
      {"loggleaner.working-dir", "DirName"},
      {"loggleaner.use-fqdn-names", "Bool"},
      {"loggleaner.log.debug-level", "Integer"},
      {"loggleaner.datalog.prefix", "String"},
      {"loggleaner.datalog.suffix", "String"},
      {"loggleaner.sources.licsrv01.active", "Bool"},
      {"loggleaner.sources.licsrv01.product-name", "String"},
      {"loggleaner.sources.licsrv01.debug-file", "FileName"},
      {"loggleaner.sources.licsrv01.license-file", "FileName"},
      {"loggleaner.sources.licsrv01.timestamp-correction", "Bool"},
      {"loggleaner.sources.licsrv01.skip-ignored", "Bool"},
      {"loggleaner.sources.licsrv01.required-only", "Bool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value;
    // getTyped checks the exact type name. For Bool entries, getBool also checks that the text is
    // "true" or "false".
    EXPECT_EQ(reader_->getTyped(c.key, c.type, value), CONF_OK);
    bool flag = false;
    if (std::string(c.type) == "Bool") {
      EXPECT_EQ(reader_->getBool(c.key, flag), CONF_OK);
    }
  }
  std::string severity;
  // Trimmed first because parseSeverity is given the text as it stands; any result below
  // kSeverityInvalid counts as a known severity.
  ASSERT_EQ(reader_->getString("log.global.severity", severity, true), CONF_OK);
  EXPECT_LT(parseSeverity(severity), kSeverityInvalid);
  std::vector<std::string> sources;
  EXPECT_EQ(reader_->getSubObjects("loggleaner.sources", sources), CONF_OK);
  // Exactly one source block, named licsrv01.
  EXPECT_EQ(sources, std::vector<std::string>{"licsrv01"});
}

// Signs with a key made at test time and fills the reader's vault with it.
TEST_F(ConfReaderTest, FileNameWithSignature) {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free);
  ASSERT_TRUE(key);
  // Signs SHA-256 digests. The buffer gets the key's largest signature size, and EVP_DigestSign
  // lowers len to the actual length.
  auto sign = [&](const std::string& content) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<unsigned char> sig(EVP_PKEY_get_size(key.get()));
    std::size_t len = sig.size();
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
    EVP_DigestSign(ctx.get(), sig.data(), &len,
                   reinterpret_cast<const unsigned char*>(content.data()), content.size());
    return QuorinOpenSSL::Binary(sig.data(), len);
  };
  // Writes the public key as PEM into a memory BIO. pem points into that BIO's buffer and is not
  // terminated, so its size is passed along with it.
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), key.get());
  char* pem = nullptr;
  const long pemSize = BIO_get_mem_data(bio.get(), &pem);

  dir_.write("good.lic", "FEATURE good");
  // The content differs from the "FEATURE changed" that gets signed below, so its signature cannot
  // verify.
  dir_.write("changed.lic", "FEATURE changed, edited");
  // gone.lic is in the table but never written, while other.lic is written nowhere and is not in
  // the table.
  reader_->vault().setTable(dir_.path(),
                            QuorinOpenSSL::PubKey::fromPem(QuorinOpenSSL::Binary(pem, pemSize)),
                            {{"good.lic", sign("FEATURE good")},
                             {"changed.lic", sign("FEATURE changed")},
                             {"gone.lic", sign("x")}});
  load(
      "lic() = \"\" {\n"
      "  good(FileName) = \"" +
      dir_.file("good.lic") +
      "\" {}\n"
      "  changed(FileName) = \"" +
      dir_.file("changed.lic") +
      "\" {}\n"
      "  unknown(FileName) = \"" +
      dir_.file("other.lic") +
      "\" {}\n"
      "  gone(FileName) = \"" +
      dir_.file("gone.lic") +
      "\" {}\n"
      "}");
  struct Case {
    const char* key;
    ConfResult verified;
  };
  const Case cases[] = {
      {"lic.good", CONF_OK},
      {"lic.changed", CONF_SIGNATURE_INVALID},
      {"lic.unknown", CONF_NOT_FOUND},
      {"lic.gone", CONF_NOT_FOUND},  // known, but the file cannot be read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string out = "preset";
    EXPECT_EQ(reader_->getFileName(c.key, out, true), c.verified);
    // Only a verified file name reaches the output; every other result leaves "preset".
    EXPECT_EQ(out, c.verified == CONF_OK ? testing::nativePath(dir_.file("good.lic")) : "preset");
    // Without verification every entry gives CONF_OK, even the ones whose files do not exist.
    EXPECT_EQ(reader_->getFileName(c.key, out), CONF_OK);  // no check asked
  }
  EXPECT_TRUE(logged("gone.lic")) << log();

  // The reader's own vault starts without a table: every check answers "not found".
  ConfReader fresh(nullptr);
  // Reads the test.conf the fixture wrote above, so the entries are the same, but this reader's
  // vault has no table.
  fresh.buildTree(dir_.file("test.conf"));
  std::string out;
  EXPECT_EQ(fresh.getFileName("lic.good", out, true), CONF_NOT_FOUND);
}

}  // namespace
}  // namespace Quorin
