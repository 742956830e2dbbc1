// Numbers written so that a reader gets back the very same double: what
// --exact-numbers shows in place of six significant digits.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// Integers of magnitude below 2^53 as plain digits ("1234567", "-0"); other
// finite values in the shortest "%g" form that reads back as `value` ("0.1",
// "1e-07", "9.007199254740992e+15"). Not finite: "nan", "inf" or "-inf", as
// the six-digit form writes them.
std::string exactNumberText(double value);

// A number for a text: exactNumberText with `exact`, else six significant digits.
std::string numberForText(double value, bool exact);

}  // namespace tools
