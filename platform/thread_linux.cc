#include "platform/thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

// The stack is mapped here rather than by the thread library, which keeps
// the stacks of ended threads for later ones: unmapped at the join, the
// memory of a thread is the system's again once it has ended.
struct WorkerThread::State {
  std::function<void()> body;
  pthread_t id{};
  void* block = nullptr;  // guard page and stack
  size_t mapped = 0;
};

namespace {
void* Enter(void* state) {
  static_cast<std::function<void()>*>(state)->operator()();
  return nullptr;
}
}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> body) noexcept {
  if (state_) return false;
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (!state) return false;
  state->body = std::move(body);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const size_t page = page_size > 0 ? static_cast<size_t>(page_size) : 4096;
  const auto least = static_cast<size_t>(PTHREAD_STACK_MIN);
  const size_t stack = (std::max(kThreadStackBytes, least) + page - 1) / page * page;
  void* const block = ::mmap(nullptr, stack + page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (block == MAP_FAILED) return false;
  // The lowest page is left inaccessible: a stack that overflows faults
  // there instead of writing over whatever lies below it.
  ::mprotect(block, page, PROT_NONE);
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    error = ::pthread_attr_setstack(&attributes, static_cast<char*>(block) + page, stack);
    if (error == 0) error = ::pthread_create(&state->id, &attributes, Enter, &state->body);
    ::pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    ::munmap(block, stack + page);
    return false;
  }
  state->block = block;
  state->mapped = stack + page;
  state_ = std::move(state);
  return true;
}

void WorkerThread::Join() noexcept {
  if (!state_) return;
  ::pthread_join(state_->id, nullptr);
  ::munmap(state_->block, state_->mapped);
  state_.reset();
}
