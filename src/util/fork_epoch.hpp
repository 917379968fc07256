#pragma once
// Threads do not carry over into a child made by fork(): what they held at
// that moment (a channel's mutex, a condition variable they wait on, state
// they were changing) stays held and half-changed in the child for ever. An
// object whose worker threads share state with it is therefore only torn down
// in the process that made it; in a forked child it is leaked, neither
// locking, joining nor freeing anything.
//
//   ForkLocalPtr<Loader> loader(new Loader(...));  // deleted here, leaked in a forked child
//
//   const uint64_t made_in = fork_epoch();          // or compare by hand
//   if (fork_epoch() != made_in) ...                // inherited through fork()
//
// The epoch grows by one in every child (a pthread_atfork handler registered
// when the module loads), so it is greater in every descendant of the process
// that read it, unlike a process id, which a descendant may be given again.
// The GPU fork guard compares it with the epoch of the first GPU use.
#include <cstdint>
#include <memory>

namespace mervane {

// This process's fork epoch: the number of forks between the process that
// loaded the module and this one (0 there).
uint64_t fork_epoch() noexcept;

// Deletes only in the process whose epoch it was made with.
template <class T>
struct DeleteInOwnProcess {
  uint64_t epoch = fork_epoch();
  void operator()(T* p) const noexcept {
    if (fork_epoch() == epoch) delete p;
  }
};

template <class T>
using ForkLocalPtr = std::unique_ptr<T, DeleteInOwnProcess<T>>;

}  // namespace mervane
