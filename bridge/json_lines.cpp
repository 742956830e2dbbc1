#include "bridge/json_lines.h"

namespace bridge {

void breakIntoReaderLines(std::string* text_in) {
  const std::string& text = *text_in;
  if (text.size() <= kReaderLineBytes) return;
  std::string out;
  out.reserve(text.size() + text.size() / kReaderLineBytes + 1);
  size_t line_start = 0;  // in `out`
  bool in_string = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    out += c;
    if (in_string) {
      if (c == '\\' && at + 1 < text.size()) {
        out += text[++at];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/' && at + 1 < text.size() && (text[at + 1] == '/' || text[at + 1] == '*')) {
      // A comment goes on as it is: a line feed would end a "//" one early.
      const bool line = text[at + 1] == '/';
      const size_t end = line ? text.find('\n', at + 2) : text.find("*/", at + 2);
      const size_t stop = end == std::string::npos ? text.size() : line ? end : end + 2;
      out.append(text, at + 1, stop - at - 1);
      at = stop - 1;
    } else if (c == '\n') {
      line_start = out.size();
    } else if (c == ',' && out.size() - line_start > kReaderLineBytes) {
      out += '\n';
      line_start = out.size();
    }
  }
  text_in->swap(out);
}

}  // namespace bridge
