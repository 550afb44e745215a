// The TIL file read through the run's disk, on a disk in memory that fails
// the call each case picks: a file that cannot be opened, a read failing in
// the middle of an unpack or in a preview. Each ends in the error the real
// system gives for its code, the frames before the failing one written, and
// the file closed through the disk. The directory searches fail there too,
// each with its own error and without losing what was written before. The
// palette image is on that disk too, beside the program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/MzFindFile.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/preview.h"
#include "til/run_context.h"
#include "til/til_source.h"
#include "til/unpack.h"
#include "til/worker_buffers.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;
using DiskCall = MemoryDisk::Call;

// Frames of 512 x 512 bytes fill a block each: an unpack's reads are the
// header's, then frame 0's, frame 1's, ... one call each, in that order
// with one worker.
constexpr uint16_t kReadFaultSide = 512;
constexpr uint16_t kReadFaultFrames = 4;

// The text of EOSError for a failed system call.
std::string ReadFaultSystemError(uint32_t code) {
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorMessage(code);
}

// One way the disk in memory fails the TIL file, and what the run must
// end in.
struct TilReadCase {
  const char* what;
  // Puts the failure on the disk, which holds the TIL file of that name.
  std::function<void(MemoryDisk&, const std::string&)> set_up;
  std::string error;  // "" when the run succeeds
  uint32_t frames_written;
};

// The set-up that fails the nth call of a kind on the TIL file with `code`.
std::function<void(MemoryDisk&, const std::string&)> FailTil(DiskCall call, int nth,
                                                             uint32_t code) {
  return [=](MemoryDisk& d, const std::string&) { d.Fail(call, nth, code, "a.til"); };
}

// Each test a fresh run with a palette image; one worker, so that the n-th
// read is a known frame's.
class TilReadFaults : public ProgramTest {
 protected:
  TilReadFaults() { WritePalette(PaletteBmp(colours_)); }

  // A TIL file in work_/`folder` on `disk`, holding `bytes`.
  std::string PutTil(MemoryDisk& disk, const char* folder, const Bytes& bytes,
                     const char* name = "a.til") {
    disk.AddFolder((work_ / folder).string());
    std::string til_name = (work_ / folder / name).string();
    disk.AddFile(til_name, bytes);
    return til_name;
  }

  // The message of what `run` raises; "" when it raises nothing.
  static std::string MessageOfRun(const std::function<void()>& run) {
    try {
      run();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string();
  }

  std::string Unpack(MemoryDisk& disk, const std::string& mask) {
    NewRun();
    return MessageOfRun([&] {
      TRunContext run(disk);
      TMzFindFile search(disk, mask);
      std::vector<WorkerBuffers> buffers(1);
      UnpackFiles(run, search, 1, buffers);
    });
  }

  std::string Preview(MemoryDisk& disk, const std::string& mask, const std::string& out_folder) {
    NewRun();
    return MessageOfRun([&] {
      TRunContext run(disk);
      TMzFindFile search(disk, mask);
      std::vector<WorkerBuffers> buffers(1);
      PreviewFiles(run, search, out_folder, 1, buffers);
    });
  }
};

TEST_F(TilReadFaults, UnpackEndsInTheSystemsErrorAndKeepsTheFramesBefore) {
  const Bytes til = TilFile(kReadFaultFrames, kReadFaultSide, kReadFaultSide);
  const TilReadCase cases[] = {
      {"nothing fails", [](MemoryDisk&, const std::string&) {}, "", kReadFaultFrames},
      {"the file is gone since the search", FailTil(DiskCall::kOpenToRead, 1, kOsNoSuchFile),
       ReadFaultSystemError(kOsNoSuchFile), 0},
      {"the open is refused", FailTil(DiskCall::kOpenToRead, 1, kOsAccessDenied),
       ReadFaultSystemError(kOsAccessDenied), 0},
      {"the header's read fails", FailTil(DiskCall::kReadAt, 1, kOsDeviceError),
       ReadFaultSystemError(kOsDeviceError), 0},
      {"frame 2's read fails", FailTil(DiskCall::kReadAt, 4, kOsDeviceError),
       ReadFaultSystemError(kOsDeviceError), 2},
  };
  for (const TilReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    const std::string source = PutTil(disk, "sprites", til);
    const fs::path out = work_ / "sprites" / "a.til.cadres";
    disk.AddFolder(out.string());
    c.set_up(disk, source);
    EXPECT_EQ(Unpack(disk, source), c.error);
    EXPECT_EQ(CurrentFile, source);
    for (int k = 0; k < kReadFaultFrames; ++k) {
      const std::optional<Bytes> frame = disk.FileBytes((out / FrameName(k)).string());
      if (k < static_cast<int>(c.frames_written)) {
        EXPECT_EQ(frame,
                  ExpectedFrameBmp(colours_, kReadFaultSide, kReadFaultSide, FrameOf(til, k)))
            << FrameName(k);
      } else {
        EXPECT_EQ(frame, std::nullopt) << FrameName(k);
      }
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

TEST_F(TilReadFaults, PreviewEndsInTheSystemsErrorNamingItsFile) {
  const Bytes til = TilFile(2, 4, 4);
  const TilReadCase cases[] = {
      {"nothing fails", [](MemoryDisk&, const std::string&) {}, "", 1},
      {"the open is refused", FailTil(DiskCall::kOpenToRead, 1, kOsAccessDenied),
       ReadFaultSystemError(kOsAccessDenied), 0},
      {"the header's read fails", FailTil(DiskCall::kReadAt, 1, kOsDeviceError),
       ReadFaultSystemError(kOsDeviceError), 0},
      {"the frame's read fails", FailTil(DiskCall::kReadAt, 2, kOsDeviceError),
       ReadFaultSystemError(kOsDeviceError), 0},
  };
  const std::string out_folder = (work_ / "preview").string() + kPathDelimiter;
  const std::string preview = out_folder + "a.til.bmp";
  for (const TilReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    const std::string source = PutTil(disk, "sprites", til);
    disk.AddFolder(out_folder);
    c.set_up(disk, source);
    EXPECT_EQ(Preview(disk, (work_ / "sprites" / "*.til").string(), out_folder), c.error);
    EXPECT_EQ(CurrentFile, source);
    if (c.frames_written) {
      EXPECT_EQ(disk.FileBytes(preview), ExpectedFrameBmp(colours_, 4, 4, FrameOf(til, 0)));
    } else {
      EXPECT_EQ(disk.FileBytes(preview), std::nullopt);
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

// A search that fails, on the TIL files or on the frames' folder an unpack
// looks through, ends the run in the system's error for its code; a code
// that means "nothing (more) found" ends it quietly. What was written before
// stays.
TEST_F(TilReadFaults, SearchesEndInTheSystemsErrorAndKeepWhatWasWritten) {
  const Bytes til = TilFile(2, 4, 4);
  const std::string sprites = (work_ / "sprites").string() + kPathDelimiter;
  const std::string frames = sprites + "a.til.cadres" + kPathDelimiter;
  const std::string out_folder = (work_ / "preview").string() + kPathDelimiter;
  const struct {
    const char* what;
    bool preview;
    DiskCall call;
    int nth;
    uint32_t code;
    std::string mask_end;
    std::string error;
    std::vector<std::string> written;
  } cases[] = {
      {"the unpack's search fails",
       false,
       DiskCall::kFindFirst,
       1,
       kOsDeviceError,
       "a.til",
       ReadFaultSystemError(kOsDeviceError),
       {}},
      {"the unpack's search finds nothing",
       false,
       DiskCall::kFindFirst,
       1,
       kOsNoSuchFile,
       "a.til",
       "",
       {}},
      {"the search of the frames' folder fails",
       false,
       DiskCall::kFindFirst,
       1,
       kOsDeviceError,
       frames + "*",
       ReadFaultSystemError(kOsDeviceError),
       {}},
      {"the frames' folder's next entry fails",
       false,
       DiskCall::kFindNext,
       1,
       kOsAccessDenied,
       frames + "*",
       ReadFaultSystemError(kOsAccessDenied),
       {}},
      {"the preview's search fails",
       true,
       DiskCall::kFindFirst,
       1,
       kOsDeviceError,
       "*.til",
       ReadFaultSystemError(kOsDeviceError),
       {}},
      {"the preview's search fails after the first file",
       true,
       DiskCall::kFindNext,
       1,
       kOsDeviceError,
       "*.til",
       ReadFaultSystemError(kOsDeviceError),
       {out_folder + "a.til.bmp"}},
      {"the preview's search ends early",
       true,
       DiskCall::kFindNext,
       1,
       kOsSearchEnded,
       "*.til",
       "",
       {out_folder + "a.til.bmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    const std::string source = PutTil(disk, "sprites", til);
    PutTil(disk, "sprites", til, "b.til");
    disk.AddFolder(out_folder);
    disk.Fail(c.call, c.nth, c.code, c.mask_end);
    if (c.preview) {
      EXPECT_EQ(Preview(disk, sprites + "*.til", out_folder), c.error);
    } else {
      EXPECT_EQ(Unpack(disk, source), c.error);
    }
    // What the run wrote: neither the TIL files nor the palette.
    std::vector<std::string> written;
    for (const std::string& name : disk.Names()) {
      if (disk.FileBytes(name) && fs::path(name).extension() != ".til" &&
          fs::path(name).parent_path() != bin_)
        written.push_back(name);
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.written) expected.push_back(fs::path(name).generic_string());
    EXPECT_EQ(written, expected);
    if (!c.written.empty()) {
      EXPECT_EQ(disk.FileBytes(c.written[0]), ExpectedFrameBmp(colours_, 4, 4, FrameOf(til, 0)));
    }
    EXPECT_EQ(disk.FileBytes(source), til);
    EXPECT_EQ(disk.OpenHandles(), 0u);
    EXPECT_EQ(disk.OpenSearches(), 0u);
  }
}

// The source alone: whole reads at any offset, and a read that falls short
// of the count (the file shrank while read) or fails raising what the file
// reader raises.
TEST(TilFileSourceReads, DeliverEveryByteAskedForOrRaise) {
  const struct {
    const char* what;
    uint64_t offset;
    size_t count;
    bool fail;
    std::string bytes;  // delivered when nothing is raised
    std::string error;
  } cases[] = {
      {"the start", 0, 3, false, "012", ""},
      {"the middle", 4, 4, false, "4567", ""},
      {"up to the end", 6, 4, false, "6789", ""},
      {"nothing at the end", 10, 0, false, "", ""},
      {"past the end", 8, 4, false, "", "A call to an OS function failed"},
      {"wholly beyond the end", 12, 1, false, "", "A call to an OS function failed"},
      {"a failing read", 0, 3, true, "", ReadFaultSystemError(kOsDeviceError)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFile("a.til", "0123456789");
    if (c.fail) disk.Fail(DiskCall::kReadAt, 1, kOsDeviceError);
    std::string got(c.count, '\0');
    std::string error;
    {
      const TilFileSource source(disk, "a.til");
      EXPECT_EQ(source.Size(), 10u);
      try {
        source.ReadAt(got.data(), c.count, c.offset);
      } catch (const Exception& e) {
        error = e.Message();
      }
      EXPECT_EQ(disk.OpenHandles(), 1u);
    }
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, c.bytes);
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

}  // namespace
