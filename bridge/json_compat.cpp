#include "bridge/json_compat.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/json_depth.h"
#include "platform/utf8.h"

namespace bridge {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

struct Container {
  bool object = false;
  bool expecting_key = false;  // objects: a key comes next, not a value
  size_t member_start = 0;     // output offset of the current member's key
  size_t comma = kNone;        // output offset of the comma before it
  bool drop_next_comma = false;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits of "\uXXXX" starting at text[at]; -1 when malformed.
long hexUnit(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

void appendCodePoint(std::string& out, uint32_t cp) {
  switch (cp) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  platform::appendUtf8(out, cp);
}

// Whether the key written from out[start] to its end is one of `read_keys`.
bool isReadKey(const std::string& out, size_t start, const std::vector<std::string>& read_keys) {
  for (const std::string& name : read_keys) {
    if (out.size() - start == name.size() && out.compare(start, name.size(), name) == 0) {
      return true;
    }
  }
  return false;
}

// The reader takes a string value whose first bytes are "$base64$" for its own
// Base64 form: it refuses one that is not Base64 and never returns from some that
// are. A value written at out[open] (its opening quote) is given one
// kCarriedStringPrefix byte in front when it begins so, or with that byte itself.
void carryReaderForm(std::string& out, size_t open) {
  if (out.compare(open + 1, 8, "$base64$") == 0 ||
      (open + 1 < out.size() && out[open + 1] == kCarriedStringPrefix)) {
    out.insert(open + 1, 1, kCarriedStringPrefix);
  }
}

bool endsLiteral(const std::string& text, size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

size_t commentEnd(const std::string& text, size_t at) {
  if (at + 1 >= text.size() || text[at] != '/') return at;
  if (text[at + 1] == '/') {
    const size_t end = text.find_first_of("\n\r", at + 2);
    return end == std::string::npos ? text.size() : end;
  }
  if (text[at + 1] == '*') {
    const size_t end = text.find("*/", at + 2);
    return end == std::string::npos ? text.size() : end + 2;
  }
  return at;
}

CompatRewrite makeReaderCompatible(const std::string& text, JsonSource source,
                                   std::string* rewritten,
                                   const std::vector<std::string>* read_keys) {
  const bool request_line = source == JsonSource::request_line;
  size_t keys_seen = 0;
  std::string out;
  out.reserve(text.size());
  std::vector<Container> open;
  bool changed = false;
  size_t value_string = kNone;  // where the directory's string value being read opens
  // A directory the reader is to refuse at text[at]: it gets what was rewritten so
  // far and the `length` bytes it refuses, and reads nothing after them. A string
  // value cut there is carried too: the reader decodes its Base64 form before it
  // meets the fault.
  const auto refuse = [&](size_t at, size_t length) {
    if (request_line) return CompatRewrite::uncarried;
    if (value_string != kNone) carryReaderForm(out, value_string);
    *rewritten = out + text.substr(at, length);
    return CompatRewrite::uncarried;
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (const size_t end = commentEnd(text, i); end != i) {
      out.append(text, i, end - i);  // the reader skips it, quotes and all
      i = end;
      continue;
    }
    if (c == '"') {
      const bool key = !open.empty() && open.back().object && open.back().expecting_key;
      if (key) open.back().member_start = out.size();
      const size_t string_start = out.size();
      if (!key && !request_line) value_string = string_start;
      out += c;
      ++i;
      // The string, up to its closing quote.
      while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\' || i + 1 >= text.size()) {
          out += text[i++];
          continue;
        }
        const char escape = text[i + 1];
        if (escape == '/') {
          out += '/';
          i += 2;
          changed = true;
        } else if (escape == '"' && key && request_line) {
          // The reader would end the key here.
          out += "\\u0022";
          i += 2;
          changed = true;
        } else if (escape == '"' && key) {
          out += text[i++];  // and the reader ends a directory's key here, as it is
        } else if (escape == 'u') {
          const size_t escape_start = i;
          const long unit = hexUnit(text, i + 2);
          if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return refuse(escape_start, 2);
          uint32_t cp = static_cast<uint32_t>(unit);
          i += 6;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u'
                                 ? hexUnit(text, i + 2)
                                 : -1;
            if (low < 0xDC00 || low > 0xDFFF) return refuse(escape_start, 2);
            cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
            i += 6;
          }
          if ((request_line && (cp == 0 || (key && (cp < 0x20 || cp == '\\')))) ||
              (key && cp == '"')) {
            // Left for the request's string pass (a value), or for the reader to
            // take as it is (a key that no lookup names; written as a quote, it
            // would end the key there).
            out.append(text, escape_start, i - escape_start);
            continue;
          }
          if (cp == 0) return refuse(escape_start, 2);
          appendCodePoint(out, cp);
          changed = true;
        } else {
          out += text[i];
          out += escape;
          i += 2;
        }
      }
      if (key && request_line) {
        const size_t name_start = open.back().member_start + 1;
        if (out.size() == name_start) {
          out += kEmptyKeyStandIn;  // the reader refuses an empty key
          changed = true;
        } else if (read_keys != nullptr && ++keys_seen > kKeysAsWritten &&
                   !isReadKey(out, name_start, *read_keys)) {
          // The reader keeps every distinct key it meets, about 50 bytes each.
          out.resize(name_start);
          out += kUnreadKeyStandIn;
          changed = true;
        }
      }
      if (!key && !request_line) {
        const size_t size = out.size();
        carryReaderForm(out, string_start);
        changed = changed || out.size() != size;
        value_string = kNone;
      }
      if (i < text.size()) out += text[i++];
      continue;
    }
    if (!request_line && c == 'n' && text.compare(i, 4, "null") == 0 && endsLiteral(text, i + 4)) {
      if (open.empty() || !open.back().object || open.back().expecting_key) return refuse(i, 4);
      // The member is dropped with one comma, as if it had not been sent.
      Container& object = open.back();
      if (object.comma != kNone) {
        out.resize(object.comma);
      } else {
        out.resize(object.member_start);
        object.drop_next_comma = true;
      }
      object.comma = kNone;
      i += 4;
      changed = true;
      continue;
    }
    // Deeper than the nesting guard lets through: the guard refuses the text
    // anyway, and a record per bracket would cost 32 bytes for each byte of it. A
    // directory still reaches the guard carried, cut after that bracket: the guard's
    // own scan may place strings differently in text the reader refuses.
    if ((c == '{' || c == '[') && open.size() >= kMaxJsonNesting) {
      return request_line ? CompatRewrite::unchanged : refuse(i, 1);
    }
    switch (c) {
      case '{':
        open.push_back(Container{true, true, 0, kNone, false});
        break;
      case '[':
        open.push_back(Container{});
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        break;
      case ':':
        if (!open.empty() && open.back().object) open.back().expecting_key = false;
        break;
      case ',':
        if (!open.empty() && open.back().object) {
          Container& object = open.back();
          object.expecting_key = true;
          if (object.drop_next_comma) {
            object.drop_next_comma = false;
            ++i;
            continue;
          }
          object.comma = out.size();
        }
        break;
      default:
        break;
    }
    out += c;
    ++i;
  }
  if (!changed) return CompatRewrite::unchanged;
  *rewritten = std::move(out);
  return CompatRewrite::rewritten;
}

}  // namespace bridge
