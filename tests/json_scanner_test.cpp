// The one scanner of reader text: a table of texts and the tokens they are cut
// into, written out by hand.
#include "bridge/reader_text/json_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bridge::reader_text {
namespace {

using K = TokenKind;

// One expected token as its kind and its own copy of the bytes. Offsets are not listed, since the
// test derives them from the tokens before.
struct Expected {
  TokenKind kind;
  std::string bytes;
};

// Collects the tokens up to the end token, which is left out, so an empty text gives an empty
// vector. Tokens carry offsets into the text rather than bytes, and callers cut the bytes from
// their own string. Passing a std::string also guarantees the NUL just past the last byte, where
// the scanner stops its runs.
std::vector<Token> scan(const std::string& text, KeyRule keys) {
  JsonScanner scanner(text.data(), text.size(), keys);
  std::vector<Token> tokens;
  for (Token t = scanner.next(); t.kind != K::end; t = scanner.next()) tokens.push_back(t);
  return tokens;
}

// Cutting is not validation: "1e5e-" and a lone "-" are number tokens, and "0x1F" becomes the
// number "0" and the word "x1F". The key rule decides where a key with a backslash ends. In
// {"a\":1} under first_quote the key is "a\" and the 1 is a number; under json_escapes the quote
// after the backslash is part of the key, which runs on to the next quote. String values follow
// the escapes under both rules.
TEST(JsonScanner, CutsTextIntoTheReadersTokens) {
  struct Case {
    const char* name;
    std::string text;
    KeyRule keys;
    std::vector<Expected> tokens;
  } cases[] = {
      {"an object",
       R"({"a": [1, true]})",
       KeyRule::json_escapes,
       {{K::open_object, "{"},
        {K::key, R"("a")"},
        {K::colon, ":"},
        {K::whitespace, " "},
        {K::open_array, "["},
        {K::number, "1"},
        {K::comma, ","},
        {K::whitespace, " "},
        {K::word, "true"},
        {K::close, "]"},
        {K::close, "}"}}},
      {"keys after commas, strings after colons",
       R"({"a":"b","c":"d"})",
       KeyRule::json_escapes,
       {{K::open_object, "{"},
        {K::key, R"("a")"},
        {K::colon, ":"},
        {K::string, R"("b")"},
        {K::comma, ","},
        {K::key, R"("c")"},
        {K::colon, ":"},
        {K::string, R"("d")"},
        {K::close, "}"}}},
      {"strings in an array are values",
       R"(["a","b"])",
       KeyRule::first_quote,
       {{K::open_array, "["},
        {K::string, R"("a")"},
        {K::comma, ","},
        {K::string, R"("b")"},
        {K::close, "]"}}},
      {"escapes in a value, quotes and brackets inside",
       R"(["a\"]\\",1])",
       KeyRule::first_quote,
       {{K::open_array, "["},
        {K::string, R"("a\"]\\")"},
        {K::comma, ","},
        {K::number, "1"},
        {K::close, "]"}}},
      {"a directory's key ends at its first quote",
       R"({"a\":1})",
       KeyRule::first_quote,
       {{K::open_object, "{"},
        {K::key, R"("a\")"},
        {K::colon, ":"},
        {K::number, "1"},
        {K::close, "}"}}},
      {"a request line's key by JSON's rules",
       R"({"a\":1"})",
       KeyRule::json_escapes,
       {{K::open_object, "{"}, {K::key, R"("a\":1")"}, {K::close, "}"}}},
      {"comments with quotes and brackets",
       "{/* \" [ */\"a\"://x\"]\n1}",
       KeyRule::json_escapes,
       {{K::open_object, "{"},
        {K::comment, "/* \" [ */"},
        {K::key, R"("a")"},
        {K::colon, ":"},
        {K::comment, "//x\"]"},
        {K::whitespace, "\n"},
        {K::number, "1"},
        {K::close, "}"}}},
      {"an unclosed comment runs to the end",
       "[1/*]",
       KeyRule::json_escapes,
       {{K::open_array, "["}, {K::number, "1"}, {K::comment, "/*]"}}},
      {"a lone slash",
       "[/]",
       KeyRule::json_escapes,
       {{K::open_array, "["}, {K::other, "/"}, {K::close, "]"}}},
      {"a carriage return is whitespace, and a comment runs past it",
       "[1,\r2//a\rb\n]",
       KeyRule::json_escapes,
       {{K::open_array, "["},
        {K::number, "1"},
        {K::comma, ","},
        {K::whitespace, "\r"},
        {K::number, "2"},
        {K::comment, "//a\rb"},
        {K::whitespace, "\n"},
        {K::close, "]"}}},
      {"numbers: signs, reals and what follows them",
       "[-1,+2,.5,1E+5,0x1F,1e5e-,-]",
       KeyRule::json_escapes,
       {{K::open_array, "["},
        {K::number, "-1"},
        {K::comma, ","},
        {K::number, "+2"},
        {K::comma, ","},
        {K::number, ".5"},
        {K::comma, ","},
        {K::number, "1E+5"},
        {K::comma, ","},
        {K::number, "0"},
        {K::word, "x1F"},
        {K::comma, ","},
        {K::number, "1e5e-"},
        {K::comma, ","},
        {K::number, "-"},
        {K::close, "]"}}},
      {"words and other bytes",
       "[nul1,\xC3\xA9x]",
       KeyRule::json_escapes,
       {{K::open_array, "["},
        {K::word, "nul1"},
        {K::comma, ","},
        {K::other, "\xC3"},
        {K::other, "\xA9"},
        {K::word, "x"},
        {K::close, "]"}}},
      {"an unclosed string runs to the end",
       R"({"a":"b\")",
       KeyRule::json_escapes,
       {{K::open_object, "{"}, {K::key, R"("a")"}, {K::colon, ":"}, {K::string, R"("b\")"}}},
      {"a backslash that ends the text escapes nothing",
       R"({"a":"b\)",
       KeyRule::json_escapes,
       {{K::open_object, "{"}, {K::key, R"("a")"}, {K::colon, ":"}, {K::string, R"("b\)"}}},
      // The scanner stops its runs at the NUL after the text; one before it is data.
      {"a NUL inside a string, and digits and a word that end the text",
       std::string("[\"b\0c\",12,tr", 12),
       KeyRule::json_escapes,
       {{K::open_array, "["},
        {K::string, std::string("\"b\0c\"", 5)},
        {K::comma, ","},
        {K::number, "12"},
        {K::comma, ","},
        {K::word, "tr"}}},
      {"a closer with nothing open",
       "]}[",
       KeyRule::json_escapes,
       {{K::close, "]"}, {K::close, "}"}, {K::open_array, "["}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Token> tokens = scan(c.text, c.keys);
    // The count must stop the test when it differs, because the loop indexes both lists with the
    // same i.
    ASSERT_EQ(tokens.size(), c.tokens.size());
    // Where the previous token ended, and so where the next one must begin; a gap or an overlap
    // fails at the token that causes it.
    size_t at = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tokens[i].kind, c.tokens[i].kind);
      EXPECT_EQ(tokens[i].begin, at);  // every byte in exactly one token, in order
      EXPECT_EQ(c.text.substr(tokens[i].begin, tokens[i].end - tokens[i].begin), c.tokens[i].bytes);
      at = tokens[i].end;
    }
    // Finds bytes lost after the last token, which the comparisons of begin cannot see.
    EXPECT_EQ(at, c.text.size());
  }
}

// The outermost "{" is missing from the expected values, so an opener at the start of the text is
// not in a value's place. Keys, commas, colons and closers are not either, while "x" is, although
// it is no JSON value: the mark depends on position, not on the bytes.
TEST(JsonScanner, TellsWhereValuesAreExpectedAndHowDeepItIs) {
  const std::string text = R"({"a": /*c*/ true,"b":[null, x],"c":{"d":1}})";
  const std::vector<Token> tokens = scan(text, KeyRule::json_escapes);
  std::string values;  // the non-blank tokens in a value's place
  std::string depths;  // the depth after each opener and closer
  for (const Token& t : tokens) {
    // The comment between the colon and "true" must not use up the value's place. Blanks and
    // comments are passed over here, so the test does not settle what value_place holds on them.
    if (t.value_place && t.kind != K::whitespace && t.kind != K::comment) {
      values += text.substr(t.begin, t.end - t.begin) + " ";
    }
    if (t.kind == K::open_object || t.kind == K::open_array || t.kind == K::close) {
      // An opener counts itself and a closer reports the level it returns to: "{" 1, "[" 2, "]" 1,
      // "{" 2, "}" 1, "}" 0. Depths stay below ten, so one digit stands for one token.
      depths += std::to_string(t.depth);
    }
  }
  EXPECT_EQ(values, "true [ null x { 1 ");
  EXPECT_EQ(depths, "121210");
}

TEST(JsonScanner, MarksEscapesCarriageReturnsAndUnclosedTokens) {
  // The first string holds a backslash and an "n", which is an escape; the second holds a real
  // carriage return byte, which is not.
  const std::string text = "[\"a\\n\",\"b\r\",\"c\",/*";
  const std::vector<Token> tokens = scan(text, KeyRule::json_escapes);
  // The commas take the even places from 2 to 6, so the strings are tokens 1, 3 and 5 and the
  // unclosed comment is token 7. The indexing below relies on this count.
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_TRUE(tokens[1].escapes);
  EXPECT_FALSE(tokens[1].carriage_return);
  EXPECT_FALSE(tokens[3].escapes);
  EXPECT_TRUE(tokens[3].carriage_return);
  EXPECT_TRUE(tokens[5].closed);
  EXPECT_EQ(tokens[7].kind, K::comment);
  EXPECT_FALSE(tokens[7].closed);
}

// How deep the reader nests a directory: its keys end at their first quote,
// comments hold no brackets, closers with nothing open do not count.
TEST(JsonScanner, MeasuresNestingAsTheReaderNests) {
  struct Case {
    const char* name;
    std::string text;
    // The greatest depth that occurs, with the outermost bracket counted as 1.
    size_t depth;
  } cases[] = {
      {"empty", "", 0},
      {"empty object", "{}", 1},
      {"arrays in an object", R"({"a":[[1],[2]],"b":{"c":[3]}})", 3},
      {"brackets in a value", R"({"a":"[[{{"})", 1},
      {"escaped quote in a value", R"({"a":"x\"[[","b":1})", 1},
      {"escaped quote in an array", R"({"a":["\"[[",[1]]})", 3},
      {"key ends at its first quote", R"({"k\":[[1]]})", 3},
      {"key after a comma", R"({"a":1,"k\":[[1]]})", 3},
      {"block comment", R"({"a": /* " */ [[1]]})", 3},
      {"line comment", "{\"a\": // \"\n [[1]]}", 3},
      // The reader would skip the rest of the line after a carriage return; the
      // preparation makes it a space first, so what follows is a string's.
      {"carriage return", "{\"a\":\r\"[[[[\n[[1]]}", 1},
      {"unbalanced closers", "]]]{[", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t deepest = 0;
    // The key rule matters to the result. In {"k\":[[1]]} the key ends after the backslash, so the
    // two arrays count and the depth is 3; by JSON's escapes the key would swallow them and leave
    // 1. In ]]]{[ the closers leave the depth at 0 instead of going below it, so the last bracket
    // reaches 2.
    for (const Token& t : scan(c.text, KeyRule::first_quote)) {
      if (t.depth > deepest) deepest = t.depth;
    }
    EXPECT_EQ(deepest, c.depth);
  }
}

// What the rules look at before they look at the bytes: a string with a line feed
// (the reader refuses it), a number with a fraction or exponent, and a capital
// exponent (which the reader does not know).
TEST(JsonScanner, MarksLineFeedsInStringsAndTheShapeOfNumbers) {
  // The first two strings hold a real line feed, the second with a backslash before it, and both
  // must be marked: escaping the line feed does not hide it. In 1e5E the capital letter comes
  // after a small exponent and still counts.
  const std::string text = "[\"a\nb\",\"c\\\n\",\"d\",123456789,1.5,2E3,1e5E,7]";
  const std::vector<Token> tokens = scan(text, KeyRule::json_escapes);
  // A capital exponent also makes the number real, so 2E3 sets both flags; 1.5 sets real alone.
  struct Flags {
    bool line_feed, real, capital_exponent;
  };
  const std::vector<std::pair<std::string, Flags>> expected = {
      {"\"a\nb\"", {true, false, false}}, {"\"c\\\n\"", {true, false, false}},
      {"\"d\"", {false, false, false}},   {"123456789", {false, false, false}},
      {"1.5", {false, true, false}},      {"2E3", {false, true, true}},
      {"1e5E", {false, true, true}},      {"7", {false, false, false}},
  };
  size_t next = 0;
  for (const Token& t : tokens) {
    if (t.kind != K::string && t.kind != K::number) continue;
    // Stops the test before an extra string or number would index past the expected list.
    ASSERT_LT(next, expected.size());
    const auto& [bytes, flags] = expected[next++];
    SCOPED_TRACE(bytes);
    EXPECT_EQ(text.substr(t.begin, t.end - t.begin), bytes);
    EXPECT_EQ(t.line_feed, flags.line_feed);
    EXPECT_EQ(t.real, flags.real);
    EXPECT_EQ(t.capital_exponent, flags.capital_exponent);
  }
  // Fails when strings or numbers are missing at the end, which the loop alone would let pass.
  EXPECT_EQ(next, expected.size());
}

}  // namespace
}  // namespace bridge::reader_text
