// The palette image read from the run's disk: the messages of a palette
// that is missing, cannot be opened or read, or has the wrong pixels, and
// the colours of a good one; its file is closed on every way out.
#include "til/palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_frames.h"

namespace {
using PaletteCall = MemoryDisk::Call;

// Runs the loader against in-memory disks, so open and read failures can be produced on demand.
// The first test is a table: each case prepares a disk, calls LoadPaletteImageFrom and compares
// the exact message, then the colours if a palette was expected. The second goes through
// LoadPaletteImage, which takes its folder from the global AppPath, so it swaps that value and
// puts it back.
TEST(PaletteImage, IsReadFromTheDiskWithTheLoadersMessages) {
  const std::string folder = "bin/";
  const std::string name = folder + kPaletteFileName;
  const std::vector<frame_files::Colour> colours = frame_files::TestColours();
  const frame_files::Bytes good = frame_files::PaletteBmp(colours);
  // Open errors quote the expanded path, while the bit-count messages below quote the joined name
  // unchanged.
  const std::string cannot_open = "Cannot open file \"" + ExpandFileName(name) + "\". ";
  // The 24-bit image is tried under the looser rule, which it still breaks; the 4-bit one needs
  // the exact rule, since kAtMost8Bits would let it through.
  const struct {
    const char* what;
    std::function<void(MemoryDisk&)> set_up;
    TPaletteRule rule;
    std::string error;  // empty: the palette loads
  } cases[] = {
      {"a good palette", [&](MemoryDisk& d) { d.AddFile(name, good); }, TPaletteRule::kExactly8Bits,
       ""},
      {"a good palette, at most 8 bits asked", [&](MemoryDisk& d) { d.AddFile(name, good); },
       TPaletteRule::kAtMost8Bits, ""},
      {"missing", [](MemoryDisk&) {}, TPaletteRule::kExactly8Bits,
       cannot_open + SysErrorMessage(kOsNoSuchFile)},
      {"a folder by its name", [&](MemoryDisk& d) { d.AddFolder(name); },
       TPaletteRule::kExactly8Bits, cannot_open + SysErrorMessage(kOsIsFolder)},
      {"the open refused",
       [&](MemoryDisk& d) {
         d.AddFile(name, good);
         // The file exists, so the error can come only from the refused open, the first on this
         // disk.
         d.Fail(PaletteCall::kOpenToRead, 1, kOsAccessDenied);
       },
       TPaletteRule::kExactly8Bits, cannot_open + SysErrorMessage(kOsAccessDenied)},
      {"every read failing",
       [&](MemoryDisk& d) {
         d.AddFile(name, good);
         // Here 0 makes every read fail, not one numbered call.
         d.Fail(PaletteCall::kReadAt, 0, kOsDeviceError);
       },
       TPaletteRule::kExactly8Bits, "Stream read error"},
      {"a read after the headers failing",
       [&](MemoryDisk& d) {
         d.AddFile(name, good);
         // Only the second read fails, so the loader has already accepted what the first one
         // returned.
         d.Fail(PaletteCall::kReadAt, 2, kOsDeviceError);
       },
       TPaletteRule::kExactly8Bits, "Stream read error"},
      {"cut inside the pixels",
       [&](MemoryDisk& d) { d.AddFile(name, good.substr(0, good.size() - 3)); },
       TPaletteRule::kExactly8Bits, "Stream read error"},
      {"not a bitmap", [&](MemoryDisk& d) { d.AddFile(name, "GIF89a" + good.substr(6)); },
       TPaletteRule::kExactly8Bits, "Bitmap image is not valid"},
      {"24 bits", [&](MemoryDisk& d) { d.AddFile(name, frame_files::PlainBmp(24)); },
       TPaletteRule::kAtMost8Bits,
       "The palette image must have 8 bits per pixel, \"" + name + "\" has 24"},
      {"4 bits where 8 are needed",
       [&](MemoryDisk& d) { d.AddFile(name, frame_files::PlainBmp(4)); },
       TPaletteRule::kExactly8Bits,
       "The palette image must have 8 bits per pixel, \"" + name + "\" has 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new disk for each case keeps injected failures and handle counts from leaking into the
    // next.
    MemoryDisk disk;
    // The folder is present even in the missing case, which therefore lacks only the file.
    disk.AddFolder(folder);
    c.set_up(disk);
    std::unique_ptr<TBitmap> palette;
    std::string error;
    try {
      palette = LoadPaletteImageFrom(disk, folder, c.rule);
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error);
    // Checked after success too: the returned bitmap must not depend on an open file.
    EXPECT_EQ(disk.OpenHandles(), 0u);
    if (!c.error.empty()) continue;
    ASSERT_NE(palette, nullptr);
    const std::vector<TRGBQuad>& table = palette->Format().colors;
    // A fatal check, because the loop below uses the table's size to index the expected colours as
    // well.
    ASSERT_EQ(table.size(), 256u);
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].red, colours[i].red) << i;
      EXPECT_EQ(table[i].green, colours[i].green) << i;
      EXPECT_EQ(table[i].blue, colours[i].blue) << i;
    }
  }
}

// The palette beside the program is looked for in the program's folder on
// the disk given, not on the system's.
TEST(PaletteImage, BesideTheProgramIsLookedForOnTheRunsDisk) {
  const std::string saved = AppPath;
  AppPath = "/quorvel-palette-in-memory/";
  MemoryDisk disk;
  disk.AddFolder(AppPath);
  disk.AddFile(AppPath + kPaletteFileName, frame_files::PaletteBmp(frame_files::TestColours()));
  std::unique_ptr<TBitmap> palette;
  // A non-fatal check, so that a throw still reaches the line restoring AppPath.
  EXPECT_NO_THROW(palette = LoadPaletteImage(disk, TPaletteRule::kExactly8Bits));
  // Restored before the fatal check below, which would leave the test early and pass the changed
  // folder on to later tests.
  AppPath = saved;
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->Format().bit_count, 8);
  // The single open counted on this disk shows that the loader used the disk it was given.
  EXPECT_EQ(disk.Calls(PaletteCall::kOpenToRead), 1);
}
}  // namespace
