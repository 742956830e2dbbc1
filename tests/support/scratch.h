// Names and bytes for tests that make their own shared objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/shared_channel.h"

namespace test_support {

// A random decimal number, so that concurrent test runs never share an object.
std::string randomDecimal();

// The user part of this user's object names (throws when it cannot be had).
std::string channelUser();

std::vector<uint8_t> bytesOf(const std::string& text);

// The whole mapped region of `channel`, header included.
std::vector<uint8_t> regionBytes(const bridge::SharedChannel& channel);

}  // namespace test_support
