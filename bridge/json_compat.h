// Plain JSON that OpenCV's reader cannot read, made readable without changing its
// meaning: "\uXXXX" escapes (surrogate pairs included) become the character's
// UTF-8 bytes, or the reader's own short escape for a quote, a backslash or a
// control character that has one; "\/" becomes "/"; in a directory, an object
// member whose value is null is dropped, as if it had not been sent. This is a
// lexical pass over the text, not a second parser.
//
// A request line keeps more of what the reader cannot read, for the request's own
// passes to carry (json_literals.h, json_long_strings.h): its nulls stay, and a
// "\u0000" stays as it is written. Its keys, which the reader takes up to the next
// quote with no escape resolved, are written so that the reader takes every key:
// an escape that stands for a quote, a backslash or a control character stays as
// it is written (an escaped quote, which would end the key, becomes "\u0022"), and
// the empty key becomes kEmptyKeyStandIn. Such a key reaches the reader with a
// backslash in it, as no key the server looks up has one, so it is never taken for
// another; every other escaped key arrives as what it means ("flo\u0077" as flow).
//
// A directory's string values that the reader would take for its own Base64 form
// (those beginning with "$base64$") reach it with kCarriedStringPrefix in front, as
// do those that begin with that byte; directoryTextOf (directory_node.h) takes it
// off again. Comments, which the reader skips, are copied as they are. The reader
// ends a directory's key at its first quote, escaped or not, and so does the
// rewrite; a "\u0022" there stays as it is written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bridge {

enum class JsonSource {
  directory,     // a packet directory
  request_line,  // a request line
};

enum class CompatRewrite {
  unchanged,  // nothing needed rewriting, or it nests deeper than kMaxJsonNesting
              // (the nesting guard then refuses it)
  rewritten,  // *rewritten holds the readable text
  uncarried,  // something cannot be carried (a lone surrogate or a malformed
              // "\u" escape; in a directory, also "\u0000" and a null that is not
              // a member's value): the text is not JSON the reader can be given.
              // For a directory, *rewritten then holds the text up to and with the
              // first such thing, which the reader refuses with its own message.
};

// The byte put before a directory's string value that the reader would otherwise
// decode as Base64; no JSON text carries it raw.
constexpr char kCarriedStringPrefix = '\x01';

// What the reader sees of an empty key in a request line: an escape that no JSON
// key is written with, so that it stands for no other key.
constexpr char kEmptyKeyStandIn[] = "\\(empty key)";

// What the reader sees, in a request line with `read_keys` given, of every key
// after the first kKeysAsWritten that is none of them: a line of megabytes of
// distinct keys would otherwise cost the reader about 50 bytes for each.
constexpr char kUnreadKeyStandIn[] = "\\(unread key)";
constexpr size_t kKeysAsWritten = 4096;

// The end of the comment that starts at text[at] ("//" or "/*"), as the reader
// skips it; `at` itself when none starts there.
size_t commentEnd(const std::string& text, size_t at);

CompatRewrite makeReaderCompatible(const std::string& text, JsonSource source,
                                   std::string* rewritten,
                                   const std::vector<std::string>* read_keys = nullptr);

}  // namespace bridge
