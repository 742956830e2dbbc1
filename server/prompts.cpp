/*
 * Keeps a fixed table of prompts and turns a request for one into a single user message: numbered
 * steps in Chinese, closed by an English summary. promptList() writes the table as JSON;
 * getPrompt() looks an entry up, checks the arguments and passes them as strings to one of three
 * text builders. The builders check nothing, so flow, node and action must have passed getPrompt()
 * first. No tool runs here; the text only names the tools to call.
 */
#include "server/prompts.h"

#include <vector>

#include "bridge/json_escape.h"
#include "tools/arguments.h"

namespace server {
namespace {

// A free-text argument longer than this is no key fragment anyone types.
constexpr size_t kMaxTextArgumentBytes = 200;

// getPrompt() refuses the request when a `required` argument is absent or empty; the defaults of
// the optional ones are set there too, not in this table.
struct PromptArgument {
  const char* name;
  const char* description;
  bool required;
};

// `name` is matched twice, by findPrompt() and by the branches at the end of getPrompt(). A new
// entry needs its own branch there, or it is handled as check_before_control.
struct Prompt {
  const char* name;
  const char* title;
  const char* description;
  std::vector<PromptArgument> arguments;
};

// Built on the first call and kept until the program ends, so the pointer findPrompt() returns
// stays valid. The defaults named in the descriptions repeat those in getPrompt(); change both
// together.
const std::vector<Prompt>& prompts() {
  static const std::vector<Prompt> table = {
      {"diagnose_flow",
       "诊断一个流程",
       "读取连接状态、该流程的数值和实时图，说明可能的问题和下一步检查。只读。 Diagnose one "
       "flow from its status, values and live image; read-only.",
       {{"flow", "流程编号（1 起） / flow number, from 1", true},
        {"node", "算子编号，0 为流程本身（默认 0） / node number, 0 for the flow itself", false},
        {"key_contains", "该流程数值的关键字（可选） / a key fragment of its values", false}}},
      {"compare_moments",
       "对比两个时刻",
       "在现场人员选定的两个时刻读取同一算子的图像和数值，列出变化。只读。 Compare a node's "
       "image and values at two moments the person chooses; read-only.",
       {{"flow", "流程编号（1 起） / flow number, from 1", true},
        {"node", "算子编号，0 为流程本身（默认 0） / node number, 0 for the flow itself", false},
        {"key_contains", "要对比的数值关键字（可选） / a key fragment of the values", false}}},
      {"check_before_control",
       "启动或停止前检查",
       "启动、停止或执行一次流程之前要读取什么、要向现场人员确认什么。 What to read and what to "
       "ask the person before starting, stopping or running a flow.",
       {{"action", "start、stop 或 run_once / start, stop or run_once", true},
        {"flow", "流程编号；0 为全部已使能流程（默认 0） / flow number, 0 for all enabled flows",
         false}}},
  };
  return table;
}

const Prompt* findPrompt(const std::string& name) {
  for (const Prompt& prompt : prompts()) {
    if (name == prompt.name) return &prompt;
  }
  return nullptr;
}

// A flow or node number: 1 to 9 decimal digits.
bool isWholeNumber(const std::string& text) {
  // Nine digits at most, so the largest number let through, 999999999, fits a 32-bit integer. A
  // sign, a space or a decimal point is refused.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `filter_clause` is empty or ends with its own comma, so "seconds=10" can follow it directly. The
// step carries its own line end, which lets step 5 start on a new line whether or not this one is
// present.
std::string trendStep(const tools::ServerOptions& options, const std::string& filter_clause) {
  if (!options.trends) return "";
  return "- 若怀疑数值在漂移，调用 vision_sample_values（" + filter_clause +
         "seconds=10），看折线图的走向和断点。\n";
}

std::string diagnoseText(const std::string& flow, const std::string& node,
                         const std::string& filter, const tools::ServerOptions& options) {
  // A filter of area becomes key_contains="area" plus a full-width comma; jsonString() supplies
  // the quotes and escapes what the caller typed.
  const std::string filter_clause =
      filter.empty() ? "" : "key_contains=" + bridge::jsonString(filter) + "，";
  return "请按以下步骤诊断流程 " + flow + "（算子 " + node +
         "），只读，不调用任何控制工具：\n"
         "1. 调用 "
         "vision_status：确认已连接、工程名和最新周期。未连接时先告诉我原因和检查方法，不要继续。\n"
         "2. 调用 vision_list_flows：确认流程 " +
         flow +
         " 存在，记下它的实时图来源。\n"
         "3. 调用 vision_read_values（" +
         (filter.empty() ? "不加过滤" : filter_clause + "不够时不加过滤") +
         "）：列出该流程无效、为零或明显异常的数值。\n"
         "4. 调用 vision_get_image（flow=" +
         flow + "，node=" + node + "）：描述工件位置、亮度、对焦、遮挡和可见缺陷。\n" +
         trendStep(options, filter_clause) +
         "5. 结合数值与图像，给出最可能的原因和依据，以及现场工程师下一步应检查的项目（相机、光源、"
         "工件定位、参数），按先易后难排列。\n"
         "English: diagnose flow " +
         flow + " (node " + node +
         ") from its status, values and live image, read-only, and list what to check first.";
}

std::string compareText(const std::string& flow, const std::string& node,
                        const std::string& filter) {
  // Unlike the clause in diagnoseText(), this one has no trailing comma, because the closing
  // bracket follows at once.
  const std::string values_call =
      "vision_read_values（" +
      (filter.empty() ? std::string("不加过滤") : "key_contains=" + bridge::jsonString(filter)) +
      "）";
  return "请对比流程 " + flow + " / 算子 " + node +
         " 在两个时刻的图像和数值，只读：\n"
         "1. 现在调用 vision_get_image（flow=" +
         flow + "，node=" + node + "）和 " + values_call +
         "，记下周期、每个数值和图像要点，作为时刻 A。\n"
         "2. "
         "请我（现场人员）在第二个时刻到来时告诉你（例如换料、调整光源、出现不良品之后）；我确认之"
         "前不要继续。\n"
         "3. 用同样的调用再读一次，作为时刻 B。\n"
         "4. 列出变化：数值写成 A → B "
         "及差值，图像写出位置、亮度、清晰度、缺陷的差异；指出哪些变化会影响判定结果。\n"
         "English: read flow " +
         flow + " node " + node +
         "'s image and values now and again when the person says so, then list what changed.";
}

std::string checkText(const std::string& action, const std::string& flow) {
  // The last case stands for run_once without testing it: getPrompt() lets only three actions
  // through.
  const char* verb = action == "start" ? "启动" : action == "stop" ? "停止" : "执行一次";
  // For start and stop, flow 0 reads as all enabled flows and flow 3 as that one flow; run_once
  // always names the number.
  const std::string target =
      flow == "0" && action != "run_once" ? std::string("全部已使能流程") : "流程 " + flow;
  // `action` is also joined to "vision_" to name the control tool, so run_once gives
  // vision_run_once. The accepted actions must therefore stay equal to the endings of the tool
  // names.
  return std::string("在") + verb + target +
         "之前，请逐项检查并向我确认：\n"
         "1. 调用 vision_status：已连接，工程名是预期的工程；control_enabled=false "
         "时说明需由现场工程师以 "
         "--enable-control 重启服务，然后停止。\n"
         "2. 调用 vision_list_flows：" +
         target +
         " 存在。\n"
         "3. 调用 vision_read_values：关键结果有效，没有报警或异常值；把它们列给我看。\n"
         "4. 问我（现场人员）并等我逐条回答：设备周围是否无人、防护门是否关闭；工件和物料是否就位；"
         "产线是否处于可由视觉程序控制的模式；" +
         verb +
         "是否会影响上下游设备。\n"
         "5. 只有在我明确回答“确认执行”后，才调用 vision_" +
         action + "（flow=" + flow +
         "，confirm=true）。之后调用 vision_status 和 "
         "vision_read_values，告诉我实际结果；未获确认时不要调用任何控制工具。\n"
         "English: before " +
         action + " of flow " + flow +
         ", read status, flows and values, ask the person the safety questions, and act only "
         "after an explicit confirmation.";
}

// The argument `name` of `arguments` as a string; empty when absent.
std::string argumentText(const ParsedRequest& request, const cv::FileNode& arguments,
                         const char* name) {
  return fullText(request, tools::member(arguments, name));
}

}  // namespace

std::string promptList() {
  std::string json = "{\"prompts\":[";
  bool first_prompt = true;
  for (const Prompt& prompt : prompts()) {
    if (!first_prompt) json += ",";
    first_prompt = false;
    json += "{\"name\":" + bridge::jsonString(prompt.name) +
            ",\"title\":" + bridge::jsonString(prompt.title) +
            ",\"description\":" + bridge::jsonString(prompt.description) + ",\"arguments\":[";
    for (size_t i = 0; i < prompt.arguments.size(); ++i) {
      const PromptArgument& argument = prompt.arguments[i];
      if (i > 0) json += ",";
      json += "{\"name\":" + bridge::jsonString(argument.name) +
              ",\"description\":" + bridge::jsonString(argument.description) +
              ",\"required\":" + (argument.required ? "true" : "false") + "}";
    }
    json += "]}";
  }
  return json + "]}";
}

// The checks run from the name to the required arguments, then to form and range, and the first
// that fails sets *error. *result_json is written only after all have passed, so a refusal leaves
// it untouched.
bool getPrompt(const ParsedRequest& request, const cv::FileNode& params,
               const tools::ServerOptions& options, std::string* result_json, std::string* error) {
  const std::string name = fullText(request, tools::member(params, "name"));
  const Prompt* prompt = findPrompt(name);
  if (prompt == nullptr) {
    *error = "未知提示：" + name;
    return false;
  }
  const cv::FileNode arguments = tools::member(params, "arguments");
  for (const PromptArgument& argument : prompt->arguments) {
    // An empty string counts as missing. Both prompts that require a flow stop here without one,
    // so the default of 0 set further down takes effect only for check_before_control.
    if (argument.required && argumentText(request, arguments, argument.name).empty()) {
      *error = std::string("缺少参数：") + argument.name;
      return false;
    }
  }
  std::string flow = argumentText(request, arguments, "flow");
  std::string node = argumentText(request, arguments, "node");
  // Read with readText() rather than argumentText(), because its result also reports a problem
  // with the text; that lets an unreadable filter be refused below.
  const tools::StringValue filter = tools::readText(tools::member(arguments, "key_contains"));
  if (flow.empty()) flow = "0";
  if (node.empty()) node = "0";
  if (!isWholeNumber(flow) || !isWholeNumber(node)) {
    *error = "参数 flow 和 node 须为非负整数。";
    return false;
  }
  // The limit counts bytes: at three UTF-8 bytes each, 66 Chinese characters (198 bytes) pass and
  // 67 (201 bytes) do not.
  if (filter.text.size() > kMaxTextArgumentBytes || filter.problem != tools::StringProblem::none) {
    *error = "参数 key_contains 过长或无法读取。";
    return false;
  }

  std::string text;
  if (name == "diagnose_flow" || name == "compare_moments") {
    if (flow == "0") {
      *error = "参数 flow 须从 1 起。";
      return false;
    }
    text = name == "diagnose_flow" ? diagnoseText(flow, node, filter.text, options)
                                   : compareText(flow, node, filter.text);
  } else {
    // Only check_before_control is left here, since findPrompt() has already refused unknown
    // names. The action must match exactly, in lower case.
    const std::string action = argumentText(request, arguments, "action");
    if (action != "start" && action != "stop" && action != "run_once") {
      *error = "参数 action 须为 start、stop 或 run_once。";
      return false;
    }
    text = checkText(action, flow);
  }
  *result_json = "{\"description\":" + bridge::jsonString(prompt->description) +
                 ",\"messages\":[{\"role\":\"user\",\"content\":{\"type\":\"text\",\"text\":" +
                 bridge::jsonString(text) + "}}]}";
  return true;
}

}  // namespace server
