#include "bridge/json_text.h"

#include <algorithm>

#include "bridge/json_compat.h"
#include "bridge/json_depth.h"
#include "bridge/json_numbers.h"

namespace bridge {

JsonTextCheck prepareJsonText(std::string* text, JsonSource source) {
  const size_t nul = text->find('\0');
  if (nul != std::string::npos) text->resize(nul);

  // The reader picks its parser from the first bytes whatever format it is told,
  // and the YAML and XML parsers recurse on nesting that the scan does not see.
  // It takes JSON only from a "{" in the very first byte (after a byte-order
  // mark), so the whitespace that JSON allows before it goes.
  const size_t start = text->compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const size_t first = text->find_first_not_of(" \t\r\n", start);
  text->erase(start, (first == std::string::npos ? text->size() : first) - start);
  if (text->compare(start, 5, "%YAML") == 0 || text->compare(start, 5, "<?xml") == 0) {
    return JsonTextCheck::not_json;
  }
  // The reader skips the rest of a line after a carriage return, where JSON has
  // plain whitespace; inside a string a raw one is not JSON anyway.
  std::replace(text->begin(), text->end(), '\r', ' ');

  // A request answers with its id, which lies at the top: what nests deeper than
  // the reader may go, and deeper than any argument that a tool reads, is emptied.
  std::string shallow;
  if (source == JsonSource::request_line && cutDeepNesting(*text, kMaxJsonNesting, &shallow)) {
    *text = std::move(shallow);
  }

  std::string rewritten;
  switch (makeReaderCompatible(*text, source, &rewritten)) {
    case CompatRewrite::rewritten:
      *text = std::move(rewritten);
      break;
    case CompatRewrite::uncarried:
      // A request's escaped keys would reach the reader unresolved and go unread.
      if (source == JsonSource::request_line) return JsonTextCheck::not_json;
      break;
    case CompatRewrite::unchanged:
      break;
  }

  // Integer literals the reader would wrap, and exponents it cannot read.
  std::string exact;
  if (rewriteMisreadNumbers(*text, &exact)) *text = std::move(exact);

  // Measured on the text the reader will see: every level costs it a stack frame.
  if (jsonNestingDepth(text->data(), text->size()) > kMaxJsonNesting) {
    return JsonTextCheck::too_deep;
  }
  text->push_back('\n');
  return JsonTextCheck::ok;
}

}  // namespace bridge
