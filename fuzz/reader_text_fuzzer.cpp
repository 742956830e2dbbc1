// The one-pass preparation of reader text (bridge/reader_text) against the passes
// it replaces, as an oracle: every input is prepared both ways, as a request line
// and as a directory, and OpenCV's reader must read the same from both (the same
// verdict, the same document with the same strings taken out, or the same refusal).
// The one place they are meant to differ is the comment case that the old passes
// disagreed on (a comment inside a request deeper than the reader may go): there
// the new preparation must only not fail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

#include "bridge/json_depth.h"
#include "bridge/json_lines.h"
#include "bridge/json_literals.h"
#include "bridge/json_long_strings.h"
#include "bridge/json_text.h"
#include "bridge/reader_text/json_scanner.h"
#include "bridge/reader_text/reader_text.h"
#include "fuzz/check.h"
#include "server/read_keys.h"

namespace {

struct Prepared {
  bridge::JsonTextCheck check = bridge::JsonTextCheck::ok;
  std::string text;
  std::vector<std::string> taken;
};

Prepared oldRequestLine(const std::string& line) {
  Prepared p;
  p.text = line;
  p.check = bridge::prepareJsonText(&p.text, bridge::JsonSource::request_line,
                                    &server::keysTheServerReads());
  if (p.check != bridge::JsonTextCheck::ok) return p;
  bridge::takeOutLongStrings(&p.text, &p.taken);
  bridge::markLiterals(&p.text, &p.taken);
  bridge::breakIntoReaderLines(&p.text);
  return p;
}

Prepared newText(const std::string& line, bridge::JsonSource source) {
  Prepared p;
  p.text = line;
  const bool request_line = source == bridge::JsonSource::request_line;
  switch (bridge::reader_text::prepareReaderText(
      &p.text,
      request_line ? bridge::reader_text::JsonSource::request_line
                   : bridge::reader_text::JsonSource::directory,
      request_line ? &server::keysTheServerReads() : nullptr, &p.taken)) {
    case bridge::reader_text::JsonTextCheck::ok:
      p.check = bridge::JsonTextCheck::ok;
      break;
    case bridge::reader_text::JsonTextCheck::not_json:
      p.check = bridge::JsonTextCheck::not_json;
      break;
    case bridge::reader_text::JsonTextCheck::too_deep:
      p.check = bridge::JsonTextCheck::too_deep;
      break;
  }
  return p;
}

Prepared oldDirectory(const std::string& text) {
  Prepared p;
  p.text = text;
  p.check = bridge::prepareJsonText(&p.text, bridge::JsonSource::directory);
  return p;
}

void dump(const cv::FileNode& node, const std::vector<std::string>& taken, std::string* out) {
  if (node.isMap() || node.isSeq()) {
    *out += node.isMap() ? '{' : '[';
    for (const cv::FileNode& child : node) {
      if (node.isMap()) *out += child.name() + ':';
      dump(child, taken, out);
      *out += ',';
    }
    *out += node.isMap() ? '}' : ']';
  } else if (node.isString()) {
    const std::string text = node.string();
    size_t index = 0;
    if (bridge::isTakenOutMarker(text, &index) && index < taken.size()) {
      *out += (bridge::isLongStringMarker(text, &index) ? "long:" : "uncarried:") + taken[index];
    } else {
      *out += "s:" + text;
    }
    *out += '\x02';
  } else if (node.isInt()) {
    *out += "i:" + std::to_string(static_cast<int>(node));
  } else if (node.isReal()) {
    char number[40];
    std::snprintf(number, sizeof number, "r:%.17g", static_cast<double>(node));
    *out += number;
  } else {
    *out += "t" + std::to_string(node.type());
  }
}

// What the reader reads from a prepared text: the document, or that it is refused.
// A text refused either way is one thing to the tools (a request line answered
// -32700 with id null, a snapshot refused); only the wording of the refusal may
// differ, and it is not compared.
std::string readerSees(const Prepared& p, bool request_line) {
  if (p.check != bridge::JsonTextCheck::ok) return "refused";
  try {
    cv::FileStorage document(
        p.text, request_line
                    ? cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON
                    : cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!document.isOpened()) return "refused";
    std::string out = "document ";
    dump(document.root(), p.taken, &out);
    return out;
  } catch (const std::exception& error) {
    return "refused";
  }
}

// The case the old passes disagreed on: the depth cut knew no comments.
bool decidedComment(const std::string& text) {
  if (text.find('/') == std::string::npos) return false;
  size_t openers = 0;
  for (const char c : text) openers += c == '[' || c == '{';
  return openers > bridge::kMaxJsonNesting;
}

// A directory whose old preparation dropped a member with no key from the start
// of the text (the escape pass took offset 0 for its key): the reader got what
// followed it, where the new preparation refuses at that member.
bool oldDroppedTheStart(const std::string& input, const Prepared& old_text) {
  const size_t first = input.find_first_not_of(" \t\r\n");
  return old_text.check == bridge::JsonTextCheck::ok && first != std::string::npos &&
         input[first] != '\0' && !old_text.text.empty() && old_text.text[0] != input[first] &&
         input.compare(first, 3, "\xEF\xBB\xBF") != 0;
}

// A directory that nests deeper than the reader may go, as the reader's own
// lexical rules read the whole text, is refused by the new preparation. The old
// escape pass took a string where a colon belongs for a key and could cut such a
// text short before the nesting guard saw its depth (the reader, which stops
// after the first document, then read that one).
bool nestsTooDeep(const std::string& input) {
  std::string text = input.substr(0, input.find('\0'));
  for (char& c : text) {
    if (c == '\r') c = ' ';
  }
  return bridge::jsonNestingDepth(text.data(), text.size()) > bridge::kMaxJsonNesting;
}

// The directory with every "null" read as an empty string (the same length).
std::string nullsAsStrings(const std::string& input) {
  std::string text = input;
  for (size_t at = text.find("null"); at != std::string::npos; at = text.find("null", at + 4)) {
    text.replace(at, 4, "\"\"  ");
  }
  return text;
}

void compare(const std::string& input, const Prepared& old_text, const Prepared& new_text,
             bool request_line) {
  if (old_text.check == new_text.check && old_text.text == new_text.text &&
      old_text.taken == new_text.taken) {
    return;
  }
  const std::string old_sees = readerSees(old_text, request_line);
  const std::string new_sees = readerSees(new_text, request_line);
  if (old_sees == new_sees) return;
  if (request_line && decidedComment(input)) return;
  // A request line whose deep part is never closed, as JSON reads it, is refused as
  // too deep. The old passes let such a line through where they read its keys
  // differently (the escape pass gave up at the depth limit and left an escaped
  // quote in a key, which the nesting guard took for the key's end); the reader
  // then read the document before the deep part.
  if (request_line && new_text.check == bridge::JsonTextCheck::too_deep) {
    std::string text = input.substr(0, input.find('\0'));
    for (char& c : text) {
      if (c == '\r') c = ' ';
    }
    std::string cut;
    if (!bridge::cutDeepNesting(text, bridge::kMaxJsonNesting, &cut)) return;
  }
  if (!request_line && oldDroppedTheStart(input, old_text)) return;
  if (!request_line && new_text.check == bridge::JsonTextCheck::too_deep && nestsTooDeep(input)) {
    return;
  }
  // The other way round: the old guard measured a text that the new preparation
  // ends at an escape the reader refuses, before its deep part (the reader, which
  // stops after the first document, read that one). What the reader is given
  // must not nest too deep.
  if (!request_line && old_text.check == bridge::JsonTextCheck::too_deep &&
      new_text.check == bridge::JsonTextCheck::ok) {
    fuzz::require(bridge::jsonNestingDepth(new_text.text.data(), new_text.text.size()) <=
                      bridge::kMaxJsonNesting,
                  "a directory given to the reader is within the nesting limit", input);
    return;
  }
  fuzz::fail(request_line ? "a request line reads the same prepared either way"
                          : "a directory reads the same prepared either way",
             "old reads: " + old_sees.substr(0, 150) + "\n  new reads: " + new_sees.substr(0, 150) +
                 "\n  input: " + input + "\n  old: " + old_text.text + "\n  new: " + new_text.text);
}

// A directory's nulls: the old passes dropped some that were no member's value
// back to a comma or key far before them ("1e5null", a member the reader refuses
// before its null, a null their lexer saw outside a string where the reader sees
// one inside), handing the reader a document the text does not hold. Directories
// are compared with every "null" read as an empty string; the one pass's null
// rule is held to its table of cases (tests/reader_text_test.cpp).
void compareDirectory(const std::string& input) {
  const std::string text = nullsAsStrings(input);
  compare(text, oldDirectory(text), newText(text, bridge::JsonSource::directory), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  compare(input, oldRequestLine(input), newText(input, bridge::JsonSource::request_line), true);
  compareDirectory(input);
  return 0;
}
