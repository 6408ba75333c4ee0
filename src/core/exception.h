// The common exception base of the program's libraries: a numeric code looked up in a
// per-class table (code name and message), a detail text given where it is raised, and a
// trace of source positions to which each raising place adds itself.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace Quorin {

// One row of an exception class's code table.
struct ExceptionCode {
  int code;
  const char* name;
  const char* message;
};

class Exception : public std::exception {
 public:
  // `file` may be a full path: only its base name is kept in the trace.
  Exception(int code, std::string detail, const char* file, int line);
  ~Exception() override = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  int code() const { return code_; }
  const std::string& detail() const { return detail_; }

  // Adds a source position to the trace; used when an exception passes a raising place.
  void addTrace(const char* file, int line);
  // The trace entries written as file "(" line ")" and joined by " - ".
  std::string traceText() const;

  // "Time", "Configuration", "File", "IPC", "Job".
  virtual const char* className() const = 0;
  // The class's code table.
  virtual std::span<const ExceptionCode> table() const = 0;

  // The table's code name, or the code in decimal when the table has none.
  std::string codeName() const;
  // The table's message, or "Unknown error".
  std::string message() const;
  // Class name, ": ", message, " (Code: ", code name, ")".
  std::string description() const;
  // The description, then "  >  (" detail ")" when there is a detail, then "  >  " and
  // the trace; lines joined by CR LF.
  std::string fullText() const;

  // The full text, built on first use and kept for the exception's life.
  const char* what() const noexcept override;

 private:
  struct TraceEntry {
    std::string file;
    int line;
  };
  int code_;
  std::string detail_;
  std::vector<TraceEntry> trace_;
  mutable std::string what_;
};

// Defines a final exception class `Name` derived from Exception with the class name
// `ClassText` and the code table `Table` (a constexpr array of ExceptionCode).
#define QUORIN_DEFINE_EXCEPTION(Name, ClassText, Table)                          \
  class Name final : public ::Quorin::Exception {                                \
   public:                                                                       \
    Name(int code, std::string detail, const char* file, int line)               \
        : ::Quorin::Exception(code, std::move(detail), file, line) {}            \
    const char* className() const override { return ClassText; }                 \
    std::span<const ::Quorin::ExceptionCode> table() const override { return Table; } \
  }

// Raises `Cls` with a code and detail text, recording this source position.
#define QUORIN_THROW(Cls, code, detail) throw Cls((code), (detail), __FILE__, __LINE__)

// Inside a catch block: adds this source position to the exception and raises it again.
#define QUORIN_RETHROW(e)             \
  do {                                \
    (e).addTrace(__FILE__, __LINE__); \
    throw;                            \
  } while (0)

}  // namespace Quorin
