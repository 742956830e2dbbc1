#include "tools/received_arguments.h"

#include <cstddef>
#include <cstdint>

#include "platform/utf8.h"

namespace tools {
namespace {

// Members nested deeper than this are not examined; such a line is left to the
// reader's view.
constexpr int kMaxNesting = 512;

// A strict JSON scanner over `text`: each skip function moves `at` past one
// element and says whether it was well formed.
struct Scanner {
  const std::string& text;
  size_t at = 0;

  bool atEnd() const { return at >= text.size(); }
  char peek() const { return atEnd() ? '\0' : text[at]; }

  void skipSpace() {
    while (!atEnd() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  }

  bool literal(const char* word) {
    for (; *word != '\0'; ++word, ++at) {
      if (peek() != *word) return false;
    }
    return true;
  }

  bool digits() {
    const size_t begin = at;
    while (peek() >= '0' && peek() <= '9') ++at;
    return at > begin;
  }

  bool number() {
    if (peek() == '-') ++at;
    if (peek() == '0') {
      ++at;
    } else if (!digits()) {
      return false;
    }
    if (peek() == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at;
      if (peek() == '+' || peek() == '-') ++at;
      if (!digits()) return false;
    }
    return true;
  }

  static bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // One UTF-8 sequence, shortest form, no surrogates, at most U+10FFFF.
  bool utf8() {
    uint32_t code = 0;
    const size_t length = platform::decodeUtf8(text, at, &code);
    at += length;
    return length != 0;
  }

  // A string; *plain tells whether it holds no escape (so its bytes are its text).
  bool string(bool* plain) {
    if (peek() != '"') return false;
    ++at;
    *plain = true;
    while (!atEnd()) {
      const auto c = static_cast<uint8_t>(text[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        *plain = false;
        ++at;
        const char escaped = peek();
        if (escaped == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (at + i >= text.size() || !isHex(text[at + i])) return false;
          }
          at += 5;
        } else if (escaped == '"' || escaped == '\\' || escaped == '/' || escaped == 'b' ||
                   escaped == 'f' || escaped == 'n' || escaped == 'r' || escaped == 't') {
          ++at;
        } else {
          return false;
        }
      } else if (c < 0x80) {
        ++at;
      } else if (!utf8()) {
        return false;
      }
    }
    return false;
  }

  // What a scan looks for: in the object at `depth`, the member named `key`.
  struct Watch {
    int depth = -1;
    const char* key = nullptr;
    size_t begin = 0;  // where its value begins and ends
    size_t end = 0;
    int count = 0;    // members of that name
    int escaped = 0;  // keys written with an escape
  };

  // A value, nested `depth` deep, noting what `watch` looks for.

  bool value(int depth, Watch* watch) {
    if (depth > kMaxNesting) return false;
    skipSpace();
    const char c = peek();
    if (c == '{') return object(depth, watch);
    if (c == '[') {
      ++at;
      skipSpace();
      if (peek() == ']') {
        ++at;
        return true;
      }
      for (;;) {
        if (!value(depth + 1, watch)) return false;
        skipSpace();
        if (peek() == ']') {
          ++at;
          return true;
        }
        if (peek() != ',') return false;
        ++at;
      }
    }
    if (c == '"') {
      bool plain = true;
      return string(&plain);
    }
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return number();
  }

  bool object(int depth, Watch* watch) {
    ++at;  // '{'
    skipSpace();
    if (peek() == '}') {
      ++at;
      return true;
    }
    for (;;) {
      skipSpace();
      const size_t key_begin = at;
      bool plain = true;
      if (!string(&plain)) return false;
      const std::string key = text.substr(key_begin + 1, at - key_begin - 2);
      skipSpace();
      if (peek() != ':') return false;
      ++at;
      skipSpace();
      const size_t value_begin = at;
      if (!value(depth + 1, watch)) return false;
      if (depth == watch->depth && !plain) {
        ++watch->escaped;  // it might name the member too
      } else if (depth == watch->depth && key == watch->key) {
        ++watch->count;
        watch->begin = value_begin;
        watch->end = at;
      }
      skipSpace();
      if (peek() == '}') {
        ++at;
        return true;
      }
      if (peek() != ',') return false;
      ++at;
    }
  }
};

// The raw text of the member `key` of the object `text` (strict JSON, nothing
// after it but white space); nothing unless it is there exactly once.
std::optional<std::string> memberText(const std::string& text, const char* key) {
  Scanner scanner{text};
  scanner.skipSpace();
  if (scanner.peek() != '{') return std::nullopt;
  Scanner::Watch watch;
  watch.depth = 0;
  watch.key = key;
  if (!scanner.object(0, &watch)) return std::nullopt;
  scanner.skipSpace();
  if (!scanner.atEnd() || watch.count != 1 || watch.escaped != 0) return std::nullopt;
  return text.substr(watch.begin, watch.end - watch.begin);
}

}  // namespace

std::optional<std::string> argumentsAsReceived(const std::string& request_line) {
  const std::optional<std::string> params = memberText(request_line, "params");
  if (!params || params->empty() || (*params)[0] != '{') return std::nullopt;
  return memberText(*params, "arguments");
}

}  // namespace tools
