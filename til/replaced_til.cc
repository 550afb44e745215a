/*
 * Each call opens the file by name, checks its header afresh and returns a pointer into frame_,
 * valid until the next call resizes or refills it.
 */
#include "til/replaced_til.h"

#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "til/til_format.h"

const uint8_t* ReplacedTil::Frame(uint32_t k, int width, int height) {
  try {
    const TMzFileReader reader(disk_, name_);
    if (reader.Size() < kTilHeaderSize) return nullptr;
    uint8_t head[kTilHeaderSize];
    reader.ReadAt(head, sizeof head, 0);
    const TilHeader header = ReadTilHeader(head, sizeof head);
    // The size check spans all frames, so one missing last byte refuses even frame 0.
    if (TilDataSize(header) > reader.Size() || header.FrameWidth != width ||
        header.FrameHeight != height || k >= header.FrameCount)
      return nullptr;
    frame_.resize(static_cast<size_t>(TilFrameSize(header)));
    reader.ReadAt(frame_.data(), frame_.size(), TilFrameOffset(header, k));
  } catch (const Exception&) {
    return nullptr;
  }
  return frame_.data();
}
