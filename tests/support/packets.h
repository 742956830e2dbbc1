// Test helpers around the wire: packets framed by hand, and removal of the named
// objects a test made (the programs themselves never remove them).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace test_support {

// The 4-byte little-endian directory length (the real one unless
// `declared_length` is given), the directory text, then the payload.
std::vector<uint8_t> framePacket(const std::string& directory,
                                 const std::vector<uint8_t>& payload = {},
                                 size_t declared_length = std::numeric_limits<size_t>::max());

// The message of whatever `action` throws; empty when it returns.
inline std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// Removes the lock and region files of both channels of `vision_directory`, and its
// server lock.
void removeVisionObjects(const std::filesystem::path& vision_directory);

}  // namespace test_support
