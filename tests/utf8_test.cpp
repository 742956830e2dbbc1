// The one UTF-8 decoder: what counts as a sequence, how much of an ill-formed one
// a U+FFFD stands for, and the encoder as its inverse.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t length;  // of the sequence at the start; 0 when ill-formed
    uint32_t code;
    size_t invalid_length;  // what one U+FFFD replaces when ill-formed
  };
  const Case cases[] = {
      {"ascii", "A", 1, 0x41, 0},
      {"nul", std::string(1, '\0'), 1, 0, 0},
      {"two bytes", "\xC3\x84", 2, 0xC4, 0},
      {"three bytes", "\xE8\xA7\x86", 3, 0x89C6, 0},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600, 0},
      {"highest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 0},
      {"lone continuation", "\x80", 0, 0, 1},
      {"overlong two-byte lead", "\xC0\xAF", 0, 0, 1},
      {"overlong three-byte", "\xE0\x80\xAF", 0, 0, 1},
      {"encoded surrogate", "\xED\xA0\x80", 0, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1},
      {"lead beyond F4", "\xF5\x80\x80\x80", 0, 0, 1},
      {"cut after the lead", "\xE8", 0, 0, 1},
      {"cut after two of three", "\xE8\xA7", 0, 0, 2},
      {"cut after three of four", "\xF0\x9F\x98", 0, 0, 3},
      {"continuation missing", "\xE8\x41\x41", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t code = 0xFFFFFFFF;
    EXPECT_EQ(platform::decodeUtf8(c.bytes, 0, &code), c.length);
    if (c.length > 0) {
      EXPECT_EQ(code, c.code);
      std::string encoded;
      platform::appendUtf8(encoded, code);
      EXPECT_EQ(encoded, c.bytes);
    } else {
      EXPECT_EQ(platform::invalidUtf8Length(c.bytes, 0), c.invalid_length);
    }
    EXPECT_EQ(platform::isUtf8(c.bytes), c.length == c.bytes.size());
  }
}

TEST(Utf8, DecodesInsideALongerText) {
  const std::string text =
      "a\xE8\xA7\x86"
      "b";
  uint32_t code = 0;
  EXPECT_EQ(platform::decodeUtf8(text, 1, &code), 3u);
  EXPECT_EQ(code, 0x89C6u);
  EXPECT_TRUE(platform::isUtf8(text));
  EXPECT_FALSE(platform::isUtf8(text.substr(0, 3)));
  EXPECT_TRUE(platform::isUtf8(""));
}

}  // namespace
