#pragma once
// One worker pool per process for CPU kernels that split their work (coarse
// AO, slope/aspect, contours, the EXR codec's tiles). Started on first use and
// never destroyed: its parked workers need no joining at exit, and a forked
// child, which inherits none of the threads, starts its own (told apart by its
// fork epoch, also when it was given an ancestor's process id).
#include "util/thread_pool.hpp"

namespace mervane {

// The process's pool with one worker fewer than the cores (at most 15), or
// null where no thread can be had or there is a single core: callers then do
// the work alone.
ThreadPool* process_pool();

}  // namespace mervane
