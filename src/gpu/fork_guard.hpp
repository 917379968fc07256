#pragma once
// GPU objects belong to the process that made them. A child made by fork()
// after its parent created a GPU instance inherits the handles but not the
// driver's threads: work it submits never runs and a wait for it never ends.
// In such a child every GPU entry that could wait refuses instead:
//
//   gpu::note_gpu_use();       // create_instance: arms the fork handler once
//   gpu::check_not_forked();   // throws ForkedProcessError in such a child
//
// Instance, adapter and device creation, submit and map_buffer check;
// wait_idle returns at once there (it also runs from destructors). The
// binding layer turns the error into RuntimeError. A child forked before any
// GPU use is not affected.
#include <stdexcept>

namespace mervane::gpu {

struct ForkedProcessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Arms a fork handler (once per process) that marks every later child.
void note_gpu_use() noexcept;

// True in a process forked after GPU use (in it or in an ancestor).
bool forked_after_gpu_use() noexcept;

// Throws ForkedProcessError when forked_after_gpu_use(): "GPU used in a
// process forked after its parent had used the GPU: ..." with the remedy
// (the "spawn" start method).
void check_not_forked();

}  // namespace mervane::gpu
