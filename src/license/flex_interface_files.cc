// FlexInterface's license-file side: loading and consolidating the files of a setting,
// the feature table, and the feature names the files mention.
#include <cstdio>
#include <system_error>

#include "core/exception.h"
#include "core/strings.h"
#include "file/file_functions.h"
#include "license/flex_interface.h"
#include "license/probe.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace Quorin {

namespace {

// Directories in a setting contribute only their regular files matching this pattern, so other
// files beside them (such as notes.txt) are not read.
constexpr const char* kLicensePattern = "*.lic";

// Reads the whole file; returns 0 or the system's error number.
int readWholeFile(const std::string& path, std::string& out) {
  std::FILE* stream = nullptr;
  if (int err = platform::openStream(path, "rb", stream); err != 0) return err;
  out.clear();
  // Reads in chunks until fread returns 0; out is cleared only once the file is open, so a failed
  // open leaves the caller's text as it was.
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) out.append(buffer, n);
  // End of file and a read error both stop the loop, so ferror tells them apart; on an error the
  // text read so far stays in out and EIO is returned.
  int err = std::ferror(stream) ? EIO : 0;
  std::fclose(stream);
  return err;
}

std::string errorText(int err) { return std::generic_category().message(err); }

// The first word of a trimmed line and the word after it.
std::string_view wordAt(std::string_view line, int index) {
  // Skips blanks, then measures one word, until the word numbered index is reached; running out of
  // words gives an empty view, which ends the callers' loops. Example: index 1 of "INCREMENT
  // solver orbit" is "solver", index 3 is empty.
  size_t i = 0;
  for (int w = 0;; ++w) {
    while (i < line.size() && isBlank(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !isBlank(line[j])) ++j;
    if (w == index || j == i) return line.substr(i, j - i);
    i = j;
  }
}

bool isFileKeyword(std::string_view word) {
  return word == "FEATURE" || word == "INCREMENT" || word == "UPGRADE" || word == "PACKAGE";
}

// The component names of a PACKAGE line with its continuation lines: the words of the
// COMPONENTS value, each cut at its first ":" (a component may carry a version and a
// count: "name:1.0:2").
void addComponents(const std::string& package, std::set<std::string>& names) {
  constexpr std::string_view kKey = "COMPONENTS=";
  size_t at = package.find(kKey);
  if (at == std::string::npos) return;
  std::string_view value = std::string_view(package).substr(at + kKey.size());
  // A quoted value runs to the next quote, or to the end of the text when none follows; an
  // unquoted value is only its first word.
  if (!value.empty() && value.front() == '"') {
    value.remove_prefix(1);
    value = value.substr(0, value.find('"'));
  } else {
    value = wordAt(value, 0);
  }
  for (int i = 0;; ++i) {
    std::string_view word = wordAt(value, i);
    if (word.empty()) break;
    // Example: "x:1.0:2 y  z" gives x, y and z; a word starting with ":" gives an empty name and
    // is dropped.
    std::string_view name = word.substr(0, word.find(':'));
    if (!name.empty()) names.emplace(name);
  }
}

}  // namespace

void FlexInterface::skip(const std::string& entry, const std::string& reason) {
  skipped_.push_back(entry + ": " + reason);
  log(1, "FlexInterface: Skipping license file \"" + entry + "\": " + reason);
}

std::vector<std::string> FlexInterface::settingFiles(const std::string& setting, bool note) {
  std::vector<std::string> files;
  for (const std::string& piece : split(setting, ';')) {
    std::string entry = trim(piece);
    if (entry.empty()) continue;
    entry = normalisePathSeparators(entry);
    platform::PathInfo info;
    int err = platform::pathInfo(entry, info);
    if (err != 0) {
      // A server address is for the tool, not a file to read.
      if (err == ENOENT && entry.find('@') != std::string::npos) {
        log(3, "FlexInterface: \"" + entry + "\" names a license server; left to the tool");
      } else if (note) {
        skip(entry, errorText(err));
      }
      continue;
    }
    if (!info.isDirectory) {
      files.push_back(entry);
      continue;
    }
    try {
      size_t before = files.size();
      // A separator is added only when missing, so "dir/" and "dir" both give "dir/name".
      std::string dir = entry.ends_with('/') ? entry : entry + "/";
      for (const DirectoryEntry& e : listDirectorySorted(entry, kLicensePattern)) {
        if (e.isFile) files.push_back(dir + e.name);
      }
      // A directory with no matching regular file is named in skipped_ rather than ignored.
      if (note && files.size() == before) skip(entry, "the directory holds no *.lic file");
    } catch (const Exception& e) {
      if (note) skip(entry, e.description());
    }
  }
  return files;
}

bool FlexInterface::loadLicenseFiles(const std::string& setting) {
  std::string trimmed = trim(setting);
  // A blank setting returns before any state is reset, so the previous tree, setting and skipped
  // list survive.
  if (trimmed.empty()) return false;
  setting_ = trimmed;
  skipped_.clear();
  tree_ = Node();
  converter_ = std::make_unique<FlexLicConverter>();
  int loaded = 0;
  for (const std::string& path : settingFiles(trimmed, true)) {
    clearProbeRings();
    std::string text;
    // A listed file that cannot be read is skipped like a missing entry; the other files still
    // load.
    if (int err = readWholeFile(path, text); err != 0) {
      skip(path, errorText(err));
      continue;
    }
    converter_->setFileName(path);
    converter_->setFileText(std::move(text));
    converter_->parse();
    ++loaded;
  }
  // With nothing read, the tree stays void as reset above and consolidate is not run.
  if (loaded == 0) return false;
  converter_->consolidate();
  tree_ = converter_->cursor();
  return true;
}

void FlexInterface::buildFeatureTable() {
  featureTable_.clear();
  if (tree_.isVoid()) return;
  try {
    for (const Node& n : tree_.child("increments").children()) {
      FeatureRecord r;
      r.name = n.name();
      r.version = n.attribute("version");
      r.vendor = n.attribute("vendor");
      r.licenses = parseLong(n.attribute("licenses"));
      r.key = n.attribute("key");
      r.ppu = n.attribute("ppu");
      r.customer = n.attribute("customer");
      featureTable_.push_back(std::move(r));
    }
  } catch (const QuorinCorelib::Exception&) {
    // A tree without increments has no features.
  }
}

void FlexInterface::expandLicenseSetting() {
  knownFeatures_.clear();
  // With note unset, skipped_ keeps the last load's entries; a file that cannot be read just adds
  // no names.
  for (const std::string& path : settingFiles(setting_, false)) addLicenseFile(path);
}

bool FlexInterface::addLicenseFile(const std::string& path) {
  std::string text;
  if (readWholeFile(path, text) != 0) return false;
  std::string package;
  bool inPackage = false;
  for (const std::string& raw : split(text, '\n')) {
    std::string line = trim(raw);
    std::string_view keyword = wordAt(line, 0);
    // An open package ends at the next keyword, a blank line or a comment line; its components are
    // added before that line is handled, and the line may start a new package.
    if (inPackage && (isFileKeyword(keyword) || line.empty() || line.front() == '#')) {
      addComponents(package, knownFeatures_);
      inPackage = false;
    }
    if (inPackage) {
      package += ' ';
      package += line;
    } else if (keyword == "PACKAGE") {
      inPackage = true;
      package = line;
    } else if (isFileKeyword(keyword)) {
      // Only the second word is a feature name; a keyword alone adds nothing.
      std::string_view name = wordAt(line, 1);
      if (!name.empty()) knownFeatures_.emplace(name);
    }
    // Continuation marks end a line of a package; they are not part of any name.
    if (inPackage && !package.empty() && package.back() == '\\') package.pop_back();
  }
  // A package still open at the end of the file is flushed here.
  if (inPackage) addComponents(package, knownFeatures_);
  return true;
}

}  // namespace Quorin
