// Taking over-long string values out of a request line.
#include "bridge/json_long_strings.h"

namespace bridge {
namespace {

// A control byte no JSON text carries raw, so a marker is never a client's text
// by accident; one written on purpose is only ever refused as too long.
constexpr char kMarkerPrefix[] = "\x01";
constexpr char kLongMarkerPrefix[] = "\x01long-string:";
constexpr char kUncarriedMarkerPrefix[] = "\x01uncarried-string:";

// The escape of U+0000, the one "\uXXXX" that prepareJsonText leaves in a request
// line's string values.
constexpr char kNulEscape[] = "u0000";
constexpr size_t kNulEscapeLength = sizeof kNulEscape - 1;

// The character an escape stands for, as the reader resolves it; 0 for an escape
// the reader refuses. ("\uXXXX" and "\/" were rewritten before.)
char escaped(char c) {
  switch (c) {
    case '\\':
    case '"':
    case '\'':
      return c;
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    default:
      return 0;
  }
}

// The string value whose opening quote is at text[open]: sets *close to its
// closing quote, gives its length once resolved and whether it holds U+0000; false
// when the reader would refuse it for something other than its length or U+0000.
bool measureString(const std::string& text, size_t open, size_t* close, size_t* length,
                   bool* holds_nul) {
  size_t resolved = 0;
  *holds_nul = false;
  for (size_t at = open + 1; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      *close = at;
      *length = resolved;
      return true;
    }
    if (c == '\n' || c == '\r') return false;
    if (c == '\\') {
      if (text.compare(at + 1, kNulEscapeLength, kNulEscape) == 0) {
        *holds_nul = true;
        at += kNulEscapeLength;
      } else if (at + 1 >= text.size() || escaped(text[at + 1]) == 0) {
        return false;
      } else {
        ++at;
      }
    }
    ++resolved;
  }
  return false;
}

std::string resolvedContent(const std::string& text, size_t open, size_t close) {
  std::string content;
  for (size_t at = open + 1; at < close; ++at) {
    if (text[at] == '\\' && text.compare(at + 1, kNulEscapeLength, kNulEscape) == 0) {
      content += '\0';
      at += kNulEscapeLength;
    } else if (text[at] == '\\') {
      content += escaped(text[++at]);
    } else {
      content += text[at];
    }
  }
  return content;
}

// Index just past the line that `at` lies on (the reader drops the rest of a line
// after a carriage return).
size_t nextLine(const std::string& text, size_t at) {
  const size_t feed = text.find('\n', at);
  return feed == std::string::npos ? text.size() : feed + 1;
}

}  // namespace

void takeOutLongStrings(std::string* text_in, std::vector<std::string>* strings) {
  const std::string& text = *text_in;
  std::string out;    // built only once a string is taken out
  size_t copied = 0;  // text before this offset is in `out`
  std::string open;   // 'o' object or 'a' array, innermost last
  bool key_expected = false;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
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
      case '"': {
        if (key_expected) {
          // A key runs to the next quote, with no escapes, and has no length limit.
          const size_t close = text.find('"', at + 1);
          key_expected = false;
          at = close == std::string::npos ? text.size() : close + 1;
          break;
        }
        size_t close = 0;
        size_t length = 0;
        bool holds_nul = false;
        // The reader takes a string that begins with "$base64$" for Base64, and
        // refuses the line when it is not, or never returns; one that begins with
        // the markers' byte would be taken for a marker.
        const bool base64 = text.compare(at + 1, 8, "$base64$") == 0;
        if (!measureString(text, at, &close, &length, &holds_nul)) {
          // The reader refuses the line at this string; in Base64 form it would
          // first decode the rest of the line, so it gets none of it (but the line
          // feed that keeps its message from quoting the line back).
          if (base64) {
            out.append(text, copied, at + 1 - copied);
            out += '\n';
            copied = text.size();
          }
          at = text.size();
          break;
        }
        const bool uncarried = holds_nul || base64 || text.compare(at + 1, 1, kMarkerPrefix) == 0;
        if (uncarried || length > kMaxReaderString) {
          out.append(text, copied, at + 1 - copied);
          out += uncarried ? uncarriedStringMarker(strings->size())
                           : longStringMarker(strings->size());
          strings->push_back(resolvedContent(text, at, close));
          copied = close;
        }
        at = close + 1;
        break;
      }
      case '/':
        if (at + 1 < text.size() && text[at + 1] == '/') {
          at += 2;
          while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        } else if (at + 1 < text.size() && text[at + 1] == '*') {
          const size_t end = text.find("*/", at + 2);
          at = end == std::string::npos ? text.size() : end + 2;
        } else {
          ++at;
        }
        break;
      case '\r':
        at = nextLine(text, at);
        break;
      default:
        ++at;
    }
  }
  if (copied == 0) return;
  if (copied < text.size()) out.append(text, copied, std::string::npos);
  text_in->swap(out);
}

std::string longStringMarker(size_t index) { return kLongMarkerPrefix + std::to_string(index); }

std::string uncarriedStringMarker(size_t index) {
  return kUncarriedMarkerPrefix + std::to_string(index);
}

namespace {

bool isMarker(const std::string& text, const std::string& prefix, size_t* index) {
  if (text.size() <= prefix.size() || text.size() > prefix.size() + 19 ||
      text.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  size_t value = 0;
  for (size_t at = prefix.size(); at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + static_cast<size_t>(text[at] - '0');
  }
  *index = value;
  return true;
}

}  // namespace

bool isLongStringMarker(const std::string& text, size_t* index) {
  return isMarker(text, kLongMarkerPrefix, index);
}

bool isUncarriedStringMarker(const std::string& text, size_t* index) {
  return isMarker(text, kUncarriedMarkerPrefix, index);
}

bool isTakenOutMarker(const std::string& text, size_t* index) {
  return isLongStringMarker(text, index) || isUncarriedStringMarker(text, index);
}

}  // namespace bridge
