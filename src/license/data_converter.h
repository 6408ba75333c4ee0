// The base of the converters that turn a data file into a Node tree: it holds the file
// name and text the caller sets, the cursor on the tree that grows over several files,
// and the root and section set-up every converter shares.
#pragma once

#include <string>
#include <vector>

#include "core/corelib_exception.h"
#include "core/logger.h"
#include "license/node.h"

namespace Quorin {

class IDataConverter {
 public:
  QUORIN_CORELIB_EXCEPTION(
      DataConverter_FileNotExists, QuorinCorelib::Exception,
      "@data-converter.setup-root-file-node.file-not-exists{Cannot parse. File \"%\" does not "
      "exists!}");
  QUORIN_CORELIB_EXCEPTION(RootNode_NotSetup, QuorinCorelib::Exception,
                           "@data-converter.setup-file-node.root-node-not-setup{There is no root "
                           "node setup where this child can be added.}");
  QUORIN_CORELIB_EXCEPTION(DataConverter_OutOfMemory, QuorinCorelib::Exception,
                           "@flex-lic-cvtr.load-line-parser.out-of-memory{Out of memory!}");

  virtual ~IDataConverter() = default;
  IDataConverter& operator=(const IDataConverter&) = delete;

  // Parses the file text set before and adds its content to the tree. Never throws:
  // failures are logged and end the parse of that file, keeping what was added.
  virtual void parse() = 0;

  // The path of the file the next parse reads (names the root and gives its times).
  void setFileName(std::string name) { fileName_ = std::move(name); }
  const std::string& fileName() const { return fileName_; }
  // The whole content of that file; the caller reads it.
  void setFileText(std::string text) { fileText_ = std::move(text); }
  const std::string& fileText() const { return fileText_; }

  // The handle on the tree: void before the first parse, on the root after one. A copy
  // shares the tree.
  const Node& cursor() const { return cursor_; }

 protected:
  explicit IDataConverter(const char* loggerName = "IDataCvtr") : logger_(loggerName) {}
  // A copy shares the tree and gets a logger of its own.
  IDataConverter(const IDataConverter& other)
      : fileName_(other.fileName_),
        fileText_(other.fileText_),
        cursor_(other.cursor_),
        logger_(other.logger_.source()) {}

  // Makes the root for the current file (or, unless `replace`, renames the existing root
  // to its name + ";" + the file name) and sets "created" and "last-modified" from the
  // file. DataConverter_FileNotExists when the file is not there.
  void setupRootFileNode(bool replace);
  // Adds "servers", "vendors", "packages" and "increments" below the root where missing.
  // RootNode_NotSetup on a void cursor.
  void addLicenseSectionsNodes();

  std::string fileName_;
  std::string fileText_;
  Node cursor_;
  QuorinCorelib::Logger logger_;
};

}  // namespace Quorin
