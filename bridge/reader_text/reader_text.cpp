// The one preparation of text for OpenCV's JSON reader: a table of rules, one row
// for each quirk of the reader, applied by one loop over one scanner's tokens.
#include "bridge/reader_text/reader_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json_depth.h"
#include "bridge/json_lines.h"
#include "bridge/json_literals.h"
#include "bridge/json_long_strings.h"
#include "bridge/reader_text/json_scanner.h"
#include "platform/utf8.h"

namespace bridge::reader_text {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The text as the reader will get it: the input itself until the first rewrite,
// then one copy, built as the loop goes.
class Output {
 public:
  explicit Output(const std::string& text) : text_(text) {}

  // Where text[at] lands in the output (at lies at or after the last rewrite).
  size_t offset(size_t at) const { return started_ ? out_.size() + (at - copied_) : at; }

  // text[begin, end) becomes `bytes`.
  void replace(size_t begin, size_t end, const char* bytes, size_t size) {
    start();
    out_.append(text_, copied_, begin - copied_);
    out_.append(bytes, size);
    copied_ = end;
  }
  void replace(size_t begin, size_t end, const std::string& bytes) {
    replace(begin, end, bytes.data(), bytes.size());
  }

  // The output goes back to its first `length` bytes and on with `bytes`, and the
  // text goes on at `resume`.
  void cutBack(size_t length, const char* bytes, size_t size, size_t resume) {
    start();
    if (length > out_.size()) {
      out_.append(text_, copied_, length - out_.size());
    } else {
      out_.resize(length);
    }
    out_.append(bytes, size);
    copied_ = resume;
  }

  // The output with text[copied, end) and a line feed, into *text.
  void finish(std::string* text, size_t end) {
    if (!started_) {
      text->resize(end);
    } else {
      out_.append(text_, copied_, end - copied_);
      text->swap(out_);
    }
    // The reader's error messages then end at the line and do not quote it whole.
    text->push_back('\n');
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    // Room for what the rules add (markers, ".0", line feeds), reserved once:
    // growing by doubling would hold two copies of a megabyte line at once.
    out_.reserve(text_.size() + text_.size() / 4 + 64);
  }

  const std::string& text_;
  std::string out_;
  size_t copied_ = 0;
  bool started_ = false;
};

// What the loop knows of each open container.
struct Level {
  bool object = false;
  bool colon_seen = false;       // objects: the current member's value has begun
  size_t member_start = kNone;   // output offset of the current member's key
  size_t comma = kNone;          // output offset of the comma before it
  bool drop_next_comma = false;  // its first member was dropped
  // Where the loop stood just after the opener, for a cut of what lies inside.
  size_t after_open = 0;
  size_t taken_out = 0;
  size_t keys_seen = 0;
  size_t line_start = 0;
};

enum class Verdict {
  go_on,
  not_json,
  too_deep,
  ends_here,  // the reader refuses the text at this token: it gets no more of it
  cut,        // what lay inside the container at the depth limit is gone
};

// The state of the one pass, shared by the rules.
struct Pass {
  std::string& text;
  JsonSource source;
  const std::vector<std::string>* read_keys;
  std::vector<std::string>* taken_out;
  JsonScanner scanner;
  Output output;
  std::vector<Level> levels;
  Verdict verdict = Verdict::go_on;

  // The token as the rules have rewritten it so far, once one has.
  std::string token;
  bool rewritten = false;
  // A request line: the text's end was cut short by a string the reader refuses;
  // the rest of it is still checked.
  bool output_ended = false;
  bool take_out_stopped = false;  // a string the reader refuses: no more are taken out
  size_t keys_seen = 0;
  size_t line_start = 0;  // output offset

  Pass(std::string& text_in, JsonSource source_in, const std::vector<std::string>* keys,
       std::vector<std::string>* taken)
      : text(text_in),
        source(source_in),
        read_keys(keys),
        taken_out(taken),
        scanner(text_in.data(), text_in.size(),
                source_in == JsonSource::directory ? KeyRule::first_quote : KeyRule::json_escapes),
        output(text_in) {}

  bool requestLine() const { return source == JsonSource::request_line; }

  // The token's bytes as they stand.
  std::string_view view(const Token& t) const {
    return rewritten ? std::string_view(token)
                     : std::string_view(text.data() + t.begin, t.end - t.begin);
  }
  void set(std::string bytes) {
    token = std::move(bytes);
    rewritten = true;
  }
};

// ---------------------------------------------------------------------------
// Escapes, as the reader cannot read them.

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of "\uXXXX" starting at text[at]; -1 when malformed.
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

// The reader's own short escape for a quote, a backslash or a control character
// that has one; the UTF-8 bytes of anything else.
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

// Resolves the escapes of the string token `t` as its place and source ask, into
// pass.token. On an escape that cannot be carried: a request line is not JSON; a
// directory reaches the reader up to it, and the reader refuses it there.
void resolveEscapes(Pass& pass, const Token& t) {
  if (!t.escapes) return;
  const std::string& text = pass.text;
  const bool key = t.kind == TokenKind::key;
  const bool request_line = pass.requestLine();
  const size_t close = t.closed ? t.end - 1 : t.end;
  std::string out;
  out.reserve(t.end - t.begin + 8);
  out += '"';
  bool changed = false;
  size_t i = t.begin + 1;
  while (i < close) {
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
      uint32_t cp = static_cast<uint32_t>(unit);
      bool carried = unit >= 0 && !(unit >= 0xDC00 && unit <= 0xDFFF);
      if (carried) i += 6;
      if (carried && unit >= 0xD800 && unit <= 0xDBFF) {
        const long low = i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u'
                             ? hexUnit(text, i + 2)
                             : -1;
        carried = low >= 0xDC00 && low <= 0xDFFF;
        cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
        i += 6;
      }
      if (carried && ((request_line && (cp == 0 || (key && (cp < 0x20 || cp == '\\')))) ||
                      (key && cp == '"'))) {
        // Left for the take-out rule (a value), or for the reader to take as it is
        // (a key that no lookup names; written as a quote, it would end the key).
        out.append(text, escape_start, i - escape_start);
        continue;
      }
      if (!carried || cp == 0) {
        if (request_line) {
          pass.verdict = Verdict::not_json;
          return;
        }
        // The reader refuses the directory at this escape.
        if (!key && (out.compare(1, 8, "$base64$") == 0 ||
                     (out.size() > 1 && out[1] == kCarriedStringPrefix))) {
          out.insert(1, 1, kCarriedStringPrefix);
        }
        out.append(text, escape_start, 2);
        pass.set(std::move(out));
        pass.verdict = Verdict::ends_here;
        return;
      }
      appendCodePoint(out, cp);
      changed = true;
    } else {
      out += text[i];
      out += escape;
      i += 2;
    }
  }
  if (!changed) return;
  if (t.closed) out += '"';
  pass.set(std::move(out));
}

// ---------------------------------------------------------------------------
// The rules.

// Carriage returns become spaces, in strings and comments too.
void carriageReturnsToSpaces(Pass& pass, const Token& t) {
  if (!t.carriage_return) return;
  for (size_t at = t.begin; at < t.end; ++at) {
    if (pass.text[at] == '\r') pass.text[at] = ' ';
  }
}

// A directory deeper than the reader may go is refused.
void refuseDeepDirectory(Pass& pass, const Token& t) {
  if (t.depth > kMaxJsonNesting) pass.verdict = Verdict::too_deep;
}

// A request line: the container at the depth limit that holds another is emptied
// up to its closer; one never closed leaves the line too deep.
void cutDeepNesting(Pass& pass, const Token& t) {
  if (t.depth <= kMaxJsonNesting) return;
  const Level at_limit = pass.levels[kMaxJsonNesting - 1];
  for (;;) {
    const Token inner = pass.scanner.next();
    if (inner.kind == TokenKind::end) {
      pass.verdict = Verdict::too_deep;
      return;
    }
    if (inner.kind == TokenKind::close && inner.depth == kMaxJsonNesting - 1) {
      const char closer = at_limit.object ? '}' : ']';
      if (!pass.output_ended) pass.output.cutBack(at_limit.after_open, &closer, 1, inner.end);
      pass.levels.resize(kMaxJsonNesting - 1);
      pass.taken_out->resize(at_limit.taken_out);
      pass.keys_seen = at_limit.keys_seen;
      pass.line_start = at_limit.line_start;
      pass.verdict = Verdict::cut;
      return;
    }
  }
}

void keyStandIns(Pass& pass, const Token& t) {
  if (pass.verdict != Verdict::go_on) return;
  const std::string_view key = pass.view(t);
  const std::string_view name = key.substr(1, key.size() - (t.closed ? 2 : 1));
  if (name.empty()) {
    // The reader refuses an empty key.
    pass.set(std::string("\"") + kEmptyKeyStandIn + (t.closed ? "\"" : ""));
    return;
  }
  if (pass.read_keys == nullptr || ++pass.keys_seen <= kKeysAsWritten) return;
  for (const std::string& read : *pass.read_keys) {
    if (read == name) return;
  }
  // The reader keeps every distinct key it meets, about 50 bytes each.
  pass.set("\"" + std::string(kUnreadKeyStandIn) + (t.closed ? "\"" : ""));
}

// The reader takes a string value whose first bytes are "$base64$" for its own
// Base64 form; one that begins so, or with the carrying byte, gets that byte.
void carryBase64Form(Pass& pass, const Token& t) {
  if (pass.verdict != Verdict::go_on) return;
  const char* content = pass.rewritten ? pass.token.data() + 1 : pass.text.data() + t.begin + 1;
  const size_t size = (pass.rewritten ? pass.token.size() : t.end - t.begin) - 1;
  if ((size >= 8 && std::memcmp(content, "$base64$", 8) == 0) ||
      (size >= 1 && content[0] == kCarriedStringPrefix)) {
    std::string carried(pass.view(t));
    carried.insert(1, 1, kCarriedStringPrefix);
    pass.set(std::move(carried));
  }
}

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

// Takes out a request line's string value that the reader cannot carry.
void takeOutStrings(Pass& pass, const Token& t) {
  if (pass.verdict != Verdict::go_on || pass.output_ended) return;
  const std::string_view bytes = pass.view(t);
  const char* content = bytes.data() + 1;
  const size_t size = bytes.size() - (t.closed ? 2 : 1);
  const bool base64 = size >= 8 && std::memcmp(content, "$base64$", 8) == 0;
  if (pass.take_out_stopped) {
    // A string that spells a literal's marker is taken out with the literals.
    bool value = false;
    const std::string raw(content, size);
    if (t.value_place && t.closed && (isBooleanMarker(raw, &value) || isNullMarker(raw))) {
      pass.set("\"" + longStringMarker(pass.taken_out->size()) + "\"");
      pass.taken_out->push_back(raw);
    }
    return;
  }
  // Measured as the reader resolves it; a string it refuses for another reason
  // (a line break, an escape it does not know, no closing quote) is left to it.
  size_t length = 0;
  bool holds_nul = false;
  bool refused = !t.closed;
  for (size_t at = 0; at < size && !refused; ++at) {
    const char c = content[at];
    if (c == '\n' || c == '\r') {
      refused = true;
    } else if (c == '\\') {
      if (size - at > 5 && std::memcmp(content + at + 1, "u0000", 5) == 0) {
        holds_nul = true;
        at += 5;
      } else if (at + 1 >= size || escaped(content[at + 1]) == 0) {
        refused = true;
      } else {
        ++at;
      }
    }
    ++length;
  }
  if (refused) {
    pass.take_out_stopped = true;
    if (base64) {
      // In Base64 form the reader would first decode the rest of the line: it gets
      // none of it.
      pass.set("\"");
      pass.output_ended = true;
    }
    return;
  }
  const bool uncarried = holds_nul || base64 || (size >= 1 && content[0] == '\x01');
  if (!uncarried && length <= kMaxReaderString) return;
  std::string resolved;
  resolved.reserve(length);
  for (size_t at = 0; at < size; ++at) {
    if (content[at] == '\\' && size - at > 5 && std::memcmp(content + at + 1, "u0000", 5) == 0) {
      resolved += '\0';
      at += 5;
    } else if (content[at] == '\\') {
      resolved += escaped(content[++at]);
    } else {
      resolved += content[at];
    }
  }
  const size_t index = pass.taken_out->size();
  pass.set("\"" + (uncarried ? uncarriedStringMarker(index) : longStringMarker(index)) + "\"");
  pass.taken_out->push_back(std::move(resolved));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Integers outside 32 bits become reals of the same value; "E" becomes "e".
void rewriteNumber(Pass& pass, const Token& t) {
  const std::string& text = pass.text;
  // Nine digits or fewer fit 32 bits: most numbers need only a look for "E".
  if (t.end - t.begin <= 9 && std::memchr(text.data() + t.begin, 'E', t.end - t.begin) == nullptr) {
    return;
  }
  size_t i = t.begin;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  const size_t digits = i;
  while (i < t.end && isDigit(text[i])) ++i;
  if (i == t.end) {
    // The reader reads the literal with strtol in base 0 into an int. Only plain
    // decimal literals are JSON; "0x10" or "010" are left to it as they are.
    const bool decimal = i > digits && (text[digits] != '0' || i - digits == 1);
    if (!decimal) return;
    bool exceeds = i - digits > 19;
    if (!exceeds) {
      uint64_t value = 0;
      for (size_t d = digits; d < i; ++d) value = value * 10 + static_cast<uint64_t>(text[d] - '0');
      exceeds = value > (negative ? 2147483648u : 2147483647u);
    }
    if (exceeds) pass.set(text.substr(t.begin, t.end - t.begin) + ".0");
    return;
  }
  // A real: the reader hands it to strtod, which knows "E" but the reader does not.
  if (std::memchr(text.data() + i, 'E', t.end - i) == nullptr) return;
  std::string real = text.substr(t.begin, t.end - t.begin);
  for (char& c : real) {
    if (c == 'E') c = 'e';
  }
  pass.set(std::move(real));
}

// A request line's true, false and null in a value's place become markers.
void markLiteral(Pass& pass, const Token& t) {
  if (!t.value_place || pass.output_ended) return;
  const size_t size = t.end - t.begin;
  const char* word = pass.text.data() + t.begin;
  if (size == 4 && std::memcmp(word, "true", 4) == 0) {
    pass.set("\"" + booleanMarker(true) + "\"");
  } else if (size == 5 && std::memcmp(word, "false", 5) == 0) {
    pass.set("\"" + booleanMarker(false) + "\"");
  } else if (size == 4 && std::memcmp(word, "null", 4) == 0) {
    pass.set("\"" + nullMarker() + "\"");
  }
}

bool endsLiteral(const std::string& text, size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A directory's null member is dropped with one comma, as if it had not been
// sent; a null anywhere else is refused there by the reader.
void dropNullMember(Pass& pass, const Token& t) {
  const std::string& text = pass.text;
  if (t.end - t.begin < 4 || std::memcmp(text.data() + t.end - 4, "null", 4) != 0 ||
      !endsLiteral(text, t.end)) {
    return;
  }
  // (An object member with no key is refused there too.)
  if (pass.levels.empty() || !pass.levels.back().object || !pass.levels.back().colon_seen ||
      (pass.levels.back().comma == kNone && pass.levels.back().member_start == kNone)) {
    pass.verdict = Verdict::ends_here;
    return;
  }
  Level& object = pass.levels.back();
  if (object.comma != kNone) {
    pass.output.cutBack(object.comma, "", 0, t.end);
  } else {
    pass.output.cutBack(object.member_start, "", 0, t.end);
    object.drop_next_comma = true;
  }
  object.comma = kNone;
}

// A request line longer than the reader's line buffer gets a line feed after a
// comma once its line has grown past it.
void breakLongLine(Pass& pass, const Token& t) {
  if (pass.output_ended) return;
  if (pass.output.offset(t.end) - pass.line_start > kReaderLineBytes) {
    pass.set(",\n");
    pass.line_start = pass.output.offset(t.begin) + 2;
  }
}

void noteLineStart(Pass& pass, const Token& t) {
  if (pass.output_ended) return;
  for (size_t at = t.end; at > t.begin; --at) {
    if (pass.text[at - 1] == '\n') {
      pass.line_start = pass.output.offset(at);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The table.

enum Sources : uint8_t { kDirectory = 1, kRequestLine = 2, kBoth = 3 };

using KindMask = uint32_t;
constexpr KindMask bit(TokenKind kind) { return KindMask{1} << static_cast<unsigned>(kind); }
constexpr KindMask kAnyToken = ~KindMask{0};
constexpr KindMask kStrings = bit(TokenKind::key) | bit(TokenKind::string);
constexpr KindMask kOpeners = bit(TokenKind::open_object) | bit(TokenKind::open_array);

struct Rule {
  KindMask kinds;
  Sources sources;
  void (*apply)(Pass&, const Token&);
  const char* why;
};

// In the order they apply to one token.
constexpr Rule kRules[] = {
    {kAnyToken, kBoth, carriageReturnsToSpaces,
     "the reader skips the rest of a line after a carriage return, where JSON has whitespace"},
    {kOpeners, kRequestLine, cutDeepNesting,
     "the reader recurses once a level; a request is answered with its id, which lies at the "
     "top, and no tool reads that deep"},
    {kOpeners, kDirectory, refuseDeepDirectory, "the reader recurses once a level"},
    {kStrings, kBoth, resolveEscapes,
     "the reader knows no \\u escape and no \\/, and takes a key up to its next quote"},
    {bit(TokenKind::key), kRequestLine, keyStandIns,
     "the reader refuses an empty key, and keeps every distinct key it meets (50 bytes each)"},
    {bit(TokenKind::string), kDirectory, carryBase64Form,
     "the reader decodes a string beginning \"$base64$\" as Base64"},
    {bit(TokenKind::string), kRequestLine, takeOutStrings,
     "the reader refuses the whole line for one string too long, with U+0000, in Base64 form "
     "or beginning with a marker's byte"},
    {bit(TokenKind::number), kBoth, rewriteNumber,
     "the reader wraps an integer outside 32 bits and knows no capital exponent"},
    {bit(TokenKind::word), kRequestLine, markLiteral,
     "the reader reads true and false as 1 and 0, and refuses null"},
    {bit(TokenKind::word), kDirectory, dropNullMember,
     "the reader refuses null; a null member means an absent one"},
    {bit(TokenKind::comma), kRequestLine, breakLongLine,
     "the reader copies each line into a buffer of its own"},
    {bit(TokenKind::whitespace), kRequestLine, noteLineStart,
     "the reader copies each line into a buffer of its own"},
};

// The rows of the table that apply to each kind of token from one source, in
// the table's order.
// The table's first row, for any token that holds a carriage return, is applied
// only to those.
struct RulesByKind {
  static constexpr size_t kKinds = static_cast<size_t>(TokenKind::other) + 1;
  std::vector<const Rule*> of[kKinds];

  explicit RulesByKind(Sources source) {
    for (size_t kind = 0; kind < kKinds; ++kind) {
      for (const Rule& rule : kRules) {
        if (&rule != &kRules[0] && (rule.kinds & bit(static_cast<TokenKind>(kind))) != 0 &&
            (rule.sources & source) != 0) {
          of[kind].push_back(&rule);
        }
      }
    }
  }
};

// What the loop itself keeps: the containers and the members of objects.
void followStructure(Pass& pass, const Token& t) {
  switch (t.kind) {
    case TokenKind::open_object:
    case TokenKind::open_array: {
      Level level;
      level.object = t.kind == TokenKind::open_object;
      level.after_open = pass.output.offset(t.end);
      level.taken_out = pass.taken_out->size();
      level.keys_seen = pass.keys_seen;
      level.line_start = pass.line_start;
      pass.levels.push_back(level);
      break;
    }
    case TokenKind::close:
      if (!pass.levels.empty()) pass.levels.pop_back();
      break;
    case TokenKind::colon:
      if (!pass.levels.empty() && pass.levels.back().object) pass.levels.back().colon_seen = true;
      break;
    case TokenKind::comma:
      if (!pass.levels.empty() && pass.levels.back().object) {
        Level& object = pass.levels.back();
        object.colon_seen = false;
        if (object.drop_next_comma && pass.source == JsonSource::directory) {
          object.drop_next_comma = false;
          pass.set("");
        } else {
          object.comma = pass.output.offset(t.begin);
        }
      }
      break;
    case TokenKind::key:
    case TokenKind::string:
      if (!pass.levels.empty() && pass.levels.back().object && !pass.levels.back().colon_seen) {
        pass.levels.back().member_start = pass.output.offset(t.begin);
      }
      break;
    default:
      break;
  }
}

}  // namespace

JsonTextCheck prepareReaderText(std::string* text, JsonSource source,
                                const std::vector<std::string>* read_keys,
                                std::vector<std::string>* taken_out) {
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

  std::vector<std::string> unused;
  Pass pass(*text, source, read_keys, taken_out != nullptr ? taken_out : &unused);
  static const RulesByKind directory_rules(kDirectory);
  static const RulesByKind request_line_rules(kRequestLine);
  const RulesByKind& rules = source == JsonSource::directory ? directory_rules : request_line_rules;
  size_t end_at = text->size();
  for (;;) {
    const Token t = pass.scanner.next();
    if (t.kind == TokenKind::end) break;
    pass.rewritten = false;
    const bool ended_before = pass.output_ended;
    if (t.carriage_return) kRules[0].apply(pass, t);
    followStructure(pass, t);
    for (const Rule* rule : rules.of[static_cast<size_t>(t.kind)]) {
      rule->apply(pass, t);
      if (pass.verdict != Verdict::go_on) break;
    }
    if (pass.verdict == Verdict::not_json) return JsonTextCheck::not_json;
    if (pass.verdict == Verdict::too_deep) return JsonTextCheck::too_deep;
    if (pass.verdict == Verdict::cut) {
      pass.verdict = Verdict::go_on;  // the loop goes on after the closer
      continue;
    }
    if (ended_before) continue;  // only checked now
    if (pass.rewritten) pass.output.replace(t.begin, t.end, pass.token);
    // The reader refuses the text in this token: it gets the text up to its end.
    if (pass.output_ended) end_at = t.end;
    if (pass.verdict == Verdict::ends_here) {
      end_at = t.end;
      break;
    }
  }
  pass.output.finish(text, end_at);
  return JsonTextCheck::ok;
}

}  // namespace bridge::reader_text
