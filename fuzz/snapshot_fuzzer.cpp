// A snapshot packet through the parser, then through the link and the read tools.
// A refused packet leaves a reason; an accepted one keeps every limit, and every
// read tool answers it with a valid response line.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/snapshot.h"
#include "platform/utf8.h"
#include "fuzz/check.h"
#include "server/json_input.h"
#include "server/json_output.h"
#include "server/tool_dispatch.h"
#include "support/fake_clock.h"
#include "support/peer.h"
#include "tools/arguments.h"

namespace {

using nlohmann::json;

// A peer and a server context that meet in one vision directory, on a clock the harness sets.
// Member order matters: the directory must exist before the peer and the context that are built
// from it, and the clock before the context that takes it.
struct Reader {
  test_support::FakeClock time;
  std::filesystem::path directory = test_support::uniqueVisionDirectory();
  test_support::Peer peer{directory};
  tools::ServerContext context{options(directory), time.clock()};

  static tools::ServerOptions options(const std::filesystem::path& vision_directory) {
    tools::ServerOptions o;
    o.vision_directory = vision_directory;
    return o;
  }
};

// Checks a parsed snapshot against the parser's limits before any tool sees it. packet_size is the
// length of the raw packet, used to bound the pixels.
void requireLimits(const bridge::Snapshot& snapshot, size_t packet_size) {
  using fuzz::require;
  // The limit counts bytes, not characters, so a three-byte UTF-8 character uses up three.
  auto fits = [](const std::string& text) { return text.size() <= bridge::kMaxTextBytes; };
  require(fits(snapshot.project), "the project name keeps the text limit");
  require(snapshot.sources.size() <= bridge::kMaxSources, "sources keep their limit");
  for (const bridge::ImageSource& source : snapshot.sources) {
    require(source.flow >= 0 && source.node >= 0 && fits(source.name), "a source is valid");
  }
  require(snapshot.values.size() <= bridge::kMaxValues, "values keep their limit");
  for (const bridge::LiveValue& value : snapshot.values) {
    // isfinite refuses NaN as well as both infinities.
    require(fits(value.key) && fits(value.label) && fits(value.text) &&
                std::isfinite(value.value) && value.value_kind >= bridge::kNumberValue &&
                value.value_kind <= bridge::kJsonValue,
            "a value is valid");
  }
  require(snapshot.frames.size() <= bridge::kMaxFrames, "frames keep their limit");
  size_t pixel_bytes = 0;
  for (const bridge::PreviewFrame& frame : snapshot.frames) {
    // The range test comes before the product, so a negative width is never cast to a huge size. A
    // 2 x 1 frame must hold exactly 8 bytes, and the largest, 2048 x 2048, holds 16777216.
    require(frame.width >= 1 && frame.width <= 2048 && frame.height >= 1 && frame.height <= 2048 &&
                frame.pixels.size() == static_cast<size_t>(frame.width) * frame.height * 4,
            "a frame holds its pixels");
    pixel_bytes += frame.pixels.size();
  }
  // Summed over the frames, the pixels must be fewer than the bytes received: a 100-byte packet
  // cannot yield a 4 x 8 frame, which needs 128. This catches sizes believed without the data
  // behind them.
  require(pixel_bytes < packet_size, "the pixels come from the packet");
  require(snapshot.replies.size() <= bridge::kMaxReplies, "replies keep their limit");
  for (const bridge::CommandReply& reply : snapshot.replies) {
    require(fits(reply.message), "a reply message keeps the text limit");
  }
}

// Calls `tool` and checks that its result makes a valid response line.
tools::ToolResult callTool(tools::ServerContext& context, const std::string& tool,
                           const std::string& arguments, json* structured) {
  // The arguments travel inside a small request object, so they pass through the same line parser
  // as a client's before the tool gets them.
  const server::ParsedRequest request =
      server::parseRequestLine("{\"arguments\":" + arguments + "}");
  fuzz::require(request.ok, "the harness's own arguments parse", arguments);
  const tools::ToolResult result =
      server::dispatchTool(context, tool, tools::member(request.root(), "arguments"));
  std::ostringstream out;
  server::writeResult(out, "1", server::serialise(result));
  std::string line = out.str();
  // The first line feed must also be the last character, which rules out a second line. The empty
  // test comes first because back() needs a character.
  fuzz::require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
                "a result is one line", line);
  line.pop_back();
  const json response = fuzz::requireResponse(line);
  // Without structured content the caller's value is left untouched. A document that started as
  // null stays null and then fails the caller's is_object check.
  if (structured != nullptr && response["result"].contains("structuredContent")) {
    *structured = response["result"]["structuredContent"];
  }
  return result;
}

void requireReadTools(tools::ServerContext& context, const bridge::Snapshot& snapshot) {
  using fuzz::require;
  // The parser may accept a packet whose epoch or stamp is 0, but the link is not expected to
  // count as connected on it. Each tool below must then report an error, which is why isError is
  // required to differ from this flag.
  const bool connected = snapshot.epoch != 0 && snapshot.stamp != 0;
  const tools::ToolResult status = callTool(context, "vision_status", "{}", nullptr);
  require(status.isError != connected, "vision_status tells whether it is connected", status.text);
  // Compared only after the status call, since this harness reaches the link through tool calls
  // alone.
  const bridge::Snapshot& held = context.link.snapshot;
  if (connected) {
    require(held.epoch == snapshot.epoch && held.stamp == snapshot.stamp &&
                held.project == snapshot.project && held.values.size() == snapshot.values.size(),
            "the link takes over an accepted snapshot", context.link.status_text);
  }
  require(callTool(context, "vision_list_flows", "{}", nullptr).isError != connected,
          "vision_list_flows answers a connected link");
  require(callTool(context, "vision_read_values", "{}", nullptr).isError != connected,
          "vision_read_values answers a connected link");
  require(callTool(context, "vision_read_values", "{\"key_contains\":\"a\",\"limit\":1}", nullptr)
                  .isError != connected,
          "vision_read_values answers a filter");

  json document;
  const tools::ToolResult read = callTool(context, "vision_read_snapshot", "{}", &document);
  require(read.isError != connected, "vision_read_snapshot answers a connected link");
  if (connected) {
    require(document.is_object(), "vision_read_snapshot gives a document", read.text);
    // The document carries at most 200 values: 250 give 200 with truncated true, while exactly 200
    // give all of them with truncated false.
    const size_t expected = std::min<size_t>(snapshot.values.size(), 200);
    require(document["values"].size() == expected &&
                document["truncated"] == (snapshot.values.size() > 200) &&
                document["sources"].size() == snapshot.sources.size() &&
                document["epoch"] == snapshot.epoch,
            "the snapshot document holds the snapshot", document.dump());
    // JSON text must be UTF-8, so a name in other bytes cannot be expected back unchanged.
    if (platform::isUtf8(snapshot.project)) {
      require(document["project"] == snapshot.project, "the project name is kept", document.dump());
    }
  }

  std::set<std::pair<int32_t, int32_t>> asked;
  for (const bridge::PreviewFrame& frame : snapshot.frames) {
    // The tool is asked by flow and node alone, so a second frame with the same pair would only
    // repeat the question.
    if (!asked.insert({frame.flow, frame.node}).second) continue;
    const std::string arguments =
        "{\"flow\":" + std::to_string(frame.flow) + ",\"node\":" + std::to_string(frame.node) + "}";
    const tools::ToolResult image = callTool(context, "vision_get_image", arguments, nullptr);
    // requireLimits does not bound a frame's flow or node. Frames outside this range are still
    // requested, but their answer need only be a valid response line, error or not.
    if (connected && frame.flow >= 1 && frame.node >= 0) {
      require(
          !image.isError && image.text.find("image=data:image/png;base64,") != std::string::npos,
          "a published frame is returned as a PNG", image.text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> packet(data, data + size);
  bridge::Snapshot snapshot;
  std::string reason;
  if (!bridge::parseSnapshot(packet, &snapshot, &reason)) {
    fuzz::require(!reason.empty(), "a refused packet gives a reason");
    return 0;
  }
  fuzz::require(reason.empty(), "an accepted packet leaves no reason", reason);
  requireLimits(snapshot, size);

  // Built at the first accepted packet and kept for the later ones, so the link carries its state
  // from one input to the next.
  static Reader reader;
  // The clock takes the packet's own stamp, whatever it is, so the snapshot has no age when the
  // tools look at it. It may run backwards between inputs.
  reader.time.tick = snapshot.stamp;  // published just now
  // The raw bytes are published, not the parsed snapshot, so the link has to read the packet
  // itself and its result can be held against the one parsed here.
  reader.peer.publishRaw(packet);
  requireReadTools(reader.context, snapshot);
  return 0;
}
