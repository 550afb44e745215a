// ExpandRle8 on arbitrary header and data bytes: the first 54 input bytes are
// the header that the loader read (with BI_RLE8 and 8 bits per pixel, as the
// loader requires before it calls), the rest is the source after them.
//
// A plain model decodes the same data one pixel at a time; for every header
// the routine is meant to take, the expanded file must equal the model's
// byte for byte. Headers outside that range may be refused with an error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/MzGraphics.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr size_t kHeader = 54;
// Larger images are legal but make the run slow; they are left out.
constexpr int64_t kMaxPixelBytes = 1 << 20;

// The uncompressed image of the RLE8 data: `size` bytes of rows `stride`
// apart, filled command by command as the format reads.
std::vector<uint8_t> ModelDecode(const std::vector<uint8_t>& data, int64_t size, int64_t stride,
                                 bool top_down) {
  std::vector<uint8_t> pixels(static_cast<size_t>(size), 0);
  const int64_t step = top_down ? -stride : stride;
  int64_t cursor = top_down ? size - stride : 0;
  int64_t row_start = cursor;
  const int64_t end = static_cast<int64_t>(data.size());
  int64_t in = 0;
  auto put = [&](int64_t at, uint8_t value) {
    if (at >= 0 && at < size) pixels[static_cast<size_t>(at)] = value;
  };
  while (end - in >= 2 && cursor >= 0 && cursor <= size) {
    const uint8_t first = data[static_cast<size_t>(in)];
    const uint8_t second = data[static_cast<size_t>(in + 1)];
    in += 2;
    if (first > 0) {
      for (int i = 0; i < first; ++i) put(cursor + i, second);
      cursor += first;
    } else if (second == 0) {
      row_start += step;
      cursor = row_start;
    } else if (second == 1) {
      break;
    } else if (second == 2) {
      if (end - in < 2) break;
      const int64_t dx = data[static_cast<size_t>(in)];
      const int64_t dy = data[static_cast<size_t>(in + 1)];
      in += 2;
      cursor += dx + dy * step;
      row_start += dy * step;
    } else {
      for (int64_t i = 0; i < second && in + i < end; ++i)
        put(cursor + i, data[static_cast<size_t>(in + i)]);
      in += second + (second & 1);
      cursor += second;
    }
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  std::vector<uint8_t> header(data, data + kHeader);
  PutLE16(&header[28], 8);  // biBitCount
  PutLE32(&header[30], 1);  // biCompression: BI_RLE8
  const uint8_t* rest = data + kHeader;
  const int64_t rest_size = static_cast<int64_t>(size - kHeader);

  const int64_t bf_size = GetLE32(&header[2]);
  const int64_t off_bits = GetLE32(&header[10]);
  const int64_t width = GetLEI32(&header[18]);
  const int64_t height = GetLEI32(&header[22]);
  const int64_t stride = (width + 3) & ~int64_t{3};
  const int64_t rows = height < 0 ? -height : height;
  const int64_t pixel_bytes = rows * stride;

  // What the routine is meant to take: pixels after the 54 bytes, a data
  // length that is not negative, a number of rows that a signed 32-bit
  // height can state either way up (not -2^31), and sizes that fit a signed
  // 32-bit number.
  const bool in_range = off_bits >= int64_t{kHeader} && bf_size >= off_bits && width >= 0 &&
                        height != INT32_MIN && pixel_bytes <= INT32_MAX &&
                        off_bits + pixel_bytes <= INT32_MAX;
  if (width >= 0 && pixel_bytes > kMaxPixelBytes && pixel_bytes <= INT32_MAX) return 0;

  TMemoryStream working;
  working.SetSize(kHeader);
  std::memcpy(working.Memory(), header.data(), kHeader);
  TMemoryStream source;
  if (rest_size) source.WriteBuffer(rest, static_cast<int32_t>(rest_size));
  source.SetPosition(0);

  bool refused = false;
  try {
    ExpandRle8(working, source);
  } catch (const EOutOfMemory&) {
    return 0;
  } catch (const Exception&) {
    refused = true;
  }
  FUZZ_CHECK(working.Position() == 0);
  if (!in_range) {
    if (!refused && width >= 0) FUZZ_CHECK(working.Size() == off_bits + pixel_bytes);
    return 0;
  }
  // A gap (colour table) longer than the source may be refused before it is
  // allocated; anything else in range must expand.
  const int64_t gap = off_bits - int64_t{kHeader};
  if (refused) {
    FUZZ_CHECK(gap > rest_size);
    return 0;
  }

  // The expected file: the header rewritten, the gap copied as far as the
  // source reaches, then the model's pixels.
  FUZZ_CHECK(working.Size() == off_bits + pixel_bytes);
  std::vector<uint8_t> expected(static_cast<size_t>(off_bits + pixel_bytes), 0);
  std::copy(header.begin(), header.end(), expected.begin());
  PutLE32(&expected[2], static_cast<uint32_t>(off_bits + pixel_bytes));
  PutLE32(&expected[22], static_cast<uint32_t>(rows));
  PutLE32(&expected[30], 0);
  PutLE32(&expected[34], static_cast<uint32_t>(pixel_bytes));
  const int64_t gap_copied = std::min(gap, rest_size);
  std::copy(rest, rest + gap_copied, expected.begin() + kHeader);
  const int64_t data_begin = gap_copied;
  const int64_t data_end = std::min(rest_size, data_begin + (bf_size - off_bits));
  const std::vector<uint8_t> compressed(rest + data_begin, rest + data_end);
  const std::vector<uint8_t> pixels = ModelDecode(compressed, pixel_bytes, stride, height < 0);
  std::copy(pixels.begin(), pixels.end(), expected.begin() + off_bits);

  const uint8_t* got = working.Memory();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (got[i] != expected[i]) {
      fprintf(stderr, "byte %zu: expanded %u, model %u\n", i, got[i], expected[i]);
      FUZZ_CHECK(got[i] == expected[i]);
    }
  }
  return 0;
}
