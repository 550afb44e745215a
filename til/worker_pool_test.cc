// The worker pool: every worker runs to its end and every thread is joined,
// whatever a worker throws, and the error comes out as the box shows it.
#include "til/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace {

// What leaves RunWorkers, as the program's error box would word it.
std::string ErrorOf(int count, int thrower, const std::function<void()>& raise,
                    std::vector<int>& finished) {
  // Built at its final size, since atomics can be neither copied nor moved.
  std::vector<std::atomic<int>> done(static_cast<size_t>(count));
  std::string error;
  try {
    RunWorkers(count, [&](int i) {
      // The thrower leaves before its flag is set, so its 0 shows that it threw.
      if (i == thrower) raise();
      done[static_cast<size_t>(i)] = 1;
    });
  } catch (const Exception& e) {
    error = "Exception: " + e.Message();
  } catch (const std::bad_alloc&) {
    error = "bad_alloc";
  }
  // RunWorkers has joined its threads by now, whether it returned or threw, so the flags are
  // final.
  finished.clear();
  for (const std::atomic<int>& d : done) finished.push_back(d.load());
  return error;
}

TEST(WorkerPool, AnExceptionOfAnyWorkerIsRaisedOnceAllHaveEnded) {
  const struct {
    const char* what;
    // Worker count - 1 runs on the calling thread: 3 of 4 in the second case, 0 of 1 in the last,
    // where no thread starts. A thrower of -1 matches no worker.
    int count, thrower;
    std::function<void()> raise;
    std::string error;
  } cases[] = {
      {"nothing thrown", 4, -1, [] {}, ""},
      {"the calling thread's worker", 4, 3, [] { throw Exception("Stream read error"); },
       "Exception: Stream read error"},
      {"a thread's worker", 4, 0, [] { throw Exception("Stream write error"); },
       "Exception: Stream write error"},
      {"memory while recording a failure", 3, 1, [] { throw std::bad_alloc(); }, "bad_alloc"},
      {"a system error", 2, 0, [] { throw std::runtime_error("Resource temporarily unavailable"); },
       "Exception: Resource temporarily unavailable"},
      {"a single worker", 1, 0, [] { throw Exception("Stream read error"); },
       "Exception: Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> finished;
    EXPECT_EQ(ErrorOf(c.count, c.thrower, c.raise, finished), c.error);
    // A 0 for any other worker means its work never ran, so the test also needs the system to
    // start every thread.
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(finished[static_cast<size_t>(i)], i == c.thrower ? 0 : 1) << "worker " << i;
  }
}

TEST(WorkerPool, TheLowestWorkersErrorIsTheOneRaised) {
  std::string error;
  try {
    // Workers 1, 2 and 3 all throw, in whatever order they run. Errors are kept by index, so
    // worker 1's is raised even if worker 3, on the calling thread, fails first.
    RunWorkers(4, [](int i) {
      if (i >= 1) throw Exception("worker " + std::to_string(i));
    });
  } catch (const Exception& e) {
    error = e.Message();
  }
  EXPECT_EQ(error, "worker 1");
}

}  // namespace
