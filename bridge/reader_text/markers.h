// The stand-ins that the preparation of a request line puts where the reader
// cannot take what the client wrote: short strings that begin with U+0001, a
// byte no JSON text carries raw (a client string that begins with it is taken
// out, so that a string in the document that looks like a marker always is one).
// Known only inside this folder: the readers (document_readers.h) give the
// value they stand for, or why it cannot be read.
#pragma once

#include <cstddef>
#include <string>

namespace bridge::reader_text {

// Whether `text` can be a stand-in at all: each begins with U+0001.
bool mayBeMarker(const std::string& text);

// The literals true, false and null, which the reader reads as 1 and 0 or refuses.
std::string booleanMarker(bool value);
bool isBooleanMarker(const std::string& text, bool* value);
std::string nullMarker();
bool isNullMarker(const std::string& text);

// The `index`th string taken out of the line: too long for the reader (or equal
// to a literal's marker), or one whose content the reader cannot carry as it is
// (U+0000, "$base64$", U+0001).
std::string longStringMarker(size_t index);
std::string uncarriedStringMarker(size_t index);
bool isLongStringMarker(const std::string& text, size_t* index);
bool isUncarriedStringMarker(const std::string& text, size_t* index);

}  // namespace bridge::reader_text
