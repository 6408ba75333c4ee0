// The exception base of the second library (QuorinCorelib), from which the text
// scanners, the node tree and the license-file converter derive their nested exceptions.
// It holds a name, a message (usually in catalogue form "@key{default text};" with "%"
// placeholders), a parameter stream, context texts appended after the message, and
// nested exceptions. The name is a field, so a copy kept as a nested exception (sliced to
// this base) still reports the class it was raised as. Copying copies everything.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "core/param_stream.h"

namespace QuorinCorelib {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message, ParamStream params = {})
      : message_(std::move(message)), params_(std::move(params)) {}
  ~Exception() override = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  // "Exception" unless a derived class sets its own class name.
  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  const ParamStream& params() const { return params_; }
  const std::vector<std::string>& contexts() const { return contexts_; }
  const std::vector<Exception>& nested() const { return nested_; }

  void setMessage(std::string m) { message_ = std::move(m); what_.clear(); }
  void setParams(ParamStream p) { params_ = std::move(p); what_.clear(); }
  void addContext(std::string text) { contexts_.push_back(std::move(text)); what_.clear(); }
  void addNested(const Exception& e) { nested_.push_back(e); what_.clear(); }

  // "name: " and the message with its placeholders filled and the context texts
  // appended; without a message, the name followed by ": Container for above exceptions"
  // when there are nested exceptions, else by ": <NO MESSAGE>". Nested exceptions are
  // not included (a logger writes them first, one entry each).
  std::string text() const;
  const char* what() const noexcept override;

 protected:
  void setName(std::string n) { name_ = std::move(n); what_.clear(); }

 private:
  std::string name_ = "Exception";
  std::string message_;
  ParamStream params_;
  std::vector<std::string> contexts_;
  std::vector<Exception> nested_;
  mutable std::string what_;
};

// Defines the exception class `Name` deriving from `Base` (QuorinCorelib::Exception or
// a class made by this macro), named "Name", with the default message `DefaultMessage`
// (catalogue form). It may be raised without parameters or with a ParamStream.
#define QUORIN_CORELIB_EXCEPTION(Name, Base, DefaultMessage)   \
  class Name : public Base {                                   \
   public:                                                     \
    Name() {                                                   \
      setName(#Name);                                          \
      setMessage(DefaultMessage);                              \
    }                                                          \
    explicit Name(::QuorinCorelib::ParamStream p) : Name() {   \
      setParams(std::move(p));                                 \
    }                                                          \
  }

}  // namespace QuorinCorelib
