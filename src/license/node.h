// The tree that converted license data lives in: named nodes with sorted string
// attributes and ordered children (duplicate names allowed). A Node value is a handle: it
// moves through the tree like a cursor, edits through it reach the shared element, and it
// keeps a snapshot of the element's name and attributes, refreshed whenever it moves or
// edits. Paths join names from the root down with "=>". Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/corelib_exception.h"

namespace Quorin {

class Node {
 public:
  QUORIN_CORELIB_EXCEPTION(Node_NoChild, QuorinCorelib::Exception,
                           "@node.first-child.no-child{Node is a leaf node.}");
  QUORIN_CORELIB_EXCEPTION(
      Node_NodeIsVoid, QuorinCorelib::Exception,
      "@node.add-child.node-is-void{Unable to do operations on this void node.}");
  QUORIN_CORELIB_EXCEPTION(Node_EmptyNodeName, QuorinCorelib::Exception,
                           "@node.add-child.empty-node-name{Empty node name is specified.}");
  QUORIN_CORELIB_EXCEPTION(Node_OutOfMemory, QuorinCorelib::Exception,
                           "@out-of-memory{Out of memory};");

  using Attributes = std::map<std::string, std::string>;
  static constexpr const char* kPathSeparator = "=>";

  // A void handle.
  Node() = default;
  // A new root element named `name` (an empty name gives a void node).
  explicit Node(const std::string& name);

  bool isVoid() const { return !element_ || name_.empty(); }
  // Snapshot of the element as of the handle's last move or edit.
  const std::string& name() const { return name_; }
  const Attributes& attributes() const { return attributes_ ? *attributes_ : kNoAttributes; }
  bool hasAttribute(const std::string& key) const { return attributes().count(key) != 0; }
  // The attribute's value, empty when the node has none of that name.
  std::string attribute(const std::string& key) const;
  // Null when missing; valid until the handle moves or is edited.
  const std::string* findAttribute(const std::string& key) const;
  // Live: the element's current number of children.
  size_t childCount() const;
  // The names from the root down to this node joined with "=>".
  std::string path() const;
  // True when both handles stand for the same element.
  bool sameElement(const Node& other) const { return element_ && element_ == other.element_; }

  // Appends a child named `name`; the handle stays here. Node_NodeIsVoid on a void
  // node, Node_EmptyNodeName for an empty name.
  Node& addChild(const std::string& name);
  // Appends the element of `child` (taken from its former parent, if any). Node_NodeIsVoid
  // when this node or `child` is void, and, with a message of its own, when `child` is
  // this node or one of its ancestors.
  Node& addChild(const Node& child);
  // Moves to the first / last child named exactly `name` (any child for an empty name).
  // Node_NoChild when there are no children or none of that name.
  Node& firstChild(const std::string& name = "");
  Node& lastChild(const std::string& name = "");
  // Moves to the parent; Node_NodeIsVoid at a root or on a void node.
  Node& parent();
  // Moves to the topmost ancestor; never throws.
  Node& root();
  // True when the node has no parent (a root, or a void node).
  bool isRoot() const { return !element_ || element_->parent.expired(); }

  // Handles on the children named exactly `name` (all for an empty name), in order.
  std::vector<Node> children(const std::string& name = "") const;
  // Follows the "=>"-separated names from here (first child of each name); the handle is
  // unchanged. Node_NoChild when a name is missing, Node_NodeIsVoid on a void node.
  Node child(const std::string& path) const;
  // Handles on every node below (or at) this one matching a "=>"-separated path of
  // wildcard patterns, in depth-first order.
  std::vector<Node> find(const std::string& path) const;

  Node& setAttribute(const std::string& key, const std::string& value);
  // A missing key is traced and changes nothing.
  Node& removeAttribute(const std::string& key);
  // Unlinks the element from its parent; returns a handle on the former parent (void for
  // a root). The handle keeps its snapshot.
  Node detach();
  Node& setName(const std::string& name);
  // Makes `children` (in that order) the element's whole children list; elements dropped
  // from the list become roots. Lets a caller regroup a large section in one pass.
  Node& replaceChildren(const std::vector<Node>& children);

 private:
  struct Element {
    std::string name;
    std::weak_ptr<Element> parent;
    std::vector<std::shared_ptr<Element>> children;
    // Shared with the handles' snapshots; replaced by an edited copy when a handle other
    // than the editing one still shows it, edited in place otherwise.
    std::shared_ptr<Attributes> attributes = std::make_shared<Attributes>();
  };
  using ElementPtr = std::shared_ptr<Element>;

  Node(ElementPtr element, ElementPtr anchor);
  void moveTo(ElementPtr element);
  Element& requireElement(const char* message) const;
  static std::string pathOf(const Element* element);
  // The element's attributes, ready for an edit through this handle.
  Attributes& editableAttributes();
  static void findInto(const ElementPtr& element, const ElementPtr& anchor, const std::string& path,
                       std::vector<Node>& out);

  ElementPtr element_;
  // Keeps the tree the handle was made in alive while the handle walks below its root.
  ElementPtr anchor_;
  std::string name_;
  std::shared_ptr<const Attributes> attributes_;
  static const Attributes kNoAttributes;
};

}  // namespace Quorin
