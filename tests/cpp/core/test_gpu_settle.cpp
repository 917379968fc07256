// The exit wait on a scripted clock: it waits for as long as the driver makes
// progress, and gives up only after a stretch of none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "../gpu/gpu_fixture.hpp"
#include "core/gpu_settle.hpp"
#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"

namespace mervane::settle {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr Clock::duration kTick = milliseconds(5);

constexpr Clock::duration kNever = seconds(100000);

// The process stops (SIGSTOP, a paused machine) for `length` once it has run
// for `at`: the clock moves on, the driver does not.
struct Stop {
  Clock::duration at = kNever;
  Clock::duration length{};
};

// Where the waiting thread waits for a processor: between looks, or inside
// every other look, before it reads its own statistics.
enum class Starved { InPause, InLook };

// What the driver has done by a running time: CPU time, submissions ended and
// waiting for a processor.
struct Sample {
  Clock::duration cpu{};
  uint64_t finished_submissions = 0;
  Clock::duration waiting{};
};
using Script = std::function<Sample(Clock::duration)>;

// Time moves by kTick a pause, and by `starved` more where the waiting thread
// then waits that long for a processor; `script` gives the progress at each
// running time and `done_at` the running time the queue empties.
class ScriptedWatch final : public Watch {
 public:
  ScriptedWatch(Clock::duration done_at, Script script, Stop stop = {},
                Clock::duration starved = {}, Starved where = Starved::InPause)
      : done_at_(done_at), script_(std::move(script)), stop_(stop), starved_(starved), where_(where) {}

  bool finished() override { return running_ >= done_at_; }
  Progress progress() override {
    if (where_ == Starved::InLook && looks_++ % 2 == 1) starve();
    const Sample s = script_(running_);
    return {s.cpu, s.finished_submissions, own_waiting_};
  }
  Clock::duration waiting() override {
    ++waiting_reads_;
    return script_(running_).waiting;
  }
  Clock::time_point now() override { return Clock::time_point{} + elapsed_; }
  void pause() override {
    const bool stops = running_ < stop_.at && running_ + kTick >= stop_.at;
    running_ += kTick;
    elapsed_ += kTick + (stops ? stop_.length : Clock::duration{});
    if (where_ == Starved::InPause) starve();
  }
  Clock::duration elapsed() const { return elapsed_; }
  int waiting_reads() const { return waiting_reads_; }

 private:
  void starve() {
    elapsed_ += starved_;
    own_waiting_ += starved_;
  }

  Clock::duration elapsed_{};
  Clock::duration running_{};
  Clock::duration own_waiting_{};
  Clock::duration done_at_;
  Script script_;
  Stop stop_;
  Clock::duration starved_;
  Starved where_;
  int looks_ = 0;
  int waiting_reads_ = 0;
};

// Driver threads on `cpu` of a processor and runnable, waiting for one, for
// `waiting` of the time, until `until`; then asleep.
Script rates(double cpu, double waiting, Clock::duration until = kNever) {
  return [=](Clock::duration t) {
    const auto busy = std::min(t, until);
    return Sample{std::chrono::duration_cast<Clock::duration>(busy * cpu), 0,
                  std::chrono::duration_cast<Clock::duration>(busy * waiting)};
  };
}

// CPU time at `per_second` of one processor, never waiting for one.
Script cpu_rate(double per_second, Clock::duration until = kNever) {
  return rates(per_second, 0.0, until);
}

TEST(ExitWait, WaitsForSlowWorkForAsLongAsTheDriverProgresses) {
  struct Case {
    const char* what;
    Script script;
  };
  const Case cases[] = {
      {"a driver thread on a whole processor", cpu_rate(1.0)},
      {"a driver thread with 2% of a loaded processor", cpu_rate(0.02)},
      {"a hardware GPU: no CPU time, a submission ending every 8 s",
       [](Clock::duration t) { return Sample{{}, uint64_t(t / seconds(8))}; }},
      // A low priority or the idle class beside busy processes.
      {"a starved driver: runnable all along, no CPU time", rates(0.0, 1.0)},
      {"a starved driver with 0.5% of a processor", rates(0.005, 0.995)},
  };
  for (const Case& c : cases) {
    ScriptedWatch watch(seconds(600), c.script);  // 60 times the bound
    EXPECT_EQ(wait_while_progressing(watch), Outcome::Finished) << c.what;
    EXPECT_EQ(watch.elapsed(), seconds(600)) << c.what;
  }
}

// Waiting for a processor costs a read of every thread that ran: it is read
// at the end of a window without other progress, never more than once a window.
TEST(ExitWait, ReadsWaitingOnlyAtTheEndOfAWindowWithoutOtherProgress) {
  struct Case {
    const char* what;
    Script script;
    int most_reads;
  };
  const Case cases[] = {
      {"a driver thread on a whole processor", cpu_rate(1.0), 0},
      {"a driver thread with 2% of a loaded processor", cpu_rate(0.02), 0},
      {"a hardware GPU: a submission ending every 0.5 s", [](Clock::duration t) { return Sample{{}, uint64_t(t / milliseconds(500))}; }, 0},
      {"a starved driver: runnable all along, no CPU time", rates(0.0, 1.0), 60},
  };
  for (const Case& c : cases) {
    ScriptedWatch watch(seconds(60), c.script);
    EXPECT_EQ(wait_while_progressing(watch), Outcome::Finished) << c.what;
    EXPECT_LE(watch.waiting_reads(), c.most_reads) << c.what;
  }
}

TEST(ExitWait, WorkDoneAtOnceIsNotWaitedFor) {
  ScriptedWatch watch(Clock::duration{}, cpu_rate(0.0));
  EXPECT_EQ(wait_while_progressing(watch), Outcome::Finished);
  EXPECT_EQ(watch.elapsed(), Clock::duration{});
}

TEST(ExitWait, GivesUpABoundAfterTheLastProgress) {
  struct Case {
    const char* what;
    Script script;
    Clock::duration last_progress;
    Clock::duration unseen{};  // of the last progress: too little to count
  };
  const Case cases[] = {
      {"no progress at all", cpu_rate(0.0), {}},
      {"a thread that wakes now and then: 0.5% of a processor", cpu_rate(0.005), {}},
      {"the same on a busy machine, waiting 30 ms a wake, 10 wakes a second", rates(0.005, 0.3), {}},
      {"a driver that stops after 7 s", cpu_rate(1.0, seconds(7)), seconds(7)},
      {"a driver starved for 40 s, then stuck", rates(0.003, 0.997, seconds(40)), seconds(40), kStarvedWait},
      // Waiting before a progress of CPU time is not counted again after it.
      {"CPU time and waiting until 7 s", rates(0.5, 0.5, seconds(7)), seconds(7)},
      {"waiting until 5 s, then CPU time too until 7 s",
       [](Clock::duration t) {
         const auto cpu = std::clamp<Clock::duration>(t - seconds(5), {}, seconds(2));
         return Sample{cpu / 2, 0, std::min<Clock::duration>(t, seconds(7))};
       },
       seconds(7)},
      {"submissions that stop after 12 s",
       [](Clock::duration t) { return Sample{{}, uint64_t(std::min(t, Clock::duration(seconds(12))) / seconds(3))}; },
       seconds(12)},
  };
  for (const Case& c : cases) {
    ScriptedWatch watch(kNever, c.script);
    EXPECT_EQ(wait_while_progressing(watch), Outcome::Stalled) << c.what;
    EXPECT_GE(watch.elapsed(), c.last_progress - c.unseen + kStallBound) << c.what;
    EXPECT_LE(watch.elapsed(), c.last_progress + kStallBound + kTick) << c.what;
  }
}

TEST(ExitWait, TimeTheProcessSpendsStoppedIsNoStall) {
  const Stop minute{.at = milliseconds(3250), .length = seconds(60)};  // between two progresses
  ScriptedWatch working(seconds(20), cpu_rate(0.02), minute);
  EXPECT_EQ(wait_while_progressing(working), Outcome::Finished);
  EXPECT_EQ(working.elapsed(), seconds(80));

  // A stuck driver is still given up, after kStallBound of time the wait saw.
  ScriptedWatch stuck(kNever, cpu_rate(0.0), minute);
  EXPECT_EQ(wait_while_progressing(stuck), Outcome::Stalled);
  EXPECT_GE(stuck.elapsed(), minute.length + kStallBound - kLookGap);
  EXPECT_LE(stuck.elapsed(), minute.length + kStallBound + kTick);
}

// The waiting thread starved too (the idle class beside busy processes): it
// looks once every 3 s, having waited nearly all of that for a processor,
// between looks, or once every 6 s, inside every other look.
TEST(ExitWait, TimeTheWaitingThreadSpendsStarvedIsSeen) {
  const Clock::duration starved = milliseconds(2995);
  const Clock::duration look = kTick + starved;
  for (const Starved where : {Starved::InPause, Starved::InLook}) {
    ScriptedWatch stuck(kNever, cpu_rate(0.0), {}, starved, where);
    EXPECT_EQ(wait_while_progressing(stuck), Outcome::Stalled);
    EXPECT_GE(stuck.elapsed(), kStallBound);
    EXPECT_LE(stuck.elapsed(), kStallBound + 2 * look) << (where == Starved::InLook ? "in a look" : "between looks");
  }

  // A driver starved alike is waited for: runnable all along, it waits for a
  // processor as long as the clock moves, `look` a pause of running time.
  const double waiting = double(look.count()) / double(kTick.count());
  ScriptedWatch starving(seconds(1), rates(0.0, waiting), {}, starved);
  EXPECT_EQ(wait_while_progressing(starving), Outcome::Finished);
  EXPECT_EQ(starving.elapsed(), seconds(1) / kTick * look);

  // Stopped while starved: only the time it waited is seen.
  const Stop minute{.at = kTick, .length = seconds(60)};  // in its first pause
  ScriptedWatch stopped(kNever, cpu_rate(0.0), minute, starved);
  EXPECT_EQ(wait_while_progressing(stopped), Outcome::Stalled);
  EXPECT_GE(stopped.elapsed(), minute.length + kStallBound - kLookGap);
  EXPECT_LE(stopped.elapsed(), minute.length + kStallBound + look);
}

// The waiting thread's statistics, with an hour of waiting before the wait,
// can't be read at some looks (no descriptor free).
class OwnReadsFail final : public Watch {
 public:
  OwnReadsFail(ScriptedWatch& watch, std::function<bool(int)> fails) : watch_(watch), fails_(std::move(fails)) {}
  bool finished() override { return watch_.finished(); }
  Progress progress() override {
    Progress p = watch_.progress();
    if (fails_(++reads_)) {
      p.own_waiting.reset();
    } else {
      *p.own_waiting += std::chrono::hours(1);
    }
    return p;
  }
  Clock::duration waiting() override { return watch_.waiting(); }
  Clock::time_point now() override { return watch_.now(); }
  void pause() override { watch_.pause(); }

 private:
  ScriptedWatch& watch_;
  std::function<bool(int)> fails_;
  int reads_ = 0;
};

TEST(ExitWait, AFailedReadOfTheWaitingThreadsOwnWaitCountsNone) {
  const Clock::duration starved = milliseconds(2995);
  const Clock::duration look = kTick + starved;
  // Read fails at the fifth look: the driver is still given up a bound after.
  ScriptedWatch stuck(kNever, cpu_rate(0.0), {}, starved);
  OwnReadsFail fifth(stuck, [](int read) { return read == 5; });
  EXPECT_EQ(wait_while_progressing(fifth), Outcome::Stalled);
  EXPECT_LE(stuck.elapsed(), kStallBound + 2 * look);

  // Read fails until the process stops for a minute: that minute is not seen.
  const Stop minute{.at = kTick, .length = seconds(60)};
  ScriptedWatch stopped(kNever, cpu_rate(0.0), minute, starved);
  OwnReadsFail first_two(stopped, [](int read) { return read <= 2; });
  EXPECT_EQ(wait_while_progressing(first_two), Outcome::Stalled);
  EXPECT_GE(stopped.elapsed(), minute.length + kStallBound - kLookGap);
}

class DeviceExitWait : public gpu_test::GpuTest {};

// Another thread keeps two copies in flight, so the queue is never empty: the
// wait ends once what was submitted before it has ended, and not before.
TEST_F(DeviceExitWait, EndsWhileAnotherThreadKeepsSubmitting) {
  const uint64_t size = uint64_t(32) << 20;
  const WGPUBufferUsage usage = WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
  auto from = gpu::create_buffer(device(), "exit-wait-from", size, usage);
  auto to = gpu::create_buffer(device(), "exit-wait-to", size, usage);
  ASSERT_TRUE(from && to);
  std::atomic<bool> stop{false}, ran_out{false};
  std::atomic<uint64_t> submitted{0};
  const uint64_t ended_before = gpu::finished_submissions();
  std::thread frames([&] {
    const Clock::time_point deadline = Clock::now() + seconds(30);
    while (!stop.load()) {
      if (Clock::now() > deadline) {
        ran_out = true;
        return;
      }
      auto encoder = gpu::create_command_encoder(device(), "exit-wait-copy");
      wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), from->get(), 0, to->get(), 0, size);
      EXPECT_TRUE(gpu::submit(device(), queue(), std::move(encoder).value()));
      ++submitted;
      while (!stop.load() && gpu::finished_submissions() - ended_before + 2 < submitted.load()) {
        (void)gpu::queue_empty(device());  // a poll
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  });
  while (submitted.load() < 3) std::this_thread::sleep_for(milliseconds(1));
  // Each submission's end is counted by a callback registered as it is made,
  // before the wait's own: those returned before the wait began have ended
  // by the time it returns.
  const uint64_t before_wait = submitted.load();
  const uint64_t ended_at_start = gpu::finished_submissions() - ended_before;
  settle_device_or_exit(device(), queue());
  const uint64_t ended_at_return = gpu::finished_submissions() - ended_before;
  EXPECT_FALSE(ran_out.load()) << "the wait lasted as long as the other thread submitted";
  EXPECT_GE(ended_at_return, before_wait) << "the wait returned before the work submitted ahead of it had ended ("
                                          << ended_at_start << " of " << before_wait << " ended as it began)";
  stop = true;
  frames.join();
  gpu::wait_idle(device());
}

}  // namespace
}  // namespace mervane::settle
