// The parameter list of formatted texts and catalogue messages: one string in which each
// parameter is a type letter ("s" string, "n" number, "p" pointer), its text, and the
// separator byte 0x1A. Also the "%" formatter that fills a format from such a list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QuorinCorelib {

inline constexpr char kParamSeparator = '\x1A';

class ParamStream {
 public:
  ParamStream() = default;
  explicit ParamStream(std::string encoded) : text_(std::move(encoded)) {}

  // A string parameter. When the text already ends with the separator, no second
  // separator is added; an empty string is written as "s" and the separator.
  ParamStream& operator<<(std::string_view s);
  ParamStream& operator<<(const std::string& s) { return *this << std::string_view(s); }
  ParamStream& operator<<(const char* s) { return *this << std::string_view(s ? s : ""); }
  // A number parameter, decimal.
  template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char>)
  ParamStream& operator<<(T n) {
    return addNumber(static_cast<long long>(n));
  }
  ParamStream& addNumber(long long n);
  // A pointer parameter (type "p"), written in hexadecimal.
  ParamStream& addPointer(const void* p);

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Fills `format` from `params`: "%%" writes "%"; "%d" wants a parameter of type "e",
// "%f" and "%i" type "n", "%p" type "p", "%s" type "s", any other directive type "?".
// A matching parameter is written as its text, a mismatching one between two
// backslashes; a directive without a parameter left, or a trailing "%", writes "<?\?\?>".
std::string formatPercent(std::string_view format, const ParamStream& params);

// Fills the second library's texts (log entries, exception messages): every "%" takes
// the next parameter in order, written as its text without the type letter; a "%" with
// no parameter left stays as written. Unlike formatPercent, the character after a "%" is
// ordinary text, so `File "%" does not exist` keeps its quotes.
std::string fillPlaceholders(std::string_view text, const ParamStream& params);

// Shorthand: builds a ParamStream from the arguments in order.
template <typename... Args>
ParamStream params(const Args&... args) {
  ParamStream p;
  (p << ... << args);
  return p;
}

}  // namespace QuorinCorelib
