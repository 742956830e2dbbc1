// run_once, start, stop and write_parameter on the scene, with their replies.
#include "sim/commands.h"

#include <cmath>
#include <string>

#include "sim/utf8.h"

namespace sim {
namespace {

// Keys are quoted in replies only as far as they are publishable text.
constexpr size_t kMaxQuotedKey = 256;

// The replies in this file are built here, so each carries its command's id and a message cut to
// kMaxSimText.
bridge::CommandReply reply(const bridge::PendingCommand& command, bool accepted,
                           std::string message) {
  return {command.id, accepted, limitText(std::move(message), kMaxSimText)};
}

// The key comes from the command, so it is cut first and then checked; if the cut text still has a
// problem, a fixed placeholder is shown instead.
std::string quotedKey(const std::string& key) {
  std::string shown = limitText(key, kMaxQuotedKey);
  return textProblem(shown, kMaxQuotedKey).empty() ? shown : "(无法显示的键名)";
}

// Lets setRunning refuse a start or stop of all flows that would touch none.
bool anyEnabled(const Scene& scene) {
  for (const SceneFlow& flow : scene.flows) {
    if (flow.enabled) return true;
  }
  return false;
}

// start and stop: flow 0 stands for every enabled flow.
bridge::CommandReply setRunning(Scene& scene, const bridge::PendingCommand& command, bool running) {
  if (command.flow == 0) {
    if (!anyEnabled(scene)) return reply(command, false, "没有已启用的流程");
    // Disabled flows are passed over here, while naming one directly is refused below. A flow
    // already in the wanted state still counts as success.
    for (SceneFlow& flow : scene.flows) {
      if (flow.enabled) flow.running = running;
    }
    return reply(command, true, running ? "已启动全部已启用流程" : "已停止全部已启用流程");
  }
  SceneFlow* flow = findFlow(scene, command.flow);
  if (flow == nullptr) return reply(command, false, "流程不存在：" + std::to_string(command.flow));
  if (!flow->enabled) return reply(command, false, "流程未启用：" + std::to_string(command.flow));
  flow->running = running;
  return reply(command, true, running ? "已启动连续运行" : "已停止运行");
}

// The running flag is neither asked nor changed here, so a stopped flow can be run once as long as
// it is enabled.
bridge::CommandReply runOnce(Scene& scene, const bridge::PendingCommand& command) {
  SceneFlow* flow = findFlow(scene, command.flow);
  if (flow == nullptr) return reply(command, false, "流程不存在：" + std::to_string(command.flow));
  if (!flow->enabled) return reply(command, false, "流程未启用：" + std::to_string(command.flow));
  runCycle(scene, *flow);
  return reply(command, true, "已执行单次运行");
}

// The checks go from key to permission to number, and the first failure decides the message. The
// value is assigned only after all three pass, so a refused write leaves the old number in place.
bridge::CommandReply writeParameter(Scene& scene, const bridge::PendingCommand& command) {
  SceneValue* value = findValue(scene, command.key);
  if (value == nullptr) return reply(command, false, "参数不存在：" + quotedKey(command.key));
  if (!value->writable) return reply(command, false, "参数不可写：" + quotedKey(command.key));
  if (!std::isfinite(command.value)) return reply(command, false, "参数值无效");
  value->value = command.value;
  return reply(command, true, "参数已写入：" + quotedKey(command.key));
}

}  // namespace

// With `created` 5000, a `now` of 5999 is fresh (999) and 6000 is not (1000). The first test must
// stay in front: it keeps the unsigned subtraction from wrapping when `created` lies after `now`.
bool isFresh(const bridge::PendingCommand& command, uint64_t now) {
  return now >= command.created && now - command.created < kCommandFreshMs;
}

bridge::CommandReply actOnCommand(Scene& scene, uint64_t epoch,
                                  const bridge::PendingCommand& command) {
  // Checked before anything is looked up, because a flow number or key meant for an earlier
  // project may exist in the current one and mean something else.
  if (command.epoch != epoch) return reply(command, false, "工程已切换，命令作废");
  switch (command.action) {
    case bridge::CommandAction::run_once:
      return runOnce(scene, command);
    case bridge::CommandAction::start:
      return setRunning(scene, command, true);
    case bridge::CommandAction::stop:
      return setRunning(scene, command, false);
    case bridge::CommandAction::write_parameter:
      return writeParameter(scene, command);
  }
  // Reached when the action holds a number that matches no enumerator; the number is put in the
  // reply.
  return reply(command, false,
               "未知命令类型：" + std::to_string(static_cast<uint32_t>(command.action)));
}

// Takes no scene, so a refused command cannot change one.
bridge::CommandReply refusal(const bridge::PendingCommand& command) {
  return reply(command, false, "视觉程序拒绝执行命令");
}

}  // namespace sim
