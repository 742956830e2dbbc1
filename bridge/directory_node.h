// Reading the nodes of a received directory whatever their JSON kind. OpenCV's
// lookups assert on a node that is not an object, and cv::read turns a node of the
// wrong kind into an odd value (a string read as a number gives DBL_MAX), so every
// read goes through these: a node of the wrong kind reads as a missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core/persistence.hpp>
#include <string>

namespace bridge {

// The member `key` of `object`; an empty node when `object` is not an object.
cv::FileNode member(const cv::FileNode& object, const char* key);

// The members `keys[0..count)` of `object` in one walk over it: nodes[i] becomes
// what member(object, keys[i]) gives (the first member of that name, or an empty
// node), for the cost of one pass instead of one search per key. At most 32 keys.
void membersOf(const cv::FileNode& object, const char* const* keys, size_t count,
               cv::FileNode* nodes);

// The text of a string node; empty for any other node.
std::string textOf(const cv::FileNode& node);

// The text of a string value of a directory read after prepareJsonText, without
// the kCarriedStringPrefix that the rewrite put before it (json_compat.h); empty
// for any other node.
std::string directoryTextOf(const cv::FileNode& node);

// A number node as an integer (true and false read as 1 and 0; a real is rounded
// and held within the 32-bit range); 0 for any other node, and for NaN.
int32_t integerOf(const cv::FileNode& node);

// A number node as a double; 0 for any other node.
double realOf(const cv::FileNode& node);

}  // namespace bridge
