#include "tools/exact_number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/value_filter.h"

namespace tools {
namespace {

constexpr double kTwoTo53 = 9007199254740992.0;

}  // namespace

std::string exactNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  if (value == std::trunc(value) && std::fabs(value) < kTwoTo53) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
  }
  // 17 significant digits always read back; the first precision that does is the
  // shortest. The program never changes the C locale: the point is ".".
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

std::string numberForText(double value, bool exact) {
  return exact ? exactNumberText(value) : formatNumber(value);
}

}  // namespace tools
