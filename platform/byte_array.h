// A whole file's bytes in one block. The block is taken from the allocator
// uninitialised: whoever fills it fills all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/exceptions.h"

// Owns one block of bytes and its length.
class TByteDynArray {
 public:
  TByteDynArray() = default;
  // Raises EOutOfMemory when the block cannot be had.
  explicit TByteDynArray(size_t size) : size_(size) {
    if (size) {
      data_.reset(static_cast<uint8_t*>(std::malloc(size)));
      if (!data_) throw EOutOfMemory();
    }
  }

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return data_.get()[i]; }

 private:
  // Frees the malloc'd byte block.
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> data_;
  size_t size_ = 0;
};
