// The four shapes of text that OpenCV's reader is given, for the benchmarks of
// their preparation: a ping, a short tools/call with escapes and literals, a 60 kB
// call of numbers and escaped strings, and a 2 MB snapshot directory.
#pragma once

#include <cstddef>
#include <string>

#include "bridge/reader_text/reader_text.h"

namespace bench {

constexpr int kTextShapes = 4;

// Shape 0 to 3 as above.
std::string textShape(int shape);
const char* textShapeName(int shape);
bridge::reader_text::JsonSource textShapeSource(int shape);

}  // namespace bench
