// The first failure of work that several workers share, by the order in
// which one worker would have done it: what they report is what a run with
// one worker reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

// Keeps the failure of the lowest position (frame number, or file number in
// search order) and the TIL file it belongs to.
class TFirstFailure {
 public:
  // True while nothing at or before `position` has failed: work at a later
  // position than a failure is not needed any more.
  bool Before(uint64_t position) const { return position < first_.load(); }
  bool Failed() const { return first_.load() != kNone; }
  // The position of the failure kept, once Failed().
  uint64_t Position() const { return first_.load(); }
  // Forgets the failure, for work that is done again.
  void Clear();
  // Records the exception being handled (call it from a catch block).
  void Record(uint64_t position, const std::string& file);
  // The recorded file's name, then its exception raised again.
  const std::string& File() const { return file_; }
  [[noreturn]] void Rethrow() const { std::rethrow_exception(error_); }
  // The recorded exception.
  const std::exception_ptr& Error() const { return error_; }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  std::atomic<uint64_t> first_{kNone};
  std::mutex mutex_;
  std::exception_ptr error_;
  std::string file_;
};
