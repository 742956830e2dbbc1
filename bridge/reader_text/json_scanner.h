// The one tokenizer over a JSON text as OpenCV's reader will take it in: the only
// code that knows the reader's lexical rules (strings and their escapes, comments,
// brackets and depth, where a key stands, where a value is expected). It
// validates nothing and decides nothing: every byte of the text lies in exactly
// one token, in order, and the rules (reader_text.h) decide what becomes of it.
//
// The reader's own rules, where they differ from JSON's:
// - "//" runs to the end of the line and "/* */" to its end (or the text's): both
//   are skipped, brackets and quotes in them included.
// - A carriage return is read as the space that the first rule makes of it (the
//   reader would skip the rest of its line).
// - An object key ends at its first quote, with no escapes (KeyRule::first_quote):
//   a directory is read so. A request line's keys are written by the rules so that
//   the reader ends each where JSON does, and are scanned by JSON's rules
//   (KeyRule::json_escapes).
// - Letters and the digits after them are one word (true, 0x1F's tail); a number
//   is a sign, digits, and when a '.', 'e' or 'E' follows, every digit, dot,
//   exponent and sign after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bridge::reader_text {

enum class TokenKind : uint8_t {
  end,          // past the last byte
  whitespace,   // a run of spaces, tabs, line feeds and carriage returns
  comment,      // "//" up to the line feed, or "/*" through "*/"
  open_object,  // {
  open_array,   // [
  close,        // } or ]: the reader closes whichever container is open
  comma,        // ,
  colon,        // :
  key,          // a string where an object key stands, quotes included
  string,       // any other string, quotes included
  number,       // see above
  word,         // [A-Za-z][A-Za-z0-9]*
  other,        // any other single byte
};

// The bytes that end a run of plain string bytes: a quote, a backslash, a
// carriage return, a line feed, and the NUL after the text (see JsonScanner).
struct ByteSet {
  bool has[256];
};
constexpr ByteSet stringStops() {
  ByteSet stops{};
  stops.has[static_cast<unsigned char>('"')] = true;
  stops.has[static_cast<unsigned char>('\\')] = true;
  stops.has[static_cast<unsigned char>('\r')] = true;
  stops.has[static_cast<unsigned char>('\n')] = true;
  stops.has[0] = true;
  return stops;
}
inline constexpr ByteSet kStringStop = stringStops();

enum class KeyRule : uint8_t {
  first_quote,   // a key ends at its first quote (the reader's own rule)
  json_escapes,  // a backslash in a key escapes the byte after it (JSON's rule)
};

struct Token {
  TokenKind kind = TokenKind::end;
  size_t begin = 0;  // text[begin, end)
  size_t end = 0;
  // Strings and block comments: whether the closing quote or "*/" was found.
  bool closed = true;
  // Strings: whether a backslash lies inside, and whether a line feed does.
  bool escapes = false;
  bool line_feed = false;
  // Numbers: whether a '.', 'e' or 'E' follows the digits, and whether an 'E' does.
  bool real = false;
  bool capital_exponent = false;
  // Whether a carriage return lies inside.
  bool carriage_return = false;
  // Where a value is expected: after ':', '[' or a comma inside an array, with only
  // whitespace and comments between.
  bool value_place = false;
  // The nesting after this token: for an opener the depth of what it opens, for a
  // closer that of the container it returns to.
  size_t depth = 0;
};

class JsonScanner {
 public:
  // text[size] must be a NUL, as a std::string's data() has it: the loops over
  // runs of bytes stop there without counting.
  JsonScanner(const char* text, size_t size, KeyRule keys);

  Token next();

  // Whether the innermost open container is an object.
  bool inObject() const { return innermost_ == '{'; }
  size_t depth() const { return depth_; }

 private:
  // The end of the string whose first stop (a byte of kStringStop) lies at `stop`.
  size_t endOfString(size_t stop, bool key, Token* token) const;
  size_t endOfComment(size_t slash, Token* token) const;
  // The first byte of kStringStop at or after `at` (at most size_, where the NUL
  // after the text stops it; a NUL before it is a plain byte to the caller). Byte
  // by byte: most strings are a few bytes long.
  size_t nextStringStop(size_t at) const {
    while (!kStringStop.has[static_cast<unsigned char>(text_[at])]) ++at;
    return at;
  }
  // The end of a number whose fraction or exponent begins at `at`.
  size_t endOfNumber(size_t at, Token* token) const;

  const char* text_;
  size_t size_;
  KeyRule keys_;
  size_t at_ = 0;
  // The containers open: '{' or '[' each, innermost last, in open_[0, depth_)
  // (the string keeps its room when they close); the innermost also apart.
  std::string open_;  // a string: the first fifteen levels need no allocation
  size_t depth_ = 0;
  char innermost_ = 0;
  bool key_place_ = false;
  bool value_place_ = false;
};

// Defined here so that the loop that takes the tokens keeps each in registers:
// a snapshot directory has about one token for every two bytes.
[[gnu::always_inline]] inline Token JsonScanner::next() {
  Token token;
  token.begin = at_;
  token.value_place = value_place_;
  if (at_ >= size_) {
    token.kind = TokenKind::end;
    token.end = size_;
    token.depth = depth_;
    return token;
  }
  const char c = text_[at_];
  size_t at = at_ + 1;
  bool places_value = false;  // whether the token leaves a value expected
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      token.kind = TokenKind::whitespace;
      token.carriage_return = c == '\r';
      while (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n' || text_[at] == '\r') {
        token.carriage_return = token.carriage_return || text_[at] == '\r';
        ++at;
      }
      places_value = value_place_;
      break;
    case '/':
      at = endOfComment(at_, &token);
      places_value = token.kind == TokenKind::comment && value_place_;
      break;
    case '{':
    case '[':
      token.kind = c == '{' ? TokenKind::open_object : TokenKind::open_array;
      if (depth_ == open_.size()) open_.push_back(c);
      open_[depth_++] = c;
      innermost_ = c;
      key_place_ = c == '{';
      places_value = c == '[';
      break;
    case '}':
    case ']':
      token.kind = TokenKind::close;
      // A closer that does not match stops the reader; counting on is harmless.
      if (depth_ > 0) --depth_;
      innermost_ = depth_ > 0 ? open_[depth_ - 1] : 0;
      key_place_ = false;
      break;
    case ',':
      token.kind = TokenKind::comma;
      key_place_ = inObject();
      places_value = innermost_ == '[';
      break;
    case ':':
      token.kind = TokenKind::colon;
      key_place_ = false;
      places_value = true;
      break;
    case '"': {
      const bool key = key_place_;
      token.kind = key ? TokenKind::key : TokenKind::string;
      // Most strings are short and plain: their closing quote is the first stop.
      at = nextStringStop(at);
      if (at < size_ && text_[at] == '"') {
        ++at;
      } else {
        at = endOfString(at, key, &token);
      }
      key_place_ = false;
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
    case '+':
    case '.':
      token.kind = TokenKind::number;
      while (text_[at] >= '0' && text_[at] <= '9') ++at;
      if (text_[at] == '.' || text_[at] == 'e' || text_[at] == 'E') {
        token.real = true;
        at = endOfNumber(at, &token);
      }
      break;
    default:
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        token.kind = TokenKind::word;
        while ((text_[at] >= 'a' && text_[at] <= 'z') || (text_[at] >= 'A' && text_[at] <= 'Z') ||
               (text_[at] >= '0' && text_[at] <= '9')) {
          ++at;
        }
      } else {
        token.kind = TokenKind::other;
      }
      break;
  }
  value_place_ = places_value;
  at_ = at;
  token.end = at;
  token.depth = depth_;
  return token;
}

}  // namespace bridge::reader_text
