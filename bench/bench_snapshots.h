// Snapshots as large as the bridge accepts, shared by the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/snapshot.h"

namespace bench {

// Epoch 7, the full 20,000 values (keys such as "F3.N17.area", Chinese labels,
// every tenth a text value), 64 sources and 16 replies; no frames. Its directory
// comes close to the 2 MiB directory limit.
bridge::Snapshot valuesSnapshot();

// The same with the first `count` of those values (sources and replies as above).
bridge::Snapshot valuesSnapshot(size_t count);

// Epoch 7, a few values and two simulated camera images with sensor noise: 2048 x 2048 (flow 1,
// node 0) and 2048 x 960 (flow 2, node 0), 24,641,536 pixel bytes in all, close
// to the 24 MiB packet limit.
bridge::Snapshot framesSnapshot();

// One 2048 x 2048 frame for flow 1, node 0: the simulator's camera picture of a
// part with sensor noise (sigma 2), or with `noise` random colours that no PNG
// filter can shrink.
bridge::Snapshot oneFrameSnapshot(bool noise);

}  // namespace bench
