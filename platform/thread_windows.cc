#include "platform/thread.h"

#include <windows.h>

#include <new>
#include <utility>

struct WorkerThread::State {
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {
DWORD WINAPI Enter(LPVOID state) {
  static_cast<std::function<void()>*>(state)->operator()();
  return 0;
}
}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> body) noexcept {
  // One thread an object: a second start is refused like a refused thread.
  std::unique_ptr<State> state(state_ ? nullptr : new (std::nothrow) State);
  if (!state) return false;
  state->body = std::move(body);
  // The size is the stack's reservation of address space; its pages are
  // committed as the thread uses them.
  state->handle = ::CreateThread(nullptr, kThreadStackBytes, Enter, &state->body,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!state->handle) return false;
  state_ = std::move(state);
  return true;
}

void WorkerThread::Join() noexcept {
  if (!state_) return;
  ::WaitForSingleObject(state_->handle, INFINITE);
  ::CloseHandle(state_->handle);
  state_.reset();
}
