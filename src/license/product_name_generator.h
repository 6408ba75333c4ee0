// Product names for the collector's records, built from templates such as
// "%vendor%_%server%" filled with variables learnt while running (host, domain, server,
// vendor daemons, customer ...). A template may list alternatives separated by ":"; the
// first whose variables are all known wins, else a parent generator is asked, else the
// fixed text "UnknownProduct" is used. Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Quorin {

class ProductNameGenerator {
 public:
  static constexpr const char* kUnknownProduct = "UnknownProduct";

  explicit ProductNameGenerator(std::string name = "") : name_(std::move(name)) {}
  virtual ~ProductNameGenerator() = default;

  const std::string& name() const { return name_; }

  // Sets or replaces a variable.
  void setVariable(const std::string& name, const std::string& value) { variables_[name] = value; }
  // The variable's value, empty when it is not set.
  std::string variable(const std::string& name) const;

  // Parses `definition` into alternatives and stores them under `key`, replacing what was
  // there; a definition without any alternative leaves the key as it was. Inside an
  // alternative, "%name%" is a variable and everything else literal text; an unclosed
  // "%name" stays literal text.
  void setTemplate(const std::string& key, const std::string& definition);

  // The generator asked when this one cannot make a name; null for none. Not owned; it
  // must outlive this generator's use. A parent that leads back to a generator already
  // asked is not asked again.
  void setParent(const ProductNameGenerator* parent) { parent_ = parent; }

  // The product name for `key`, with every ":" of it replaced by "_".
  std::string generate(const std::string& key) const;

 private:
  struct Token {
    bool isVariable;
    std::string text;  // literal text or the variable's name
  };
  using Template = std::vector<Token>;

  std::string generate(const std::string& key,
                       std::vector<const ProductNameGenerator*>& asked) const;
  std::string askParent(const std::string& key,
                        std::vector<const ProductNameGenerator*>& asked) const;
  std::string lookup(const std::string& name,
                     const std::vector<const ProductNameGenerator*>& asked) const;

  std::string name_;
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::vector<Template>> templates_;
  const ProductNameGenerator* parent_ = nullptr;
};

}  // namespace Quorin
