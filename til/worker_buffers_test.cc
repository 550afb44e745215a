// The workers' memory: how many workers fit in the budget, and the budget
// that preview workers share, whose files differ in frame size.
#include "til/worker_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {
using namespace std::chrono_literals;

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(WorkersWithinBudget, LargeBuffersGetFewerWorkersButAlwaysOne) {
  const struct {
    int workers;
    uint64_t bytes;
    int expected;
  } cases[] = {
      {8, 0, 8},                         // frames without pixels need no buffers
      {8, kMiB, 8},                      // small buffers: every worker
      {8, kWorkersMemoryBudget / 3, 3},  // three fit
      {8, kWorkersMemoryBudget, 1},      // one fits exactly
      {8, kWorkersMemoryBudget + 1, 1},  // one worker's buffers beyond the budget
      {8, uint64_t{1} << 40, 1},
      {1, kMiB, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers of " + std::to_string(c.bytes) + " bytes");
    EXPECT_EQ(WorkersWithinBudget(c.workers, c.bytes), c.expected);
  }
}

// A worker trading for more in a thread of its own, and whether it has its
// bytes yet.
class Trader {
 public:
  Trader(SharedBudget& budget, uint64_t need)
      : thread_([this, &budget, need] {
          budget.Trade(held_, need);
          done_ = true;
        }) {}
  ~Trader() {
    if (thread_.joinable()) thread_.join();
  }
  Trader(const Trader&) = delete;
  Trader& operator=(const Trader&) = delete;
  // Whether the trade is done after a while of waiting for it.
  bool DoneWithin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!done_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return done_;
  }
  // What it holds, once its trade is done.
  uint64_t& Held() {
    if (thread_.joinable()) thread_.join();
    return held_;
  }

 private:
  uint64_t held_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(SharedBudget, ANeedThatFitsBesideTheOthersIsGrantedAtOnce) {
  SharedBudget budget;
  uint64_t a = 0;
  budget.Trade(a, kWorkersMemoryBudget / 2);
  EXPECT_EQ(a, kWorkersMemoryBudget / 2);
  Trader b(budget, kWorkersMemoryBudget / 2);
  EXPECT_TRUE(b.DoneWithin(10s));
  EXPECT_EQ(b.Held(), kWorkersMemoryBudget / 2);
  budget.Release(a);
  budget.Release(b.Held());
  EXPECT_EQ(a, 0u);
}

TEST(SharedBudget, ANeedBeyondWhatIsLeftWaitsForTheOthersToGiveBack) {
  SharedBudget budget;
  uint64_t a = 0;
  budget.Trade(a, kWorkersMemoryBudget / 2 + 1);
  Trader b(budget, kWorkersMemoryBudget / 2);
  EXPECT_FALSE(b.DoneWithin(200ms)) << "granted beyond the budget";
  // Less for the first worker is taken at once, and leaves room.
  budget.Trade(a, kWorkersMemoryBudget / 2);
  EXPECT_EQ(a, kWorkersMemoryBudget / 2);
  EXPECT_TRUE(b.DoneWithin(10s));
  budget.Release(a);
  budget.Release(b.Held());
}

// One frame larger than the whole budget is still read, by one worker that
// holds nothing else: once the others hold nothing, not before.
TEST(SharedBudget, ANeedLargerThanTheBudgetWaitsUntilNothingElseIsHeld) {
  SharedBudget budget;
  uint64_t a = 0;
  budget.Trade(a, kMiB);
  Trader b(budget, kWorkersMemoryBudget * 2);
  EXPECT_FALSE(b.DoneWithin(200ms)) << "granted beside another worker's bytes";
  budget.Release(a);
  EXPECT_TRUE(b.DoneWithin(10s));
  EXPECT_EQ(b.Held(), kWorkersMemoryBudget * 2);
  // Alone and over the budget, it still trades down at once.
  budget.Trade(b.Held(), kMiB);
  EXPECT_EQ(b.Held(), kMiB);
  budget.Release(b.Held());
}

// A worker that trades for more gives back what it held before it waits,
// so two workers that each want more than is left never wait on each other
// (were it to keep its bytes, the second trade below would never end).
TEST(SharedBudget, AWaitingWorkerHoldsNothing) {
  SharedBudget budget;
  uint64_t a = 0;
  budget.Trade(a, kWorkersMemoryBudget / 2);
  Trader other(budget, kWorkersMemoryBudget / 2);
  uint64_t& b = other.Held();
  // The first wants the whole budget: it gives back its half and waits for
  // the second's.
  std::atomic<bool> a_done{false};
  std::thread first([&] {
    budget.Trade(a, kWorkersMemoryBudget);
    a_done = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(a_done) << "granted the whole budget while another worker holds half";
  // The second wants the whole budget too: nothing else is held, so it has
  // it at once, and the first waits on.
  budget.Trade(b, kWorkersMemoryBudget);
  EXPECT_EQ(b, kWorkersMemoryBudget);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(a_done) << "granted the whole budget twice";
  budget.Release(b);
  first.join();
  EXPECT_EQ(a, kWorkersMemoryBudget);
  budget.Release(a);
}

}  // namespace
