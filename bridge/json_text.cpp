#include "bridge/json_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bridge/json_compat.h"
#include "bridge/json_depth.h"
#include "bridge/json_numbers.h"

namespace bridge {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the number token at text[*at] is one the number rewrite would change (an
// integer outside the 32-bit range, a capital exponent); advances *at past it as
// that rewrite does.
bool numberNeedsRewrite(const char* text, size_t size, size_t* at) {
  size_t i = *at;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  const size_t digits = i;
  while (i < size && isDigit(text[i])) ++i;
  const bool real = i < size && (text[i] == '.' || text[i] == 'e' || text[i] == 'E');
  if (!real) {
    *at = i;
    const bool decimal = i > digits && (text[digits] != '0' || i - digits == 1);
    if (!decimal) return false;
    if (i - digits > 10) return true;
    uint64_t value = 0;
    for (size_t d = digits; d < i; ++d) value = value * 10 + static_cast<uint64_t>(text[d] - '0');
    return value > (negative ? 2147483648u : 2147483647u);
  }
  bool capital = false;
  while (i < size && (isDigit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                      text[i] == '+' || text[i] == '-')) {
    capital = capital || text[i] == 'E';
    ++i;
  }
  *at = i;
  return capital;
}

// One pass over a text that starts with its document. True when none of the
// rewrites below would change it: no carriage return, no comment, no "\u" or "\/"
// escape, no null, no backslash in a key, no number the reader would misread, no
// string value the reader would take for Base64 or that begins with U+0001. The
// scan follows the reader's lexical rules as the nesting scan does, and puts the
// deepest nesting into *depth. False means that the rewrites must look at it.
bool needsNoRewrite(const char* text, size_t size, size_t* depth) {
  if (std::memchr(text, '\r', size) != nullptr) return false;
  std::vector<bool> open;  // true for an object, innermost last
  bool key_expected = false;
  size_t deepest = 0;
  size_t at = 0;
  while (at < size) {
    const char c = text[at];
    if (isDigit(c) || c == '-' || c == '+' || c == '.') {
      if (numberNeedsRewrite(text, size, &at)) return false;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        open.push_back(c == '{');
        deepest = std::max(deepest, open.size());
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
        key_expected = !open.empty() && open.back();
        ++at;
        break;
      case ':':
        key_expected = false;
        ++at;
        break;
      case '"':
        ++at;
        if (key_expected) {
          // The reader ends a key at its next quote and knows no escapes there.
          while (at < size && text[at] != '"') {
            if (text[at] == '\\') return false;
            ++at;
          }
          key_expected = false;
        } else {
          // The reader's Base64 form, and the byte that carries it (json_compat.h).
          if (at < size && (text[at] == kCarriedStringPrefix ||
                            (size - at >= 8 && std::memcmp(text + at, "$base64$", 8) == 0))) {
            return false;
          }
          while (at < size && text[at] != '"') {
            if (text[at] != '\\') {
              ++at;
              continue;
            }
            if (at + 1 < size && (text[at + 1] == 'u' || text[at + 1] == '/')) return false;
            at += 2;
          }
        }
        ++at;
        break;
      case '/':
        return false;
      default:
        ++at;
        if (isLetter(c)) {
          const size_t word = at - 1;
          while (at < size && (isLetter(text[at]) || isDigit(text[at]))) ++at;
          const char* end = text + at;
          for (const char* n = text + word; end - n >= 4; ++n) {
            if (std::memcmp(n, "null", 4) == 0) return false;
          }
        }
        break;
    }
  }
  *depth = deepest;
  return true;
}

// Whether a request line may need makeReaderCompatible: only escapes (every one
// begins with a backslash), an empty key and more than kKeysAsWritten keys (each
// has a colon) are rewritten there. A line with none goes on without a copy.
bool mayNeedKeyOrEscapeRewrite(const std::string& text) {
  return text.find('\\') != std::string::npos || text.find("\"\"") != std::string::npos ||
         static_cast<size_t>(std::count(text.begin(), text.end(), ':')) > kKeysAsWritten;
}

}  // namespace

JsonTextCheck prepareJsonText(std::string* text, JsonSource source,
                              const std::vector<std::string>* read_keys) {
  const size_t nul = text->find('\0');
  if (nul != std::string::npos) text->resize(nul);

  // The reader picks its parser from the first bytes whatever format it is told,
  // and the YAML and XML parsers recurse on nesting that the scan does not see.
  // It takes JSON only from a "{" in the very first byte (after a byte-order
  // mark), so the whitespace that JSON allows before it goes.
  const size_t start = text->compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const size_t first = text->find_first_not_of(" \t\r\n", start);
  text->erase(start, (first == std::string::npos ? text->size() : first) - start);
  if (text->compare(start, 5, "%YAML") == 0 || text->compare(start, 5, "<?xml") == 0) {
    return JsonTextCheck::not_json;
  }

  // Most snapshot directories need none of the rewrites: one scan tells so and
  // measures the nesting on the way, and the text is never copied.
  size_t depth = 0;
  if (source == JsonSource::directory && needsNoRewrite(text->data(), text->size(), &depth)) {
    if (depth > kMaxJsonNesting) return JsonTextCheck::too_deep;
    text->push_back('\n');
    return JsonTextCheck::ok;
  }

  // The reader skips the rest of a line after a carriage return, where JSON has
  // plain whitespace; inside a string a raw one is not JSON anyway.
  std::replace(text->begin(), text->end(), '\r', ' ');

  // A request answers with its id, which lies at the top: what nests deeper than
  // the reader may go, and deeper than any argument that a tool reads, is emptied.
  std::string shallow;
  if (source == JsonSource::request_line && cutDeepNesting(*text, kMaxJsonNesting, &shallow)) {
    *text = std::move(shallow);
  }

  std::string rewritten;
  const CompatRewrite compat =
      source == JsonSource::request_line && !mayNeedKeyOrEscapeRewrite(*text)
          ? CompatRewrite::unchanged
          : makeReaderCompatible(*text, source, &rewritten, read_keys);
  switch (compat) {
    case CompatRewrite::rewritten:
      *text = std::move(rewritten);
      break;
    case CompatRewrite::uncarried:
      // A request's escaped keys would reach the reader unresolved and go unread.
      if (source == JsonSource::request_line) return JsonTextCheck::not_json;
      // A directory reaches the reader only up to what it refuses there.
      *text = std::move(rewritten);
      break;
    case CompatRewrite::unchanged:
      break;
  }

  // Integer literals the reader would wrap, and exponents it cannot read.
  std::string exact;
  if (rewriteMisreadNumbers(*text, &exact)) *text = std::move(exact);

  // Measured on the text the reader will see: every level costs it a stack frame.
  if (jsonNestingDepth(text->data(), text->size()) > kMaxJsonNesting) {
    return JsonTextCheck::too_deep;
  }
  text->push_back('\n');
  return JsonTextCheck::ok;
}

}  // namespace bridge
