// Request packets through the project's own framing reader, then key by key.
#include "sim/request_reader.h"

#include <opencv2/core.hpp>
#include <set>
#include <stdexcept>

#include "bridge/packet.h"
#include "bridge/reader_text/document_readers.h"

namespace sim {
namespace {

// Turns the bytes of one request packet into a ReceivedRequest or a one-line problem. readRequest
// calls parse, which opens the framing and then reads session, stamp, views and commands from the
// directory in that order. The small readers look up one key, check its type and throw through
// fail at the first fault, with the prefix naming the entry, such as "views[2]: ". readRequest
// turns these exceptions into its result.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

cv::FileNode requiredMember(const cv::FileNode& object, const char* key, const std::string& where) {
  const cv::FileNode node = object[key];
  if (node.isNone()) fail(where + "\"" + key + "\" is missing");
  return node;
}

int32_t readInteger(const cv::FileNode& object, const char* key, const std::string& where) {
  const cv::FileNode node = requiredMember(object, key, where);
  if (!node.isInt()) fail(where + "\"" + key + "\" is not an integer");
  return static_cast<int>(node);
}

std::string readText(const cv::FileNode& object, const char* key, const std::string& where) {
  const cv::FileNode node = requiredMember(object, key, where);
  if (!node.isString()) fail(where + "\"" + key + "\" is not a string");
  return bridge::reader_text::directoryTextOf(node);
}

// For 64-bit numbers, which readInteger's 32-bit result cannot hold. The bridge's error is thrown
// again with the key in front.
uint64_t readDecimal(const cv::FileNode& object, const char* key, const std::string& where) {
  const cv::FileNode node = requiredMember(object, key, where);
  try {
    return bridge::readDecimalId(node);
  } catch (const std::exception& error) {
    fail(where + "\"" + key + "\": " + error.what());
  }
}

// Serves the top-level lists, so its messages carry no entry prefix. The limit is checked before
// any entry is read.
cv::FileNode readList(const cv::FileNode& object, const char* key, size_t limit) {
  const cv::FileNode node = requiredMember(object, key, "");
  if (!node.isSeq()) fail(std::string("\"") + key + "\" is not an array");
  if (node.size() > limit) {
    fail(std::string("\"") + key + "\" holds more than " + std::to_string(limit) + " entries");
  }
  return node;
}

bridge::ViewRequest readView(const cv::FileNode& node, const std::string& where) {
  if (!node.isMap()) fail(where + "is not an object");
  bridge::ViewRequest view;
  view.flow = readInteger(node, "flow", where);
  view.node = readInteger(node, "node", where);
  view.name = readText(node, "name", where);
  return view;
}

bridge::PendingCommand readCommand(const cv::FileNode& node, const std::string& where) {
  if (!node.isMap()) fail(where + "is not an object");
  bridge::PendingCommand command;
  command.id = readDecimal(node, "id", where);
  command.epoch = readDecimal(node, "epoch", where);
  command.created = readDecimal(node, "created", where);
  // Unknown action codes are kept: the command is then refused with a reason.
  command.action = static_cast<bridge::CommandAction>(readInteger(node, "action", where));
  command.flow = readInteger(node, "flow", where);
  command.key = readText(node, "key", where);
  const cv::FileNode value = requiredMember(node, "value", where);
  // A whole number such as 5 is stored as an integer, not a real, so both types are accepted.
  if (!value.isReal() && !value.isInt()) fail(where + "\"value\" is not a number");
  command.value = static_cast<double>(value);
  command.text = readText(node, "text", where);
  return command;
}

ReceivedRequest parse(const std::vector<uint8_t>& packet) {
  bridge::OpenedPacket opened = bridge::openPacket(packet.data(), packet.size(), "request");
  // A request consists of the directory alone, so the payload must start exactly where the packet
  // ends.
  if (opened.payload_offset != packet.size()) fail("payload bytes after the directory");
  // The nodes below refer to the storage inside opened, which must stay alive until the request is
  // filled.
  const cv::FileNode root = opened.directory.root();
  ReceivedRequest request;
  request.session = readDecimal(root, "session", "");
  if (request.session == 0) fail("\"session\" is 0");
  request.stamp = readDecimal(root, "stamp", "");
  const cv::FileNode views = readList(root, "views", bridge::kMaxViews);
  for (size_t i = 0; i < views.size(); ++i) {
    const std::string where = "views[" + std::to_string(i) + "]: ";
    request.views.push_back(readView(views[static_cast<int>(i)], where));
  }
  const cv::FileNode commands = readList(root, "commands", bridge::kMaxCommands);
  std::set<uint64_t> ids;
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string where = "commands[" + std::to_string(i) + "]: ";
    request.commands.push_back(readCommand(commands[static_cast<int>(i)], where));
    // insert reports false for an id already in the set, so the message names the later of the two
    // commands.
    if (!ids.insert(request.commands.back().id).second) fail(where + "id given twice");
  }
  return request;
}

}  // namespace

// *request is assigned only after parse has returned, so a parse failure leaves its earlier
// content. cv::Exception derives from std::exception and must be caught first, or its errors would
// lose the JSON wording.
bool readRequest(const std::vector<uint8_t>& packet, ReceivedRequest* request,
                 std::string* problem) {
  try {
    *request = parse(packet);
    problem->clear();
    return true;
  } catch (const cv::Exception& error) {
    *problem = "not readable as JSON (" + error.err + ")";
  } catch (const std::exception& error) {
    *problem = error.what();
  }
  return false;
}

}  // namespace sim
