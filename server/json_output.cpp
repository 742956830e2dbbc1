#include "server/json_output.h"

#include "bridge/utf8.h"

namespace server {

std::string escapeJsonString(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // Strict clients drop a line that is not UTF-8: bytes from the vision
      // application or echoed from a client that are not become U+FFFD.
      uint32_t code = 0;
      size_t length = bridge::decodeUtf8(text, at, &code);
      if (length != 0) {
        out.append(text, at, length);
      } else {
        out += "\xEF\xBF\xBD";
        length = bridge::invalidUtf8Length(text, at);
      }
      at += length - 1;
      continue;
    }
    switch (byte) {
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x22:
        out += "\\\"";
        break;
      case 0x5C:
        out += "\\\\";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string jsonString(const std::string& text) { return "\"" + escapeJsonString(text) + "\""; }

void writeResult(std::ostream& out, const std::string& id, const std::string& result) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"result\":" << result << "}\n";
  out.flush();
}

void writeError(std::ostream& out, const std::string& id, int code, const std::string& message) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"error\":{\"code\":" << code
      << ",\"message\":" << jsonString(message) << "}}\n";
  out.flush();
}

ToolResult textResult(std::string text, bool is_error) {
  ToolResult result;
  result.text = std::move(text);
  result.isError = is_error;
  return result;
}

ToolResult structuredResult(std::string text, std::string structured_json) {
  ToolResult result;
  result.text = std::move(text);
  result.structured = std::move(structured_json);
  return result;
}

std::string serialise(const ToolResult& result) {
  std::string json = "{\"content\":[{\"type\":\"text\",\"text\":" + jsonString(result.text) + "}";
  if (result.image_base64) {
    json += ",{\"type\":\"image\",\"data\":\"" + *result.image_base64 +
            "\",\"mimeType\":\"image/png\"}";
  }
  json += "]";
  if (result.structured) {
    json += ",\"structuredContent\":" + *result.structured;
  } else if (result.isError) {
    json += ",\"isError\":true";
  }
  json += "}";
  return json;
}

ToolResult notConnectedResult(const std::string& status_text) {
  return textResult(
      "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 --vision-dir "
      "指向 "
      "Lumetra.exe 所在目录。状态：" +
          status_text,
      true);
}

}  // namespace server
