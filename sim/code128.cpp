// The Code 128 symbol table and the check character (weighted sum modulo 103).
#include "sim/code128.h"

namespace sim {
namespace {

// Bar, space, bar, space, bar, space widths of the symbol values 0 to 106; 104 is
// start B, 106 the stop pattern with its final bar.
constexpr const char* kPatterns[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122",  "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122",  "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123",  "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",  "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311",  "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411",  "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412",  "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",  "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211",  "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113",  "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
constexpr int kStartB = 104;
constexpr int kStop = 106;

// Turns each digit of a pattern into one width, so "212222" appends 2, 1, 2, 2, 2, 2. `value`
// indexes the table unchecked and must be 0 to 106. Patterns before the stop have six widths, an
// even number, so each following symbol starts with a bar again.
void append(std::vector<int32_t>& widths, int value) {
  for (const char* w = kPatterns[value]; *w != '\0'; ++w) widths.push_back(*w - '0');
}

}  // namespace

std::vector<int32_t> code128Widths(const std::string& text) {
  std::vector<int32_t> widths;
  append(widths, kStartB);
  // The start symbol counts once in the check sum, and the characters are weighted 1, 2, 3 and so
  // on. For "A" the value is 33, so the sum is (104 + 33) % 103 = 34 and pattern 34 is the check
  // character.
  int sum = kStartB;
  int position = 1;
  for (char c : text) {
    // Bytes of multi-byte UTF-8 text fail here whether char is signed (below 32) or unsigned
    // (above 126), which keeps the value within 0 to 94.
    if (c < 32 || c > 126) return {};
    const int value = c - 32;
    append(widths, value);
    sum = (sum + value * position++) % 103;
  }
  append(widths, sum);
  append(widths, kStop);
  return widths;
}

int32_t code128Modules(const std::string& text) {
  // The 35 is 11 each for the start and check characters plus 13 for the stop, so "A" takes 46
  // modules. The text is not checked here.
  return static_cast<int32_t>(text.size()) * 11 + 35;
}

}  // namespace sim
