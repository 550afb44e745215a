#include "lib/MzReplaceStream.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace {

// Position arithmetic that wraps instead of overflowing: positions far
// outside any stream are stored and reported, never trusted.
int64_t AddPositions(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

// The streams' own calls run in the initialiser list: if one throws, no
// object exists and the caller keeps both streams.
TMzReplaceStream::TMzReplaceStream(TStream* base, TStream* replacement, bool owns_base,
                                   bool owns_replacement, int64_t start)
    : base_(base),
      replacement_(replacement),
      start_(start),
      finish_(AddPositions(start, replacement->Size())),
      position_(base->Position()),
      owns_base_(owns_base),
      owns_replacement_(owns_replacement) {}

TMzReplaceStream::~TMzReplaceStream() {
  if (owns_base_) {
    delete base_;
    base_ = nullptr;
  }
  if (owns_replacement_) {
    delete replacement_;
    replacement_ = nullptr;
  }
}

int64_t TMzReplaceStream::GetSize() { return base_->Size(); }

void TMzReplaceStream::SetSize(int64_t new_size) { base_->SetSize(new_size); }

int32_t TMzReplaceStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t remaining = count;
  // Accounts for `got` bytes delivered by one underlying read.
  auto advance = [&](int32_t got) {
    got = std::clamp(got, 0, remaining);
    position_ += got;
    remaining -= got;
    out += got;
  };

  if (position_ < start_) {  // before the range
    const uint64_t gap = static_cast<uint64_t>(start_) - static_cast<uint64_t>(position_);
    const int64_t n = static_cast<int64_t>(std::min<uint64_t>(remaining, gap));
    advance(base_->Read(out, static_cast<int32_t>(n)));
    if (position_ == start_) replacement_->Seek(0, soBeginning);
  }
  if (remaining > 0 && position_ >= start_ && position_ < finish_) {  // inside
    const int64_t n = std::min<int64_t>(remaining, finish_ - position_);
    advance(replacement_->Read(out, static_cast<int32_t>(n)));
    if (position_ == finish_) base_->Seek(finish_, soBeginning);
  }
  if (remaining > 0 && position_ >= finish_)  // after the range
    advance(base_->Read(out, remaining));
  return count - remaining;
}

int32_t TMzReplaceStream::Write(const void* /*buffer*/, int32_t /*count*/) {
  MZ_ASSERT(false);
  return 0;
}

int64_t TMzReplaceStream::Seek(int64_t offset, int origin) {
  int64_t target;
  bool base_there = false;
  switch (origin) {
    case soBeginning:
      target = offset;
      break;
    case soCurrent:
      target = AddPositions(position_, offset);
      break;
    default:
      target = base_->Seek(offset, origin);
      base_there = true;
      break;
  }
  position_ = target;
  if (target >= start_ && target < finish_)
    replacement_->Seek(target - start_, soBeginning);
  else if (!base_there)
    base_->Seek(target, soBeginning);
  return target;
}
