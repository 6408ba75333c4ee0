/*
 * Tests the Node tree handle: moving a handle in place, following "=>" paths, pattern search,
 * error names and messages, attribute snapshots that refresh on edit, detaching and re-adding
 * subtrees, and how long the tree lives. Most tests build the same tree with sampleTree() and copy
 * the root handle before moving the copy, because calls such as firstChild and parent move the
 * handle they are called on. Errors are checked through the name() and message() of
 * QuorinCorelib::Exception.
 */
#include "license/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorin {
namespace {

// Collects each node's full path, in the order find() returned the nodes, so a result compares as
// one vector.
std::vector<std::string> paths(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.path());
  return out;
}

// root => a(x=1) => leaf, a(x=2), b => c
Node sampleTree() {
  Node root("root");
  // addChild on root returns root, so the chain gives root three children in order: a, a, b.
  root.addChild("a").addChild("a").addChild("b");
  // Each copy is a separate handle: moving the copy leaves root on the root element for the next
  // edit.
  Node a = root;
  // setAttribute and addChild return the moved handle, so x=1 and the leaf both go on the first a.
  a.firstChild("a").setAttribute("x", "1").addChild("leaf");
  Node a2 = root;
  a2.lastChild("a").setAttribute("x", "2");
  Node b = root;
  b.firstChild("b").addChild("c");
  return root;
}

TEST(NodeTest, Navigation) {
  Node root = sampleTree();
  EXPECT_EQ(root.childCount(), 3u);

  Node n = root;
  n.root();  // on the root already: stays
  EXPECT_TRUE(n.sameElement(root));

  n.firstChild("a");
  EXPECT_EQ(n.attribute("x"), "1");
  // parent() moves back up, so one handle can walk from the first a to the second.
  n.parent().lastChild("a");
  EXPECT_EQ(n.attribute("x"), "2");
  n.parent().firstChild("");  // any name: the first child
  EXPECT_EQ(n.attribute("x"), "1");
  // The handle is on the first a again, which holds the leaf.
  n.firstChild("leaf");
  EXPECT_EQ(n.path(), "root=>a=>leaf");
  n.root();
  EXPECT_EQ(n.name(), "root");

  // child() follows an "=>" path without moving root; blanks around the whole path are ignored,
  // unlike the inner blanks of find patterns.
  EXPECT_EQ(root.child(" b=>c ").path(), "root=>b=>c");
  EXPECT_EQ(root.children("a").size(), 2u);
  EXPECT_EQ(root.children().size(), 3u);
  // c has no children, so children() answers empty instead of throwing as firstChild does.
  EXPECT_TRUE(root.child("b=>c").children().empty());
}

TEST(NodeTest, Errors) {
  struct Case {
    const char* name;
    void (*run)(Node&);
    const char* exceptionName;
    const char* message;
  } cases[] = {
      {"first child of a leaf", [](Node& n) { n.child("b=>c").firstChild("x"); }, "Node_NoChild",
       "@node.first-child.no-child{Node is a leaf node.}"},
      {"no child of that name", [](Node& n) { n.firstChild("zz"); }, "Node_NoChild",
       "@node.first-child.no-child{Found no child with a name \"%\"}"},
      {"last child missing", [](Node& n) { n.lastChild("zz"); }, "Node_NoChild",
       "@node.last-child.no-child{Found no child with a name \"%\"}"},
      {"parent of the root", [](Node& n) { n.parent(); }, "Node_NodeIsVoid",
       "@node.parent.node-is-void{Parent node is void.}"},
      {"empty child name", [](Node& n) { n.addChild(""); }, "Node_EmptyNodeName",
       "@node.add-child.empty-node-name{Empty node name is specified.}"},
      {"void node adds", [](Node&) { Node().addChild("x"); }, "Node_NodeIsVoid",
       "@node.add-child.node-is-void{Unable to do operations on this void node.}"},
      {"void child added", [](Node& n) { n.addChild(Node()); }, "Node_NodeIsVoid",
       "@node.add-child.node-is-void{Unable to do operation because the child being added is "
       "void.}"},
      {"ancestor added below its descendant",
       [](Node& n) {
         // c lies below n, which is the root, so adding n under c would put the root inside its
         // own subtree.
         Node c = n.child("b=>c");
         c.addChild(n);
       },
       "Node_NodeIsVoid",
       "@node.add-child.child-is-ancestor{Unable to add node \"%\" to \"%\", which lies within "
       "it.}"},
      {"node added to itself", [](Node& n) { n.addChild(n); }, "Node_NodeIsVoid",
       "@node.add-child.child-is-ancestor{Unable to add node \"%\" to \"%\", which lies within "
       "it.}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, so a case that changes it cannot affect the next.
    Node root = sampleTree();
    try {
      c.run(root);
      // Reached only when run() returns normally, which every case counts as a failure.
      ADD_FAILURE() << "no exception";
    } catch (const QuorinCorelib::Exception& e) {
      EXPECT_EQ(e.name(), c.exceptionName);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// The expected lists keep duplicate paths, such as the two children named a, in tree order.
TEST(NodeTest, Find) {
  Node root = sampleTree();
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  } cases[] = {
      {"a", {"root=>a", "root=>a"}},
      {"?", {"root=>a", "root=>a", "root=>b"}},
      {"a=>*", {"root=>a=>leaf", "root=>a"}},  // the second a is a leaf and matches itself
      {"*=>c", {"root=>b=>c"}},
      {" b => c ", {}},  // inner blanks are part of the patterns
      {"zz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths(root.find(c.path)), c.expected);
  }
  Node leaf = root.child("b=>c");
  // An empty pattern on a leaf gives the leaf itself.
  EXPECT_EQ(paths(leaf.find("")), std::vector<std::string>{"root=>b=>c"});
  // Nothing after the last separator: the leaf itself is matched against the pattern.
  EXPECT_EQ(paths(leaf.find("c=>")), std::vector<std::string>{"root=>b=>c"});
}

TEST(NodeTest, HandlesKeepTheirSnapshotUntilMovedOrEdited) {
  Node root("root");
  root.addChild("f");
  Node first = root;
  first.firstChild("f");
  Node second = first;
  // second writes count, while first keeps the attributes it held before that write.
  second.setAttribute("count", "5");
  EXPECT_FALSE(first.hasAttribute("count"));  // old snapshot
  first.setAttribute("other", "1");           // an edit refreshes it
  EXPECT_EQ(first.attribute("count"), "5");
  second.removeAttribute("missing");  // no exception, nothing changes
  // Removing a name that is absent is not an edit, so second keeps its snapshot, which holds only
  // count.
  EXPECT_EQ(second.attributes().size(), 1u);
  // This removal is an edit: second refreshes, sees other as written through first, and drops
  // count, again one attribute.
  second.removeAttribute("count");
  EXPECT_EQ(second.attributes().size(), 1u);
  EXPECT_EQ(second.attribute("other"), "1");
}

TEST(NodeTest, DetachAddAndRename) {
  Node root = sampleTree();
  Node b = root;
  b.firstChild("b");
  // detach() returns the former parent and leaves b as the root of its own tree, so b's path
  // starts at b and c came along with it.
  Node former = b.detach();
  EXPECT_TRUE(former.sameElement(root));
  EXPECT_EQ(root.childCount(), 2u);
  EXPECT_EQ(b.path(), "b");
  EXPECT_EQ(b.child("c").path(), "b=>c");

  Node a = root;
  // The detached b, with c below it, is added under the first a.
  a.firstChild("a").addChild(b);
  EXPECT_EQ(root.child("a=>b=>c").path(), "root=>a=>b=>c");
  // An ancestor cannot become its own descendant's child.
  Node c = root.child("a=>b=>c");
  EXPECT_THROW(c.addChild(root), Node::Node_NodeIsVoid);

  // c was taken before the rename, yet the test expects its path to show the new root name.
  root.setName("renamed");
  EXPECT_EQ(c.path(), "renamed=>a=>b=>c");
}

// leaf is the only handle left after the block, and root() through it must still reach the root
// element.
TEST(NodeTest, TreeOutlivesTheRootHandle) {
  Node leaf;
  {
    Node root("root");
    root.addChild("x");
    leaf = root;
    leaf.firstChild("x");
  }
  leaf.root();
  EXPECT_EQ(leaf.name(), "root");
}

}  // namespace
}  // namespace Quorin
