// Marking the literals true, false and null of a request line.
#include "bridge/json_literals.h"

#include "bridge/json_long_strings.h"

namespace bridge {
namespace {

// A control byte no JSON text carries raw, as in the long-string marker. A client
// string that equals a marker is taken out of the line as a long string is, so that
// no string is ever read as a literal.
constexpr char kTrueMarker[] = "\x01true";
constexpr char kFalseMarker[] =
    "\x01"
    "false";
constexpr char kNullMarker[] =
    "\x01"
    "null";

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Index just past the line that `at` lies on (the reader drops the rest of a line
// after a carriage return).
size_t nextLine(const std::string& text, size_t at) {
  const size_t feed = text.find('\n', at);
  return feed == std::string::npos ? text.size() : feed + 1;
}

}  // namespace

void markLiterals(std::string* text_in, std::vector<std::string>* strings) {
  const std::string& text = *text_in;
  std::string out;              // built only once a literal is marked
  size_t copied = 0;            // text before this offset is in `out`
  std::string open;             // 'o' object or 'a' array, innermost last
  bool value_expected = false;  // after ':', '[' or an array's ','
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
        ++at;
        continue;  // the reader skips them between tokens
      case '\r':
        at = nextLine(text, at);
        continue;
      case '/':
        if (at + 1 < text.size() && text[at + 1] == '/') {
          at += 2;
          while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
          continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '*') {
          const size_t end = text.find("*/", at + 2);
          at = end == std::string::npos ? text.size() : end + 2;
          continue;
        }
        break;  // the reader refuses it
      default:
        break;
    }
    const bool value_here = value_expected;
    value_expected = false;
    switch (c) {
      case '{':
      case '[':
        open.push_back(c == '{' ? 'o' : 'a');
        value_expected = c == '[';
        ++at;
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        ++at;
        break;
      case ',':
        value_expected = !open.empty() && open.back() == 'a';
        ++at;
        break;
      case ':':
        value_expected = true;
        ++at;
        break;
      case '"':
        ++at;
        if (!value_here) {
          // A key runs to the next quote and knows no escapes. (A string that is
          // neither a key nor a value is refused by the reader, however read.)
          while (at < text.size() && text[at] != '"') ++at;
        } else {
          const size_t first = at;
          while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
          // No escape gives a marker's bytes: one written by a client is in the text
          // as it is.
          if (at < text.size()) {
            const std::string content = text.substr(first, at - first);
            bool literal = false;
            if (isBooleanMarker(content, &literal) || isNullMarker(content)) {
              out.append(text, copied, first - copied);
              out += longStringMarker(strings->size());
              strings->push_back(content);
              copied = at;
            }
          }
        }
        ++at;
        break;
      default: {
        size_t end = at + 1;
        while (end < text.size() && isWordCharacter(text[end])) ++end;
        if (value_here && isWordCharacter(c)) {
          const std::string word = text.substr(at, end - at);
          if (word == "true" || word == "false" || word == "null") {
            // Room for the most the rest can grow (a literal and its comma, 5 bytes,
            // become 8), reserved once: growing by doubling would hold the old and
            // the new copy of a megabyte line at once. Pages never written cost nothing.
            if (copied == 0) out.reserve(text.size() + (text.size() - at) / 5 * 3 + 8);
            out.append(text, copied, at - copied);
            out += '"';
            out += word == "null" ? nullMarker() : booleanMarker(word == "true");
            out += '"';
            copied = end;
          }
        }
        at = end;
        break;
      }
    }
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text_in->swap(out);
}

std::string booleanMarker(bool value) { return value ? kTrueMarker : kFalseMarker; }

bool isBooleanMarker(const std::string& text, bool* value) {
  if (text == kTrueMarker || text == kFalseMarker) {
    *value = text == kTrueMarker;
    return true;
  }
  return false;
}

std::string nullMarker() { return kNullMarker; }

bool isNullMarker(const std::string& text) { return text == kNullMarker; }

}  // namespace bridge
