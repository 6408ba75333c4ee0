// One entry of a configuration file and, through its first child and next sibling, the
// tree of entries below and after it. The reader builds the tree once and then only reads
// it.
#pragma once

#include <memory>
#include <string>

namespace Quorin {

// Owns its first child and its next sibling, so deleting the root frees the whole tree.
// Destruction walks the tree iteratively: a file nested or listed tens of thousands of
// entries deep cannot overflow the stack. Not thread-safe.
class DOMNode {
 public:
  DOMNode(std::string name, std::string type = {}, std::string value = {})
      : name_(std::move(name)), type_(std::move(type)), value_(std::move(value)) {}
  ~DOMNode();
  DOMNode(const DOMNode&) = delete;
  DOMNode& operator=(const DOMNode&) = delete;

  // The name token exactly as written (quotes included when it was quoted).
  const std::string& name() const { return name_; }
  // The type text; empty means the entry has no value, whatever its value text.
  const std::string& type() const { return type_; }
  const std::string& value() const { return value_; }
  bool hasValue() const { return !type_.empty(); }

  void setType(std::string type) { type_ = std::move(type); }
  void setValue(std::string value) { value_ = std::move(value); }

  // Borrowed pointers into the tree; null when absent.
  DOMNode* firstChild() const { return firstChild_.get(); }
  DOMNode* nextSibling() const { return nextSibling_.get(); }

  // Takes ownership of `child` and links it after the last existing child; returns it.
  // Walks the sibling list; `setNextSibling` on a known last child avoids that walk.
  DOMNode* addChild(std::unique_ptr<DOMNode> child);
  // Links `child` as first child / next sibling; the slot must be empty. Returns it.
  DOMNode* setFirstChild(std::unique_ptr<DOMNode> child);
  DOMNode* setNextSibling(std::unique_ptr<DOMNode> sibling);

  // The first child whose name equals `name` exactly (byte compare), or null.
  DOMNode* findChild(const std::string& name) const;

 private:
  std::string name_;
  std::string type_;
  std::string value_;
  std::unique_ptr<DOMNode> firstChild_;
  std::unique_ptr<DOMNode> nextSibling_;
};

}  // namespace Quorin
