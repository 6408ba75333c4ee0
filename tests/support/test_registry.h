// The registry a test sets up. On POSIX it is the text file that $QUORIN_REGISTRY names
// (set to the object's file for its life); on Windows it is the system's registry, where
// the object stores the values itself, so the tests read them through the real registry
// functions. Tests that use one must not run at the same time as others that do (the
// Windows tests run one at a time).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/scoped_env_for_tests.h"

namespace Quorin::testing {

class TestRegistry {
 public:
  // `file`: the registry file on POSIX. The product's keys (SOFTWARE\Quorin under
  // HKEY_LOCAL_MACHINE, with and without Wow6432Node) are removed on Windows now and when
  // the object goes, so every test starts from an empty registry.
  explicit TestRegistry(std::string file);
  ~TestRegistry();
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // Replaces what this object set up by `text`, in the registry file's format (see
  // platform/registry.h): sections naming keys, lines "name=REG_TYPE:data". On Windows
  // the well-formed values are stored with their types (REG_SZ, REG_EXPAND_SZ,
  // REG_MULTI_SZ, REG_DWORD, REG_BINARY); a malformed line stores nothing, which reads as
  // missing there as in the file.
  void set(const std::string& text);
  const std::string& file() const { return file_; }

 private:
  void clear();
  void rememberCreated(const std::string& root, const std::string& key);

  std::string file_;
  ScopedEnv env_;
  std::vector<std::pair<std::string, std::string>> createdKeys_;
};

}  // namespace Quorin::testing
