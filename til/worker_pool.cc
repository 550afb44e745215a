#include "til/worker_pool.h"

#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/memory.h"

namespace {
// Joins every thread started, whichever way the pool is left: a joinable
// thread destroyed ends the process.
class Joiner {
 public:
  explicit Joiner(std::vector<std::thread>& threads) : threads_(threads) {}
  ~Joiner() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  Joiner(const Joiner&) = delete;
  Joiner& operator=(const Joiner&) = delete;

 private:
  std::vector<std::thread>& threads_;
};

[[noreturn]] void RaiseAgain(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}
}  // namespace

void RunWorkers(int count, const std::function<void(int)>& work) {
  if (count < 1) return;
  // Workers of one budget hand memory on to each other: what one frees
  // must not stay behind in its thread's part of the allocator.
  if (count > 1) ReturnLargeBlocksOnRelease();
  // One slot a worker, made before any thread starts: recording a failure
  // allocates nothing.
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  const auto guarded = [&work, &errors](int i) noexcept {
    try {
      work(i);
    } catch (...) {
      errors[static_cast<size_t>(i)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  {
    const Joiner joiner(threads);
    try {
      threads.reserve(static_cast<size_t>(count));
      for (int i = 0; i + 1 < count; ++i) threads.emplace_back(guarded, i);
    } catch (...) {
      // No thread (or no more): the ones started and this one do the work.
    }
    guarded(count - 1);
  }
  for (const std::exception_ptr& error : errors)
    if (error) RaiseAgain(error);
}
