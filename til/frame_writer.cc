#include "til/frame_writer.h"

#include <cstring>

#include "platform/bitmap_file.h"

// From the last row back, each row moves to its place, never over a row not
// yet moved (a stored row is longer), and its pad is zeroed.
void SpreadRows(uint8_t* rows, const FrameLayout& layout) {
  const size_t width = layout.width, stride = layout.stride;
  for (size_t y = layout.height; y-- > 0;) {
    std::memmove(rows + y * stride, rows + y * width, width);
    std::memset(rows + y * stride + width, 0, stride - width);
  }
}

size_t FramePieces(const FrameLayout& layout, const uint8_t* frame, bool spread,
                   WorkerBuffers& buffers) {
  const size_t height = layout.height;
  OsWritePiece* pieces = buffers.pieces.data();  // height + 1, the first for the head
  if (!layout.Padded() || spread) {
    // The file holds the rows bottom row first: one piece per row.
    const size_t row = spread ? layout.stride : layout.width;
    for (size_t i = 0; i < height; ++i) pieces[1 + i] = {frame + (height - 1 - i) * row, row};
    return height + 1;
  }
  uint8_t* stored = buffers.padded.data();
  const size_t width = layout.width, stride = layout.stride;
  for (size_t y = 0; y < height; ++y)
    std::memcpy(stored + (height - 1 - y) * stride, frame + y * width, width);
  pieces[1] = {stored, static_cast<size_t>(layout.StoredSize())};
  return 2;
}

namespace {
// The digest of the file whose pieces after the head FramePieces gave.
Sha256Digest DigestPieces(const FrameLayout& layout, const WorkerBuffers& buffers, size_t count) {
  Sha256 hash;
  hash.Update(layout.head.bytes.data(), layout.head.size);
  for (size_t i = 1; i < count; ++i) hash.Update(buffers.pieces[i].data, buffers.pieces[i].size);
  return hash.Final();
}
}  // namespace

void WriteFrame(Disk& disk, const FrameLayout& layout, const uint8_t* frame, bool spread,
                WorkerBuffers& buffers, const std::string& name, Sha256Digest* digest) {
  if (layout.empty) {
    if (digest) *digest = Sha256Of(nullptr, 0);
    return WriteBitmapFile(disk, name, nullptr, nullptr, 0);
  }
  const size_t count = FramePieces(layout, frame, spread, buffers);
  if (digest) *digest = DigestPieces(layout, buffers, count);
  WriteBitmapFile(disk, name, &layout.head, buffers.pieces.data(), count);
}

Sha256Digest FrameFileDigest(const FrameLayout& layout, const uint8_t* frame, bool spread,
                             WorkerBuffers& buffers) {
  if (layout.empty) return Sha256Of(nullptr, 0);
  return DigestPieces(layout, buffers, FramePieces(layout, frame, spread, buffers));
}
