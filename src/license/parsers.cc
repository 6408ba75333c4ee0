/*
 * Implements the scanners declared in parsers.h over a Probe that splits the text into segments.
 * CharParser and KeywordParser share stepThrough(), which walks into segments already made after
 * steps back and otherwise splits after the current match and searches the delimiter or keyword
 * set. KeyValueParser keeps a record of every pair it found, with its key segment, value segment
 * and value, so steps back and forth replay the record, and only doScan() extends it by running a
 * small state machine over the probe. Probe exceptions raised during a step are caught and
 * reported as the end of input.
 */
#include "license/parsers.h"

#include <algorithm>

namespace Quorin {

using QuorinCorelib::params;

namespace {

// Each scanner reports its end with its own message; the IParser one is also thrown by
// KeyValueParser::assertPrev.
constexpr const char* kIParserAtEnd = "@iparser.assert-next.at-end{Already at the last match.}";
constexpr const char* kCharAtEnd = "@char-parser.assert-next.at-end{Already at the last match.}";
constexpr const char* kKeywordAtEnd =
    "@keyword-parser.assert-next.at-end{Already at the last match.}";
constexpr const char* kKeyValueAtEnd =
    "@keyvalue-parser.assert-next.at-end{Already at the last match.}";

// Key-value traces are the most detailed ones of the scanners.
constexpr int kTraceLevel = 8;

// Throws the invalid-search exception with the caller's message in place of the one declared with
// the exception type.
[[noreturn]] void invalidSearch(const char* message) {
  IParser::ParserUtil_InvalidSearchString e;
  e.setMessage(message);
  throw e;
}

}  // namespace

// Static, so each scanner can throw the one exception type with its own message.
void IParser::atEnd(const char* message) {
  ParserUtil_AtEnd e;
  e.setMessage(message);
  throw e;
}

// A copy of the probe's token, so it stays valid after the scanner moves, unlike tokenView().
std::string IParser::token() const { return std::string(probe_.token()); }

std::string IParser::delimiter() const { return std::string(probe_.match()); }

// Goes through tryNext, so the end of input is a false result rather than an exception; the result
// is dropped and the parser stays where it was.
IParser& IParser::next() {
  tryNext();
  return *this;
}

IParser& IParser::prev() {
  try {
    assertPrev();
  } catch (const ParserUtil_AtEnd&) {
  }
  return *this;
}

// hasPrev is checked first, so at the first segment the probe is not moved before the throw.
void IParser::assertPrev() {
  if (!probe_.hasPrev()) atEnd(kIParserAtEnd);
  probe_.prev();
}

bool IParser::stepThrough(SearchSet& set) {
  // A void probe has no text to step through.
  if (probe_.isVoid()) return false;
  // After a step back the following segment already exists; moving into it keeps the earlier split
  // instead of scanning again.
  if (probe_.hasNext()) {
    probe_.next();
    return true;
  }
  // At the end of the text, including an empty text, no further token exists.
  if (probe_.atEnd()) return false;
  try {
    // Before the first step there is no match and the scan starts at the beginning; nextScan on a
    // probe that has not scanned yet would throw.
    if (!probe_.match().empty()) probe_.nextScan();
    // No delimiter left: scan(-1) takes the rest as the last token, empty when the text ends with
    // a delimiter, so "a\nb\n" ends with "".
    if (!probe_.scan(set)) probe_.scan(-1);
  } catch (const QuorinCorelib::Exception&) {
    // Cursor faults never leave a scanner: to its caller the input has simply ended.
    return false;
  }
  return true;
}

CharParser::CharParser(std::string_view text, std::string_view delimiters)
    : IParser(text), set_(SearchSet::chars(delimiters)) {
  if (delimiters.empty()) {
    invalidSearch(
        "@char-parser.set-search-charseq.charseq-empty{Search character sequence is empty!}");
  }
}

// Wraps the single character as a one-character view for the main constructor.
CharParser::CharParser(std::string_view text, char delimiter)
    : CharParser(text, std::string_view(&delimiter, 1)) {}

void CharParser::assertNext() {
  if (!stepThrough(set_)) atEnd(kCharAtEnd);
}

// Starts from an empty set and goes through addKeyword, so an empty single keyword gets the
// add-keyword message rather than the list one.
KeywordParser::KeywordParser(std::string_view text, const std::string& keyword)
    : IParser(text), set_(SearchSet::strings({})) {
  addKeyword(keyword);
}

KeywordParser::KeywordParser(std::string_view text, const std::vector<std::string>& keywords)
    : IParser(text), set_(keywordSet(keywords)) {}

KeywordParser::KeywordParser(std::string_view text, const SearchSet& keywords)
    : IParser(text), set_(keywords) {}

// Example: {"--", "", "-"} becomes {"-", "--"}; keywords of equal length keep their input order
// because the sort is stable.
SearchSet KeywordParser::keywordSet(const std::vector<std::string>& keywords) {
  std::vector<std::string> usable;
  for (const auto& k : keywords) {
    if (!k.empty()) usable.push_back(k);
  }
  if (usable.empty()) {
    invalidSearch("@keyword-parser.add-keywords.keyword-empty{All keywords set is invalid!}");
  }
  std::stable_sort(usable.begin(), usable.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return SearchSet::strings(std::move(usable));
}

void KeywordParser::addKeyword(const std::string& keyword) {
  if (keyword.empty()) {
    invalidSearch("@keyword-parser.add-keyword.keyword-empty{Search keyword is empty!}");
  }
  // The set is rebuilt from its strings plus the new one and sorted again; duplicates are kept.
  std::vector<std::string> all = set_.strings();
  all.push_back(keyword);
  std::stable_sort(all.begin(), all.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  set_ = SearchSet::strings(std::move(all));
}

void KeywordParser::assertNext() {
  if (!stepThrough(set_)) atEnd(kKeywordAtEnd);
}

// Goes through keywordSet, so empty keys are dropped and a list with none left throws.
KeyValueParser::KeyValueParser(std::string_view text, const std::vector<std::string>& keys,
                               char separator, char delimiter, std::optional<char> openQuote,
                               std::optional<char> closeQuote)
    : KeyValueParser(text, keywordSet(keys), separator, delimiter, openQuote, closeQuote) {}

// The two sets are built from views of the members delimiter_ and closeQuote_, which the header
// declares, and so initializes, before the sets; without a close quote the set gets an empty view.
KeyValueParser::KeyValueParser(std::string_view text, const SearchSet& keys, char separator,
                               char delimiter, std::optional<char> openQuote,
                               std::optional<char> closeQuote)
    : KeywordParser(text, keys),
      separator_(separator),
      delimiter_(delimiter),
      openQuote_(openQuote),
      closeQuote_(closeQuote),
      delimiterSet_(SearchSet::chars(std::string_view(&delimiter_, 1))),
      closeQuoteSet_(SearchSet::chars(closeQuote ? std::string_view(&*closeQuote_, 1)
                                                 : std::string_view())) {}

// A single key becomes a one-element list, so it is validated by keywordSet like a list.
KeyValueParser::KeyValueParser(std::string_view text, const std::string& key, char separator,
                               char delimiter, std::optional<char> openQuote,
                               std::optional<char> closeQuote)
    : KeyValueParser(text, std::vector<std::string>{key}, separator, delimiter, openQuote,
                     closeQuote) {}

std::string KeyValueParser::token() const { return value(); }

const std::string& KeyValueParser::value() const {
  // A static empty string before the first pair, so the returned reference is valid in every
  // state.
  static const std::string kNone;
  return currentPair_ == 0 ? kNone : pairs_[currentPair_ - 1].value;
}

bool KeyValueParser::tracing() const { return kTraceLevel <= QuorinCorelib::Logger::kMaxLevel; }

QuorinCorelib::Logger& KeyValueParser::logger() {
  if (!logger_) {
    // Made on first use and kept for the parser's life, set to the trace level.
    logger_ = std::make_unique<QuorinCorelib::Logger>("KVParser");
    logger_->setLevel(kTraceLevel);
  }
  return *logger_;
}

void KeyValueParser::assertNext() {
  if (!tryNext()) atEnd(kKeyValueAtEnd);
}

bool KeyValueParser::tryNext() {
  if (probe_.isVoid()) return false;
  // currentPair_ below the count means assertPrev stepped back, and the next recorded pair is
  // replayed without scanning: with three pairs and currentPair_ 1, the probe moves to pairs_[1]
  // and currentPair_ becomes 2.
  if (currentPair_ < pairs_.size()) {
    const Pair& p = pairs_[currentPair_++];
    probe_.moveTo(p.keySegment);
    if (tracing()) {
      logger().log(kTraceLevel, "KeyValueParser::assertNext: Next key-value pair \"%=%\"",
                   params(delimiter(), p.value));
    }
    return true;
  }
  if (!doScan()) {
    // A failed scan may have moved the cursor; the current pair stays what it was.
    if (currentPair_ > 0) probe_.moveTo(pairs_[currentPair_ - 1].keySegment);
    return false;
  }
  return true;
}

void KeyValueParser::assertPrev() {
  // currentPair_ 1 is the first pair, with nothing before it; the check also covers 0, before any
  // pair.
  if (currentPair_ <= 1) atEnd(kIParserAtEnd);
  --currentPair_;
  // currentPair_ is index + 1, so after the decrement the current pair is pairs_[currentPair_ -
  // 1]: from 3 this moves to pairs_[1].
  probe_.moveTo(pairs_[currentPair_ - 1].keySegment);
  if (tracing()) {
    logger().log(kTraceLevel, "KeyValueParser::assertPrev: Prev key-value pair \"%=%\"",
                 params(delimiter(), token()));
  }
}

bool KeyValueParser::doScan() {
  if (tracing()) {
    logger().log(kTraceLevel, "KeyValueParser::doScan: Scanning for next key-value pair...");
  }
  bool split = false;
  try {
    // After a pair, the search resumes right after its value: the probe returns to the recorded
    // value segment and splits there, and split remembers that this split was made.
    if (!pairs_.empty()) {
      probe_.moveTo(pairs_.back().valueSegment);
      probe_.nextScan();
      split = true;
    }
    // kFindKey searches a key, kAfterKey passes delimiters up to the separator, kAfterSeparator
    // passes delimiters up to the value, kOpenQuote and kQuoted read a quoted value, kPlainValue
    // reads up to the next delimiter.
    enum State { kDone, kPlainValue, kFindKey, kAfterKey, kAfterSeparator, kOpenQuote, kQuoted };
    State state = kFindKey;
    size_t keySegment = 0;
    std::string value;
    // Only traces: a key or separator at the end of the text still ends in a pair with an empty
    // value, as "f SIGN" gives SIGN with "".
    auto endOfString = [this] {
      if (tracing()) {
        logger().log(kTraceLevel,
                     "KeyValueParser::endOfString: Encountered end of string. Got no value.");
      }
    };
    while (state != kDone) {
      switch (state) {
        case kFindKey:
          if (!probe_.scan(set_)) {
            // Undoes the split made above, so a failed search leaves no extra segment behind.
            if (split) probe_.rerase();
            return false;
          }
          // The key's segment, from which delimiter() and the text before the key are read once
          // the pair is done.
          keySegment = probe_.index();
          if (tracing()) {
            logger().log(kTraceLevel, "KeyValueParser::findKey: Found key \"%\"",
                         params(probe_.match()));
          }
          // Splits after the key, so the characters after it are read in a new segment.
          probe_.nextScan();
          state = kAfterKey;
          break;
        case kAfterKey:
          // A delimiter here keeps the state, so the loop reads on past it: in "A = 5 B" the blank
          // before = is passed over.
          probe_.scan();
          if (probe_.atEnd()) {
            endOfString();
            state = kDone;
          } else if (probe_.current() == separator_) {
            state = kAfterSeparator;
          } else if (probe_.current() != delimiter_) {
            // The key was only part of a longer word: drop it and search on.
            probe_.rerase();
            state = kFindKey;
          }
          break;
        case kAfterSeparator:
          // As after the key, a delimiter keeps the state, so blanks between separator and value
          // are passed over.
          probe_.scan();
          if (probe_.atEnd()) {
            endOfString();
            state = kDone;
          } else if (openQuote_ && probe_.current() == *openQuote_) {
            state = kOpenQuote;
          } else if (probe_.current() != delimiter_) {
            // rscan and nextScan start the value segment so that the character just read belongs
            // to the value, as the 5 in "A = 5 B".
            probe_.rscan();
            probe_.nextScan();
            state = kPlainValue;
          }
          break;
        case kPlainValue:
          // The token ends at the next delimiter, or is the rest of the text when none follows, as
          // with "SN=3" at the end.
          probe_.scan(delimiterSet_);
          value = probe_.token();
          state = kDone;
          break;
        case kOpenQuote:
          // Splits after the opening quote so that it is not part of the value.
          probe_.nextScan();
          state = kQuoted;
          break;
        case kQuoted:
          // Without a closing quote the value runs to the end of the text: a value opened as "ab
          // cd with no close gives ab cd.
          if (!probe_.scan(closeQuoteSet_)) probe_.scan(-1);
          value = probe_.token();
          state = kDone;
          break;
        case kDone:
          break;
      }
      // Only non-empty values are traced.
      if (state == kDone && !value.empty() && tracing()) {
        logger().log(kTraceLevel, "KeyValueParser::saveValue: Found value \"%\"", params(value));
      }
    }
    // probe_.index() is the segment holding the value, where the next doScan resumes.
    pairs_.push_back({keySegment, probe_.index(), std::move(value)});
    currentPair_ = pairs_.size();
    // The probe rests on the key segment, so delimiter() gives the key and IParser::token() the
    // text before it.
    probe_.moveTo(keySegment);
    return true;
  } catch (const QuorinCorelib::Exception&) {
    return false;
  }
}

}  // namespace Quorin
