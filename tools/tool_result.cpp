/*
 * Builds the results that handlers return: plain or error text, text with structured JSON, and the
 * not-connected error, whose link overload extends the string one.
 */
#include "tools/tool_result.h"

#include <new>

#include "platform/platform.h"

namespace tools {

ToolResult textResult(std::string text, bool is_error) {
  ToolResult result;
  result.text = std::move(text);
  result.isError = is_error;
  return result;
}

std::string wholeText(const ToolResult& result) {
  std::string text = result.text;
  const std::vector<uint8_t>& tail = result.text_base64_tail;
  // The return type cannot report a failed encoding, so it is thrown rather than returning a
  // cut-off text.
  if (!platform::appendBase64(tail.data(), tail.size(), &text)) throw std::bad_alloc();
  return text;
}

ToolResult structuredResult(std::string text, std::string structured_json) {
  ToolResult result;
  result.text = std::move(text);
  result.structured = std::move(structured_json);
  return result;
}

ToolResult notConnectedResult(const std::string& status_text) {
  return textResult(
      "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 --vision-dir "
      "指向 "
      "Lumetra.exe 所在目录。状态：" +
          status_text,
      true);
}

ToolResult notConnectedResult(const bridge::VisionLink& link) {
  ToolResult result = notConnectedResult(link.status_text);
  result.text += otherServerClause(link);
  return result;
}

std::string otherServerClause(const bridge::VisionLink& link) {
  const uint64_t answered = link.snapshot.client_session;
  // With link.session 7, an answered session of 0 or 7 gives no clause, and 9 gives one.
  if (answered == 0 || answered == link.session) return std::string();
  return "（另一个 varnix 也连接在此视觉程序目录上：Lumetra 正在应答它的会话。）";
}

}  // namespace tools
