// The files an unpack writes and reads in its ".cadres" folder (the frame
// files, the mark of an unfinished unpack, the frame files already there),
// on a disk in memory that fails the call each case picks: every failure
// ends in the error the user is shown, and the mark never outlives one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap_file.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "til/frame_names.h"
#include "til/frame_writer.h"
#include "til/unpack_folder.h"
#include "til/worker_buffers.h"

namespace {
using Call = MemoryDisk::Call;
using Names = std::vector<std::string>;

constexpr uint32_t kFrameWidth = 4, kFrameHeight = 2;
// A frame as the TIL file holds it, top row first.
const uint8_t kFrame[kFrameWidth * kFrameHeight] = {0, 1, 2, 3, 4, 5, 6, 7};

// The layout of 4 x 2 frames drawn on an 8-bit palette image: rows of 4
// bytes, no padding.
FrameLayout Layout() {
  TBitmapFormat format;
  format.handle_type = bmDIB;
  format.bit_count = 8;
  format.colors.assign(256, TRGBQuad{});
  FrameLayout layout;
  layout.width = kFrameWidth;
  layout.height = kFrameHeight;
  layout.frame_size = kFrameWidth * kFrameHeight;
  layout.stride = kFrameWidth;
  layout.empty = false;
  layout.head = MakeBitmapFileHead(format, kFrameWidth, kFrameHeight, kFrameWidth * kFrameHeight);
  return layout;
}

// The message of what `run` raises; "" when it raises nothing.
std::string Raised(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::string();
}

std::string CannotCreate(const std::string& name, uint32_t code) {
  return "Cannot create file \"" + ExpandFileName(name) + "\". " + SysErrorMessage(code);
}

std::string SystemError(uint32_t code) {
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorMessage(code);
}

class UnpackFaults : public ::testing::Test {
 protected:
  UnpackFaults() { buffers_.pieces.resize(kFrameHeight + 1); }
  void Write(Disk& disk, const std::string& name) {
    WriteFrame(disk, layout_, kFrame, false, buffers_, name);
  }
  // The frame file's bytes, as written on a disk that does not fail.
  std::string FrameFileBytes() {
    MemoryDisk disk;
    Write(disk, "f.bmp");
    return *disk.FileBytes("f.bmp");
  }

  const FrameLayout layout_ = Layout();
  WorkerBuffers buffers_;
};

// One frame file, each of its three calls failing in turn, and names that
// are no place for a frame. A write that falls short or fails, and a close
// that fails (the data may not have reached the disk), are the write error
// they are.
TEST_F(UnpackFaults, AFrameFileThatCannotBeWrittenShowsWhy) {
  const std::string frame = "out/0001.bmp";
  const std::string bytes = FrameFileBytes();
  ASSERT_EQ(bytes.size(), layout_.head.size + kFrameWidth * kFrameHeight);
  const struct {
    const char* what;
    std::function<void(MemoryDisk&)> set_up;
    std::string error;
  } cases[] = {
      {"the create is refused", [](MemoryDisk& d) { d.Fail(Call::kCreate, 1, kOsAccessDenied); },
       CannotCreate(frame, kOsAccessDenied)},
      {"a folder holds the frame's name", [&](MemoryDisk& d) { d.AddFolder(frame); },
       CannotCreate(frame, kOsIsFolder)},
      {"the name is another file's too",
       [&](MemoryDisk& d) {
         d.AddFile("elsewhere.bmp", "the user's file");
         ASSERT_TRUE(d.Link("elsewhere.bmp", frame));
       },
       "Cannot write \"" + ExpandFileName(frame) +
           "\": it has other hard links, and no file is written through a link"},
      {"the disk is full before the first byte", [&](MemoryDisk& d) { d.SetCapacity(0); },
       "Stream write error"},
      {"the disk fills in the middle", [&](MemoryDisk& d) { d.SetCapacity(bytes.size() - 1); },
       "Stream write error"},
      {"the write fails", [](MemoryDisk& d) { d.Fail(Call::kWrite, 1, kOsDeviceError); },
       "Stream write error"},
      {"the close fails", [](MemoryDisk& d) { d.Fail(Call::kClose, 1, kOsDeviceError); },
       "Stream write error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("out");
    c.set_up(disk);
    EXPECT_EQ(Raised([&] { Write(disk, frame); }), c.error);
  }
  // What a linked name stands for is never written.
  MemoryDisk disk;
  disk.AddFolder("out");
  disk.AddFile("elsewhere.bmp", "the user's file");
  ASSERT_TRUE(disk.Link("elsewhere.bmp", frame));
  EXPECT_NE(Raised([&] { Write(disk, frame); }), "");
  EXPECT_EQ(disk.FileBytes("elsewhere.bmp"), "the user's file");
  // The same frame on a disk that does not fail.
  MemoryDisk good;
  good.AddFolder("out");
  EXPECT_EQ(Raised([&] { Write(good, frame); }), "");
  EXPECT_EQ(good.FileBytes(frame), bytes);
  EXPECT_EQ(good.OpenHandles(), 0u);
}

// The mark of an unfinished unpack goes on the disk (created, written,
// flushed, closed, its folder flushed) before any frame changes; when any
// of these fails, the mark is removed and the run stops with the failure:
// a full disk as the write error, anything else as the system's error.
TEST_F(UnpackFaults, AMarkThatCannotBeMadeSafeIsRemovedAndStopsTheRun) {
  const std::string dir = "out/";
  const std::string mark = dir + kUnfinishedMarkName;
  const struct {
    const char* what;
    Call call;
    uint32_t code;
    std::string error;
  } cases[] = {
      {"create refused", Call::kCreate, kOsAccessDenied, CannotCreate(mark, kOsAccessDenied)},
      {"write on a full disk", Call::kWrite, kOsDiskFull, "Stream write error"},
      {"write fails", Call::kWrite, kOsDeviceError, SystemError(kOsDeviceError)},
      {"flush fails", Call::kFlush, kOsDeviceError, SystemError(kOsDeviceError)},
      {"flush on a full disk", Call::kFlush, kOsDiskFull, "Stream write error"},
      {"close fails", Call::kClose, kOsDeviceError, SystemError(kOsDeviceError)},
      {"folder flush fails", Call::kFlushFolder, kOsDeviceError, SystemError(kOsDeviceError)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("out");
    disk.AddFile("out/0000.bmp", "a frame");
    disk.Fail(c.call, 1, c.code);
    EXPECT_EQ(Raised([&] { MarkUnfinished(disk, dir); }), c.error);
    EXPECT_EQ(disk.Names(), (Names{"out", "out/0000.bmp"}));
  }
  // The mark as a run leaves it, and gone once the frames are written.
  MemoryDisk disk;
  disk.AddFolder("out");
  EXPECT_EQ(Raised([&] { MarkUnfinished(disk, dir); }), "");
  EXPECT_EQ(disk.Status(mark), OsNameKind::kFile);
  EXPECT_NE(disk.FileBytes(mark), "");
  EXPECT_EQ(disk.Calls(Call::kFlushFolder), 1);
  EXPECT_EQ(Raised([&] { ClearUnfinished(disk, dir); }), "");
  EXPECT_EQ(disk.Names(), Names{"out"});
  // A mark that cannot be removed keeps the folder marked, and says why.
  EXPECT_EQ(Raised([&] { MarkUnfinished(disk, dir); }), "");
  disk.Fail(Call::kRemove, 1, kOsAccessDenied);
  EXPECT_EQ(Raised([&] { ClearUnfinished(disk, dir); }), SystemError(kOsAccessDenied));
  EXPECT_EQ(disk.Status(mark), OsNameKind::kFile);
}

// A frame file already in the folder is compared with the frame before it
// is written again: one that holds the frame is kept, one that cannot be
// read stops the run with the system's error rather than be taken as
// different and overwritten.
TEST_F(UnpackFaults, AFrameFileThatCannotBeComparedStopsTheRun) {
  const std::string frame = "out/0000.bmp";
  const std::string bytes = FrameFileBytes();
  std::string other = bytes;
  other.back() = static_cast<char>(other.back() ^ 1);
  const struct {
    const char* what;
    std::function<void(MemoryDisk&)> set_up;
    FrameFileMatch match;
    std::string error;
  } cases[] = {
      {"the same bytes", [&](MemoryDisk& d) { d.AddFile(frame, bytes); }, FrameFileMatch::kSame,
       ""},
      {"another last byte", [&](MemoryDisk& d) { d.AddFile(frame, other); },
       FrameFileMatch::kDiffers, ""},
      {"one byte less", [&](MemoryDisk& d) { d.AddFile(frame, bytes.substr(1)); },
       FrameFileMatch::kDiffers, ""},
      {"gone since the folder was listed", [](MemoryDisk&) {}, FrameFileMatch::kAbsent, ""},
      {"the open is refused",
       [&](MemoryDisk& d) {
         d.AddFile(frame, bytes);
         d.Fail(Call::kOpenToRead, 1, kOsAccessDenied);
       },
       FrameFileMatch::kSame,
       "Cannot open file \"" + ExpandFileName(frame) + "\". " + SysErrorMessage(kOsAccessDenied)},
      {"a read fails",
       [&](MemoryDisk& d) {
         d.AddFile(frame, bytes);
         d.Fail(Call::kRead, 1, kOsDeviceError);
       },
       FrameFileMatch::kSame, SystemError(kOsDeviceError)},
      {"another name of the same frame",
       [&](MemoryDisk& d) {
         d.AddFile("copy.bmp", bytes);
         ASSERT_TRUE(d.Link("copy.bmp", frame));
       },
       FrameFileMatch::kSame, ""},
      {"another name of other bytes",
       [&](MemoryDisk& d) {
         d.AddFile("copy.bmp", other);
         ASSERT_TRUE(d.Link("copy.bmp", frame));
       },
       FrameFileMatch::kSame,
       "Cannot write \"" + ExpandFileName(frame) +
           "\": it has other hard links, and no file is written through a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("out");
    c.set_up(disk);
    FrameFileMatch match = FrameFileMatch::kSame;
    EXPECT_EQ(
        Raised([&] { match = CompareFrameFile(disk, layout_, kFrame, false, buffers_, frame); }),
        c.error);
    if (c.error.empty()) {
      EXPECT_EQ(match, c.match);
    }
  }
}

}  // namespace
