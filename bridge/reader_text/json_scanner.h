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
#include <vector>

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
  // Strings: whether a backslash lies inside.
  bool escapes = false;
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
  JsonScanner(const char* text, size_t size, KeyRule keys);

  Token next();

  // Whether the innermost open container is an object.
  bool inObject() const { return !open_.empty() && open_.back(); }
  size_t depth() const { return open_.size(); }

 private:
  size_t endOfString(size_t open_quote, bool key, Token* token) const;

  const char* text_;
  size_t size_;
  KeyRule keys_;
  size_t at_ = 0;
  std::vector<bool> open_;  // true for an object, innermost last: one bit a level
  bool key_place_ = false;
  bool value_place_ = false;
};

}  // namespace bridge::reader_text
