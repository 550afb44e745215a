// TMzReplaceStream against a plain model: random reads, seeks and size
// queries over a random Base with a random replaced range must deliver the
// model's bytes and report the model's positions. Base may deliver its bytes
// in small pieces, as a pipe-like stream does; the overlay must then deliver
// a prefix of the model's bytes and count exactly what it delivered.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/MzReplaceStream.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr size_t kMaxBase = 512;
constexpr int32_t kMaxRead = 600;
constexpr int kMaxOps = 64;

// A memory stream whose Read delivers at most `piece` bytes per call.
class PiecewiseStream : public TMemoryStream {
 public:
  explicit PiecewiseStream(int32_t piece) : piece_(piece) {}
  int32_t Read(void* buffer, int32_t count) override {
    return TMemoryStream::Read(buffer, piece_ > 0 ? std::min(count, piece_) : count);
  }

 private:
  int32_t piece_;
};

// Counts destructions, to prove that ownership is honoured exactly.
struct Tally {
  int destroyed = 0;
};
// A piecewise base stream that records its destruction in a Tally.
class TalliedStream : public PiecewiseStream {
 public:
  TalliedStream(int32_t piece, Tally& tally) : PiecewiseStream(piece), tally_(tally) {}
  ~TalliedStream() override { ++tally_.destroyed; }

 private:
  Tally& tally_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  const size_t base_size = in.ConsumeIntegralInRange<size_t>(0, kMaxBase);
  const size_t start = in.ConsumeIntegralInRange<size_t>(0, base_size);
  const size_t replacement_size = in.ConsumeIntegralInRange<size_t>(0, base_size - start);
  const size_t base_position = in.ConsumeIntegralInRange<size_t>(0, base_size);
  const int32_t piece = in.ConsumeIntegralInRange<int32_t>(0, 8);  // 0: whole reads
  const bool owns_base = in.ConsumeBool();
  const bool owns_replacement = in.ConsumeBool();

  std::vector<uint8_t> base_bytes(base_size), replacement_bytes(replacement_size);
  for (size_t i = 0; i < base_size; ++i) base_bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < replacement_size; ++i)
    replacement_bytes[i] = in.ConsumeIntegral<uint8_t>();

  // The model: Base's bytes with the range overwritten.
  std::vector<uint8_t> model = base_bytes;
  std::copy(replacement_bytes.begin(), replacement_bytes.end(),
            model.begin() + static_cast<long>(start));

  Tally tally;
  auto* base = new TalliedStream(piece, tally);
  auto* replacement = new TalliedStream(0, tally);
  if (base_size) base->WriteBuffer(base_bytes.data(), static_cast<int32_t>(base_size));
  if (replacement_size)
    replacement->WriteBuffer(replacement_bytes.data(), static_cast<int32_t>(replacement_size));
  base->SetPosition(static_cast<int64_t>(base_position));
  // The creator keeps Replacement in step when Base stands inside the range.
  const bool inside = base_position >= start && base_position < start + replacement_size;
  replacement->SetPosition(inside ? static_cast<int64_t>(base_position - start) : 0);

  auto* overlay = new TMzReplaceStream(base, replacement, owns_base, owns_replacement,
                                       static_cast<int64_t>(start));
  FUZZ_CHECK(overlay->Start() == static_cast<int64_t>(start));
  FUZZ_CHECK(overlay->Finish() == static_cast<int64_t>(start + replacement_size));

  int64_t position = static_cast<int64_t>(base_position);
  const int64_t model_size = static_cast<int64_t>(model.size());
  std::vector<uint8_t> buffer(kMaxRead + 16);

  for (int op = 0; op < kMaxOps && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
      case 1: {  // read
        const int32_t count = in.ConsumeIntegralInRange<int32_t>(-2, kMaxRead);
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        const int32_t got = overlay->Read(buffer.data(), count);
        int64_t expected = 0;
        if (count > 0 && position < model_size)
          expected = std::min<int64_t>(count, model_size - position);
        FUZZ_CHECK(got >= 0 && got <= expected);
        if (piece == 0) FUZZ_CHECK(got == expected);
        if (got > 0)
          FUZZ_CHECK(
              std::memcmp(buffer.data(), model.data() + position, static_cast<size_t>(got)) == 0);
        // Nothing is written beyond the count delivered.
        FUZZ_CHECK(buffer[static_cast<size_t>(got)] == 0xEE);
        position += got;
        FUZZ_CHECK(overlay->Position() == position);
        break;
      }
      case 2: {  // seek from the beginning, the current position or the end
        const int origin = in.ConsumeIntegralInRange<int>(soBeginning, soEnd);
        const int64_t target = in.ConsumeIntegralInRange<int64_t>(0, model_size + 8);
        const int64_t from = origin == soBeginning ? 0
                             : origin == soCurrent ? position
                                                   : model_size;
        FUZZ_CHECK(overlay->Seek(target - from, origin) == target);
        position = target;
        break;
      }
      case 3:  // a position query changes nothing that a read delivers
        FUZZ_CHECK(overlay->Seek(0, soCurrent) == position);
        FUZZ_CHECK(overlay->GetSize() == model_size);
        FUZZ_CHECK(overlay->Position() == position);
        break;
      case 4: {  // writing fails and changes nothing
        bool refused = false;
        try {
          overlay->Write("x", 1);
        } catch (const EAssertionFailed& e) {
          refused = e.Message().rfind("Assertion failure", 0) == 0;
        }
        FUZZ_CHECK(refused);
        FUZZ_CHECK(overlay->Position() == position);
        break;
      }
      case 5: {  // ReadBuffer turns a short delivery into a read error
        const int32_t count = in.ConsumeIntegralInRange<int32_t>(1, 64);
        bool failed = false;
        try {
          overlay->ReadBuffer(buffer.data(), count);
        } catch (const EReadError&) {
          failed = true;
        }
        const int64_t now = overlay->Position();
        const int64_t got = now - position;
        FUZZ_CHECK(got >= 0 && got <= count);
        FUZZ_CHECK(failed == (got < count));
        if (failed) FUZZ_CHECK(piece != 0 || position + count > model_size);
        if (got > 0)
          FUZZ_CHECK(
              std::memcmp(buffer.data(), model.data() + position, static_cast<size_t>(got)) == 0);
        position = now;
        break;
      }
    }
  }

  // Base and Replacement are unchanged by the overlay.
  if (!owns_base) {
    FUZZ_CHECK(base->GetSize() == static_cast<int64_t>(base_size));
    FUZZ_CHECK(std::equal(base_bytes.begin(), base_bytes.end(), base->Memory()));
  }
  delete overlay;
  FUZZ_CHECK(tally.destroyed == int(owns_base) + int(owns_replacement));
  if (!owns_base) delete base;
  if (!owns_replacement) delete replacement;
  FUZZ_CHECK(tally.destroyed == 2);
  return 0;
}
