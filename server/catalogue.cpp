#include "server/catalogue.h"

namespace server {

const char* const kToolCatalogue = R"({"tools":[
{"name":"vision_status","description":"读取本机 Lumetra 连接状态、工程名、流程数和最新周期。只读。","inputSchema":{"type":"object","properties":{}}},
{"name":"vision_list_flows","description":"列出当前视觉工程中的流程及算子实时图来源。只读。","inputSchema":{"type":"object","properties":{}}},
{"name":"vision_read_values","description":"读取当前工程的实时结果和算子输出；可用 key_contains 按关键字过滤。只读。","inputSchema":{"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}}},
{"name":"vision_read_snapshot","description":"返回供其它软件稳定解析的结构化本机快照：版本、工程、流程图来源和实时变量。只读，不含图像像素。","inputSchema":{"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}}},
{"name":"vision_get_image","description":"读取指定流程/算子的最新实时图，返回 PNG data URL。只读。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":1},"node":{"type":"number","minimum":0}},"required":["flow","node"]}},
{"name":"vision_run_once","description":"执行一次指定流程。必须以 --enable-control 启动服务，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]}},
{"name":"vision_start","description":"连续启动指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]}},
{"name":"vision_stop","description":"停止指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]}},
{"name":"vision_write_parameter","description":"写入一个允许 HMI 修改的数值参数。必须以 --enable-control 启动，并传 confirm=true。不会提供相机 IO 手动输出。","inputSchema":{"type":"object","properties":{"key":{"type":"string","minLength":1},"value":{"type":"number"},"confirm":{"type":"boolean"}},"required":["key","value","confirm"]}}
]})";

std::string compactJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  bool escaped = false;
  for (char c : json) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      out += c;
      in_string = true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
      out += c;
    }
  }
  return out;
}

}  // namespace server
