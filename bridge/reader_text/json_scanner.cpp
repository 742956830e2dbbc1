#include "bridge/reader_text/json_scanner.h"

#include <cstring>

namespace bridge::reader_text {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

JsonScanner::JsonScanner(const char* text, size_t size, KeyRule keys)
    : text_(text), size_(size), keys_(keys) {}

size_t JsonScanner::endOfString(size_t stop, bool key, Token* token) const {
  const bool first_quote = key && keys_ == KeyRule::first_quote;
  size_t at = stop;
  for (;;) {
    at = nextStringStop(at);
    if (at >= size_) break;
    const char c = text_[at];
    if (c == '"') {
      token->closed = true;
      return at + 1;
    }
    if (c == '\\') {
      token->escapes = true;
      if (first_quote) {
        ++at;  // the reader knows no escape in such a key
        continue;
      }
      // The escaped byte is part of the escape, a carriage return included; a
      // backslash that ends the text escapes nothing.
      if (at + 1 >= size_) break;
      const unsigned char escaped = static_cast<unsigned char>(text_[at + 1]);
      if (escaped <= '\r' && (escaped == '\r' || escaped == '\n')) {
        (escaped == '\r' ? token->carriage_return : token->line_feed) = true;
      }
      at += 2;
      continue;
    }
    // A carriage return or a line feed; or a NUL inside the text, a plain byte.
    if (c == '\r') token->carriage_return = true;
    if (c == '\n') token->line_feed = true;
    ++at;
  }
  token->closed = false;
  return size_;
}

size_t JsonScanner::endOfComment(size_t slash, Token* token) const {
  size_t at = slash + 1;
  if (at < size_ && text_[at] == '/') {
    token->kind = TokenKind::comment;
    const void* feed = std::memchr(text_ + at, '\n', size_ - at);
    at = feed == nullptr ? size_ : static_cast<size_t>(static_cast<const char*>(feed) - text_);
  } else if (at < size_ && text_[at] == '*') {
    token->kind = TokenKind::comment;
    at += 1;
    while (at < size_ && !(text_[at] == '*' && at + 1 < size_ && text_[at + 1] == '/')) ++at;
    token->closed = at < size_;
    at = token->closed ? at + 2 : size_;
  } else {
    token->kind = TokenKind::other;
    return at;
  }
  token->carriage_return = std::memchr(text_ + slash, '\r', at - slash) != nullptr;
  return at;
}

size_t JsonScanner::endOfNumber(size_t at, Token* token) const {
  while (at < size_ && (isDigit(text_[at]) || text_[at] == '.' || text_[at] == 'e' ||
                        text_[at] == 'E' || text_[at] == '+' || text_[at] == '-')) {
    token->capital_exponent = token->capital_exponent || text_[at] == 'E';
    ++at;
  }
  return at;
}

}  // namespace bridge::reader_text
