#include "til/worker_pool.h"

#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/thread.h"

namespace {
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
  {
    // Every thread started is joined when the array goes, whichever way
    // this block is left.
    std::unique_ptr<WorkerThread[]> threads;
    try {
      threads = std::make_unique<WorkerThread[]>(static_cast<size_t>(count - 1));
      for (int i = 0; i + 1 < count; ++i)
        if (!threads[static_cast<size_t>(i)].Start([&guarded, i] { guarded(i); })) break;
    } catch (...) {
      // No thread (or no more): the ones started and this one do the work.
    }
    guarded(count - 1);
  }
  for (const std::exception_ptr& error : errors)
    if (error) RaiseAgain(error);
}

bool IsWantOfMemory(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EOutOfMemory&) {
    return true;
  } catch (const EOutOfResources&) {
    return true;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
  }
  return false;
}
