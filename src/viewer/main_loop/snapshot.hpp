#pragma once
// Snapshots: the size a frame serves a request at, and the write of the
// frame's snapshot texture as a PNG file after submission.
//
//   auto size = resolve_snapshot_request(viewer);   // begin step
//   ... producers fill viewer.snapshot_texture ...
//   write_pending_snapshot(viewer);                 // finish step, after submit
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::viewer {

struct Viewer;

using SnapshotSize = std::pair<uint32_t, uint32_t>;

// Explicit sizes above this many pixels are scaled down, aspect kept.
inline constexpr uint64_t kSnapshotPixelBudget = 270'000'000;

// The most a snapshot may take at its peak, in bytes: a request whose targets
// and read-back would pass it is refused rather than left to exhaust the
// machine (a 16384x16384 snapshot takes about 3 GiB).
inline constexpr uint64_t kSnapshotMemoryBudget = uint64_t{2} << 30;

// Bytes a pixel of the targets a terrain-scene snapshot draws with beside its
// colour target: depth (4), a half-float blur or post target (8) and one
// more colour target (4).
inline constexpr uint32_t kTerrainSceneSnapshotBytesPerPixel = 16;

// Peak bytes of a snapshot of `size`: its colour target, `extra_per_pixel`
// bytes a pixel of the drawing pass's other targets, the read-back buffer
// (rows padded to 256 bytes), the tight pixel copy and two PNG rows.
uint64_t snapshot_peak_bytes(SnapshotSize size, uint32_t extra_per_pixel);

// True when a snapshot of `size` fits kSnapshotMemoryBudget. Otherwise prints
// "Snapshot failed: a WxH snapshot needs N MiB, above the 2048 MiB snapshot
// memory budget", clears the request and any texture an earlier producer
// made, and returns false. Producers call it before creating their targets.
bool admit_snapshot_size(Viewer& viewer, SnapshotSize size, uint32_t extra_per_pixel = 0);

// The explicit-size reduction: unchanged up to the budget, else each side
// times sqrt(budget / (w x h)), floored, at least 1.
SnapshotSize reduce_to_pixel_budget(SnapshotSize size);

// Scales a size down, aspect kept, until each side is at most `max_side` and
// its read-back (rows padded to 256 bytes, 4 bytes a pixel) fits in
// `max_buffer` bytes. Sides stay at least 1.
SnapshotSize fit_snapshot_to_device(SnapshotSize size, uint32_t max_side, uint64_t max_buffer);

// The size the producers asked for by the configuration: both configured
// sides when both are set, else the surface size; fitted to the device.
// An error when a side is 0.
Result<SnapshotSize, std::string> requested_snapshot_size(const Viewer& viewer);

// The begin step's share: takes up the automatic snapshot when due, decides
// the frame's snapshot size (fitted to the device, then explicit sizes
// reduced to the pixel budget) and announces one that differs from the surface. A
// side of 0 fails the request: its line is printed and the request cleared.
std::optional<SnapshotSize> resolve_snapshot_request(Viewer& viewer);

// A texture of `size` in the surface format that passes draw a snapshot into
// (RENDER_ATTACHMENT, COPY_SRC), labelled `label`, and its view.
struct SnapshotTarget {
  gpu::Texture texture;
  gpu::TextureView view;
};
gpu::Expected<SnapshotTarget> create_snapshot_target(const Viewer& viewer, const std::string& label, SnapshotSize size);

// The finish step's share: when the frame made a snapshot texture, reads it
// back, writes the PNG at the pending path and clears the request, printing
// "Saved snapshot to <path>" or "Snapshot failed: <reason>" (a failed PNG
// write: "failed to write PNG", then the writer's message on the next line).
// Without a texture nothing happens and the request stays pending.
void write_pending_snapshot(Viewer& viewer);

// BGRA pixels to RGBA in place (bytes 0 and 2 of every pixel exchanged).
void swap_bgra_to_rgba(std::span<uint8_t> pixels);

}  // namespace mervane::viewer
