/*
 * Parses template definitions into literal and variable tokens and fills them in when a name is
 * generated. generate tries each alternative of the key in order and abandons one at the first
 * variable that resolves to empty. When none yields text, askParent records this generator as
 * asked and passes the key to the parent. It ends with kUnknownProduct at a null parent or one
 * already asked. lookup reads a variable here first, then from the first other generator in the
 * asked list.
 */
#include "license/product_name_generator.h"

#include <algorithm>

#include "core/strings.h"

namespace Quorin {

std::string ProductNameGenerator::variable(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? std::string() : it->second;
}

void ProductNameGenerator::setTemplate(const std::string& key, const std::string& definition) {
  std::vector<Template> alternatives;
  for (const std::string& piece : split(definition, ':')) {
    if (piece.empty()) continue;
    Template t;
    std::string pending;
    bool inVariable = false;
    for (char c : piece) {
      if (c != '%') {
        pending += c;
      } else if (!inVariable) {
        if (!pending.empty()) t.push_back({false, pending});
        pending.clear();
        inVariable = true;
      } else {
        // A closing % always ends a variable, even an empty one: "a%%b" gives literal "a", a
        // nameless variable, and literal "b", and the nameless variable never resolves.
        t.push_back({true, pending});
        pending.clear();
        inVariable = false;
      }
    }
    if (inVariable) {
      // An unclosed variable returns to literal text with its % restored, so "lm_%vendor" yields
      // "lm_" then "%vendor".
      t.push_back({false, "%" + pending});
    } else if (!pending.empty()) {
      t.push_back({false, pending});
    }
    alternatives.push_back(std::move(t));
  }
  if (!alternatives.empty()) templates_[key] = std::move(alternatives);
}

std::string ProductNameGenerator::generate(const std::string& key) const {
  std::vector<const ProductNameGenerator*> asked;
  return replaceAll(generate(key, asked), ":", "_");
}

std::string ProductNameGenerator::generate(const std::string& key,
                                           std::vector<const ProductNameGenerator*>& asked) const {
  auto it = templates_.find(key);
  if (it != templates_.end()) {
    for (const Template& alternative : it->second) {
      std::string text;
      bool complete = true;
      for (const Token& token : alternative) {
        if (!token.isVariable) {
          text += token.text;
          continue;
        }
        std::string value = token.text.empty() ? std::string() : lookup(token.text, asked);
        if (value.empty()) {
          complete = false;
          break;
        }
        text += value;
      }
      // An alternative that produced no text is passed over like an incomplete one.
      if (complete && !text.empty()) return text;
    }
  }
  return askParent(key, asked);
}

std::string ProductNameGenerator::askParent(const std::string& key,
                                            std::vector<const ProductNameGenerator*>& asked) const {
  asked.push_back(this);
  if (!parent_ || std::find(asked.begin(), asked.end(), parent_) != asked.end()) {
    return kUnknownProduct;
  }
  return parent_->generate(key, asked);
}

std::string ProductNameGenerator::lookup(
    const std::string& name, const std::vector<const ProductNameGenerator*>& asked) const {
  auto it = variables_.find(name);
  if (it != variables_.end()) return it->second;
  // A parent fills its template with the variables of the generator that asked first.
  for (const ProductNameGenerator* g : asked) {
    // Only the first other generator in asked is read, which is the generator the outer generate
    // was called on.
    if (g != this) return g->variable(name);
  }
  return {};
}

}  // namespace Quorin
