// The preparation of reader text against a strict JSON parser. For a JSON object
// that a directory's preparation can carry, OpenCV's reader must see the document
// the strict parser sees with its null members dropped; prepared again, it changes
// only by the bytes that carry a string and a line feed. And a JSON request line,
// prepared and read back through the document readers, reads as the strict parser
// reads it (checkRequestLine).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <opencv2/core/persistence.hpp>
#include <set>
#include <string>
#include <vector>

#include "bridge/reader_text/document_readers.h"
#include "bridge/reader_text/reader_text.h"
#include "fuzz/check.h"

namespace {

using nlohmann::json;
namespace reader_text = bridge::reader_text;

// The reader takes a key up to its first quote and decodes no escape in it, so
// only keys that JSON writes without an escape are read as they are meant; it
// refuses an empty key, and keys and strings above its length limit (request
// lines take long strings out before the reader sees them).
bool plainKey(const std::string& key) {
  if (key.empty() || key.size() > reader_text::kMaxReaderString) return false;  // refused
  for (const char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// What the reader should hold: null members dropped, true and false as 1 and 0
// (how the reader reads them), every number as a double. False when the document
// holds something the rewrite does not carry (a null that is not a member's value,
// a U+0000 character) or a key that needs an escape.
bool expectedDocument(const json& value, json* out) {
  switch (value.type()) {
    case json::value_t::object:
      *out = json::object();
      for (const auto& item : value.items()) {
        if (!plainKey(item.key())) return false;
        if (item.value().is_null()) continue;
        json member;
        if (!expectedDocument(item.value(), &member)) return false;
        (*out)[item.key()] = std::move(member);
      }
      return true;
    case json::value_t::array:
      *out = json::array();
      for (const json& element : value) {
        if (element.is_null()) return false;
        json entry;
        if (!expectedDocument(element, &entry)) return false;
        out->push_back(std::move(entry));
      }
      return true;
    case json::value_t::boolean:
      *out = value.get<bool>() ? 1.0 : 0.0;
      return true;
    case json::value_t::string: {
      *out = value;
      // The reader's Base64 form, and a string that begins with the byte that
      // carries it, reach the reader one byte longer.
      const std::string& text = value.get_ref<const std::string&>();
      const bool carried = text.rfind("$base64$", 0) == 0 ||
                           text.rfind(std::string(1, reader_text::kCarriedStringPrefix), 0) == 0;
      return text.find('\0') == std::string::npos &&
             text.size() + (carried ? 1 : 0) <= reader_text::kMaxReaderString;
    }
    case json::value_t::null:
      return false;
    default:
      *out = value.get<double>();
      return true;
  }
}

// The reader's document in the same terms.
json readerDocument(const cv::FileNode& node) {
  if (node.isMap()) {
    json object = json::object();
    for (const cv::FileNode& member : node) object[member.name()] = readerDocument(member);
    return object;
  }
  if (node.isSeq()) {
    json array = json::array();
    for (const cv::FileNode& element : node) array.push_back(readerDocument(element));
    return array;
  }
  if (node.isInt()) return static_cast<double>(static_cast<int>(node));
  if (node.isReal()) return static_cast<double>(node);
  if (node.isString()) return reader_text::directoryTextOf(node);
  return nullptr;
}

// Whether a request line's key reaches the reader as it is written: the reader
// ends a key at its first quote and resolves no escape, so a key that JSON writes
// with a quote, a backslash or a control character, and the empty key, reach it
// under a stand-in (with a backslash in it).
bool keyAsWritten(const std::string& key) {
  if (key.empty()) return false;
  for (const char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The request line's document as the strict parser reads it, in the terms of
// requestDocument: keys under a stand-in are only counted (under "\\count"),
// numbers are doubles.
json expectedRequest(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      json object = json::object();
      size_t stand_ins = 0;
      for (const auto& item : value.items()) {
        if (keyAsWritten(item.key())) {
          object[item.key()] = expectedRequest(item.value());
        } else {
          ++stand_ins;
        }
      }
      if (stand_ins > 0) object["\\count"] = stand_ins;
      return object;
    }
    case json::value_t::array: {
      json array = json::array();
      for (const json& element : value) array.push_back(expectedRequest(element));
      return array;
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return value.get<double>();
    default:
      return value;  // null, true, false, strings
  }
}

// What the reader holds of a prepared request line, the literals and the strings
// taken out given back, keys with a backslash (stand-ins) counted under "\\count".
// Fails on a key that is neither: it could be taken for another.
json requestDocument(const cv::FileNode& node, const std::vector<std::string>& taken,
                     const std::string& text) {
  if (node.isMap()) {
    json object = json::object();
    size_t stand_ins = 0;
    for (const cv::FileNode& member : node) {
      const std::string name = member.name();
      if (name.find('\\') != std::string::npos) {
        ++stand_ins;
        continue;
      }
      fuzz::require(keyAsWritten(name), "the reader sees every key as itself or a stand-in", text);
      object[name] = requestDocument(member, taken, text);
    }
    if (stand_ins > 0) object["\\count"] = stand_ins;
    return object;
  }
  if (node.isSeq()) {
    json array = json::array();
    for (const cv::FileNode& element : node) array.push_back(requestDocument(element, taken, text));
    return array;
  }
  if (node.isString()) {
    bool literal = false;
    if (reader_text::booleanOf(node, &literal)) return literal;
    if (reader_text::isNull(node)) return nullptr;
    const reader_text::StringValue value = reader_text::stringOf(node);
    if (value.problem == reader_text::StringProblem::none) return value.text;
    fuzz::require(value.text.empty(), "a string taken out reads as no text", text);
    return reader_text::fullStringOf(node, taken);
  }
  if (node.isInt()) return static_cast<double>(static_cast<int>(node));
  if (node.isReal()) return static_cast<double>(node);
  fuzz::fail("the reader holds only objects, arrays, strings and numbers", text);
}

// How deeply a document nests, as the reader does.
size_t depthOf(const json& value) {
  size_t deepest = 0;
  if (value.is_object()) {
    for (const auto& item : value.items()) deepest = std::max(deepest, depthOf(item.value()));
  } else if (value.is_array()) {
    for (const json& element : value) deepest = std::max(deepest, depthOf(element));
  } else {
    return 0;
  }
  return deepest + 1;
}

// A request line through every pass before the reader (never failing on any
// text): a JSON object without repeated keys and within the nesting limit is
// prepared, and reads
// as the strict parser reads it, null, true, false, U+0000 and long strings
// included, and every key as itself or under a stand-in that no key the server
// looks up can be.
void checkRequestLine(const std::string& text, const json& strict, bool repeated_keys) {
  std::string prepared = text;
  std::vector<std::string> taken;
  const reader_text::JsonTextCheck check = reader_text::prepareReaderText(
      &prepared, reader_text::JsonSource::request_line, nullptr, &taken);
  // Deeper than the reader may go, a request is cut.
  if (strict.is_discarded() || !strict.is_object() || repeated_keys ||
      depthOf(strict) > reader_text::kMaxJsonNesting) {
    return;
  }
  const json expected = expectedRequest(strict);
  fuzz::require(check == reader_text::JsonTextCheck::ok, "a JSON request line is prepared", text);
  cv::FileStorage document;
  try {
    document.open(prepared,
                  cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
  } catch (const std::exception& error) {
    fuzz::fail("the reader reads a prepared JSON request line",
               std::string(error.what()) + "\n  text: " + text + "\n  prepared: " + prepared);
  }
  fuzz::require(document.isOpened(), "the reader opens a prepared JSON request line", text);
  const json seen = requestDocument(document.root(), taken, text);
  fuzz::require(seen == expected, "the reader sees the request line that the strict parser sees",
                "text: " + text + "\n  prepared: " + prepared + "\n  expected: " +
                    expected.dump(-1, ' ', false, json::error_handler_t::replace) +
                    "\n  seen: " + seen.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Whether a document has repeated keys, whose meaning JSON leaves open.
bool hasRepeatedKeys(const std::string& text) {
  bool repeated = false;
  std::vector<std::set<std::string>> open;
  const json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) open.emplace_back();
    if (event == json::parse_event_t::object_end) open.pop_back();
    if (event == json::parse_event_t::key) {
      repeated = repeated || !open.back().insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  return json::parse(text, note, false).is_discarded() || repeated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const json strict = json::parse(text, nullptr, false);
  const bool repeated_keys = hasRepeatedKeys(text);
  checkRequestLine(text, strict, repeated_keys);

  if (strict.is_discarded()) return 0;
  std::string prepared = text;
  const reader_text::JsonTextCheck check =
      reader_text::prepareReaderText(&prepared, reader_text::JsonSource::directory);
  if (check == reader_text::JsonTextCheck::ok) {
    // Prepared again, a directory changes only by the bytes that carry a string
    // the reader would take for Base64, and by a line feed at its end.
    std::string again = prepared;
    fuzz::require(reader_text::prepareReaderText(&again, reader_text::JsonSource::directory) ==
                      reader_text::JsonTextCheck::ok,
                  "a prepared directory is prepared again", prepared);
    const auto settled = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), reader_text::kCarriedStringPrefix),
                 text.end());
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    };
    fuzz::require(settled(again) == settled(prepared), "a prepared directory needs nothing more",
                  prepared);
  }

  json expected;
  if (!strict.is_object() || !expectedDocument(strict, &expected) || repeated_keys) return 0;
  if (depthOf(strict) > reader_text::kMaxJsonNesting) return 0;
  fuzz::require(check == reader_text::JsonTextCheck::ok, "a JSON object is prepared for the reader",
                text);
  cv::FileStorage document;
  try {
    document.open(prepared,
                  cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
  } catch (const std::exception& error) {
    fuzz::fail("the reader reads a prepared JSON object",
               std::string(error.what()) + "\n  text: " + text + "\n  prepared: " + prepared);
  }
  fuzz::require(document.isOpened(), "the reader opens a prepared JSON object", text);
  const json seen = readerDocument(document.root());
  fuzz::require(seen == expected, "the reader sees what the strict parser sees",
                "text: " + text + "\n  prepared: " + prepared + "\n  expected: " + expected.dump() +
                    "\n  seen: " + seen.dump());
  return 0;
}
