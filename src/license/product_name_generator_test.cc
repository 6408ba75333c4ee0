/*
 * Checks template parsing and filling on a generator with fixed variables. It also checks the
 * parent chain: falling back to the parent, filling the parent's template with the child's
 * variables, and stopping when two generators point at each other.
 */
#include "license/product_name_generator.h"

#include <gtest/gtest.h>

namespace Quorin {
namespace {

TEST(ProductNameGeneratorTest, Generate) {
  struct Case {
    const char* name;
    const char* definition;
    const char* expected;
  } cases[] = {
      {"second alternative when the first lacks a variable", "%missing%_x:%vendor%_%server%",
       "adskflex_srv1"},
      {"empty value abandons the alternative", "%empty%", "UnknownProduct"},
      {"unclosed variable stays literal", "lm_%vendor", "lm_%vendor"},
      {"two % make an empty name that never resolves", "a%%b", "UnknownProduct"},
      {"':' in a value becomes '_'", "%host%", "h_1"},
      {"empty alternatives are dropped", "::fixed::", "fixed"},
      {"literal text only", "Product", "Product"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh generator, so one case's template cannot answer for the next.
    ProductNameGenerator g("source");
    g.setVariable("vendor", "adskflex");
    g.setVariable("server", "srv1");
    g.setVariable("empty", "");
    g.setVariable("host", "h:1");
    g.setTemplate("product", c.definition);
    EXPECT_EQ(g.generate("product"), c.expected);
  }
}

TEST(ProductNameGeneratorTest, KeysAndParents) {
  ProductNameGenerator parent("parent");
  ProductNameGenerator child("child");
  EXPECT_EQ(child.generate("none"), "UnknownProduct");

  child.setTemplate("p", "%vendor%");
  child.setTemplate("p", "");  // no alternative: the old template stays
  child.setVariable("vendor", "v1");
  EXPECT_EQ(child.generate("p"), "v1");

  // The parent fills its own template with the asking generator's variables.
  parent.setTemplate("q", "%vendor%-%site%");
  parent.setVariable("site", "lab");
  child.setParent(&parent);
  EXPECT_EQ(child.generate("q"), "v1-lab");
  child.setTemplate("q", "%unknown%");
  // The child's own template fails on an unset variable, so the parent's answer is still used.
  EXPECT_EQ(child.generate("q"), "v1-lab");

  // A parent chain that loops back ends instead of recursing forever.
  parent.setParent(&child);
  // Neither generator has key "r". The child asks the parent, which finds the child already asked
  // and returns UnknownProduct.
  EXPECT_EQ(child.generate("r"), "UnknownProduct");
}

}  // namespace
}  // namespace Quorin
