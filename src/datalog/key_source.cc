#include "datalog/key_source.h"

#include <cstdint>
#include <system_error>

#include "config/conf_reader.h"
#include "core/strings.h"
#include "file/basic_file.h"

namespace Quorin::datalog {

namespace {

constexpr char kKeySetting[] = "loggleaner.datalog.checksum-key";
// A key file holds 64 digits and perhaps a line end; anything much longer is not one.
constexpr std::int64_t kMaxKeyFileSize = 4096;

std::string systemReason(int error) {
  return error ? std::generic_category().message(error) : std::string("not a readable file");
}

}  // namespace

// Reads the key file: 64 hexadecimal digits, blanks around them allowed.
std::optional<std::string> checksumKeyFromFile(const std::string& path, ChecksumKey& key) {
  BasicFile file;
  if (!file.open(path, BasicFile::kRead)) {
    return "key file \"" + path + "\" cannot be read: " + systemReason(file.systemError());
  }
  std::string text;
  if (!file.readExact(text, kMaxKeyFileSize + 1)) {
    return "key file \"" + path + "\" cannot be read: " + systemReason(file.systemError());
  }
  // The content is never echoed: it is meant to be a key.
  if (text.size() > static_cast<std::size_t>(kMaxKeyFileSize) ||
      !parseChecksumKey(trim(text), key)) {
    return "key file \"" + path + "\" does not hold a key of 64 hexadecimal digits";
  }
  return std::nullopt;
}

// Reads the key setting of a collector configuration; the built-in key when it has none.
std::optional<std::string> checksumKeyFromConfiguration(const std::string& path, ChecksumKey& key) {
  BasicFile probe;
  if (!probe.open(path, BasicFile::kRead)) {
    return "configuration file \"" + path +
           "\" cannot be read: " + systemReason(probe.systemError());
  }
  probe.close();
  ConfReader reader(nullptr);
  reader.buildTree(path);
  std::string text;
  ConfResult result = reader.getSecret(kKeySetting, text);
  if (result == CONF_NOT_FOUND) return std::nullopt;
  if (result != CONF_OK) {
    return "configuration file \"" + path + "\": \"" + kKeySetting +
           "\" cannot be read as a String value (result " + std::to_string(result) + ")";
  }
  if (!parseChecksumKey(text, key)) {
    return "configuration file \"" + path + "\": \"" + kKeySetting +
           "\" is not 64 hexadecimal digits";
  }
  return std::nullopt;
}

}  // namespace Quorin::datalog
