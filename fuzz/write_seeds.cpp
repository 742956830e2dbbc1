// Writes the seed corpora from the project's own writers and the requests the
// tests send: `fuzz_write_seeds <corpus directory>` fills one folder per harness.
// The seeds are committed; run this again when a format changes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/request.h"
#include "bridge/snapshot.h"
#include "sim/snapshot_writer.h"
#include "support/peer.h"

namespace {

// A string in the reader's Base64 form, long enough for the reader to decode it.
const std::string kBase64Form = "$base64$" + std::string(40, 'A');

// Creates the folder first, since an output stream makes no directories of its own. Opening
// truncates, so a second run replaces a seed of the same name, while files whose names are no
// longer listed stay where they are.
void writeSeed(const std::filesystem::path& folder, const std::string& name,
               const std::string& bytes) {
  std::filesystem::create_directories(folder);
  // Binary mode keeps line ends as given: on Windows, text mode would turn the "\r\n" of ping_crlf
  // into "\r\r\n". The string is written by its length, so zero bytes inside a packet do not cut
  // it short.
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Takes the seeds that come as byte vectors. Building the string from a range keeps zero bytes,
// which a C string would end at.
void writeSeed(const std::filesystem::path& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
  writeSeed(folder, name, std::string(bytes.begin(), bytes.end()));
}

// Wraps a tool name and its arguments in a JSON-RPC call. Both are spliced in unescaped, so
// `arguments` must already be JSON text and `tool` must need no escaping. toolCall(1,
// "vision_status", "{}") gives
// {"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"vision_status","arguments":{}}}.
std::string toolCall(int id, const std::string& tool, const std::string& arguments) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
         "\",\"arguments\":" + arguments + "}}";
}

// Mixes well-formed requests with ones that are broken on purpose: cut-off JSON, bytes that are
// not UTF-8, 70 nested arrays, a 4100-character id. Do not tidy these up, as the oddity is what
// each seed contributes.
void writeRequestLines(const std::filesystem::path& folder) {
  // Each pair is a file name and the file's whole content, so names must be unique or the later
  // entry overwrites the earlier. Most entries are one request without a line end; reader_limits,
  // base64_forms and session hold several, separated by "\n". A doubled backslash puts a JSON
  // escape into the file, whereas "\xff\xfe" puts in the raw bytes.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"initialize",
       "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
       "\"2025-03-26\",\"capabilities\":{},\"clientInfo\":{\"name\":\"client\",\"version\":"
       "\"1.0\"}}}"},
      {"initialized", "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"},
      {"tools_list", "{\"jsonrpc\":\"2.0\",\"id\":\"list\",\"method\":\"tools/list\"}"},
      {"ping_crlf", "{\"jsonrpc\":\"2.0\",\"id\":-1.5,\"method\":\"ping\"}\r\n"},
      {"status", toolCall(1, "vision_status", "{}")},
      {"list_flows", toolCall(2, "vision_list_flows", "{}")},
      {"read_values", toolCall(3, "vision_read_values", "{\"key_contains\":\"area\",\"limit\":5}")},
      {"read_snapshot", toolCall(4, "vision_read_snapshot", "{\"limit\":1e9}")},
      {"get_image", toolCall(5, "vision_get_image", "{\"flow\":1,\"node\":3}")},
      {"run_once", toolCall(6, "vision_run_once", "{\"flow\":1,\"confirm\":true}")},
      {"start", toolCall(7, "vision_start", "{\"confirm\":\"true\"}")},
      {"stop", toolCall(8, "vision_stop", "{\"flow\":2.7,\"confirm\":1}")},
      {"write_parameter", toolCall(9, "vision_write_parameter",
                                   "{\"key\":\"threshold\",\"value\":100.5,\"confirm\":true}")},
      {"unknown_tool", toolCall(10, "vision_fly", "{}")},
      {"escapes",
       "{\"jsonrpc\":\"2.0\",\"id\":\"\\u4e2d\\ud83d\\ude00\",\"method\":\"tools/call\","
       "\"params\":{\"name\":\"vision_read_values\",\"arguments\":{\"key_contains\":"
       "\"\\u9762\\u79ef\\/\"}}}"},
      {"null_members", "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"ping\",\"params\":null}"},
      {"leading_space", " \t{\"jsonrpc\":\"2.0\",\"id\":17,\"method\":\"ping\"}"},
      {"large_id", "{\"jsonrpc\":\"2.0\",\"id\":12345678901,\"method\":\"ping\"}"},
      {"no_method", "{\"jsonrpc\":\"2.0\",\"id\":12}"},
      {"unknown_method", "{\"jsonrpc\":\"2.0\",\"id\":13,\"method\":\"resources/list\"}"},
      {"not_json", "{\"jsonrpc\":\"2.0\",\"id\":14,"},
      {"invalid_utf8", "{\"jsonrpc\":\"2.0\",\"id\":15,\"method\":\"\xff\xfe\"}"},
      {"yaml", "%YAML:1.0\nid: 16\n"},
      {"deep", std::string(70, '[') + std::string(70, ']')},
      {"long_id",
       "{\"jsonrpc\":\"2.0\",\"id\":\"" + std::string(4100, 'x') + "\",\"method\":\"ping\"}"},
      // What the reader cannot read as written, one request per line.
      {"reader_limits",
       "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n"
       "{\"jsonrpc\":\"2.0\",\"id\":\"$base64$x\",\"method\":\"ping\"}\n"
       "{\"jsonrpc\":\"2.0\",\"id\":29,\"method\":\"ping\",\"params\":" +
           std::string(70, '[') + std::string(70, ']') +
           "}\n"
           "{\"jsonrpc\":\"2.0\",\"id\":23,\"method\":\"ping\",\"params\":[null,{\"a\":[null]}]}\n"
           "{\"jsonrpc\":\"2.0\",\"id\":\"a\\u0000\",\"method\":\"ping\\u0000\"}\n"
           "{\"jsonrpc\":\"2.0\",\"id\":24,\"method\":\"ping\",\"params\":{\"\":1,\"a\\\"b\":2,\"" +
           std::string(4096, 'k') + "\":3}}\n" +
           toolCall(25, "vision_read_values", "{\"key_contains\":\"\\u0000\"}") + "\n" +
           toolCall(26, "vision_start", "{\"confirm\":true,\"flo\\u0077\":false}") + "\n" +
           toolCall(27, "vision_write_parameter",
                    "{\"confirm\":true,\"key\":\"k\\u0000\",\"value\":1,\"flow\\\"\":1}") +
           "\n{\"jsonrpc\":\"2.0\",\"i\\u0064\":28,\"method\":\"ping\"}\n"},
      // Strings the reader would decode as Base64 (and from some never return).
      {"base64_forms",
       "{\"jsonrpc\":\"2.0\",\"id\":30,\"method\":\"ping\",\"x\":\"" + kBase64Form +
           "\"}\n{\"jsonrpc\":\"2.0\",\"id\":31,\"method\":\"ping\",\"x\": /* \" */ \"" +
           kBase64Form + "\"}\n{\"jsonrpc\":\"2.0\",\"id\":32,\"method\":\"ping\",\"x\":\"" +
           kBase64Form + "\\q\"}\n{\"jsonrpc\":\"2.0\",\"pd\":\"" + kBase64Form + "\n"},
      {"session",
       "{\"jsonrpc\":\"2.0\",\"id\":20,\"method\":\"initialize\"}\n"
       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n\n" +
           toolCall(21, "vision_get_image", "{\"flow\":1,\"node\":0}") + "\n" +
           toolCall(22, "vision_write_parameter",
                    "{\"key\":\"area\",\"value\":1,\"confirm\":true}") +
           "\n"},
  };
  for (const auto& [name, line] : lines) writeSeed(folder, name, line);
}

// Extends the demo snapshot with a text value, a JSON value, a frame and replies. The base uses
// the same arguments as the "demo" seed, so the two seeds differ only by what is set here.
bridge::Snapshot richSnapshot() {
  bridge::Snapshot snapshot = test_support::demoSnapshot(5000, 77);
  bridge::LiveValue text;
  text.key = "code";
  text.label = "条码";
  text.value_kind = bridge::kTextValue;
  // A quote, a backslash and a newline, three characters that JSON can carry only in escaped form.
  text.text = "A\"B\\C\n";
  text.valid = true;
  bridge::LiveValue document;
  document.key = "result";
  document.label = "结果";
  document.value_kind = bridge::kJsonValue;
  document.text = "{\"ok\":true}";
  snapshot.values.push_back(text);
  snapshot.values.push_back(document);
  bridge::PreviewFrame frame;
  frame.flow = 1;
  frame.node = 3;
  frame.width = 3;
  frame.height = 2;
  // The largest 64-bit unsigned value, 2^64 - 1; a reader that goes through a double or a signed
  // integer would not get it back.
  frame.cycle = 18446744073709551615u;
  // Four bytes for each of the 3 x 2 pixels, 24 in all. Change this together with width and
  // height.
  frame.pixels.assign(3 * 2 * 4, 0x40);
  // Frames and replies are replaced, unlike the values above, which are appended to those of the
  // demo.
  snapshot.frames = {frame};
  snapshot.replies = {{5, true, "已执行"}, {6, false, "流程忙"}};
  return snapshot;
}

void writeSnapshots(const std::filesystem::path& folder) {
  const bridge::Snapshot rich = richSnapshot();
  // A copy, because `rich` is still written unchanged further down.
  bridge::Snapshot base64 = rich;
  base64.project = kBase64Form;
  // Index 0 exists whatever the demo holds, since richSnapshot appends two values.
  base64.values[0].key = kBase64Form;
  // Here the Base64 form follows a control character instead of starting the string.
  base64.values[0].label = "\x01" + kBase64Form;
  writeSeed(folder, "base64_texts", test_support::snapshotPacket(base64));
  writeSeed(folder, "demo", test_support::snapshotPacket(test_support::demoSnapshot(5000, 77)));
  writeSeed(folder, "rich", test_support::snapshotPacket(rich));
  // The same directory content and frames as "rich", but with the directory built with its second
  // argument set to true.
  writeSeed(folder, "rich_escaped",
            sim::framePacket(sim::snapshotDirectory(rich, true), rich.frames));
  // Everything but the stamp keeps its default, so this is the sparse counterpart to "rich".
  bridge::Snapshot no_project;
  no_project.stamp = 5000;
  writeSeed(folder, "no_project", test_support::snapshotPacket(no_project));
  writeSeed(folder, "corrupt", sim::corruptPacket());
  // Directories the reader refuses after a string in its Base64 form: at a broken
  // escape inside it, and deeper than the nesting guard behind a key that ends at
  // an escaped quote.
  const std::string head = "{\"protocol\":1,\"kind\":\"snapshot\",\"project\":\"" + kBase64Form;
  // G is no hexadecimal digit, so the escape breaks at its third place, before the string closes.
  writeSeed(folder, "base64_refused",
            sim::framePacket(head + "\\u12G4\"}", std::vector<bridge::PreviewFrame>{}));
  // Closes the project string first, then opens 70 arrays and closes none of them.
  writeSeed(folder, "base64_too_deep",
            sim::framePacket(head + "\",\"a\" \"x\\\" " + std::string(70, '['),
                             std::vector<bridge::PreviewFrame>{}));
}

void writeEscapes(const std::filesystem::path& folder) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"characters", "{\"a\":\"\\u00e9\\u4E2D\\ud83d\\ude00\",\"b\":[\"\\u0041\"]}"},
      {"short_escapes", "{\"q\":\"\\u0022\\u005c\\u000a\\u0009\\u0008\\u000c\\u000d\\u0001\"}"},
      {"solidus", "{\"path\":\"a\\/b\",\"\\/key\":1}"},
      {"null_members", "{\"a\":null,\"b\":1,\"c\":{\"d\":null},\"e\":[{\"f\":null}],\"g\":null}"},
      {"null_in_array", "{\"a\":[1,null]}"},
      {"nul_character", "{\"a\":\"x\\u0000y\"}"},
      {"lone_surrogate", "{\"a\":\"\\ud800\"}"},
      {"numbers", "{\"i\":-2147483648,\"l\":12345678901,\"r\":-1.5e-300,\"z\":-0}"},
      {"literals", "{\"t\":true,\"f\":false,\"o\":{},\"l\":[],\"s\":\"null\"}"},
      {"marked_literals",
       "{\"a\":[true,false,1],\"true\":/*true*/false,\"s\":\"\\u0001true\","
       "\"k\":{\"false\":true}}"},
      {"spacing", " {\r\n\t\"a\" : null ,\n \"b\" : [ 1 , 2 ] \n} "},
      {"base64_strings", "{\"a\":\"" + kBase64Form +
                             "\",\"b\":[\"\\u0024base64$x\",\"\\u0001y\",\"$base64$\"],\"" +
                             kBase64Form + "\":1}"},
      {"request_keys",
       "{\"\":1,\"a\\\"b\":2,\"\\u0022\\u005c\\u0000\\u0001\":3,\"fl\\u006fw\":[null],\"" +
           std::string(4096, 'k') + "\":{\"\":\"\\u0000\"}}"},
  };
  for (const auto& [name, text] : texts) writeSeed(folder, name, text);
}

// Builds its seeds with the bridge's own request builder, from no content at all up to the maximum
// number of views.
void writeRequests(const std::filesystem::path& folder) {
  bridge::PendingCommand run;
  run.id = 1;
  run.epoch = 7;
  run.created = 5000;
  run.action = bridge::CommandAction::run_once;
  run.flow = 2;
  // Starts from `run`, so epoch 7, creation time 5000 and flow 2 carry over; a later change to
  // those fields of `run` above this line changes both commands.
  bridge::PendingCommand write = run;
  write.id = 18446744073709551615u;
  write.action = bridge::CommandAction::write_parameter;
  write.key = "阈值\"x\"";
  // Negative, and at -12,500,000,000 beyond the range of a 32-bit integer.
  write.value = -1.25e10;
  write.text = "text";
  writeSeed(folder, "empty", bridge::buildRequest(1, 0, {}, {}));
  bridge::PendingCommand base64 = write;
  base64.key = kBase64Form;
  writeSeed(folder, "base64_key", bridge::buildRequest(5, 6, {{1, 0, kBase64Form}}, {base64}));
  writeSeed(folder, "views", bridge::buildRequest(42, 99, {{1, 0, ""}, {2, 3, "Blob"}}, {}));
  writeSeed(folder, "commands",
            bridge::buildRequest(9876543210, 5123450, {{1, 3, ""}}, {run, write}));
  // Sized by the bridge's constant, so the seed follows the limit when it changes, once this
  // program has been run again.
  std::vector<bridge::ViewRequest> views(bridge::kMaxViews, bridge::ViewRequest{1, 1, "视图"});
  writeSeed(folder, "most_views", bridge::buildRequest(3, 4, views, {}));
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name too, so exactly one argument is accepted.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_write_seeds <corpus directory>\n");
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  // The four writers share no state and may run in any order. An error creating a folder throws
  // and is not caught here, so the writers after it do not run.
  writeRequestLines(corpus / "request_line");
  writeSnapshots(corpus / "snapshot");
  writeEscapes(corpus / "escape");
  writeRequests(corpus / "sim_request");
  return 0;
}
