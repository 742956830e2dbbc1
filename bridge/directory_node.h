// Reading the nodes of a received directory whatever their JSON kind. OpenCV's
// lookups assert on a node that is not an object, and cv::read turns a node of the
// wrong kind into an odd value (a string read as a number gives DBL_MAX), so every
// read goes through these: a node of the wrong kind reads as a missing one.
#pragma once

#include <cstdint>
#include <opencv2/core/persistence.hpp>
#include <string>

namespace bridge {

// The member `key` of `object`; an empty node when `object` is not an object.
cv::FileNode member(const cv::FileNode& object, const char* key);

// The text of a string node; empty for any other node.
std::string textOf(const cv::FileNode& node);

// A number node as an integer (true and false read as 1 and 0; a real is rounded
// and held within the 32-bit range); 0 for any other node, and for NaN.
int32_t integerOf(const cv::FileNode& node);

// A number node as a double; 0 for any other node.
double realOf(const cv::FileNode& node);

}  // namespace bridge
