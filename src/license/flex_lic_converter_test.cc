/*
 * Runs the converter's parse on license texts written to temporary files and inspects the
 * resulting tree through the cursor, which each parse leaves on the root. Table-driven cases cover
 * each line kind and its field rules, inputs that stop a file's parse partway, and hostile bytes
 * that must not throw out of parse or consolidate. Fixture files check whole layouts by node
 * counts and sample attributes. Further tests cover the root shared by several files and its file
 * times, which trace entries reach a debug hook and at which levels, the texts of library
 * exceptions, and a missing file being logged instead of thrown.
 */
#include "license/flex_lic_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "license/license_test_util.h"
#include "support/test_support.h"

namespace Quorin {
namespace {

using testing::TempDir;

// Parses `texts` as license files of one converter; returns the converter.
FlexLicConverter parseFiles(const TempDir& dir, const std::vector<std::string>& texts) {
  // One converter for every text, so each parse adds to the same root; the path gives the root its
  // name and file times, while the lines come from the text set beside it.
  FlexLicConverter cvt;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string path = dir.write("f" + std::to_string(i) + ".lic", texts[i]);
    cvt.setFileName(path);
    cvt.setFileText(texts[i]);
    cvt.parse();
  }
  return cvt;
}

// "name{attr=value,...}" for every node of a section, in order; components as "/child".
std::string describe(const Node& root, const std::string& section) {
  // Attribute lists come out in ascending byte order of their keys, uppercase before lowercase, as
  // the expected strings show.
  std::string out;
  for (const Node& n : root.child(section).children()) {
    if (!out.empty()) out += " ";
    out += n.name() + "{";
    bool first = true;
    for (const auto& [k, v] : n.attributes()) {
      out += (first ? "" : ",") + k + "=" + v;
      first = false;
    }
    out += "}";
    for (const Node& c : n.children()) out += "/" + c.name();
  }
  return out;
}

TEST(FlexLicConverterTest, LineKinds) {
  // "increment over three lines": the trimmed lines join and every backslash goes, so "AB \" and
  // "CD" give the value AB CD. "server keyword alone" has no name and "only an unknown key=value
  // field" no recognised key, so neither makes a node.
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    std::string expected;
  } cases[] = {
      {"server with host id and port", "SERVER host1 0800200C9A66 27000\n", "servers",
       "host1{key=0800200C9A66,port=27000}"},
      {"server with its name only", "SERVER host1\n", "servers", "host1{}"},
      {"server keyword alone", "SERVER\n", "servers", ""},
      {"vendor and daemon", "VENDOR prime /opt/prime opts\nDAEMON orbit\n", "vendors",
       "prime{lmd=/opt/prime,options=opts} orbit{}"},
      {"vendor with continuation mark is not merged", "VENDOR prime \\\noptions=x\n", "vendors",
       "prime{}"},
      {"blanks repeated before the name", "SERVER   host1 ID\n", "servers", "host1{key=ID}"},
      {"empty positional word keeps its place", "SERVER h  27000\n", "servers", "h{port=27000}"},
      {"increment over three lines",
       "INCREMENT f v 1.0 permanent 4 \\\n  ISSUED=1-jan-2020 \\\n"
       "  SIGN=\"AB \\\n  CD\"\n",
       "increments",
       "f{ISSUED=1-jan-2020,SIGN=AB CD,expires=permanent,licenses=4,vendor=v,version=1.0}"},
      {"only an unknown key=value field", "FEATURE f v 1.0 permanent 4 HOSTID=ANY\n", "increments",
       ""},
      {"host id field in the positional part", "FEATURE f v 1.0 permanent 4 HOSTID=ANY SIGN=X\n",
       "increments", "f{SIGN=X,expires=permanent,key=HOSTID=ANY,licenses=4,vendor=v,version=1.0}"},
      {"supersede anywhere, also as a positional word",
       "INCREMENT f v 2 1-jan-2030 1 SUPERSEDE ISSUED=2-feb-2020 SIGN=Y\n", "increments",
       "f{ISSUED=2-feb-2020,SIGN=Y,SUPERSEDE=true,expires=1-jan-2030,key=SUPERSEDE,licenses=1,"
       "vendor=v,version=2}"},
      {"a key written twice keeps the last value", "FEATURE f v 1 permanent 1 SN=1 SN=2 SIGN=Z\n",
       "increments", "f{SIGN=Z,SN=2,expires=permanent,licenses=1,vendor=v,version=1}"},
      {"comments, blank and unknown lines",
       "# FEATURE x v 1 permanent 1 SIGN=1\n\n"
       "UPGRADE f v 1 2 permanent 1 SIGN=2\nUSE_SERVER\n",
       "increments", ""},
      {"package with components and options",
       "PACKAGE suite v 1.0 COMPONENTS=\"a:1.0 \\\n  b\" OPTIONS=SUITE SIGN=S\n", "packages",
       "suite{OPTIONS=SUITE,SIGN=S,vendor=v,version=1.0}/a:1.0/b"},
      {"package without components", "PACKAGE p v 1 SIGN=S\n", "packages",
       "p{SIGN=S,vendor=v,version=1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory and converter per case, so no node carries over.
    TempDir dir;
    FlexLicConverter cvt = parseFiles(dir, {c.text});
    // "supersede anywhere": SUPERSEDE is also the fifth positional word and so lands in key.
    // "empty positional word keeps its place": the empty word between two blanks skips key,
    // leaving 27000 as port. Package components become children, and COMPONENTS is no attribute.
    EXPECT_EQ(describe(cvt.cursor(), c.section), c.expected);
  }
}

TEST(FlexLicConverterTest, ErrorsThatEndTheParseOfAFile) {
  const std::string after = "FEATURE later v 1 permanent 1 SIGN=L\n";
  // Where the line in `after` follows the failing line, its absence from the increments shows that
  // the parse of the file ended at the failure. The empty component name throws after node p was
  // made, while the cursor is still on p.
  struct Case {
    const char* name;
    std::string text;
    std::string increments;
  } cases[] = {
      {"empty component name",
       "FEATURE a v 1 permanent 1 SIGN=A\n"
       "PACKAGE p v 1 COMPONENTS=\"x  y\" SIGN=P\n" +
           after,
       "a{}"},
      {"package line without package keys", "PACKAGE p v 1 NOTHING=1\n" + after, ""},
      {"file ends inside a continuation", "FEATURE a v 1 permanent 1 SIGN=A \\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // "file ends inside a continuation": the trailing backslash makes merging read past the last
    // line, so feature a is never added.
    FlexLicConverter cvt = parseFiles(dir, {c.text});
    std::string names;
    // Names only, each closed by {} to keep them apart.
    for (const Node& n : cvt.cursor().child("increments").children()) names += n.name() + "{}";
    EXPECT_EQ(names, c.increments);
    // What was built stays, and the cursor is back on the root.
    EXPECT_EQ(cvt.cursor().childCount(), 4u);
  }
}

TEST(FlexLicConverterTest, BadInputNeverEscapes) {
  std::string megabyte =
      "FEATURE big v 1 permanent 1 NOTICE=\"" + std::string(1 << 20, 'x') + "\" SIGN=B\n";
  // Non-ASCII bytes in the name and signature, then a line of every byte from 0x80 to 0xFF whose
  // first word is no keyword, so the count stays 1.
  std::string highBytes = "FEATURE \xE9t\xE9 v 1 permanent 2 SIGN=\"\xFF\x80\"\n";
  for (int b = 0x80; b <= 0xFF; ++b) highBytes += static_cast<char>(b);
  // The NUL case passes its length, as a C string would stop at the first NUL. "only backslashes"
  // has only lines whose first word is a backslash, all ignored; in "unterminated quote" both
  // FEATURE lines still make a node.
  struct Case {
    const char* name;
    std::string text;
    size_t increments;
  } cases[] = {
      {"empty file", "", 0},
      {"only backslashes", "\\\n\\\\\n\\", 0},
      {"unterminated quote",
       "FEATURE f v 1 permanent 1 SIGN=\"AB\nFEATURE g v 1 permanent 1 SIGN=C", 2},
      {"keys without values", "FEATURE f v 1 permanent 1 ISSUED= SIGN\n", 1},
      {"megabyte line", megabyte, 1},
      {"bytes 0x80-0xFF", highBytes, 1},
      {"NUL bytes", std::string("FEATURE f v 1 \0 1 SIGN=\0\n", 26), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FlexLicConverter cvt = parseFiles(dir, {c.text});
    EXPECT_EQ(cvt.cursor().child("increments").childCount(), c.increments);
    // An exception out of parse or consolidate fails the test; consolidating at time 0 runs over
    // whatever each text built.
    cvt.consolidate(0);
  }
}

// Our own license file for two vendor daemons, as a reader of it sees it.
TEST(FlexLicConverterTest, BundledLicenseFile) {
  FlexLicConverter cvt =
      testing::parseLicense(testing::bundledFixture("licenses/site-two-vendors.lic"));
  const Node& root = cvt.cursor();
  EXPECT_EQ(describe(root, "servers"), "lic01{key=0050569A1B2C,port=27000}");
  // Vendor fields go by position as written: OPTIONS=/opt/orbit/orbit.opt is the word in the
  // options position, and port=27020 right after prime's name is its lmd.
  EXPECT_EQ(describe(root, "vendors"),
            "orbit{lmd=/opt/orbit/bin/orbit,options=OPTIONS=/opt/orbit/orbit.opt} "
            "prime{lmd=port=27020}");
  // The components run over a continuation line and become children; the signature's
  // pieces join; ISSUED is no key of a package line.
  EXPECT_EQ(describe(root, "packages"),
            "solver_suite{OPTIONS=SUITE,SIGN=1A2B 3C4D 5E6F 7081 92A3 B4C5,vendor=orbit,"
            "version=2019.1}/solver/mesher/viewer");
  std::vector<std::string> names;
  for (const Node& n : root.child("increments").children()) names.push_back(n.name());
  // Before consolidate every increment line is a node of its own, in file order, with repeated
  // names kept.
  EXPECT_EQ(names,
            (std::vector<std::string>{"solver_suite", "solver", "solver", "solver", "mesher",
                                      "mesher", "viewer", "gui", "plotter", "plotter", "gui"}));

  Node suite = root.child("increments=>solver_suite");
  EXPECT_EQ(suite.attribute("vendor") + " " + suite.attribute("version") + " " +
                suite.attribute("expires") + " " + suite.attribute("licenses"),
            "orbit 2019.1 31-dec-2030 10");
  // VENDOR_STRING stays raw after parse; only consolidate reads customer and ppu from it.
  EXPECT_EQ(suite.attribute("VENDOR_STRING"), "customer:Acme ppu:2");
  EXPECT_EQ(suite.attribute("NOTICE"), "Acme Lab, Building 7");
  EXPECT_EQ(suite.attribute("SIGN"), "0F1E 2D3C 4B5A 6978 8796 A5B4 C3D2 E1F0");
  // A host id field before the signature is part of the positional key.
  EXPECT_EQ(root.child("increments=>viewer").attribute("key"), "HOSTID=ANY");
  // A comment after a trailing backslash: the line ends there, its signature is lost.
  const Node gui = root.child("increments").children("gui").front();
  EXPECT_EQ(gui.attribute("ISSUED"), "17-sep-2013");
  EXPECT_FALSE(gui.hasAttribute("SIGN"));
  // back() is the last plotter node; SUPERSEDE anywhere in its merged line gives the attribute.
  EXPECT_EQ(root.child("increments").children("plotter").back().attribute("SUPERSEDE"), "true");
}

// Every real license file parses completely: each FEATURE/INCREMENT and PACKAGE line of the
// file (counted by a reader of it) becomes a node.
TEST(FlexLicConverterTest, RealLicenseFiles) {
  // Skips the test where the shared fixture directory is absent.
  LG_SKIP_WITHOUT_SHARED(testing::sharedFixture("real/licenses"));
  struct Case {
    const char* file;
    size_t servers, vendors, packages, increments;
  } cases[] = {
      {"adskflex-2011-package-comment-banners.lic", 1, 1, 2, 3},
      {"adskflex-2017-package-suite-sign2.lic", 1, 1, 29, 31},
      {"mlm-2016-increments-only.lic", 0, 0, 0, 10},
      {"mlm-2020-server-daemon.dat", 1, 1, 0, 17},
      {"mlm-client-network.lic", 1, 0, 0, 0},
      {"orbit-trailing-comments.lic", 0, 1, 0, 6},
      {"two-vendors-prime-orbit.lic", 1, 2, 0, 9},
      {"vmwarelm-bad-malformed.lic", 1, 1, 0, 6},
      {"vmwarelm-good.lic", 1, 1, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FlexLicConverter cvt = testing::parseRealLicense(c.file);
    const Node& root = cvt.cursor();
    EXPECT_EQ(root.child("servers").childCount(), c.servers);
    EXPECT_EQ(root.child("vendors").childCount(), c.vendors);
    EXPECT_EQ(root.child("packages").childCount(), c.packages);
    EXPECT_EQ(root.child("increments").childCount(), c.increments);
  }

  // A few lines as a reader sees them.
  FlexLicConverter cvt = testing::parseRealLicense("mlm-2016-increments-only.lic");
  // Values are kept as written in the file, the month's case in ISSUED and the blanks inside the
  // quoted SIGN included.
  Node matlab = cvt.cursor().child("increments=>MATLAB");
  EXPECT_EQ(matlab.attribute("vendor"), "MLM");
  EXPECT_EQ(matlab.attribute("version"), "35");
  EXPECT_EQ(matlab.attribute("licenses"), "5");
  EXPECT_EQ(matlab.attribute("key"), "EE68EF33D0020915BFCA");
  EXPECT_EQ(matlab.attribute("ISSUED"), "19-Aug-2016");
  EXPECT_EQ(matlab.attribute("SIGN"),
            "00D6 2BBA 3702 E1D4 EF24 81DA 9793 BB00 BF0E 2601 1AAB 04E9 C382 DE8C B276");
  EXPECT_EQ(cvt.cursor().child("increments=>Control_Toolbox").attribute("NOTICE"),
            "product=Control System Toolbox");
}

TEST(FlexLicConverterTest, SeveralFilesShareOneRoot) {
  TempDir dir;
  FlexLicConverter cvt = parseFiles(dir, {"SERVER h1 ID1\nFEATURE f v 1 permanent 1 SIGN=A\n",
                                          "SERVER h2 ID2\nFEATURE f v 1 permanent 2 SIGN=B\n"});
  const Node& root = cvt.cursor();
  // Both files share one root named by their paths joined with a semicolon; the sections are not
  // repeated, so both servers sit in one section in file order.
  EXPECT_EQ(root.name(), dir.file("f0.lic") + ";" + dir.file("f1.lic"));
  EXPECT_EQ(root.childCount(), 4u);
  EXPECT_EQ(describe(root, "servers"), "h1{key=ID1} h2{key=ID2}");
  // The two increments named f stay separate nodes until consolidate.
  EXPECT_EQ(root.child("increments").childCount(), 2u);
  // The root's file times come from the files on disk, so both are set.
  EXPECT_NE(root.attribute("last-modified"), "0");
  EXPECT_NE(root.attribute("created"), "0");
}

TEST(FlexLicConverterTest, CreatedIsNotTheLastWrite) {
  LG_SKIP_ON_WINDOWS("Wine reports a file's last write as its creation on Linux file systems");
  TempDir dir;
  std::string text = "FEATURE f v 1 permanent 1 SIGN=A\n";
  std::string path = dir.write("old.lic", text);
  // A file last written in 2001 (as a copy that keeps its times gives) was created, or at
  // least had its status changed, only now.
  const auto written = std::chrono::sys_seconds(std::chrono::seconds(1000000000));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(written));
  // Taken before parsing; created may be up to 60 seconds earlier than this, while last-modified
  // must be exactly the time written above.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  FlexLicConverter cvt;
  cvt.setFileName(path);
  cvt.setFileText(text);
  cvt.parse();
  EXPECT_EQ(cvt.cursor().attribute("last-modified"), "1000000000");
  EXPECT_GE(std::stoll(cvt.cursor().attribute("created")), before - 60);
}

TEST(FlexLicConverterTest, TracesAtTheirLevels) {
  TempDir dir;
  std::vector<std::pair<int, std::string>> traces;
  // A hook on the debug channel makes parse find a receiver, so entries of level 4 and up are
  // built and captured.
  int hook =
      QuorinCorelib::Ims::global().hook("debug", "debug", [&](const QuorinCorelib::ImsMessage& m) {
        // Texts are kept unfilled, so the expected texts keep their % placeholders.
        if (m.log) traces.emplace_back(m.log->level, m.log->source + ": " + m.log->text);
      });
  // The comment line # c gives the Unknown line entry and the FEATURE line the increment entries.
  parseFiles(dir, {"# c\nFEATURE f v 1 permanent 1 SIGN=A\n"});
  QuorinCorelib::Ims::global().unhook(hook);
  struct Expected {
    int level;
    std::string text;
  } expected[] = {
      {6, "FlexLicCvr: FlexLicConverter::parse: Parsing license file \"%\""},
      {6, "IDataCvtr: IDataConverter::setupRootFileNode: Creating root node for file \"%\""},
      {7, "FlexLicCvr: FlexLicConverter::getNextLine: %"},
      {6, "FlexLicCvr: FlexLicConverter::parse: Unknown line \"%\""},
      {6, "FlexLicCvr: FlexLicConverter::parseIncrementLine: Parsing line."},
      {7,
       "FlexLicCvr: FlexLicConverter::assignKeyValueAttributes: Assigning key-value "
       "attributes."},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    EXPECT_NE(std::find(traces.begin(), traces.end(), std::make_pair(e.level, e.text)),
              traces.end());
  }
  // No captured entry is above level 7, so the level-8 entries of loadLineParser, which include
  // the whole file text, never arrive.
  for (const auto& t : traces) EXPECT_LE(t.first, 7) << t.second;
}

// A converter that only sets up the root, so the missing-file exception reaches the test.
class RootOnlyConverter : public IDataConverter {
 public:
  void parse() override { setupRootFileNode(true); }
};

TEST(LicenseModelExceptions, TextsFillTheirPlaceholdersInOrder) {
  struct Case {
    const char* name;
    void (*raise)();
    const char* text;
  } cases[] = {
      {"missing child",
       [] {
         // No node here has a child named zz, so firstChild throws Node_NoChild.
         Node root("root");
         root.addChild("a").firstChild("zz");
       },
       "Node_NoChild: @node.first-child.no-child{Found no child with a name \"zz\"}"},
      {"missing file",
       [] {
         RootOnlyConverter cvt;
         cvt.setFileName("/nonexistent/x/lic.dat");
         cvt.parse();
       },
       "DataConverter_FileNotExists: @data-converter.setup-root-file-node.file-not-exists{Cannot "
       "parse. File \"/nonexistent/x/lic.dat\" does not exists!}"},
      {"scanner position",
       [] {
         // A scan requested before the probe is ready; the expected text shows its four fields
         // filled in order.
         Probe p("abc");
         p.nextScan();
       },
       "Probe_NextScanNotReady: @probe.next-scan.next-scan-not-ready{Probe is not ready to make "
       "a new scan. (start=0, end=3, mark=0, size=0}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // text() and what() must both give the exception's name followed by the text with every
      // placeholder filled.
      c.raise();
      ADD_FAILURE() << "no exception";
    } catch (const QuorinCorelib::Exception& e) {
      EXPECT_EQ(e.text(), c.text);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(FlexLicConverterTest, MissingFileIsLoggedNotThrown) {
  FlexLicConverter cvt;
  // The path does not exist but the text is valid, so only the file check fails.
  cvt.setFileName("/nonexistent/dir/license.lic");
  cvt.setFileText("FEATURE f v 1 permanent 1 SIGN=A\n");
  std::vector<std::string> logged;
  // The functional channel receives the level-2 entry that parse logs for the caught exception.
  int hook = QuorinCorelib::Ims::global().hook(
      "debug", "functional", [&](const QuorinCorelib::ImsMessage& m) {
        if (m.log) logged.push_back(QuorinCorelib::fillPlaceholders(m.log->text, m.log->params));
      });
  cvt.parse();
  QuorinCorelib::Ims::global().unhook(hook);
  // The root was never made, so the cursor stays void and parse skips returning it to the root;
  // exactly one entry was logged.
  EXPECT_TRUE(cvt.cursor().isVoid());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0],
            "DataConverter_FileNotExists: @data-converter.setup-root-file-node.file-not-exists{"
            "Cannot parse. File \"/nonexistent/dir/license.lic\" does not exists!}");
}

}  // namespace
}  // namespace Quorin
