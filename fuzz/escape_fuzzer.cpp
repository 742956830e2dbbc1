// The escape rewrite against a strict JSON parser. For a JSON object that the
// rewrite can carry, OpenCV's reader must see, after the rewrite, the document
// the strict parser sees with its null members dropped; and what the rewrite
// gives needs no second rewrite. And for any text, marking the literals true and
// false changes nothing the reader accepts or refuses, nor what it reads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <opencv2/core/persistence.hpp>
#include <set>
#include <string>
#include <vector>

#include "bridge/json_booleans.h"
#include "bridge/json_compat.h"
#include "bridge/json_depth.h"
#include "bridge/json_long_strings.h"
#include "bridge/json_text.h"
#include "fuzz/check.h"

namespace {

using nlohmann::json;

// The reader takes a key up to its first quote and decodes no escape in it, so
// only keys that JSON writes without an escape are read as they are meant; it
// refuses an empty key, and keys and strings above its length limit (request
// lines take long strings out before the reader sees them).
bool plainKey(const std::string& key) {
  if (key.empty() || key.size() > bridge::kMaxReaderString) return false;  // refused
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
    case json::value_t::string:
      *out = value;
      return value.get<std::string>().find('\0') == std::string::npos &&
             value.get<std::string>().size() <= bridge::kMaxReaderString;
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
  if (node.isString()) return node.string();
  return nullptr;
}

// The reader's document for `text`, or a discarded value when it refuses the text.
json readText(const std::string& text) {
  cv::FileStorage document;
  try {
    document.open(text,
                  cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
  } catch (const std::exception&) {
    return json(json::value_t::discarded);
  }
  if (!document.isOpened() || document.root(0).empty()) return json(json::value_t::discarded);
  return readerDocument(document.root());
}

// Whether `after` (read from the marked text) is `before` with each literal's
// marker in place of the 1 or 0 the reader made of it, and each string taken out
// in place of that string.
bool readsAsBefore(const json& before, const json& after, const std::vector<std::string>& taken) {
  if (after.is_string()) {
    const std::string& text = after.get_ref<const std::string&>();
    bool literal = false;
    size_t index = 0;
    if (bridge::isBooleanMarker(text, &literal)) return before == (literal ? 1.0 : 0.0);
    if (before == after) return true;
    return bridge::isLongStringMarker(text, &index) && index < taken.size() &&
           before == taken[index];
  }
  if (before.type() != after.type() || before.size() != after.size()) return false;
  if (after.is_object()) {
    for (const auto& item : after.items()) {
      if (!before.contains(item.key()) || !readsAsBefore(before[item.key()], item.value(), taken)) {
        return false;
      }
    }
    return true;
  }
  if (after.is_array()) {
    for (size_t i = 0; i < after.size(); ++i) {
      if (!readsAsBefore(before[i], after[i], taken)) return false;
    }
    return true;
  }
  return before == after;
}

void checkMarkedLiterals(const std::string& text) {
  std::string prepared = text;
  if (bridge::prepareJsonText(&prepared) != bridge::JsonTextCheck::ok) return;
  std::string marked = prepared;
  std::vector<std::string> taken;
  bridge::markBooleans(&marked, &taken);
  const json before = readText(prepared);
  const json after = readText(marked);
  fuzz::require(before.is_discarded() == after.is_discarded(),
                "marking the literals changes nothing the reader accepts or refuses",
                "text: " + text + "\n  marked: " + marked);
  if (before.is_discarded()) return;
  fuzz::require(readsAsBefore(before, after, taken),
                "the marked text reads as the text did, literals marked",
                "text: " + text +
                    "\n  before: " + before.dump(-1, ' ', false, json::error_handler_t::replace) +
                    "\n  after: " + after.dump(-1, ' ', false, json::error_handler_t::replace));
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
  checkMarkedLiterals(text);
  std::string rewritten;
  const bool changed = bridge::makeReaderCompatible(text, &rewritten);
  const json strict = json::parse(text, nullptr, false);
  if (strict.is_discarded()) return 0;

  std::string again;
  if (changed) {
    fuzz::require(!bridge::makeReaderCompatible(rewritten, &again),
                  "a rewritten document needs no second rewrite", rewritten);
  }

  json expected;
  if (!strict.is_object() || !expectedDocument(strict, &expected) || hasRepeatedKeys(text)) {
    return 0;
  }
  const std::string& readable = changed ? rewritten : text;
  if (bridge::jsonNestingDepth(readable.data(), readable.size()) > bridge::kMaxJsonNesting) {
    return 0;
  }
  std::string prepared = text;
  fuzz::require(bridge::prepareJsonText(&prepared) == bridge::JsonTextCheck::ok,
                "a JSON object is prepared for the reader", text);
  cv::FileStorage document;
  try {
    document.open(prepared,
                  cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
  } catch (const std::exception& error) {
    fuzz::fail("the reader reads a JSON object after the rewrite",
               std::string(error.what()) + "\n  text: " + text + "\n  rewritten: " + readable);
  }
  fuzz::require(document.isOpened(), "the reader opens a JSON object after the rewrite", text);
  const json seen = readerDocument(document.root());
  fuzz::require(seen == expected, "the reader sees what the strict parser sees",
                "text: " + text + "\n  rewritten: " + readable +
                    "\n  expected: " + expected.dump() + "\n  seen: " + seen.dump());
  return 0;
}
