// Worker pool and its job channel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include "thread_census.hpp"
#include "util/channel.hpp"
#include "util/thread_pool.hpp"

namespace mervane {
namespace {

using namespace std::chrono_literals;
using namespace test::thread_census;

// Lets `n` jobs wait until all of them have started.
class Rendezvous {
 public:
  // Each caller decrements the count, and the one that brings it to zero wakes the rest. The wait
  // returns false if the limit passes first. left_ may go below zero when more than n arrive, and
  // the predicate still counts that as met.
  explicit Rendezvous(int n) : left_(n) {}
  bool arrive_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    if (--left_ == 0) cv_.notify_all();
    return cv_.wait_for(lock, limit, [&] { return left_ <= 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int left_;
};

// The channel stays open while any Sender copy lives. Values sent before the last reset still
// arrive in order. Only after they drain does recv() give nullopt and recv_for report Closed
// instead of waiting.
TEST(Channel, ClosesWhenTheLastSenderIsDroppedAndTheQueueIsDrained) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> copy = tx;
  EXPECT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_TRUE(copy.send(2));
  copy.reset();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv_for(10ms).first, RecvStatus::Closed);
}

// With tx still alive, recv_for waits the full 30 ms and reports Timeout with no value.
TEST(Channel, WaitEndsWithTimeoutWhileSendersRemain) {
  auto [tx, rx] = make_channel<int>();
  auto start = std::chrono::steady_clock::now();
  auto [status, value] = rx.recv_for(30ms);
  EXPECT_EQ(status, RecvStatus::Timeout);
  EXPECT_FALSE(value);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>();
  auto queued = std::make_shared<int>(1);
  ASSERT_TRUE(tx.send(queued));
  { Receiver<std::shared_ptr<int>> gone = std::move(rx); }
  EXPECT_EQ(queued.use_count(), 1) << "values still queued are dropped with the receiver";
  EXPECT_FALSE(tx.send(std::make_shared<int>(2)));
}

// Three workers appear as three new threads. Leaving the scope must run all 200 jobs before
// joining, and settled_thread_count allows for joined threads that briefly stay listed.
TEST(ThreadPool, RunsEveryJobExactlyOnceAndJoinsItsThreads) {
  const size_t before = thread_count();
  std::atomic<int> runs{0};
  {
    ThreadPool pool(3);
    EXPECT_EQ(thread_count(), before + 3);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(pool.submit([&] { runs.fetch_add(1); }).ok());
  }
  EXPECT_EQ(runs.load(), 200);
  EXPECT_LE(settled_thread_count(before), before);
}

TEST(ThreadPool, WorkersRunJobsAtTheSameTimeOnTheirOwnThreads) {
  ThreadPool pool(2);
  Rendezvous both(2);
  std::mutex m;
  std::set<uint64_t> ids;
  std::atomic<int> met{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pool.submit([&] {
                      // The rendezvous completes within 5 s only if both jobs run at once, which
                      // needs two workers; distinct thread numbers, neither the test thread's,
                      // show they ran on pool threads.
                      if (both.arrive_and_wait(5s)) met.fetch_add(1);
                      std::lock_guard lock(m);
                      ids.insert(current_thread_number());
                    })
                    .ok());
  }
  pool.shutdown_pool();
  EXPECT_EQ(met.load(), 2);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_FALSE(ids.count(current_thread_number()));
}

TEST(ThreadPool, ThreadNumbersGrowFromPoolToPool) {
  auto numbers_of_one_pool = [] {
    ThreadPool pool(2);
    Rendezvous both(2);
    std::mutex m;
    std::set<uint64_t> ids;
    for (int i = 0; i < 2; ++i)
      (void)pool.submit([&] {
        both.arrive_and_wait(5s);
        std::lock_guard lock(m);
        ids.insert(current_thread_number());
      });
    pool.shutdown_pool();
    return ids;
  };
  std::set<uint64_t> first = numbers_of_one_pool();
  std::set<uint64_t> second = numbers_of_one_pool();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // Every number of the second pool lies above every number of the first, so numbers are not
  // reused after threads end.
  EXPECT_LT(*first.rbegin(), *second.begin());
  EXPECT_EQ(current_thread_id_text(), "ThreadId(" + std::to_string(current_thread_number()) + ")");
}

TEST(ThreadPool, FailingJobEndsOneWorkerWhileTheOtherServesTheRest) {
  const size_t before = thread_count();
  std::atomic<int> runs{0};
  auto [tx, rx] = make_channel<int>();
  testing::internal::CaptureStderr();
  {
    ThreadPool pool(2);
    // The failing job's result sender is dropped with the job.
    ASSERT_TRUE(pool.submit([out = tx] {
                      throw std::runtime_error("recording failed");
                      (void)out.send(-1);
                    })
                    .ok());
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(pool.submit([&runs, out = tx, i] {
                        runs.fetch_add(1);
                        out.send(i);
                      })
                      .ok());
    tx.reset();
    int received = 0;
    for (;;) {
      // The 5 s limit turns a channel that never closes into a failure instead of a hang.
      auto [status, value] = rx.recv_for(5s);
      if (status != RecvStatus::Value) {
        EXPECT_EQ(status, RecvStatus::Closed);
        break;
      }
      ++received;
    }
    EXPECT_EQ(received, 20);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Worker thread panicked\n");
  EXPECT_EQ(runs.load(), 20);
  EXPECT_LE(settled_thread_count(before), before);
}

TEST(ThreadPool, SubmitFailsAfterShutdownOrOnceEveryWorkerHasDied) {
  {
    ThreadPool pool(1);
    pool.shutdown_pool();
    auto r = pool.submit([] {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to submit task to thread pool");
  }
  testing::internal::CaptureStderr();
  {
    ThreadPool pool(1);
    ASSERT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }).ok());
    bool refused = false;
    // The worker may still be alive just after the throwing job is submitted, so submit is polled
    // for up to 5 s until it is refused.
    for (auto until = std::chrono::steady_clock::now() + 5s; !refused && std::chrono::steady_clock::now() < until;) {
      refused = !pool.submit([] {}).ok();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(refused);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Worker thread panicked\n");
}

}  // namespace
}  // namespace mervane
