// The command line's settings that the tools read: the vision application's
// directory and the switches.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tools {

// How vision_get_image encodes the picture of its image content item.
enum class ImageFormat { jpeg, png };

// The long side of the image item, in pixels: about what vision models look at.
constexpr int32_t kDefaultImageMaxEdge = 1568;
// The largest --image-max-edge; frames are never larger than 2048 anyway.
constexpr int32_t kLargestImageMaxEdge = 65535;

// --human-approval: whether a person is asked, through the host, before each act.
enum class HumanApproval {
  off,        // only the model's confirm=true
  preferred,  // ask where the host can ask; elsewhere confirm=true alone, as without it
  required,   // ask; a host that cannot ask gets every control call refused
};

struct ServerOptions {
  std::filesystem::path vision_directory;  // absolute once normalised
  bool control_enabled = false;            // --enable-control
  bool image_content = false;              // --image-content
  // --image-max-edge: the image item's long side at most this; 0 keeps full size.
  int32_t image_max_edge = kDefaultImageMaxEdge;
  ImageFormat image_format = ImageFormat::jpeg;       // --image-format
  bool tool_hints = false;                            // --tool-hints
  std::filesystem::path audit_log;                    // --audit-log; empty: no audit trail
  HumanApproval human_approval = HumanApproval::off;  // --human-approval
  std::filesystem::path verify_audit;                 // --verify-audit: the file to check, not serve
  // The read-side extensions. --recommended turns on these and image_content and
  // tool_hints; a later protocol revision may turn them on for its clients.
  bool exact_numbers = false;  // --exact-numbers: numbers that read back exactly
  bool trends = false;         // --trends: vision_sample_values
  bool prompts = false;        // --prompts: prompts/list and prompts/get
  bool resources = false;      // --resources: the snapshot and live images as resources
};

// What --recommended turns on: every read-side extension, never control or the
// audit log.
void enableRecommended(ServerOptions* options);

}  // namespace tools
