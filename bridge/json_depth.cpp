// The nesting scan that runs before OpenCV's JSON reader.
#include "bridge/json_depth.h"

#include <vector>

namespace bridge {

namespace {

// Index just past the line that `at` lies on: the reader drops the rest of a line
// after a carriage return and goes on with the next one.
size_t nextLine(const char* text, size_t size, size_t at) {
  while (at < size && text[at] != '\n') ++at;
  return at < size ? at + 1 : size;
}

}  // namespace

size_t jsonNestingDepth(const char* text, size_t size) {
  // true for an object, false for an array, innermost last: one bit a level, so a
  // line of brackets costs an eighth of its size here.
  std::vector<bool> open;
  bool key_expected = false;
  size_t deepest = 0;
  size_t at = 0;
  while (at < size) {
    const char c = text[at];
    switch (c) {
      case '{':
      case '[':
        open.push_back(c == '{');
        if (open.size() > deepest) deepest = open.size();
        key_expected = c == '{';
        ++at;
        break;
      case '}':
      case ']':
        // A closer that does not match stops the reader; counting on is harmless.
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
          // The reader takes a key up to the next quote and knows no escapes there.
          while (at < size && text[at] != '"') ++at;
          key_expected = false;
        } else {
          while (at < size && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        }
        ++at;
        break;
      case '/':
        if (at + 1 < size && text[at + 1] == '/') {
          at += 2;
          while (at < size && text[at] != '\n' && text[at] != '\r') ++at;
        } else if (at + 1 < size && text[at + 1] == '*') {
          at += 2;
          while (at < size && !(text[at] == '*' && at + 1 < size && text[at + 1] == '/')) ++at;
          at += 2;
        } else {
          ++at;
        }
        break;
      case '\r':
        at = nextLine(text, size, at);
        break;
      default:
        ++at;
    }
  }
  return deepest;
}

bool cutDeepNesting(const std::string& text, size_t limit, std::string* cut) {
  std::string out;  // built only once something is cut
  size_t copied = 0;
  size_t depth = 0;
  size_t at_limit = 0;  // opener of the open container at the limit
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; at += text[at] == '\\' ? 2 : 1) {
      }
      ++at;
      continue;
    }
    if (c == '}' || c == ']') {
      if (depth > 0) --depth;
      ++at;
      continue;
    }
    if (c != '{' && c != '[') {
      ++at;
      continue;
    }
    if (++depth == limit) at_limit = at;
    if (depth <= limit || limit == 0) {
      ++at;
      continue;
    }
    // Too deep: the container at the limit keeps nothing, up to its closer.
    size_t open = depth - limit + 1;
    for (++at; at < text.size() && open > 0; ++at) {
      if (text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; at += text[at] == '\\' ? 2 : 1) {
        }
      } else if (text[at] == '{' || text[at] == '[') {
        ++open;
      } else if (text[at] == '}' || text[at] == ']') {
        --open;
      }
    }
    if (open > 0) return false;
    out.append(text, copied, at_limit + 1 - copied);
    out += text[at_limit] == '{' ? '}' : ']';
    copied = at;
    depth = limit - 1;
  }
  if (out.empty()) return false;
  out.append(text, copied, std::string::npos);
  *cut = std::move(out);
  return true;
}

}  // namespace bridge
