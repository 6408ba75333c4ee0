#include "license/data_converter.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "file/file_functions.h"

namespace Quorin {

using QuorinCorelib::params;

namespace {

constexpr const char* kSections[] = {"servers", "vendors", "packages", "increments"};

// Seconds since 1970-01-01 UTC of the file's last write; "0" when it cannot be read.
// The file library offers no creation time, so the last write stands for it too.
std::string lastWriteSeconds(const std::string& path) {
  std::error_code ec;
  auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return "0";
  auto sys = std::chrono::file_clock::to_sys(written);
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
}

}  // namespace

void IDataConverter::setupRootFileNode(bool replace) {
  logger_.log(6, "IDataConverter::setupRootFileNode: Creating root node for file \"%\"",
              params(fileName_));
  if (!pathExists(fileName_)) {
    throw DataConverter_FileNotExists(params(fileName_));
  }
  if (cursor_.isVoid() || replace) {
    cursor_ = Node(fileName_);
  } else {
    cursor_.root();
    cursor_.setName(cursor_.name() + ";" + fileName_);
  }
  std::string written = lastWriteSeconds(fileName_);
  cursor_.setAttribute("created", written);
  cursor_.setAttribute("last-modified", written);
}

void IDataConverter::addLicenseSectionsNodes() {
  logger_.log(6, "IDataConverter::addLicenseSectionsNodes: Adding children to node \"%\"",
              params(cursor_.path()));
  if (cursor_.isVoid()) throw RootNode_NotSetup();
  for (const char* section : kSections) {
    // Exact names: a wildcard search would also accept the root itself when the file
    // happens to carry a section's name.
    if (cursor_.children(section).empty()) cursor_.addChild(section);
  }
}

}  // namespace Quorin
