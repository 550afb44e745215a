// A thread of the program's own, with a small stack that goes back to the
// system when the thread is joined: under a memory limit every thread's stack
// counts against it, and the workers need little of one.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// The stack of a worker thread. The worker code keeps no large arrays on
// the stack; the sanitizers' checks make every frame of it larger, and
// ThreadSanitizer refuses to start a thread on less than about 900 KiB.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kThreadStackBytes = size_t{2} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kThreadStackBytes = size_t{2} << 20;
#else
constexpr size_t kThreadStackBytes = size_t{256} << 10;
#endif
#else
constexpr size_t kThreadStackBytes = size_t{256} << 10;
#endif

// One thread, joined when the object goes. Neither copied nor moved.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs body on a new thread with a stack of kThreadStackBytes. False, and
  // nothing started, when the system refuses the thread or its stack, or
  // this object already has a thread. body must not throw.
  bool Start(std::function<void()> body) noexcept;
  // Waits for the thread to end and gives its stack back; nothing when no
  // thread was started.
  void Join() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
