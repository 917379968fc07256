#pragma once
// GPU objects belong to the process that made them. A child made by fork()
// after its parent created a GPU instance inherits the handles but not the
// driver's threads: work it submits never runs, a wait for it never ends, and
// releasing a device or running the driver's exit handlers waits for or joins
// threads that are not there. In such a child:
//
//   gpu::note_gpu_use();       // create_instance: the lineage's first use is recorded
//   gpu::check_not_forked();   // throws ForkedProcessError in such a child
//
// - every GPU entry refuses: instance, adapter and device creation, the
//   shared context (gpu_context()), every error scope (all GPU work runs in
//   one), queue handles, writes and submissions (gpu/queue_write.hpp) and
//   map_buffer check;
// - wait_idle returns at once and handles leak their objects instead of
//   releasing them (both run from destructors);
// - a normal exit (exit(), falling off the end of a Python program) ends the
//   process with _exit(status) once the interpreter has finished, before the
//   driver's exit handlers run.
// The binding layer turns the error into RuntimeError. A child forked before
// any GPU use is not affected: it may use the GPU itself, and then its own
// children are refused. Forks are counted by the fork epoch
// (util/fork_epoch.hpp): a process is forked after GPU use when its epoch is
// greater than that of the first process in its lineage that used the GPU.
#include <stdexcept>

namespace mervane::gpu {

struct ForkedProcessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records this process's fork epoch as that of the first GPU use, unless this
// process or an ancestor used the GPU before, and then arms the fork handler
// that prepares the exit of every later child.
void note_gpu_use() noexcept;

// True in a process forked after GPU use (in it or in an ancestor).
bool forked_after_gpu_use() noexcept;

// Throws ForkedProcessError when forked_after_gpu_use(): "GPU used in a
// process forked after its parent had used the GPU: ..." with the remedy
// (the "spawn" start method).
void check_not_forked();

}  // namespace mervane::gpu
