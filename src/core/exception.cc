/*
 * Implements the code-table exception. The constructor records where it was raised, and each
 * rethrow place appends its own position. The text pieces come from the derived class's table and
 * class name through the virtual table() and className(). what() assembles the full text once and
 * keeps it; addTrace clears that cache, so a rethrown exception reports its longer trace.
 */
#include "core/exception.h"

namespace Quorin {

namespace {

std::string baseName(const char* file) {
  std::string f = file ? file : "";
  // Both separators are searched, so "src/core/x.cc" and "src\core\x.cc" both give "x.cc".
  auto pos = f.find_last_of("/\\");
  return pos == std::string::npos ? f : f.substr(pos + 1);
}

// Linear search; when a table lists a code twice, the first row wins.
const ExceptionCode* findCode(std::span<const ExceptionCode> table, int code) {
  for (const auto& row : table) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

Exception::Exception(int code, std::string detail, const char* file, int line)
    : code_(code), detail_(std::move(detail)) {
  if (file) trace_.push_back({baseName(file), line});
}

void Exception::addTrace(const char* file, int line) {
  trace_.push_back({baseName(file), line});
  what_.clear();
}

std::string Exception::traceText() const {
  std::string out;
  for (size_t i = 0; i < trace_.size(); ++i) {
    if (i) out += " - ";
    out += trace_[i].file + "(" + std::to_string(trace_[i].line) + ")";
  }
  return out;
}

std::string Exception::codeName() const {
  const ExceptionCode* row = findCode(table(), code_);
  return row ? row->name : std::to_string(code_);
}

std::string Exception::message() const {
  const ExceptionCode* row = findCode(table(), code_);
  return row ? row->message : "Unknown error";
}

std::string Exception::description() const {
  return std::string(className()) + ": " + message() + " (Code: " + codeName() + ")";
}

std::string Exception::fullText() const {
  std::string out = description();
  if (!detail_.empty()) out += "\r\n  >  (" + detail_ + ")";
  if (!trace_.empty()) out += "\r\n  >  " + traceText();
  return out;
}

const char* Exception::what() const noexcept {
  try {
    if (what_.empty()) what_ = fullText();
    return what_.c_str();
  } catch (...) {
    return "Quorin::Exception";
  }
}

}  // namespace Quorin
