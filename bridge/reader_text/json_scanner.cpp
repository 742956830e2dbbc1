#include "bridge/reader_text/json_scanner.h"

#include <cstring>

namespace bridge::reader_text {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

JsonScanner::JsonScanner(const char* text, size_t size, KeyRule keys)
    : text_(text), size_(size), keys_(keys) {}

// The bytes that end a run of plain string bytes: a quote, a backslash, a
// carriage return.
struct StringStops {
  bool stop[256] = {};
  StringStops() {
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    stop[static_cast<unsigned char>('\r')] = true;
  }
};
const StringStops kStringStops;

size_t JsonScanner::endOfString(size_t open_quote, bool key, Token* token) const {
  const bool first_quote = key && keys_ == KeyRule::first_quote;
  size_t at = open_quote + 1;
  for (;;) {
    while (at < size_ && !kStringStops.stop[static_cast<unsigned char>(text_[at])]) ++at;
    if (at >= size_) break;
    const char c = text_[at];
    if (c == '"') {
      token->closed = true;
      return at + 1;
    }
    if (c == '\r') {
      token->carriage_return = true;
      ++at;
      continue;
    }
    token->escapes = true;
    if (first_quote) {
      ++at;  // the reader knows no escape in such a key
      continue;
    }
    // The escaped byte is part of the escape, a carriage return included.
    if (at + 1 < size_ && text_[at + 1] == '\r') token->carriage_return = true;
    at += 2;
  }
  token->closed = false;
  return size_;
}

Token JsonScanner::next() {
  Token token;
  token.begin = at_;
  token.value_place = value_place_;
  if (at_ >= size_) {
    token.kind = TokenKind::end;
    token.end = size_;
    token.depth = open_.size();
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
      while (at < size_ && isSpace(text_[at])) {
        token.carriage_return = token.carriage_return || text_[at] == '\r';
        ++at;
      }
      places_value = value_place_;
      break;
    case '/':
      if (at < size_ && text_[at] == '/') {
        token.kind = TokenKind::comment;
        const void* feed = std::memchr(text_ + at, '\n', size_ - at);
        at = feed == nullptr ? size_ : static_cast<const char*>(feed) - text_;
        token.carriage_return = std::memchr(text_ + token.begin, '\r', at - token.begin) != nullptr;
        places_value = value_place_;
        break;
      }
      if (at < size_ && text_[at] == '*') {
        token.kind = TokenKind::comment;
        at += 1;
        while (at < size_ && !(text_[at] == '*' && at + 1 < size_ && text_[at + 1] == '/')) ++at;
        token.closed = at < size_;
        at = token.closed ? at + 2 : size_;
        token.carriage_return = std::memchr(text_ + token.begin, '\r', at - token.begin) != nullptr;
        places_value = value_place_;
        break;
      }
      token.kind = TokenKind::other;
      break;
    case '{':
    case '[':
      token.kind = c == '{' ? TokenKind::open_object : TokenKind::open_array;
      open_.push_back(c == '{');
      key_place_ = c == '{';
      places_value = c == '[';
      break;
    case '}':
    case ']':
      token.kind = TokenKind::close;
      // A closer that does not match stops the reader; counting on is harmless.
      if (!open_.empty()) open_.pop_back();
      key_place_ = false;
      break;
    case ',':
      token.kind = TokenKind::comma;
      key_place_ = inObject();
      places_value = !open_.empty() && !open_.back();
      break;
    case ':':
      token.kind = TokenKind::colon;
      key_place_ = false;
      places_value = true;
      break;
    case '"': {
      const bool key = key_place_;
      token.kind = key ? TokenKind::key : TokenKind::string;
      at = endOfString(at_, key, &token);
      key_place_ = false;
      break;
    }
    default:
      if (isDigit(c) || c == '-' || c == '+' || c == '.') {
        token.kind = TokenKind::number;
        at = at_;
        if (text_[at] == '-' || text_[at] == '+') ++at;
        while (at < size_ && isDigit(text_[at])) ++at;
        if (at < size_ && (text_[at] == '.' || text_[at] == 'e' || text_[at] == 'E')) {
          while (at < size_ && (isDigit(text_[at]) || text_[at] == '.' || text_[at] == 'e' ||
                                text_[at] == 'E' || text_[at] == '+' || text_[at] == '-')) {
            ++at;
          }
        }
      } else if (isLetter(c)) {
        token.kind = TokenKind::word;
        while (at < size_ && (isLetter(text_[at]) || isDigit(text_[at]))) ++at;
      } else {
        token.kind = TokenKind::other;
      }
      break;
  }
  value_place_ = places_value;
  at_ = at;
  token.end = at;
  token.depth = open_.size();
  return token;
}

}  // namespace bridge::reader_text
