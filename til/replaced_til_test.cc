// The TIL file a pack replaces, read through the pack's disk one frame at a
// time: a frame it holds at the frame size asked for, and no preference (no
// frame) where it cannot be read, whatever the reason, with the file closed
// again after every read.
#include "til/replaced_til.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "tests/test_support_frames.h"

namespace {
using frame_files::Bytes;

TEST(ReplacedTilOnDisk, GivesTheFrameItHoldsOrNoneAndClosesTheFile) {
  const Bytes til = frame_files::TilFile(3, 4, 2);
  const struct {
    const char* what;
    Bytes bytes;  // of c.til; nothing when absent
    MemoryDisk::Call call;
    int nth;         // 0 for no failure
    uint32_t frame;  // asked for, at 4 x 2
    bool given;
  } cases[] = {
      {"the frame is read", til, MemoryDisk::Call::kOpenToRead, 0, 2, true},
      {"the file is absent", Bytes(), MemoryDisk::Call::kOpenToRead, 0, 0, false},
      {"the open fails", til, MemoryDisk::Call::kOpenToRead, 1, 1, false},
      {"the header's read fails", til, MemoryDisk::Call::kReadAt, 1, 1, false},
      {"the frame's read fails", til, MemoryDisk::Call::kReadAt, 2, 1, false},
      {"a frame beyond the count", til, MemoryDisk::Call::kOpenToRead, 0, 3, false},
      {"another frame size", frame_files::TilFile(3, 2, 4), MemoryDisk::Call::kOpenToRead, 0, 1,
       false},
      {"the file is cut short", til.substr(0, til.size() - 1), MemoryDisk::Call::kOpenToRead, 0, 2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    if (!c.bytes.empty()) disk.AddFile("c.til", c.bytes);
    if (c.nth) disk.Fail(c.call, c.nth, kOsDeviceError);
    ReplacedTil replaced(disk, "c.til");
    const uint8_t* frame = replaced.Frame(c.frame, 4, 2);
    EXPECT_EQ(frame != nullptr, c.given);
    if (frame) {
      EXPECT_EQ(Bytes(reinterpret_cast<const char*>(frame), 8), frame_files::FrameOf(til, 2));
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
    // The next frame is read again from the disk, which fails no more.
    if (c.nth) {
      EXPECT_NE(replaced.Frame(c.frame, 4, 2), nullptr);
      EXPECT_EQ(disk.OpenHandles(), 0u);
    }
  }
}

}  // namespace
