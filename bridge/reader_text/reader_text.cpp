// The one preparation of text for OpenCV's JSON reader: a table of rules, one row
// for each quirk of the reader, applied by one loop over one scanner's tokens.
#include "bridge/reader_text/reader_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/reader_text/json_scanner.h"
#include "bridge/reader_text/markers.h"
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
    out_.append(text_.data() + copied_, begin - copied_);
    out_.append(bytes, size);
    copied_ = end;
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
  bool colon_seen = false;      // objects: the current member's value has begun
  size_t member_start = kNone;  // output offset of the current member's key
  // Objects: the current member began as the reader reads one, with a key after
  // the opener or a comma, then a colon. Only such a member may be dropped: the
  // reader refuses any other before its value.
  bool member_well_formed = false;
  size_t comma = kNone;          // output offset of the comma before it
  bool drop_next_comma = false;  // its first member was dropped
  // Where the loop stood just after the opener (in the output, in the text), for
  // a cut of what lies inside.
  size_t after_open = 0;
  size_t text_after_open = 0;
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

// What resolveEscapes learnt of a request line's string value on its way, for the
// take-out rule: the string as the reader will resolve it.
struct ResolvedString {
  size_t length = 0;       // bytes, once the reader has resolved its escapes
  bool holds_nul = false;  // "\u0000", left as it is written
  bool refused = false;    // an escape the reader does not know
};

// The state of the one pass, shared by the rules.
struct Pass {
  std::string& text;
  JsonSource source;
  const std::vector<std::string>* read_keys;
  std::vector<std::string>* taken_out;
  JsonScanner scanner;
  Output output;
  std::vector<Level>& levels;
  Verdict verdict = Verdict::go_on;

  // The token as the rules have rewritten it so far, once one has: its first
  // token_size bytes (the buffer keeps its room from token to token).
  std::string token;
  size_t token_size = 0;
  bool rewritten = false;
  // A request line: the text's end was cut short by a string the reader refuses;
  // the rest of it is still checked.
  bool output_ended = false;
  bool take_out_stopped = false;  // a string the reader refuses: no more are taken out
  size_t keys_seen = 0;
  size_t line_start = 0;  // output offset
  // The kind of the last token that was neither whitespace nor a comment.
  TokenKind previous = TokenKind::end;
  // What resolveEscapes measured of the string at `resolved_at`.
  ResolvedString resolved;
  size_t resolved_at = kNone;
  // A request line: where the first escape that cannot be carried lies. The line
  // is not JSON, unless the depth cut takes that escape out with what it empties.
  size_t uncarried_at = kNone;

  Pass(std::string& text_in, JsonSource source_in, const std::vector<std::string>* keys,
       std::vector<std::string>* taken)
      : text(text_in),
        source(source_in),
        read_keys(keys),
        taken_out(taken),
        scanner(text_in.data(), text_in.size(),
                source_in == JsonSource::directory ? KeyRule::first_quote : KeyRule::json_escapes),
        output(text_in),
        levels(keptLevels()) {
    levels.clear();
  }

  // The containers' stack keeps its room from one text to the next, so that a
  // short line allocates none.
  static std::vector<Level>& keptLevels() {
    thread_local std::vector<Level> kept;
    return kept;
  }

  bool requestLine() const { return source == JsonSource::request_line; }

  // The token's bytes as they stand.
  std::string_view view(const Token& t) const {
    return rewritten ? std::string_view(token.data(), token_size)
                     : std::string_view(text.data() + t.begin, t.end - t.begin);
  }
  void set(const std::string& bytes) { set(bytes.data(), bytes.size()); }
  void set(const char* bytes, size_t size) {
    if (token.size() < size) token.resize(size);
    std::memcpy(&token[0], bytes, size);
    token_size = size;
    rewritten = true;
  }
  // Room for a rewrite of up to `size` bytes, to be written in place and given
  // its length with written().
  char* room(size_t size) {
    if (token.size() < size) token.resize(size + size / 2);
    return &token[0];
  }
  void written(size_t size) {
    token_size = size;
    rewritten = true;
  }
};

// ---------------------------------------------------------------------------
// Escapes, as the reader cannot read them.

// Each byte's value as a hex digit; -1 for any other byte.
struct HexDigits {
  int8_t of[256];
};
constexpr HexDigits hexDigits() {
  HexDigits digits{};
  for (int c = 0; c < 256; ++c) {
    digits.of[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                   : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                          : int8_t{-1};
  }
  return digits;
}
constexpr HexDigits kHexDigits = hexDigits();

// The four hex digits of "\uXXXX" starting at text[at]; -1 when malformed.
long hexUnit(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = kHexDigits.of[static_cast<unsigned char>(text[i])];
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// What the reader makes of the escape backslash-c: 0 for one it does not know.
struct ReaderEscapes {
  char of[256];
};
constexpr ReaderEscapes readerEscapes() {
  ReaderEscapes escapes{};
  escapes.of[static_cast<unsigned char>('\\')] = '\\';
  escapes.of[static_cast<unsigned char>('"')] = '"';
  escapes.of[static_cast<unsigned char>('\'')] = '\'';
  escapes.of[static_cast<unsigned char>('n')] = '\n';
  escapes.of[static_cast<unsigned char>('r')] = '\r';
  escapes.of[static_cast<unsigned char>('t')] = '\t';
  escapes.of[static_cast<unsigned char>('b')] = '\b';
  escapes.of[static_cast<unsigned char>('f')] = '\f';
  return escapes;
}
constexpr ReaderEscapes kReaderEscapes = readerEscapes();
char escaped(char c) { return kReaderEscapes.of[static_cast<unsigned char>(c)]; }

// Writes the reader's own short escape for a quote, a backslash or a control
// character that has one, or else the UTF-8 bytes of the code point, at `out`;
// where the writing ended.
char* putCodePoint(char* out, uint32_t cp) {
  char escape = 0;
  switch (cp) {
    case '"':
      escape = '"';
      break;
    case '\\':
      escape = '\\';
      break;
    case '\b':
      escape = 'b';
      break;
    case '\f':
      escape = 'f';
      break;
    case '\n':
      escape = 'n';
      break;
    case '\r':
      escape = 'r';
      break;
    case '\t':
      escape = 't';
      break;
    default:
      break;
  }
  if (escape != 0) {
    *out++ = '\\';
    *out++ = escape;
    return out;
  }
  return platform::putUtf8(out, cp);
}

// Resolves the escapes of the string token `t` as its place and source ask, into
// pass.token. On an escape that cannot be carried: a request line is not JSON; a
// directory reaches the reader up to it, and the reader refuses it there.
[[gnu::noinline]] void resolveEscapesOf(Pass& pass, const Token& t) {
  const std::string& text = pass.text;
  const bool key = t.kind == TokenKind::key;
  const bool request_line = pass.requestLine();
  const size_t close = t.closed ? t.end - 1 : t.end;
  // Escapes only shrink, but for a request line's key an escaped quote, which
  // becomes "\u0022" (2 bytes to 6).
  const size_t most = (t.end - t.begin) * (key && request_line ? 3 : 1) + 8;
  char* const first = pass.room(most);
  char* out = first;
  *out++ = '"';
  bool changed = false;
  // Kept in locals: the writes through `out` could be to anything a pointer
  // reaches, and the compiler would load each of these again after each.
  ResolvedString resolved;
  pass.resolved_at = kNone;
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = t.begin + 1;
  while (i < close) {
    const char c = data[i];
    if (c != '\\' || i + 1 >= size) {
      *out++ = c;
      ++i;
      ++resolved.length;
      continue;
    }
    const char escape = data[i + 1];
    ++resolved.length;
    if (escape == '/') {
      *out++ = '/';
      i += 2;
      changed = true;
    } else if (escape == '"' && key && request_line) {
      // The reader would end the key here.
      std::memcpy(out, "\\u0022", 6);
      out += 6;
      i += 2;
      changed = true;
    } else if (escape == '"' && key) {
      *out++ = text[i++];  // and the reader ends a directory's key here, as it is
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
        std::memcpy(out, text.data() + escape_start, i - escape_start);
        out += i - escape_start;
        resolved.holds_nul = resolved.holds_nul || cp == 0;
        continue;
      }
      if (!carried || cp == 0) {
        if (request_line) {
          if (pass.uncarried_at == kNone) pass.uncarried_at = t.begin;
          return;
        }
        // The reader refuses the directory at this escape.
        std::string refused(first, out);
        if (!key && (refused.compare(1, 8, "$base64$") == 0 ||
                     (refused.size() > 1 && refused[1] == kCarriedStringPrefix))) {
          refused.insert(1, 1, kCarriedStringPrefix);
        }
        refused.append(text, escape_start, 2);
        pass.set(refused);
        pass.verdict = Verdict::ends_here;
        return;
      }
      char* const before = out;
      out = putCodePoint(out, cp);
      // The reader's short escapes resolve to one byte.
      resolved.length += static_cast<size_t>(out - before) - (*before == '\\' ? 1 : 0) - 1;
      changed = true;
    } else {
      resolved.refused = resolved.refused || escaped(escape) == 0;
      *out++ = text[i];
      *out++ = escape;
      i += 2;
    }
  }
  pass.resolved = resolved;
  pass.resolved_at = t.begin;
  if (!changed) return;
  if (t.closed) *out++ = '"';
  pass.written(static_cast<size_t>(out - first));
}

void resolveEscapes(Pass& pass, const Token& t) {
  if (t.escapes) resolveEscapesOf(pass, t);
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
      if (pass.uncarried_at != kNone && pass.uncarried_at >= at_limit.text_after_open) {
        pass.uncarried_at = kNone;
      }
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
[[gnu::noinline]] void carryBase64FormOf(Pass& pass, const Token& t) {
  const std::string_view bytes = pass.view(t);
  const char* content = bytes.data() + 1;
  const size_t size = bytes.size() - 1;
  if ((size >= 8 && std::memcmp(content, "$base64$", 8) == 0) ||
      (size >= 1 && content[0] == kCarriedStringPrefix)) {
    std::string carried(pass.view(t));
    carried.insert(1, 1, kCarriedStringPrefix);
    pass.set(std::move(carried));
  }
}

void carryBase64Form(Pass& pass, const Token& t) {
  if (pass.verdict != Verdict::go_on) return;
  const char first = pass.view(t)[1];  // the closing quote, if nothing else
  if (first == '$' || first == kCarriedStringPrefix) carryBase64FormOf(pass, t);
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
  // Measured as the reader resolves it (resolveEscapes measured a string with
  // escapes on its way); a string it refuses for another reason (a line break, an
  // escape it does not know, no closing quote) is left to it.
  const bool measured = t.escapes && pass.resolved_at == t.begin;
  const size_t length = measured ? pass.resolved.length : size;
  const bool holds_nul = measured && pass.resolved.holds_nul;
  const bool refused = !t.closed || t.line_feed || (measured && pass.resolved.refused);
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
[[gnu::noinline]] void rewriteNumberOf(Pass& pass, const Token& t) {
  const std::string& text = pass.text;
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

void rewriteNumber(Pass& pass, const Token& t) {
  // Nine digits or fewer fit 32 bits: most integers are that short.
  if ((!t.real && t.end - t.begin > 9) || t.capital_exponent) rewriteNumberOf(pass, t);
}

// A request line's true, false and null in a value's place become markers.
void markLiteral(Pass& pass, const Token& t) {
  if (!t.value_place || pass.output_ended) return;
  const size_t size = t.end - t.begin;
  const char* word = pass.text.data() + t.begin;
  static const std::string kTrue = "\"" + booleanMarker(true) + "\"";
  static const std::string kFalse = "\"" + booleanMarker(false) + "\"";
  static const std::string kNull = "\"" + nullMarker() + "\"";
  const std::string* marker = nullptr;
  if (size == 4 && std::memcmp(word, "true", 4) == 0) {
    marker = &kTrue;
  } else if (size == 5 && std::memcmp(word, "false", 5) == 0) {
    marker = &kFalse;
  } else if (size == 4 && std::memcmp(word, "null", 4) == 0) {
    marker = &kNull;
  }
  if (marker == nullptr) return;
  pass.set(*marker);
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
      !pass.levels.back().member_well_formed || pass.previous != TokenKind::colon ||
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

constexpr size_t kRows = sizeof kRules / sizeof kRules[0];

// Row `row` of the table, when it applies to tokens of `kind` from `source`. The
// table's first row, for any token that holds a carriage return, is applied
// before the others, and only to those. Resolved when the loop is compiled, so
// that each kind of token pays only for its own rows.
template <Sources source, TokenKind kind, size_t row>
inline void applyRow(Pass& pass, const Token& t) {
  if constexpr (row > 0 && (kRules[row].kinds & bit(kind)) != 0 &&
                (kRules[row].sources & source) != 0) {
    if (pass.verdict == Verdict::go_on) kRules[row].apply(pass, t);
  }
}

template <Sources source, TokenKind kind, size_t... rows>
inline void applyRows(Pass& pass, const Token& t, std::index_sequence<rows...>) {
  (applyRow<source, kind, rows>(pass, t), ...);
}

// Applies the rows for tokens of `kind` from `source`.
template <Sources source, TokenKind kind>
inline void applyRules(Pass& pass, const Token& t) {
  applyRows<source, kind>(pass, t, std::make_index_sequence<kRows>());
}

// A directory's members: where each begins, and whether it is one as the reader
// reads one, for the rule that drops a null member.
template <TokenKind kind>
inline void followMembers(Pass& pass, const Token& t) {
  if (pass.levels.empty() || !pass.levels.back().object) return;
  Level& object = pass.levels.back();
  switch (kind) {
    case TokenKind::colon:
      object.member_well_formed =
          object.member_well_formed && !object.colon_seen && pass.previous == TokenKind::key;
      object.colon_seen = true;
      break;
    case TokenKind::comma:
      object.colon_seen = false;
      if (object.drop_next_comma) {
        object.drop_next_comma = false;
        pass.set("");
      } else {
        object.comma = pass.output.offset(t.begin);
      }
      break;
    case TokenKind::key:
    case TokenKind::string:
      if (!object.colon_seen) {
        object.member_well_formed =
            kind == TokenKind::key &&
            (pass.previous == TokenKind::open_object || pass.previous == TokenKind::comma);
        object.member_start = pass.output.offset(t.begin);
      }
      break;
    default:
      break;
  }
}

// What the loop itself keeps: the containers, and in a directory the members of
// objects.
template <Sources source, TokenKind kind>
inline void followStructure(Pass& pass, const Token& t) {
  switch (kind) {
    case TokenKind::open_object:
    case TokenKind::open_array: {
      Level level;
      level.object = kind == TokenKind::open_object;
      level.after_open = pass.output.offset(t.end);
      level.text_after_open = t.end;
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
    case TokenKind::comma:
    case TokenKind::key:
    case TokenKind::string:
      // Where a directory's members begin and end, for its null members.
      if constexpr (source == kDirectory) followMembers<kind>(pass, t);
      break;
    default:
      break;
  }
}

// Whether `text` holds `bytes` at `at`.
bool holdsAt(const std::string& text, size_t at, std::string_view bytes) {
  return text.size() >= at + bytes.size() &&
         std::memcmp(text.data() + at, bytes.data(), bytes.size()) == 0;
}

// The one loop: each token, its structure, then its rows of the table.
template <Sources source>
JsonTextCheck runPass(Pass& pass) {
  size_t end_at = pass.text.size();
  for (;;) {
    const Token t = pass.scanner.next();
    pass.rewritten = false;
    const bool ended_before = pass.output_ended;
    if (t.carriage_return) kRules[0].apply(pass, t);
    switch (t.kind) {
      case TokenKind::end:
        if (pass.uncarried_at != kNone) return JsonTextCheck::not_json;
        pass.output.finish(&pass.text, end_at);
        return JsonTextCheck::ok;
      case TokenKind::whitespace:
        followStructure<source, TokenKind::whitespace>(pass, t);
        applyRules<source, TokenKind::whitespace>(pass, t);
        break;
      case TokenKind::comment:
        followStructure<source, TokenKind::comment>(pass, t);
        applyRules<source, TokenKind::comment>(pass, t);
        break;
      case TokenKind::open_object:
        followStructure<source, TokenKind::open_object>(pass, t);
        applyRules<source, TokenKind::open_object>(pass, t);
        break;
      case TokenKind::open_array:
        followStructure<source, TokenKind::open_array>(pass, t);
        applyRules<source, TokenKind::open_array>(pass, t);
        break;
      case TokenKind::close:
        followStructure<source, TokenKind::close>(pass, t);
        applyRules<source, TokenKind::close>(pass, t);
        break;
      case TokenKind::comma:
        followStructure<source, TokenKind::comma>(pass, t);
        applyRules<source, TokenKind::comma>(pass, t);
        break;
      case TokenKind::colon:
        followStructure<source, TokenKind::colon>(pass, t);
        applyRules<source, TokenKind::colon>(pass, t);
        break;
      case TokenKind::key:
        followStructure<source, TokenKind::key>(pass, t);
        applyRules<source, TokenKind::key>(pass, t);
        break;
      case TokenKind::string:
        followStructure<source, TokenKind::string>(pass, t);
        applyRules<source, TokenKind::string>(pass, t);
        break;
      case TokenKind::number:
        followStructure<source, TokenKind::number>(pass, t);
        applyRules<source, TokenKind::number>(pass, t);
        break;
      case TokenKind::word:
        followStructure<source, TokenKind::word>(pass, t);
        applyRules<source, TokenKind::word>(pass, t);
        break;
      case TokenKind::other:
        followStructure<source, TokenKind::other>(pass, t);
        applyRules<source, TokenKind::other>(pass, t);
        break;
    }
    if constexpr (source == kDirectory) {
      if (t.kind != TokenKind::whitespace && t.kind != TokenKind::comment) pass.previous = t.kind;
    }
    // Most tokens end here: no rule rewrote them or stopped the pass.
    if (!pass.rewritten && pass.verdict == Verdict::go_on && !pass.output_ended) continue;
    if (pass.verdict == Verdict::not_json) return JsonTextCheck::not_json;
    if (pass.verdict == Verdict::too_deep) return JsonTextCheck::too_deep;
    if (pass.verdict == Verdict::cut) {
      pass.verdict = Verdict::go_on;  // the loop goes on after the closer
      continue;
    }
    if (ended_before) continue;  // only checked now
    if (pass.rewritten) pass.output.replace(t.begin, t.end, pass.token.data(), pass.token_size);
    // The reader refuses the text in this token: it gets the text up to its end.
    if (pass.output_ended) end_at = t.end;
    if (pass.verdict == Verdict::ends_here) {
      if (pass.uncarried_at != kNone) return JsonTextCheck::not_json;
      pass.output.finish(&pass.text, t.end);
      return JsonTextCheck::ok;
    }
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
  const size_t start = holdsAt(*text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  const size_t first = text->find_first_not_of(" \t\r\n", start);
  const size_t blanks = (first == std::string::npos ? text->size() : first) - start;
  if (blanks > 0) text->erase(start, blanks);
  if (holdsAt(*text, start, "%YAML") || holdsAt(*text, start, "<?xml")) {
    return JsonTextCheck::not_json;
  }

  std::vector<std::string> unused;
  Pass pass(*text, source, read_keys, taken_out != nullptr ? taken_out : &unused);
  return source == JsonSource::directory ? runPass<kDirectory>(pass) : runPass<kRequestLine>(pass);
}

}  // namespace bridge::reader_text
