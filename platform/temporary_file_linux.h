// A file written under a temporary name, removed on every way out until it
// is kept (renamed into place). Linux only.
#pragma once

#include <unistd.h>

#include <string>

class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Name() const { return name_; }
  // The file has its final name: nothing is removed.
  void Keep() { name_.clear(); }

 private:
  std::string name_;
};
