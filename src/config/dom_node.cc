#include "config/dom_node.h"

#include <vector>

namespace Quorin {

DOMNode::~DOMNode() {
  // Detach the links into a work list so that every node is deleted with empty links:
  // the default recursive destruction would need one stack frame per level and sibling.
  std::vector<std::unique_ptr<DOMNode>> pending;
  if (firstChild_) pending.push_back(std::move(firstChild_));
  if (nextSibling_) pending.push_back(std::move(nextSibling_));
  while (!pending.empty()) {
    std::unique_ptr<DOMNode> node = std::move(pending.back());
    pending.pop_back();
    if (node->firstChild_) pending.push_back(std::move(node->firstChild_));
    if (node->nextSibling_) pending.push_back(std::move(node->nextSibling_));
  }
}

DOMNode* DOMNode::addChild(std::unique_ptr<DOMNode> child) {
  if (!firstChild_) return setFirstChild(std::move(child));
  DOMNode* last = firstChild_.get();
  while (last->nextSibling_) last = last->nextSibling_.get();
  return last->setNextSibling(std::move(child));
}

DOMNode* DOMNode::setFirstChild(std::unique_ptr<DOMNode> child) {
  firstChild_ = std::move(child);
  return firstChild_.get();
}

DOMNode* DOMNode::setNextSibling(std::unique_ptr<DOMNode> sibling) {
  nextSibling_ = std::move(sibling);
  return nextSibling_.get();
}

DOMNode* DOMNode::findChild(const std::string& name) const {
  for (DOMNode* c = firstChild_.get(); c; c = c->nextSibling_.get()) {
    if (c->name_ == name) return c;
  }
  return nullptr;
}

}  // namespace Quorin
