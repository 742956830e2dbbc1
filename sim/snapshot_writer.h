// Snapshot packets written the way a vision application with its own JSON writer
// writes them: the directory by hand, framed with the pixels of its frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/snapshot.h"

namespace sim {

// The JSON text of a finite double that reads back as the same double through
// OpenCV's JSON reader: the shortest of %.15g to %.17g that round-trips, with
// ".0" added to an integral text outside the 32-bit range (OpenCV reads an
// integer literal as a 32-bit int). A non-finite value gives "0".
std::string jsonNumber(double value);

// The snapshot directory: "protocol", "kind", then the keys of the snapshot format
// in their order, 64-bit numbers as decimal text, one array entry per line. With
// `escape_unicode` every non-ASCII character of a string is a \u escape.
std::string snapshotDirectory(const bridge::Snapshot& snapshot, bool escape_unicode);

// The packet: directory length (4 bytes, little-endian), directory, then the
// frames' pixels in order. Throws std::runtime_error when the directory exceeds
// 2 MiB, a frame's pixels do not match its size, or the packet exceeds 24 MiB.
std::vector<uint8_t> framePacket(const std::string& directory,
                                 const std::vector<bridge::PreviewFrame>& frames);

// A packet whose directory length points past its end; a reader rejects it with
// "本机数据包目录无效".
std::vector<uint8_t> corruptPacket();

}  // namespace sim
