// Code 128 (code set B) as bar and space widths, for the barcodes the simulated
// code reader shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Modules of the quiet zone a reader needs on each side of the symbol.
constexpr int32_t kCode128QuietModules = 10;

// The widths in modules of the symbol for `text`, starting with a bar and
// alternating bar and space: start B, the characters, the check character and the
// stop pattern. Empty when a character lies outside printable ASCII (32 to 126).
std::vector<int32_t> code128Widths(const std::string& text);

// The symbol's width in modules, quiet zones excluded: 11 per character plus 35.
int32_t code128Modules(const std::string& text);

}  // namespace sim
