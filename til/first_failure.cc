/*
 * Changes position, exception and file under one lock, so the three describe the same failure.
 */
#include "til/first_failure.h"

void TFirstFailure::Record(uint64_t position, const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After 5, a 7 or another 5 is dropped.
  if (position >= first_.load()) return;
  error_ = std::current_exception();
  file_ = file;
  first_.store(position);
}

void TFirstFailure::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = nullptr;
  file_.clear();
  first_.store(kNone);
}
