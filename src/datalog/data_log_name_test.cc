/*
 * Checks that a path splits with either separator, with an empty suffix, and with a source that
 * holds its own "-". Checks that a month of 13, seven digits, a name with no "." or a name with no
 * date are refused. Checks that the reading order goes by source key, then by day.
 */
#include "datalog/data_log_name.h"

#include <gtest/gtest.h>

#include "datalog/redelivery.h"

namespace Quorin::datalog {
namespace {

TEST(DataLogName, SplitsSourceAndDay) {
  struct Case {
    const char* path;
    bool ok;
    const char* key = "";
    const char* source = "";
    const char* day = "";
  } cases[] = {
      {"/d/flexlog-server1-20150302.data", true, "/d/flexlog-server1", "server1", "20150302"},
      {"flexlog-east-lic-20151231.data", true, "flexlog-east-lic", "east-lic", "20151231"},
      {"C:\\logs\\x-s-20200101.", true, "C:\\logs\\x-s", "s", "20200101"},
      {"flexlog-server1-20151301.data", false},
      {"flexlog-server1-2015030.data", false},
      {"flexlog-server1-20150302", false},
      {"notes.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DataLogName name;
    ASSERT_EQ(parseDataLogName(c.path, name), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(name.sourceKey(), c.key);
    EXPECT_EQ(name.source, c.source);
    EXPECT_EQ(name.dayText(), c.day);
  }
}

TEST(DataLogName, ReadingOrderIsBySourceThenDay) {
  std::vector<std::string> paths{"b/f-s-20150303.data", "other.txt", "a/f-s-20150302.data",
                                 "b/f-s-20150302.data"};
  // "a/f-s" sorts before "b/f-s", so index 2 leads. Within "b/f-s", 20150302 (index 3) comes
  // before 20150303 (index 0). "other.txt" does not parse and comes last.
  EXPECT_EQ(dataLogReadingOrder(paths), (std::vector<std::size_t>{2, 3, 0, 1}));
}

}  // namespace
}  // namespace Quorin::datalog
