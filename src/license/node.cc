/*
 * Implements the handle operations over a tree of shared elements: each parent owns its children
 * through shared pointers and each child points back through a weak pointer, so a subtree stays
 * alive only while something above it or a handle holds it. Cursor methods (firstChild, lastChild,
 * parent, root) move the handle itself through moveTo, which refreshes its name and attribute
 * snapshot. Attribute edits go through editableAttributes, which copies the map when other handles
 * still show it. Failures throw the corelib exceptions declared in the header with a keyed
 * message, and element-level events are traced at level 8.
 */
#include "license/node.h"

#include <algorithm>

#include "core/logger.h"
#include "core/strings.h"
#include "wildcard/wildcard.h"

namespace Quorin {

using QuorinCorelib::params;

namespace {

// Element-level traces are the most detailed ones of the license model.
constexpr int kTraceLevel = 8;

// A function-local static, created on first use and shared by every handle.
QuorinCorelib::Logger& treeLogger() {
  static QuorinCorelib::Logger logger;
  return logger;
}

// Callers test this before calling log, so params are only built when level 8 passes.
bool tracing() { return treeLogger().passes(kTraceLevel); }

// Builds the exception from the parameters, sets the message and throws; being noreturn lets
// firstChild and lastChild end on it with no return statement.
template <typename E>
[[noreturn]] void raise(const std::string& message, QuorinCorelib::ParamStream p = {}) {
  E e(std::move(p));
  e.setMessage(message);
  throw e;
}

}  // namespace

// The empty map that attributes() hands out when a void handle has no snapshot, so the returned
// reference is always valid.
const Node::Attributes Node::kNoAttributes;

// An empty name returns early with element_ null, giving a void handle. A named root becomes its
// own anchor, so the tree lives as long as any handle made from it.
Node::Node(const std::string& name) {
  if (name.empty()) return;
  element_ = std::make_shared<Element>();
  element_->name = name;
  anchor_ = element_;
  name_ = name;
  if (tracing()) treeLogger().log(kTraceLevel, "Node::Node: Created node \"%\"", params(name));
}

// Wraps an existing element and passes the anchor on, so handles reached from this one keep the
// same root alive even though parent links are weak.
Node::Node(ElementPtr element, ElementPtr anchor) : anchor_(std::move(anchor)) {
  moveTo(std::move(element));
}

// Requires a non-null element. Copies the name and shares the attribute map, so this snapshot
// stays as it is if another handle later edits the element through a copy.
void Node::moveTo(ElementPtr element) {
  element_ = std::move(element);
  name_ = element_->name;
  attributes_ = element_->attributes;
}

// isVoid also covers an element whose name was set to empty, so such an element refuses edits too.
Node::Element& Node::requireElement(const char* message) const {
  if (isVoid()) raise<Node_NodeIsVoid>(message);
  return *element_;
}

// Reads the snapshot, not the live element.
std::string Node::attribute(const std::string& key) const {
  const Attributes& all = attributes();
  auto it = all.find(key);
  return it == all.end() ? std::string() : it->second;
}

const std::string* Node::findAttribute(const std::string& key) const {
  const Attributes& all = attributes();
  auto it = all.find(key);
  return it == all.end() ? nullptr : &it->second;
}

size_t Node::childCount() const { return element_ ? element_->children.size() : 0; }

// Walks upward, keeping each parent locked in `up` so the element `e` points into stays alive.
// Names are collected bottom-up and joined in reverse, skipping empty names: root "a", child "b",
// grandchild "c" give "a=>b=>c".
std::string Node::pathOf(const Element* element) {
  std::vector<const std::string*> names;
  std::shared_ptr<Element> up;
  for (const Element* e = element; e; e = up.get()) {
    if (!e->name.empty()) names.push_back(&e->name);
    up = e->parent.lock();
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += kPathSeparator;
    out += **it;
  }
  return out;
}

std::string Node::path() const { return element_ ? pathOf(element_.get()) : std::string(); }

Node& Node::addChild(const std::string& name) {
  Element& e =
      requireElement("@node.add-child.node-is-void{Unable to do operations on this void node.}");
  if (name.empty()) {
    raise<Node_EmptyNodeName>("@node.add-child.empty-node-name{Empty node name is specified.}");
  }
  auto child = std::make_shared<Element>();
  child->name = name;
  child->parent = element_;
  e.children.push_back(std::move(child));
  if (tracing()) {
    treeLogger().log(kTraceLevel, "Node::addChild: Added child \"%\" to \"%\"",
                     params(name, path()));
  }
  // Refreshes the snapshot; the handle stays on this element.
  moveTo(element_);
  return *this;
}

Node& Node::addChild(const Node& child) {
  Element& e =
      requireElement("@node.add-child.node-is-void{Unable to do operations on this void node.}");
  if (child.isVoid()) {
    raise<Node_NodeIsVoid>(
        "@node.add-child.node-is-void{Unable to do operation because the child being added is "
        "void.}");
  }
  // An element has one place in one tree: take it from its former parent first. Adding a
  // node below itself or its own descendant would make a cycle, which is refused.
  for (const Element* up = element_.get(); up;) {
    // Walks from this element up to its root; meeting the child's element means it is this node or
    // an ancestor. Adding a root to its own grandchild, for example, is refused here.
    if (up == child.element_.get()) {
      raise<Node_NodeIsVoid>(
          "@node.add-child.child-is-ancestor{Unable to add node \"%\" to \"%\", which lies "
          "within it.}",
          params(child.path(), path()));
    }
    auto p = up->parent.lock();
    up = p.get();
  }
  // A temporary handle detaches the child from its former parent; a child that is already a root
  // is left as it is.
  Node(child.element_, child.anchor_).detach();
  child.element_->parent = element_;
  e.children.push_back(child.element_);
  if (tracing()) {
    treeLogger().log(kTraceLevel, "Node::addChild: Added child \"%\" to \"%\"",
                     params(child.name_, path()));
  }
  moveTo(element_);
  return *this;
}

Node& Node::firstChild(const std::string& name) {
  if (!element_ || element_->children.empty()) {
    raise<Node_NoChild>("@node.first-child.no-child{Node is a leaf node.}");
  }
  // An empty name matches the first child of any name. When nothing matches, the handle does not
  // move.
  for (const auto& c : element_->children) {
    if (name.empty() || c->name == name) {
      moveTo(c);
      if (tracing()) {
        treeLogger().log(kTraceLevel, "Node::firstChild: Found child \"%\"", params(path()));
      }
      return *this;
    }
  }
  raise<Node_NoChild>("@node.first-child.no-child{Found no child with a name \"%\"}", params(name));
}

Node& Node::lastChild(const std::string& name) {
  if (!element_ || element_->children.empty()) {
    raise<Node_NoChild>("@node.last-child.no-child{Node is a leaf node.}");
  }
  for (auto it = element_->children.rbegin(); it != element_->children.rend(); ++it) {
    if (name.empty() || (*it)->name == name) {
      moveTo(*it);
      if (tracing()) {
        treeLogger().log(kTraceLevel, "Node::lastChild: Found child \"%\"", params(path()));
      }
      return *this;
    }
  }
  raise<Node_NoChild>("@node.last-child.no-child{Found no child with a name \"%\"}", params(name));
}

Node& Node::parent() {
  // lock fails at a root, or when the parent has already been freed.
  ElementPtr up = element_ ? element_->parent.lock() : nullptr;
  if (!up) raise<Node_NodeIsVoid>("@node.parent.node-is-void{Parent node is void.}");
  moveTo(std::move(up));
  if (tracing()) treeLogger().log(kTraceLevel, "Node::parent: Parent node \"%\"", params(path()));
  return *this;
}

Node& Node::root() {
  if (element_) {
    ElementPtr top = element_;
    while (ElementPtr up = top->parent.lock()) top = std::move(up);
    // A void handle stays void, and a handle already at the top keeps its snapshot.
    if (top != element_) moveTo(std::move(top));
  }
  if (tracing()) treeLogger().log(kTraceLevel, "Node::root: Root node \"%\"", params(path()));
  return *this;
}

std::vector<Node> Node::children(const std::string& name) const {
  std::vector<Node> out;
  if (!element_) return out;
  for (const auto& c : element_->children) {
    if (name.empty() || c->name == name) out.push_back(Node(c, anchor_));
  }
  return out;
}

Node Node::child(const std::string& path) const {
  requireElement("@node.child.node-is-void{Unable to do operations on this void node.}");
  std::string rest = trim(path);
  Node at = *this;
  while (!rest.empty()) {
    size_t cut = rest.find(kPathSeparator);
    std::string part = rest.substr(0, cut);
    // Skips the two characters of "=>". "a=>b" visits "a" then "b"; an empty piece, as in "a=>=>b"
    // or "=>b", throws.
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 2);
    if (part.empty()) {
      raise<Node_NoChild>("@node.first-child.no-child{Found no child with a name \"%\"}",
                          params(part));
    }
    // Moves the copy `at`, so this handle stays where it was.
    at.firstChild(part);
  }
  return at;
}

void Node::findInto(const ElementPtr& element, const ElementPtr& anchor, const std::string& path,
                    std::vector<Node>& out) {
  std::string trimmed = trim(path);
  size_t cut = trimmed.find(kPathSeparator);
  std::string first = trimmed.substr(0, cut);
  std::string rest = cut == std::string::npos ? std::string() : trimmed.substr(cut + 2);
  // The element itself is tested against the pattern when the path is used up, or when this is the
  // last piece and the element has no children; an empty pattern matches anything. Otherwise each
  // child matching the first pattern takes the rest of the path.
  if ((rest.empty() && element->children.empty()) || trimmed.empty()) {
    if (first.empty() || matchWildcard(first, element->name)) out.push_back(Node(element, anchor));
    return;
  }
  for (const auto& c : element->children) {
    if (matchWildcard(first, c->name)) findInto(c, anchor, rest, out);
  }
}

std::vector<Node> Node::find(const std::string& path) const {
  std::vector<Node> out;
  if (!element_) return out;
  if (tracing()) {
    treeLogger().log(kTraceLevel, "Node::find: Finding node \"%\" from \"%\"",
                     params(path, this->path()));
  }
  findInto(element_, anchor_, path, out);
  return out;
}

// Precondition: element_ is not null. A use count of 2 means only the element and this handle
// share the map, so it is edited in place. With handles A and B both on map M (count 3), an edit
// through A gives the element a copy that A follows, while B keeps M. A map held by the element
// alone is also edited in place.
Node::Attributes& Node::editableAttributes() {
  Element& e = *element_;
  // The element and this handle share the map: nobody else sees it, so edit it in place.
  // Otherwise other handles keep the old map as their snapshot and the element moves on
  // to a copy.
  bool onlyOurs = attributes_ == e.attributes && e.attributes.use_count() == 2;
  if (!onlyOurs && e.attributes.use_count() > 1) {
    e.attributes = std::make_shared<Attributes>(*e.attributes);
  }
  attributes_ = e.attributes;
  return *e.attributes;
}

Node& Node::setAttribute(const std::string& key, const std::string& value) {
  requireElement("@node.set-attribute.node-is-void{Unable to do operations on this void node.}");
  editableAttributes()[key] = value;
  // Picks up a rename made through another handle, since name_ may be stale.
  if (element_->name != name_) name_ = element_->name;
  if (tracing()) {
    treeLogger().log(kTraceLevel, "Node::setAttribute: %[%]=%", params(path(), key, value));
  }
  return *this;
}

Node& Node::removeAttribute(const std::string& key) {
  Element& e = requireElement(
      "@node.remove-attribute.node-is-void{Unable to do operations on this void node.}");
  // Checks the live element's map, not this handle's snapshot.
  if (e.attributes->count(key) == 0) {
    if (tracing()) {
      treeLogger().log(kTraceLevel, "Node::removeAttribute: No attribute \"%\" found on node \"%\"",
                       params(key, path()));
    }
    return *this;
  }
  editableAttributes().erase(key);
  if (e.name != name_) name_ = e.name;
  if (tracing()) {
    treeLogger().log(kTraceLevel, "Node::removeAttribute: %[%]", params(path(), key));
  }
  return *this;
}

Node Node::detach() {
  if (!element_) return Node();
  if (tracing())
    treeLogger().log(kTraceLevel, "Node::detach: Detaching node \"%\"", params(path()));
  ElementPtr up = element_->parent.lock();
  // A root or an element whose parent is gone is left untouched and gives a void handle.
  if (!up) return Node();
  auto& list = up->children;
  auto it = std::find(list.begin(), list.end(), element_);
  if (it != list.end()) list.erase(it);
  // The element is now a root; this handle still holds it and its anchor.
  element_->parent.reset();
  return Node(up, anchor_);
}

Node& Node::setName(const std::string& name) {
  Element& e =
      requireElement("@node.set-name.node-is-void{Unable to do operations on this void node.}");
  // An empty name makes this handle and later ones void, since isVoid tests the name.
  e.name = name;
  moveTo(element_);
  return *this;
}

Node& Node::replaceChildren(const std::vector<Node>& children) {
  Element& e = requireElement(
      "@node.replace-children.node-is-void{Unable to do operations on this void node.}");
  // Unlinks every current child first, so those missing from the new list become roots.
  for (const auto& c : e.children) c->parent.reset();
  std::vector<ElementPtr> list;
  list.reserve(children.size());
  for (const auto& c : children) {
    if (!c.element_) continue;
    // A child under another element is detached from it; one already under this element is just
    // relinked. Void handles in the list are skipped.
    if (auto old = c.element_->parent.lock(); old && old != element_) Node(c).detach();
    c.element_->parent = element_;
    list.push_back(c.element_);
  }
  e.children = std::move(list);
  return *this;
}

}  // namespace Quorin
