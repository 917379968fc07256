/*
 * Runs a fixed set of worker threads that all pull jobs from one channel through a shared
 * receiver, while submit pushes through the single sender. Shutdown drops that sender, which ends
 * each worker's receive loop, then joins the workers. Each worker owns a flag that its loop sets
 * when a job throws, and shutdown reports that flag after the join. Thread numbers come from one
 * process-wide counter.
 */
#include "util/thread_pool.hpp"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace mervane {

void pool_worker_loop(const Receiver<Job>& jobs, std::atomic<bool>& panicked) {
  for (;;) {
    std::optional<Job> job = jobs.recv();
    // An empty receive means the channel is closed and empty, which is the only normal way a
    // worker ends.
    if (!job) return;
    try {
      (*job)();
    } catch (...) {
      panicked.store(true);
      return;
    }
  }
}

ThreadPool::ThreadPool(size_t workers) {
  auto [sender, receiver] = make_channel<Job>();
  sender_ = std::move(sender);
  auto shared = std::make_shared<Receiver<Job>>(std::move(receiver));
  workers_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) {
    PoolWorker w;
    w.index = i;
    // The flag is heap-allocated, so the raw pointer captured by the thread stays valid when the
    // PoolWorker is moved into workers_.
    w.panicked = std::make_unique<std::atomic<bool>>(false);
    try {
      w.thread = std::thread([jobs = shared, flag = w.panicked.get()] { pool_worker_loop(*jobs, *flag); });
    } catch (const std::system_error&) {
      // Joins the threads already started before throwing. A std::thread destroyed while still
      // joinable would terminate the program.
      shutdown_pool();
      throw std::runtime_error("failed to spawn thread");
    }
    workers_.push_back(std::move(w));
  }
}

Result<void, std::string> ThreadPool::submit(Job job) {
  if (!sender_ || !sender_->send(std::move(job))) return std::string("Failed to submit task to thread pool");
  return {};
}

void ThreadPool::shutdown_pool() {
  sender_.reset();
  for (PoolWorker& w : workers_) {
    // Threads already joined are skipped, which is what makes a second call, such as the one from
    // the destructor, do nothing.
    if (!w.thread.joinable()) continue;
    w.thread.join();
    if (w.panicked->load()) {
      std::fputs("Worker thread panicked\n", stderr);
      std::fflush(stderr);
    }
  }
}

uint64_t current_thread_number() {
  static std::atomic<uint64_t> next{1};
  // The thread_local initializer runs once per thread. The first call takes the next counter
  // value, and later calls on that thread return the same number.
  thread_local const uint64_t number = next.fetch_add(1);
  return number;
}

std::string current_thread_id_text() { return "ThreadId(" + std::to_string(current_thread_number()) + ")"; }

}  // namespace mervane
