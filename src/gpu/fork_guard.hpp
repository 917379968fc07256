#pragma once
// GPU objects belong to the process that made them. A child made by fork()
// after its parent created a GPU instance inherits the handles but not the
// driver's threads: work it submits never runs, a wait for it never ends, and
// releasing a device or running the driver's exit handlers waits for or joins
// threads that are not there. In such a child:
//
//   gpu::note_gpu_use();       // create_instance: arms the fork handler once
//   gpu::check_not_forked();   // throws ForkedProcessError in such a child
//
// - every GPU entry refuses: instance, adapter and device creation, the
//   shared context (gpu_context()), every error scope (all GPU work runs in
//   one), submit, submit_pending_writes and map_buffer check;
// - wait_idle returns at once and handles leak their objects instead of
//   releasing them (both run from destructors);
// - a normal exit (exit(), falling off the end of a Python program) ends the
//   process with _exit(status) once the interpreter has finished, before the
//   driver's exit handlers run.
// The binding layer turns the error into RuntimeError. A child forked before
// any GPU use is not affected.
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
