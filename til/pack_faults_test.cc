// The frame files a pack reads, on a disk in memory that fails the call
// each case picks: a frame that cannot be opened or read stops the pack
// with the error that names it, and a frame that is there loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bitmap_file.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "til/frame_loading.h"

namespace {
using Call = MemoryDisk::Call;

constexpr int kWidth = 3, kHeight = 2;

// The bytes of a 3 x 2 frame file of an 8-bit palette image: rows padded
// to 4 bytes, bottom row first.
std::string FrameFileBytes() {
  TBitmapFormat format;
  format.handle_type = bmDIB;
  format.bit_count = 8;
  format.colors.assign(256, TRGBQuad{});
  const TBitmapFileHead head = MakeBitmapFileHead(format, kWidth, kHeight, 8);
  const uint8_t rows[8] = {4, 5, 6, 0, 1, 2, 3, 0};
  MemoryDisk disk;
  OsWritePiece pieces[] = {{}, {rows, sizeof rows}};
  WriteBitmapFile(disk, "f.bmp", &head, pieces, 2);
  return *disk.FileBytes("f.bmp");
}

// The bytes of a frame file of an 8-bit palette image whose pixel (x, y)
// is x + y, modulo 256.
std::string LargeFrameFileBytes(int width, int height) {
  TBitmapFormat format;
  format.handle_type = bmDIB;
  format.bit_count = 8;
  format.colors.assign(256, TRGBQuad{});
  const TBitmapFileHead head = MakeBitmapFileHead(format, width, height, 8);
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Bottom row first.
    uint8_t* row = rows.data() + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x + y);
  }
  MemoryDisk disk;
  OsWritePiece pieces[] = {{}, {rows.data(), rows.size()}};
  WriteBitmapFile(disk, "f.bmp", &head, pieces, 2);
  return *disk.FileBytes("f.bmp");
}

// Loads the frame file `name` (shown as 0000.bmp) from the disk into
// `frame`; the message of the error it raised, "" when it loaded.
std::string LoadFrameError(Disk& disk, const std::string& name, TBitmap& frame) {
  TMemoryStream memory;
  try {
    LoadFrame(disk, name, "0000.bmp", memory, frame);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// A frame file over 1 MiB, which the loader reads in pieces, is read
// through the handle the disk opened; a read that fails stops the load with
// the error of a small frame's failed read.
TEST(PackFaults, ALargeFrameFileIsReadFromTheDiskThatOpenedIt) {
  constexpr int kLargeWidth = 1200, kLargeHeight = 1000;
  const std::string name = "in.cadres/0000.bmp";
  const std::string bytes = LargeFrameFileBytes(kLargeWidth, kLargeHeight);
  ASSERT_GT(bytes.size(), size_t{1} << 20);
  const struct {
    const char* what;
    bool fails;
    int nth;  // the read that fails; 0 for every one
    std::string error;
  } cases[] = {
      {"every read delivers", false, 0, ""},
      {"every read fails", true, 0, "Stream read error"},
      {"a read in the pixels fails", true, 3, "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("in.cadres");
    disk.AddFile(name, bytes);
    if (c.fails) disk.Fail(Call::kReadAt, c.nth, kOsDeviceError);
    TBitmap frame;
    const std::string error = LoadFrameError(disk, name, frame);
    EXPECT_EQ(error, c.error);
    EXPECT_GE(disk.Calls(Call::kReadAt), std::max(c.nth, 1));
    if (!error.empty()) continue;
    ASSERT_EQ(frame.Width(), kLargeWidth);
    ASSERT_EQ(frame.Height(), kLargeHeight);
    for (const int y : {0, 1, kLargeHeight - 1}) {
      for (const int x : {0, 7, kLargeWidth - 1})
        EXPECT_EQ(frame.ScanLine(y)[x], static_cast<uint8_t>(x + y)) << x << ", " << y;
    }
  }
}

TEST(PackFaults, AFrameFileThatCannotBeReadNamesTheFailure) {
  const std::string name = "in.cadres/0000.bmp";
  const std::string bytes = FrameFileBytes();
  const std::string cannot_open = "Cannot open file \"" + ExpandFileName(name) + "\". ";
  const struct {
    const char* what;
    std::function<void(MemoryDisk&)> set_up;
    std::string error;
  } cases[] = {
      {"a frame file", [&](MemoryDisk& d) { d.AddFile(name, bytes); }, ""},
      {"missing", [](MemoryDisk&) {}, cannot_open + SysErrorMessage(kOsNoSuchFile)},
      {"the open is refused",
       [&](MemoryDisk& d) {
         d.AddFile(name, bytes);
         d.Fail(Call::kOpenToRead, 1, kOsAccessDenied);
       },
       cannot_open + SysErrorMessage(kOsAccessDenied)},
      {"the read fails",
       [&](MemoryDisk& d) {
         d.AddFile(name, bytes);
         d.Fail(Call::kRead, 1, kOsDeviceError);
       },
       "Stream read error"},
      {"0 bytes, as an unpack stopped before its first write leaves it",
       [&](MemoryDisk& d) { d.AddFile(name, ""); },
       "The frame file 0000.bmp has 0 bytes: it is not a bitmap"},
      {"cut short", [&](MemoryDisk& d) { d.AddFile(name, bytes.substr(0, 20)); }, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("in.cadres");
    c.set_up(disk);
    TBitmap frame;
    const std::string error = LoadFrameError(disk, name, frame);
    if (c.error == "*") {
      // The loader's own error for a broken bitmap, whichever it is.
      EXPECT_NE(error, "");
      continue;
    }
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(frame.Width(), kWidth);
      EXPECT_EQ(frame.Height(), kHeight);
    }
  }
}

}  // namespace
