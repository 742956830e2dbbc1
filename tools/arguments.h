// The readers through which handlers take values out of a request. Readers never
// fail: a node that is absent, or of the wrong kind, gives the default.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

namespace tools {

// The member `key` of `node`, or an absent node when `node` is not an object or
// the member's value is null (an optional member sent as null is not sent).
cv::FileNode member(const cv::FileNode& node, const char* key);

// Whether `node` has the member `key` with the value null: an argument that was
// given, as nothing, and that a tool taking it must refuse rather than read as absent
// (hosts and models fill unset optional arguments with null).
bool isGivenAsNull(const cv::FileNode& node, const char* key);

// Whether readString gave the marker of a string too long for the reader: an
// argument that a tool must refuse, never take as empty or absent.
bool isTooLong(const std::string& text);

// Whether readString gave the marker of a string whose content the reader cannot
// carry as it is (one with U+0000, or that begins with U+0001 or "$base64$"):
// refused like a string too long.
bool isUncarried(const std::string& text);

// Whether the node is the literal true or false. The other readers take them as
// OpenCV's reader always did: readBool as themselves, readNumber as 1 and 0,
// readString as no string; an argument that must be a number refuses them.
bool isJsonBoolean(const cv::FileNode& node);

// true for the literal true, a non-zero number, or exactly "true" or "1".
bool readBool(const cv::FileNode& node);

// The node's number when it is a finite number; otherwise `fallback`.
double readNumber(const cv::FileNode& node, double fallback);

// The node's text when it is a string; otherwise empty.
std::string readString(const cv::FileNode& node);

// JSON text for the node, as a request's "id" is echoed and a refused argument
// is quoted: null (for an absent node and the literal null), a string literal, or
// a number (1 and 0 for the literals true and false).
std::string echoId(const cv::FileNode& node);

// Decimal text that reads back as exactly `value` (finite); integral values in full.
std::string numberText(double value);

}  // namespace tools
