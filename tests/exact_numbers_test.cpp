/*
 * Checks the spelling of doubles and 64-bit stamps, first in the formatting functions and then in
 * the tools' text and JSON results. One table of values and expected spellings drives the first
 * three tests, while the write test has its own. For the read tools, the fixture puts the table's
 * values into the link's snapshot, and the tests then change context.options.exact_numbers between
 * calls to compare both spellings of the same data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/tool_fixture.h"
#include "tools/exact_number.h"

namespace {

using bridge::LiveValue;
using bridge::Snapshot;
using test_support::demoSnapshot;

// Up to 2^53 every integer has its own double; above it neighbours are 2 apart, so the table
// probes both sides of this limit.
constexpr double kTwoTo53 = 9007199254740992.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

struct NumberCase {
  // Serves as trace label and as the value's key. It is pasted unescaped into the expected JSON,
  // so a new name must be unique and need no escaping.
  const char* name;
  double value;
  const char* exact;    // --exact-numbers
  const char* six;      // six significant digits, as without the option
  // Equals the exact text for finite values; NaN and the infinities become null, as JSON has no
  // number for them.
  const char* in_json;  // the document's "value" with --exact-numbers
};

const NumberCase kNumberCases[] = {
    {"part counter", 1234567, "1234567", "1.23457e+06", "1234567"},
    {"large write", 12345678901, "12345678901", "1.23457e+10", "12345678901"},
    {"a tenth", 0.1, "0.1", "0.1", "0.1"},
    {"sum of tenths", 0.1 + 0.2, "0.30000000000000004", "0.3", "0.30000000000000004"},
    {"tiny", 1e-7, "1e-07", "1e-07", "1e-07"},
    {"largest plain integer", kTwoTo53 - 1, "9007199254740991", "9.0072e+15", "9007199254740991"},
    // 2^53 + 1 is no double: it reads as 2^53, written in the shortest form.
    {"2^53 + 1", 9007199254740993.0, "9007199254740992", "9.0072e+15", "9007199254740992"},
    {"beyond 2^53", 1e20, "1e+20", "1e+20", "1e+20"},
    {"negative fraction", -2.5, "-2.5", "-2.5", "-2.5"},
    {"negative zero", -0.0, "-0", "-0", "-0"},
    {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308",
     "1.79769e+308", "1.7976931348623157e+308"},
    {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "5e-324", "4.94066e-324",
     "5e-324"},
    {"not a number", kNaN, "nan", "nan", "null"},
    {"infinity", kInfinity, "inf", "inf", "null"},
    {"minus infinity", -kInfinity, "-inf", "-inf", "null"},
};

TEST(ExactNumbers, TextReadsBackAsTheSameDouble) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.name);
    const std::string text = tools::exactNumberText(c.value);
    EXPECT_EQ(text, c.exact);
    EXPECT_EQ(tools::numberForText(c.value, false), c.six);
    // NaN equals nothing, itself included, so the comparison below could never hold for it; the
    // infinities are left out too.
    if (std::isfinite(c.value)) {
      const double back = std::strtod(text.c_str(), nullptr);
      // Compares without tolerance: a text that loses even the last bit of the double fails.
      EXPECT_EQ(back, c.value);
      // -0.0 == 0.0 is true, so a lost minus sign would pass the line above; only the sign bit
      // shows it.
      EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
  }
}

// The label "L" and the valid flag set here are spelled out in the lines and JSON the tests
// expect, so change them together.
LiveValue number(std::string key, double value) {
  LiveValue v;
  v.key = std::move(key);
  v.label = "L";
  v.value = value;
  v.valid = true;
  return v;
}

class ExactNumberTools : public test_support::ToolTest {
 protected:
  // The packet carries no -0, NaN or infinity: the cases go into the snapshot the
  // link took, which the next calls read again.
  void publishValues(uint64_t epoch) {
    Snapshot snapshot = demoSnapshot(0, 0);
    snapshot.epoch = epoch;
    publish(snapshot);
    // This call makes the link take the published packet, so it must come before the values are
    // replaced.
    call("vision_status");
    context.link.snapshot.values.clear();
    for (const NumberCase& c : kNumberCases) {
      context.link.snapshot.values.push_back(number(c.name, c.value));
    }
  }
};

TEST_F(ExactNumberTools, ReadValuesWritesEachValueExactlyOnlyWithTheOption) {
  publishValues(7);
  for (bool exact : {false, true}) {
    context.options.exact_numbers = exact;
    const std::string text = call("vision_read_values").text;
    for (const NumberCase& c : kNumberCases) {
      SCOPED_TRACE(std::string(c.name) + (exact ? " exact" : " six digits"));
      // The separator after the value keeps a shorter spelling from matching a longer one: "0.3 |
      // " is not found in "0.30000000000000004 | ".
      const std::string line =
          std::string(c.name) + " = " + (exact ? c.exact : c.six) + " | L | 有效\n";
      EXPECT_NE(text.find(line), std::string::npos) << text;
    }
  }
}

TEST_F(ExactNumberTools, SnapshotDocumentCarriesExactValuesAndTheStampsAsText) {
  struct EpochCase {
    uint64_t epoch;
    const char* text;
  } epochs[] = {
      {7, "7"},
      {9007199254740993u, "9007199254740993"},          // 2^53 + 1: a JavaScript number loses it
      {18446744073709551615u, "18446744073709551615"},  // the largest
  };
  for (const EpochCase& e : epochs) {
    SCOPED_TRACE(e.text);
    publishValues(e.epoch);
    const uint64_t stamp = time.tick;
    context.options.exact_numbers = false;
    const tools::ToolResult plain = call("vision_read_snapshot");
    ASSERT_TRUE(plain.structured);
    // Both extra keys, epochText and snapshotStampText, end in these characters, so one search
    // shows that neither is present.
    EXPECT_EQ(plain.structured->find("Text\""), std::string::npos);
    EXPECT_NE(plain.structured->find("\"value\":1.23457e+06}"), std::string::npos);

    context.options.exact_numbers = true;
    const tools::ToolResult exact = call("vision_read_snapshot");
    ASSERT_TRUE(exact.structured);
    const std::string& json = *exact.structured;
    // The keys are matched as one run, which also fixes their order. The text copies keep every
    // digit for a reader that turns numbers into doubles, where 9007199254740993 would become
    // 9007199254740992.
    EXPECT_NE(json.find(std::string("\"epoch\":") + e.text + ",\"snapshotStamp\":" +
                        std::to_string(stamp) + ",\"epochText\":\"" + e.text +
                        "\",\"snapshotStampText\":\"" + std::to_string(stamp) + "\",\"sources\":"),
              std::string::npos)
        << json;
    for (const NumberCase& c : kNumberCases) {
      SCOPED_TRACE(c.name);
      // The closing brace ends the match right after the value, so extra digits would fail.
      EXPECT_NE(json.find(std::string("\"key\":\"") + c.name +
                          "\",\"label\":\"L\",\"kind\":\"number\",\"valid\":true,"
                          "\"writable\":false,\"value\":" +
                          c.in_json + "}"),
                std::string::npos);
    }
    // Still one JSON document that OpenCV's reader opens.
    EXPECT_TRUE(server::parseRequestLine(json).ok);
  }
}

class ExactWrite : public test_support::ToolTest {
 protected:
  // The reply callback has to be in place before a test writes, because the confirmation text is
  // returned only once the command is acknowledged; it echoes the command's id.
  void SetUp() override {
    context.options.control_enabled = true;
    publishDemo();
    answerEachTurn(
        [](const bridge::PendingCommand& command) -> std::optional<bridge::CommandReply> {
          return bridge::CommandReply{command.id, true, ""};
        });
  }
};

TEST_F(ExactWrite, ConfirmationShowsTheWrittenValue) {
  struct Case {
    // Inserted unquoted as a JSON number, so it is parsed to a double before it is shown:
    // 9007199254740993 comes back as 9007199254740992.
    const char* value;
    bool exact;
    // Without the option a confirmation has six decimals, not six significant digits, so 1e-7
    // shows as 0.000000.
    const char* shown;
  } cases[] = {
      {"12345678901", false, "12345678901.000000"},
      {"12345678901", true, "12345678901"},
      {"0.1", false, "0.100000"},
      {"0.1", true, "0.1"},
      {"1e-7", false, "0.000000"},
      {"1e-7", true, "1e-07"},
      {"9007199254740993", true, "9007199254740992"},
      {"-0.0", true, "-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.exact ? " exact" : ""));
    context.options.exact_numbers = c.exact;
    const tools::ToolResult result =
        call("vision_write_parameter",
             std::string("{\"confirm\":true,\"key\":\"threshold\",\"value\":") + c.value + "}");
    EXPECT_FALSE(result.isError) << result.text;
    EXPECT_EQ(result.text, std::string("参数写入已由 Lumetra 确认：threshold = ") + c.shown +
                               "。请读取 vision_read_values 确认后续数值。");
  }
}

}  // namespace
