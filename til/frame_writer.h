// Writing one frame file straight from the block it was read into: the
// head built once per TIL file, the rows bottom row first in one gathered
// write, through a padded copy only when rows need padding.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk.h"
#include "platform/sha256.h"
#include "til/frame_layout.h"
#include "til/worker_buffers.h"

// Turns a frame read to the start of the padded buffer into padded rows,
// top row first.
void SpreadRows(uint8_t* rows, const FrameLayout& layout);

// The pieces of one frame file after its head, in file order, from `frame`
// as WriteFrame takes it: written into buffers.pieces from index 1 (0 is
// left for the head), the count returned including the head's. Rows that
// need padding and are not spread are copied into buffers.padded.
size_t FramePieces(const FrameLayout& layout, const uint8_t* frame, bool spread,
                   WorkerBuffers& buffers);

// Writes one frame file from `frame`: the frame as the TIL file holds it,
// or (spread) its rows already padded in place, on `disk`; with `digest`
// given, the SHA-256 of the file's bytes goes there.
void WriteFrame(Disk& disk, const FrameLayout& layout, const uint8_t* frame, bool spread,
                WorkerBuffers& buffers, const std::string& name, Sha256Digest* digest = nullptr);

// The SHA-256 of the bytes WriteFrame would write for `frame`.
Sha256Digest FrameFileDigest(const FrameLayout& layout, const uint8_t* frame, bool spread,
                             WorkerBuffers& buffers);
