// The number rewrite that runs before OpenCV's JSON reader.
#include "bridge/json_numbers.h"

#include <cstdint>

namespace bridge {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the decimal digits text[first, last) exceed `limit` (no leading zeros).
bool digitsExceed(const std::string& text, size_t first, size_t last, uint64_t limit) {
  if (last - first > 19) return true;
  uint64_t value = 0;
  for (size_t i = first; i < last; ++i) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  return value > limit;
}

// Copies the number token at text[*at] to *out (when not null), rewritten where the
// reader would misread it; advances *at past it. Sets *changed when it rewrote
// something.
void copyNumber(const std::string& text, size_t* at, std::string* out, bool* changed) {
  const size_t start = *at;
  size_t i = start;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  const size_t digits = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  const bool real = i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E');
  if (!real) {
    // The reader reads the literal with strtol in base 0 into an int. Only plain
    // decimal literals are JSON; "0x10" or "010" are left to the reader as they are.
    if (out) out->append(text, start, i - start);
    const bool decimal = i > digits && (text[digits] != '0' || i - digits == 1);
    if (decimal && digitsExceed(text, digits, i, negative ? 2147483648u : 2147483647u)) {
      if (out) out->append(".0");
      *changed = true;
    }
    *at = i;
    return;
  }
  // A real: the reader hands it to strtod, which knows "E" but the reader does not.
  if (out) out->append(text, start, i - start);
  while (i < text.size() && (isDigit(text[i]) || text[i] == '.' || text[i] == 'e' ||
                             text[i] == 'E' || text[i] == '+' || text[i] == '-')) {
    if (text[i] == 'E') *changed = true;
    if (out) out->push_back(text[i] == 'E' ? 'e' : text[i]);
    ++i;
  }
  *at = i;
}

// Scans `text` as the reader will; copies it, rewritten, to *out when not null.
// True when something needed rewriting.
bool scanNumbers(const std::string& text, std::string* out) {
  std::string open;  // 'o' object or 'a' array, innermost last
  bool key_expected = false;
  bool changed = false;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (isDigit(c) || c == '-' || c == '+' || c == '.') {
      copyNumber(text, &at, out, &changed);
      continue;
    }
    const size_t from = at;
    switch (c) {
      case '{':
      case '[':
        open.push_back(c == '{' ? 'o' : 'a');
        key_expected = c == '{';
        ++at;
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        key_expected = false;
        ++at;
        break;
      case ',':
        key_expected = !open.empty() && open.back() == 'o';
        ++at;
        break;
      case ':':
        key_expected = false;
        ++at;
        break;
      case '"':
        ++at;
        if (key_expected) {
          // The reader takes a key up to the next quote and knows no escapes there.
          while (at < text.size() && text[at] != '"') ++at;
          key_expected = false;
        } else {
          while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        }
        ++at;
        break;
      case '/':
        if (at + 1 < text.size() && text[at + 1] == '/') {
          at += 2;
          while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        } else if (at + 1 < text.size() && text[at + 1] == '*') {
          at += 2;
          while (at < text.size() &&
                 !(text[at] == '*' && at + 1 < text.size() && text[at + 1] == '/')) {
            ++at;
          }
          at += 2;
        } else {
          ++at;
        }
        break;
      case '\r':
        // The reader drops the rest of the line after a carriage return.
        while (at < text.size() && text[at] != '\n') ++at;
        break;
      default:
        ++at;
        // Letters and the digits among them (true, false, 0x1F's tail) are one
        // word to the reader, never the start of a number.
        if (isLetter(c)) {
          while (at < text.size() && (isLetter(text[at]) || isDigit(text[at]))) ++at;
        }
        break;
    }
    if (at > text.size()) at = text.size();
    if (out) out->append(text, from, at - from);
  }
  return changed;
}

}  // namespace

bool rewriteMisreadNumbers(const std::string& text, std::string* rewritten) {
  // Most texts need nothing: they are scanned once and never copied.
  if (!scanNumbers(text, nullptr)) return false;
  std::string out;
  out.reserve(text.size() + 64);
  scanNumbers(text, &out);
  *rewritten = std::move(out);
  return true;
}

}  // namespace bridge
