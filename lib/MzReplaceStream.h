// A read-only stream that shows Base with one byte range replaced by the
// bytes of Replacement. Positions and size are Base's; nothing is copied.
#pragma once

#include <cstdint>

#include "platform/streams.h"

// The overlay: Base's bytes with one range read from Replacement.
class TMzReplaceStream : public TStream {
 public:
  // Takes ownership of the streams it is told to own only when creation
  // succeeds. Position starts at Base's current position.
  TMzReplaceStream(TStream* base, TStream* replacement, bool owns_base, bool owns_replacement,
                   int64_t start);
  ~TMzReplaceStream() override;
  TMzReplaceStream(const TMzReplaceStream&) = delete;
  TMzReplaceStream& operator=(const TMzReplaceStream&) = delete;

  int64_t GetSize() override;
  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Writing is not supported: fails the assertion and changes nothing.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

  TStream* Base() const { return base_; }
  TStream* Replacement() const { return replacement_; }
  int64_t Start() const { return start_; }
  int64_t Finish() const { return finish_; }

 private:
  TStream* base_;
  TStream* replacement_;
  int64_t start_;
  int64_t finish_;
  int64_t position_;
  bool owns_base_;
  bool owns_replacement_;
};
