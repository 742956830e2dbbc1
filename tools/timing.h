// How long a tool waits for the vision application before it answers without it.
#pragma once

#include <cstdint>

namespace tools {

// The refresh before a tool reads the snapshot or acts: connected within this
// time, or the tool answers "not connected".
constexpr int32_t kRefreshDeadlineMs = 450;

// vision_get_image's wait, longer: the application must first see the wanted
// view in a request and then publish a frame for it. The tool polls until a
// snapshot carries that frame or this time is up.
constexpr int32_t kImageRefreshDeadlineMs = 800;

}  // namespace tools
