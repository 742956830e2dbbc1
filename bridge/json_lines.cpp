/*
 * Copies a text longer than kReaderLineBytes once, tracking strings and comments so that a line
 * feed is added only after a comma between tokens.
 */
#include "bridge/json_lines.h"

#include "bridge/json_compat.h"

namespace bridge {

void breakIntoReaderLines(std::string* text_in) {
  const std::string& text = *text_in;
  if (text.size() <= kReaderLineBytes) return;
  std::string out;
  // Each added feed follows more than kReaderLineBytes of output, so the buffer never has to grow.
  out.reserve(text.size() + text.size() / kReaderLineBytes + 1);
  size_t line_start = 0;  // in `out`
  bool in_string = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    out += c;
    if (in_string) {
      // Copied as a pair, so that an escaped quote does not end the string.
      if (c == '\\' && at + 1 < text.size()) {
        out += text[++at];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (const size_t end = commentEnd(text, at); end != at) {
      // A comment goes on as it is: a line feed would end a "//" one early.
      out.append(text, at + 1, end - at - 1);
      // The slash was already copied above, and the loop's ++at then lands on end.
      at = end - 1;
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
