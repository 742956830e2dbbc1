// The simulator's request reader on any packet. It never throws; what it accepts
// keeps the reader's limits, and written again by the server's request writer
// reads back the same.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "fuzz/check.h"
#include "sim/request_reader.h"

namespace {

bool sameRequest(const sim::ReceivedRequest& a, const sim::ReceivedRequest& b) {
  // The sizes are compared first because the loops below index b by the lengths of a.
  if (a.session != b.session || a.stamp != b.stamp || a.views.size() != b.views.size() ||
      a.commands.size() != b.commands.size()) {
    return false;
  }
  for (size_t i = 0; i < a.views.size(); ++i) {
    const bridge::ViewRequest& x = a.views[i];
    const bridge::ViewRequest& y = b.views[i];
    if (x.flow != y.flow || x.node != y.node || x.name != y.name) return false;
  }
  for (size_t i = 0; i < a.commands.size(); ++i) {
    const bridge::PendingCommand& x = a.commands[i];
    const bridge::PendingCommand& y = b.commands[i];
    if (x.id != y.id || x.epoch != y.epoch || x.created != y.created || x.action != y.action ||
        x.flow != y.flow || x.key != y.key || x.value != y.value || x.text != y.text) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> packet(data, data + size);
  sim::ReceivedRequest request;
  std::string problem;
  // Neither call of the reader stands inside a try block, so an exception from it ends the run as
  // a failure.
  if (!sim::readRequest(packet, &request, &problem)) {
    fuzz::require(!problem.empty(), "a refused request gives a problem");
    return 0;
  }
  // The second read below reuses this string, so it has to be empty here for a later message to
  // belong to that read.
  fuzz::require(problem.empty(), "an accepted request leaves no problem", problem);
  fuzz::require(request.session != 0, "an accepted request has a session");
  fuzz::require(request.views.size() <= bridge::kMaxViews, "views keep their limit");
  fuzz::require(request.commands.size() <= bridge::kMaxCommands, "commands keep their limit");
  std::set<uint64_t> ids;
  for (const bridge::PendingCommand& command : request.commands) {
    // Insertion reports false for an id already held: ids 5, 7, 5 fail at the third command.
    fuzz::require(ids.insert(command.id).second, "command ids are unique");
  }

  // What the writer refuses to carry it says so; what it writes reads back alike.
  std::vector<uint8_t> written;
  // Only the writer may throw. A request it refuses has no packet to read back, and the run ends
  // there without a failure.
  try {
    written = bridge::buildRequest(request.session, request.stamp, request.views, request.commands);
  } catch (const std::exception&) {
    return 0;
  }
  // A fresh object, so that a field lost on the way cannot be hidden by a value left from the
  // first read.
  sim::ReceivedRequest again;
  fuzz::require(sim::readRequest(written, &again, &problem),
                "a request the writer wrote is read back", problem);
  // Fields are compared, not bytes: the written packet may differ from the fuzzed one as long as
  // both read alike.
  fuzz::require(sameRequest(request, again), "a request reads back as it was written");
  return 0;
}
