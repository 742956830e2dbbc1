/*
 * Writes the link's snapshot as one JSON document by appending to a string in a fixed member
 * order. beginValueRead runs first and either refuses the call or fills in the filter and limit,
 * which govern the values only; the sources are listed in full. The exact-numbers option adds two
 * string members and changes how numbers are printed, hence two schema texts. Both have to agree
 * with what readSnapshot and appendValue write.
 */
#include "tools/read_snapshot.h"

#include <cmath>
#include <optional>
#include <string>

#include "bridge/json_escape.h"
#include "tools/exact_number.h"
#include "tools/value_filter.h"
#include "tools/version.h"

namespace tools {
namespace {

// These four words are the "kind" enum in both schemas, so a new kind needs a case here and an
// entry there.
const char* kindName(int32_t value_kind) {
  switch (value_kind) {
    case bridge::kNumberValue:
      return "number";
    case bridge::kTextValue:
      return "text";
    case bridge::kJsonValue:
      return "json";
    default:
      return "unknown";
  }
}

const char* boolText(bool flag) { return flag ? "true" : "false"; }

// Writes either "value" or "text", never both: numbers get the first, every other kind, unknown
// ones included, the second. That is why the schemas list neither as required.
void appendValue(std::string& json, const bridge::LiveValue& value, bool exact) {
  // jsonString supplies the surrounding quotes itself, so none are added around its result; the
  // fixed words of kindName are quoted by hand.
  json += "{\"key\":" + bridge::jsonString(value.key);
  json += ",\"label\":" + bridge::jsonString(value.label);
  json += std::string(",\"kind\":\"") + kindName(value.value_kind) + "\"";
  json += std::string(",\"valid\":") + boolText(value.valid);
  json += std::string(",\"writable\":") + boolText(value.writable);
  if (value.value_kind == bridge::kNumberValue) {
    // JSON has no notation for NaN or infinity, so such a number is written as null and the member
    // stays present.
    json +=
        ",\"value\":" + (std::isfinite(value.value) ? numberForText(value.value, exact) : "null");
  } else {
    json += ",\"text\":" + bridge::jsonString(value.text);
  }
  json += "}";
}

}  // namespace

// Kept beside the writer below: a member added there is added here.
const char* const kSnapshotDocumentSchema =
    R"({"type":"object","properties":{"apiVersion":{"type":"string"},)"
    R"("connected":{"type":"boolean"},"applicationVersion":{"type":"string"},)"
    R"("project":{"type":"string"},"epoch":{"type":"integer","minimum":0},)"
    R"("snapshotStamp":{"type":"integer","minimum":0},)"
    R"("sources":{"type":"array","items":{"type":"object","properties":{)"
    R"("flowId":{"type":"integer"},"nodeId":{"type":"integer"},"name":{"type":"string"}},)"
    R"("required":["flowId","nodeId","name"]}},)"
    R"("values":{"type":"array","items":{"type":"object","properties":{)"
    R"("key":{"type":"string"},"label":{"type":"string"},)"
    R"("kind":{"type":"string","enum":["number","text","json","unknown"]},)"
    R"("valid":{"type":"boolean"},"writable":{"type":"boolean"},)"
    R"("value":{"type":["number","null"]},"text":{"type":"string"}},)"
    R"("required":["key","label","kind","valid","writable"]}},)"
    R"("truncated":{"type":"boolean"}},)"
    R"("required":["apiVersion","connected","applicationVersion","project","epoch",)"
    R"("snapshotStamp","sources","values","truncated"]})";

// Repeats the whole schema instead of extending the one above, so a change to a shared member has
// to be made in both.
const char* const kExactSnapshotDocumentSchema =
    R"({"type":"object","properties":{"apiVersion":{"type":"string"},)"
    R"("connected":{"type":"boolean"},"applicationVersion":{"type":"string"},)"
    R"("project":{"type":"string"},"epoch":{"type":"integer","minimum":0},)"
    R"("snapshotStamp":{"type":"integer","minimum":0},)"
    R"("epochText":{"type":"string","pattern":"^[0-9]+$",)"
    R"("description":"epoch in decimal digits, exact where a number above 2^53 is not"},)"
    R"("snapshotStampText":{"type":"string","pattern":"^[0-9]+$",)"
    R"("description":"snapshotStamp in decimal digits, exact where a number above 2^53 is not"},)"
    R"("sources":{"type":"array","items":{"type":"object","properties":{)"
    R"("flowId":{"type":"integer"},"nodeId":{"type":"integer"},"name":{"type":"string"}},)"
    R"("required":["flowId","nodeId","name"]}},)"
    R"("values":{"type":"array","items":{"type":"object","properties":{)"
    R"("key":{"type":"string"},"label":{"type":"string"},)"
    R"("kind":{"type":"string","enum":["number","text","json","unknown"]},)"
    R"("valid":{"type":"boolean"},"writable":{"type":"boolean"},)"
    R"("value":{"type":["number","null"],)"
    R"("description":"shortest decimal that reads back as the same double; null when not finite"},)"
    R"("text":{"type":"string"}},)"
    R"("required":["key","label","kind","valid","writable"]}},)"
    R"("truncated":{"type":"boolean"}},)"
    R"("required":["apiVersion","connected","applicationVersion","project","epoch",)"
    R"("snapshotStamp","epochText","snapshotStampText","sources","values","truncated"]})";

ToolResult readSnapshot(ServerContext& context, const cv::FileNode& arguments) {
  ValueQuery query;
  if (std::optional<ToolResult> refusal = beginValueRead(context, arguments, &query)) {
    return *refusal;
  }
  const bridge::Snapshot& snapshot = context.link.snapshot;

  std::string json = "{\"apiVersion\":\"1.0\",\"connected\":true,\"applicationVersion\":";
  json += bridge::jsonString(kServerVersion);
  json += ",\"project\":" + bridge::jsonString(snapshot.project);
  json += ",\"epoch\":" + std::to_string(snapshot.epoch);
  json += ",\"snapshotStamp\":" + std::to_string(snapshot.stamp);
  // The numeric members stay, so a reader of the plain document still finds them. 9007199254740993
  // becomes 9007199254740992 when read as a double, while the string keeps the last digit.
  if (context.options.exact_numbers) {
    // JavaScript reads integers above 2^53 rounded: the decimal strings carry them whole.
    json += ",\"epochText\":\"" + std::to_string(snapshot.epoch) + "\"";
    json += ",\"snapshotStampText\":\"" + std::to_string(snapshot.stamp) + "\"";
  }
  json += ",\"sources\":[";
  for (size_t i = 0; i < snapshot.sources.size(); ++i) {
    const bridge::ImageSource& source = snapshot.sources[i];
    if (i > 0) json += ",";
    json += "{\"flowId\":" + std::to_string(source.flow) +
            ",\"nodeId\":" + std::to_string(source.node) +
            ",\"name\":" + bridge::jsonString(source.name) + "}";
  }
  json += "],\"values\":[";
  // Counts matches up to one past the limit. With a limit of 2 and five matches, the third raises
  // it to 3 and ends the loop, so truncated is true; with exactly two matches it stays at 2 and
  // the list is complete.
  int32_t matched = 0;
  for (const bridge::LiveValue& value : snapshot.values) {
    if (!valueMatches(value, query.filter)) continue;
    if (matched == query.limit) {
      ++matched;  // one past the limit: the list is truncated
      break;
    }
    // Goes by the matches written so far and not by the position in the snapshot, since skipped
    // values would otherwise leave a stray comma.
    if (matched > 0) json += ",";
    ++matched;
    appendValue(json, value, context.options.exact_numbers);
  }
  const bool truncated = matched > query.limit;
  json += std::string("],\"truncated\":") + boolText(truncated) + "}";

  // Takes the extra match off again: in the example above matched is 3, but 2 values were written.
  const int32_t written = truncated ? query.limit : matched;
  return structuredResult("已返回结构化本机快照；变量 " + std::to_string(written) + " 项。",
                          std::move(json));
}

}  // namespace tools
