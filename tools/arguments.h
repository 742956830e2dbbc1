// The readers through which handlers take values out of a request. Readers never
// fail: a node that is absent, or of the wrong kind, gives the default.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "bridge/reader_text/document_readers.h"

namespace tools {

// The member `key` of `node`, or an absent node when `node` is not an object or
// the member's value is null (an optional member sent as null is not sent).
using bridge::reader_text::member;

// Whether `node` has the member `key` with the value null: an argument that was
// given, as nothing, and that a tool taking it must refuse rather than read as
// absent (hosts and models fill unset optional arguments with null).
using bridge::reader_text::memberIsNull;

// A string argument, or why the request could not carry it: one too long for the
// reader, or one it cannot carry as it is (with U+0000, or beginning with U+0001
// or "$base64$"). Such an argument must be refused, never taken as empty or absent.
using bridge::reader_text::StringProblem;
using bridge::reader_text::StringValue;
StringValue readText(const cv::FileNode& node);

// Whether the node is the literal true or false. The other readers take them as
// OpenCV's reader always did: readBool as themselves, readNumber as 1 and 0,
// readString as no string; an argument that must be a number refuses them.
bool isJsonBoolean(const cv::FileNode& node);

// true for the literal true, a non-zero number, or exactly "true" or "1".
bool readBool(const cv::FileNode& node);

// The node's number when it is a finite number; otherwise `fallback`.
double readNumber(const cv::FileNode& node, double fallback);

// The node's text when it is a string the request carried; otherwise empty.
std::string readString(const cv::FileNode& node);

// JSON text for the node, as a request's "id" is echoed and a refused argument
// is quoted: null (for an absent node and the literal null), a string literal, or
// a number (1 and 0 for the literals true and false).
std::string echoId(const cv::FileNode& node);

// Decimal text that reads back as exactly `value` (finite); integral values in full.
std::string numberText(double value);

}  // namespace tools
