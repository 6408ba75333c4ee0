#include "license/data_converter.h"

#include <cstdint>
#include <string>

#include "file/file_functions.h"

namespace Quorin {

using QuorinCorelib::params;

namespace {

constexpr const char* kSections[] = {"servers", "vendors", "packages", "increments"};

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
  // Seconds since 1970-01-01 UTC; "0" when the times cannot be read.
  std::int64_t created = 0, written = 0;
  fileTimes(fileName_, created, written);
  cursor_.setAttribute("created", std::to_string(created));
  cursor_.setAttribute("last-modified", std::to_string(written));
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
