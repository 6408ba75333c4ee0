// Text scanners built on Probe: lines of a text, blank-separated words, occurrences of
// keywords, and key=value pairs with optional quoting. Every scanner reports the end of
// its input by throwing IParser::ParserUtil_AtEnd, which callers use as the normal end of
// a scanning loop. A scanner copies its text and is used from one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/corelib_exception.h"
#include "core/logger.h"
#include "license/probe.h"

namespace Quorin {

class IParser {
 public:
  QUORIN_CORELIB_EXCEPTION(ParserUtil_AtEnd, QuorinCorelib::Exception,
                           "@iparser.assert-next.at-end{Already at the last match.}");
  QUORIN_CORELIB_EXCEPTION(
      ParserUtil_InvalidSearchString, QuorinCorelib::Exception,
      "@char-parser.set-search-charseq.charseq-empty{Search character sequence is empty!}");

  virtual ~IParser() = default;
  IParser(const IParser&) = delete;
  IParser& operator=(const IParser&) = delete;

  // The text of the current segment before its match (empty before the first step).
  virtual std::string token() const;
  // The text of the current segment before its match, without a copy; valid while the
  // scanner lives and does not move.
  std::string_view tokenView() const { return probe_.token(); }
  // The current match: the delimiter found, or the key for KeyValueParser.
  virtual std::string delimiter() const;
  // assertNext / assertPrev with ParserUtil_AtEnd swallowed; the parser is unchanged
  // at the end of its input.
  virtual IParser& next();
  // Advances to the next token; ParserUtil_AtEnd when there is none.
  virtual void assertNext() = 0;
  // Advances like assertNext but answers false at the end instead of throwing, for loops
  // that run over every token.
  virtual bool tryNext() = 0;
  virtual IParser& prev();
  // Steps back one token; ParserUtil_AtEnd at the first one.
  virtual void assertPrev();

 protected:
  explicit IParser(std::string_view text) : probe_(text) {}
  [[noreturn]] static void atEnd(const char* message);
  // One step of CharParser and KeywordParser: reuse a segment already scanned, else
  // split after the current match and search `set`; the rest of the text is the last
  // token. False at the end of the text.
  bool stepThrough(SearchSet& set);

  Probe probe_;
};

class CharParser : public IParser {
 public:
  // Every character of `delimiters` is a delimiter. ParserUtil_InvalidSearchString when
  // it is empty.
  CharParser(std::string_view text, std::string_view delimiters);
  CharParser(std::string_view text, char delimiter);

  // Consecutive delimiters give an empty token between them, and a text ending with a
  // delimiter a last empty token.
  void assertNext() override;
  bool tryNext() override { return stepThrough(set_); }

 private:
  SearchSet set_;
};

// The lines of a text (split at LF; a CR before it stays in the line).
class LineParser : public CharParser {
 public:
  explicit LineParser(std::string_view text) : CharParser(text, '\n') {}
};

// The words of a text, split at each of " \r\n\t\v\b\f".
class WordParser : public CharParser {
 public:
  static constexpr std::string_view kBlanks{" \r\n\t\v\b\f", 7};
  explicit WordParser(std::string_view text) : CharParser(text, kBlanks) {}
};

class KeywordParser : public IParser {
 public:
  // ParserUtil_InvalidSearchString for an empty keyword / a list without a non-empty one.
  KeywordParser(std::string_view text, const std::string& keyword);
  KeywordParser(std::string_view text, const std::vector<std::string>& keywords);
  // With a set made by keywordSet(), so that a caller scanning many texts for one list
  // validates and orders it once.
  KeywordParser(std::string_view text, const SearchSet& keywords);

  // The search set of `keywords`: empty ones dropped, the rest ordered by ascending length
  // (stable). ParserUtil_InvalidSearchString when no non-empty keyword is left.
  static SearchSet keywordSet(const std::vector<std::string>& keywords);

  // Adds a keyword; the list stays sorted by ascending length, so among keywords that
  // start at one place the shortest is found first. Empty: ParserUtil_InvalidSearchString.
  void addKeyword(const std::string& keyword);
  void assertNext() override;
  bool tryNext() override { return stepThrough(set_); }

 protected:
  SearchSet set_;
};

// Pairs of a key from a list, a separator and a value, the value optionally quoted.
// Keys are found anywhere in the text, also inside longer words; a key that is not
// followed by the separator (delimiters aside) is dropped and the search goes on. After
// a successful step, delimiter() is the key, token() the value and IParser::token() the
// text between the previous pair and the key.
class KeyValueParser : public KeywordParser {
 public:
  KeyValueParser(std::string_view text, const std::vector<std::string>& keys, char separator,
                 char delimiter, std::optional<char> openQuote, std::optional<char> closeQuote);
  KeyValueParser(std::string_view text, const std::string& key, char separator, char delimiter,
                 std::optional<char> openQuote, std::optional<char> closeQuote);
  // With keys made by KeywordParser::keywordSet().
  KeyValueParser(std::string_view text, const SearchSet& keys, char separator, char delimiter,
                 std::optional<char> openQuote, std::optional<char> closeQuote);

  std::string token() const override;
  // The current pair's value, as token() but without a copy; valid until the next step.
  const std::string& value() const;
  void assertNext() override;
  bool tryNext() override;
  void assertPrev() override;

 private:
  struct Pair {
    size_t keySegment;
    size_t valueSegment;  // the last segment made while reading the value
    std::string value;
  };
  bool doScan();
  // Traces are the most detailed level, which the process maximum never lets pass, so
  // the logger is only made when a trace could be written.
  bool tracing() const;
  QuorinCorelib::Logger& logger();

  char separator_, delimiter_;
  std::optional<char> openQuote_, closeQuote_;
  SearchSet delimiterSet_, closeQuoteSet_;
  std::vector<Pair> pairs_;
  size_t currentPair_ = 0;  // index + 1 into pairs_; 0 before the first pair
  std::unique_ptr<QuorinCorelib::Logger> logger_;
};

}  // namespace Quorin
