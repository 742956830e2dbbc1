// How long a tool waits for the vision application before it answers without it.
#pragma once

#include <cstdint>

namespace tools {

// The refresh before a tool reads the snapshot or acts: connected within this
// time, or the tool answers "not connected".
constexpr int32_t kRefreshDeadlineMs = 450;

// vision_get_image's refresh, longer: the application must first see the wanted
// view in a request and then publish a frame for it.
constexpr int32_t kImageRefreshDeadlineMs = 800;

}  // namespace tools
