/*
 * Saves bitmaps with TBitmap::SaveToFile and checks the files byte by byte, then checks which
 * error each kind of failed save reports. In the usual path PaletteFields describes an image,
 * BuildBmp turns it into bytes, LoadPalette loads those, DrawFrame replaces the pixels, and
 * FileBytes reads the saved result for comparison with ExpectedFrame. SaveError turns a thrown
 * exception into its message, so the failure tests compare text. Some tests alter the state of the
 * whole process, such as the current folder or the file size limit, and put it back themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include "lib/MzGraphics.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "tests/test_support_bmp.h"
#include "tests/test_support_frames.h"

namespace {

const std::filesystem::path kSuite = std::filesystem::path(QUORVEL_TEST_DATA) / "bmpsuite";

// The frame file the format gives a frame in these colours (their fourth
// bytes dropped), built field by field.
std::vector<uint8_t> ExpectedFrame(bool core, int width, int height,
                                   const std::vector<uint8_t>& frame,
                                   const std::vector<TRGBQuad>& colors) {
  std::vector<frame_files::Colour> colours;
  colours.reserve(colors.size());
  for (const TRGBQuad& c : colors) colours.push_back({c.red, c.green, c.blue});
  const frame_files::Bytes file = frame_files::ExpectedFrameBmp(
      colours, width, height, frame_files::Bytes(frame.begin(), frame.end()), core);
  return std::vector<uint8_t>(file.begin(), file.end());
}

std::unique_ptr<TBitmap> LoadPalette(const std::vector<uint8_t>& file) {
  TMemoryStream stream;
  FillStream(stream, file);
  // The loader returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
  return std::unique_ptr<TBitmap>(LoadBitmapFromStream(stream, nullptr));
}

// Sizes the palette bitmap to the frame as the extraction does, and copies
// the frame's rows (tight, top row first) into it.
void DrawFrame(TBitmap& bitmap, int width, int height, const std::vector<uint8_t>& frame) {
  // With the height at 0 first, the new width is set while there are no rows. Otherwise SetWidth
  // would size storage for the new width and the palette image's old height.
  bitmap.SetHeight(0);
  bitmap.SetWidth(width);
  bitmap.SetHeight(height);
  // The source has no padding, so row y starts at y * width, while ScanLine finds the row in
  // bottom-up storage. For 3 x 2 the stride is 4 and row 0 lands at byte 4. Padding bytes are not
  // written here, and the expected files need them to be 0. One byte per pixel is assumed, so the
  // bitmap must be 8 bits deep.
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap.ScanLine(y), frame.data() + y * width, static_cast<size_t>(width));
}

// A palette image with 256 distinct colours whose fourth bytes are not 0.
BmpFields PaletteFields(uint32_t header_size) {
  BmpFields s;
  s.header_size = header_size;
  s.width = 2;
  s.height = 1;
  s.colors = DistinctColors(256, 0x77);
  // One row: two pixels of index 9 and two bytes that pad it to the 4-byte stride.
  s.pixels = {9, 9, 0, 0};
  return s;
}

// Encodes rows (top row first) as RLE8 data, bottom row first, one run per pixel.
std::vector<uint8_t> Rle8(const std::vector<std::vector<uint8_t>>& rows) {
  // A run is a count and an index; the count is 1 here, so it can't be mistaken for the 0 that
  // starts an escape. 0 0 ends a row and 0 1 ends the image. Rows {1, 2} and {3, 4} become 1 3 1 4
  // 0 0, then 1 1 1 2 0 0, then 0 1, which is 14 bytes.
  std::vector<uint8_t> data;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (uint8_t index : *row) data.insert(data.end(), {1, index});
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  return data;
}

// An empty result means that the save went through. Exceptions of other types are not caught and
// fail the calling test.
std::string SaveError(TBitmap& bitmap, const std::string& name) {
  try {
    bitmap.SaveToFile(name);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(FrameFile, ExamplesByteForByte) {
  struct Case {
    const char* name;
    bool core;
    int width, height;
    std::vector<uint8_t> frame;
    size_t file_size;
    std::vector<uint8_t> pixel_block;
  };
  // The sizes are the head plus the padded rows. The Windows head is 14 + 40 + 256 * 4 = 1078
  // bytes and the core head 14 + 12 + 256 * 3 = 794. A width of 3 pads to 4, so 3 x 2 adds 8 bytes
  // and gives 1086 or 802; a width of 5 pads to 8, so 5 x 3 adds 24.
  const Case cases[] = {
      {"3 x 2", false, 3, 2, {1, 2, 3, 4, 5, 6}, 1086, {4, 5, 6, 0, 1, 2, 3, 0}},
      {"4 x 1 needs no padding", false, 4, 1, {9, 8, 7, 255}, 1082, {9, 8, 7, 255}},
      {"1 x 1", false, 1, 1, {200}, 1082, {200, 0, 0, 0}},
      {"3 x 2 core", true, 3, 2, {1, 2, 3, 4, 5, 6}, 802, {4, 5, 6, 0, 1, 2, 3, 0}},
      {"5 x 3 core",
       true,
       5,
       3,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       794 + 24,
       {11, 12, 13, 14, 15, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}},
  };
  frame_files::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BmpFields palette = PaletteFields(c.core ? 12 : 40);
    std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(palette));
    DrawFrame(*bitmap, c.width, c.height, c.frame);
    // Every case saves over the same name. Going from 1086 to 1082 bytes and later to 802, the
    // size check also shows that nothing of a longer earlier file remains.
    const auto path = folder.Path() / "0000.bmp";
    bitmap->SaveToFile(path.string());

    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_EQ(file.size(), c.file_size);
    const size_t off_bits = c.core ? 794 : 1078;
    EXPECT_EQ(GetLe(file, 2, 4), c.file_size);  // bfSize
    EXPECT_EQ(GetLe(file, 10, 4), off_bits);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(off_bits), file.end()),
              c.pixel_block);
    // The whole file is compared as well, which covers the colour table and the header fields that
    // the checks above don't read.
    EXPECT_TRUE(file == ExpectedFrame(c.core, c.width, c.height, c.frame, palette.colors));
  }
}

// Whatever the palette image's layout, the frames carry the plain 40-byte
// header (or the core one), BI_RGB, bottom-up, zero resolutions and
// colours-important, and all 256 colour entries.
TEST(FrameFile, PaletteLayoutsGivePlainFrames) {
  struct Case {
    const char* name;
    BmpFields palette;
    bool core;
  };
  std::vector<Case> cases;
  {
    // Resolutions and important colours are not 0 in the source, so a writer that carried them
    // over into the frame would fail the comparison.
    BmpFields s = PaletteFields(124);
    s.x_ppm = 2835;
    s.y_ppm = 1000;
    s.colors_important = 17;
    cases.push_back({"124-byte header with resolutions", s, false});
  }
  {
    BmpFields s = PaletteFields(40);
    // The negative height marks the two rows as stored top row first; the saved frame must still
    // be bottom-up.
    s.height = -2;
    s.pixels = {1, 2, 0, 0, 3, 4, 0, 0};
    cases.push_back({"top-down", s, false});
  }
  {
    BmpFields s = PaletteFields(40);
    s.compression = BI_RLE8;
    s.height = 2;
    s.pixels = Rle8({{1, 2}, {3, 4}});
    // The length of compressed data doesn't follow from width and height, so the header has to
    // state it: 14 bytes here.
    s.size_image = static_cast<uint32_t>(s.pixels.size());
    cases.push_back({"RLE8", s, false});
  }
  {
    BmpFields s = PaletteFields(40);
    // The source table stops after 200 entries, but the frame's table still has 256, so entries
    // 200 to 255 must come out as zeros.
    s.colors_used = 200;
    s.colors.resize(200);
    cases.push_back({"200 colours: black after them", s, false});
  }
  cases.push_back({"core", PaletteFields(12), true});

  frame_files::ScratchFolder folder;
  const std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(c.palette));
    DrawFrame(*bitmap, 3, 2, frame);
    const auto path = folder.Path() / "frame.bmp";
    bitmap->SaveToFile(path.string());
    EXPECT_TRUE(FileBytes(path) == ExpectedFrame(c.core, 3, 2, frame, c.palette.colors));
  }
}

// The suite's one picture in several layouts: every frame file is the one
// that the plain layout gives.
TEST(FrameFile, SuitePalettesInEveryLayoutGiveTheSameFrames) {
  frame_files::ScratchFolder folder;
  const std::vector<uint8_t> frame = {7, 6, 5, 4, 3, 2, 1, 0, 251, 250};
  std::vector<uint8_t> reference;
  for (const char* name : {"g/pal8.bmp", "g/pal8v5.bmp", "g/pal8v4.bmp", "g/pal8topdown.bmp",
                           "g/pal8rle.bmp", "g/pal8nonsquare.bmp", "g/pal8w125.bmp"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TBitmap> bitmap(LoadBitmapFromFile((kSuite / name).string(), nullptr));
    DrawFrame(*bitmap, 5, 2, frame);
    bitmap->SaveToFile((folder.Path() / "frame.bmp").string());
    const std::vector<uint8_t> file = FileBytes(folder.Path() / "frame.bmp");
    // A width of 5 pads to 8, and two rows make 16 bytes. Because this assertion stops the test, a
    // file of the wrong size can't become the reference.
    ASSERT_EQ(file.size(), 1078u + 16);
    // The first name in the list supplies the reference, so the plain layout has to stay first;
    // its own comparison below is trivially true.
    if (reference.empty()) reference = file;
    EXPECT_TRUE(file == reference);
  }
  // The core palette gives the core layout.
  std::unique_ptr<TBitmap> core(LoadBitmapFromFile((kSuite / "g/pal8os2.bmp").string(), nullptr));
  DrawFrame(*core, 3, 2, {1, 2, 3, 4, 5, 6});
  core->SaveToFile((folder.Path() / "core.bmp").string());
  const std::vector<uint8_t> file = FileBytes(folder.Path() / "core.bmp");
  ASSERT_EQ(file.size(), 802u);
  // The second header starts at offset 14 with its own size, and 12 marks it as the core header.
  EXPECT_EQ(GetLe(file, 14, 4), 12u);
}

TEST(FrameFile, EmptyFrameLeavesZeroBytesOverALongerFile) {
  frame_files::ScratchFolder folder;
  const auto path = folder.Path() / "0000.bmp";
  struct Size {
    int width, height;
  };
  // One side of 0 is enough to make a bitmap empty, so each side is tried alone and then both.
  for (const Size size : {Size{0, 5}, Size{5, 0}, Size{0, 0}}) {
    // The old content is put back for every size, so a length of 0 proves that the save truncated
    // the file.
    WriteFileBytes(path, std::vector<uint8_t>(5000, 0xAB));
    std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(PaletteFields(40)));
    bitmap->SetHeight(0);
    bitmap->SetWidth(size.width);
    bitmap->SetHeight(size.height);
    bitmap->SaveToFile(path.string());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << size.width << " x " << size.height;
  }
  // A bitmap that was never loaded is as empty.
  TBitmap blank;
  WriteFileBytes(path, {1, 2, 3});
  blank.SaveToFile(path.string());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FrameFile, UncreatableFileNamesItsFullPath) {
  std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(PaletteFields(40)));
  DrawFrame(*bitmap, 1, 1, {1});
  frame_files::ScratchFolder folder;
  // Works in the scratch folder and goes back on every way out.
  struct CurrentFolder {
    // The member initializer of saved runs before this body, so it records the old folder before
    // the change. The object is declared after folder and is therefore destroyed first: the
    // process has left the scratch folder when folder's own destructor runs.
    explicit CurrentFolder(const std::filesystem::path& to) { std::filesystem::current_path(to); }
    ~CurrentFolder() { std::filesystem::current_path(saved); }
    std::filesystem::path saved = std::filesystem::current_path();
  } in_folder(folder.Path());
  // Read back from the system instead of taken from folder.Path(), since the two spellings can
  // differ, for instance through a symbolic link.
  const std::string here = std::filesystem::current_path().string();
  // A relative name in a missing folder, and a name that is a folder.
  std::filesystem::create_directory("taken.bmp");
  for (const std::string name : {"missing.cadres/0000.bmp", "taken.bmp"}) {
    SCOPED_TRACE(name);
    const std::string message = SaveError(*bitmap, name);
    const std::string prefix = "Cannot create file \"" + ExpandFileName(name) + "\". ";
    // This has to be fatal: with a message shorter than the prefix, the substr below would throw.
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_EQ(ExpandFileName(name).substr(0, here.size()), here);
    const std::string reason = message.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    // System messages on Windows usually end in a full stop and a line break; the reason must come
    // without them.
    EXPECT_NE(reason.back(), '.');
    EXPECT_NE(reason.back(), '\n');
  }
  // A failed save must not have created the missing parent folder.
  EXPECT_FALSE(std::filesystem::exists("missing.cadres"));
#ifndef _WIN32
  EXPECT_EQ(SaveError(*bitmap, "/nonexistent_quorvel_folder/0000.bmp"),
            "Cannot create file \"/nonexistent_quorvel_folder/0000.bmp\". "
            "No such file or directory");
#endif
}

TEST(FrameFile, DeviceDependentBitmapIsNotSaved) {
  BmpFields s = PaletteFields(40);
  // RLE4 data loads as a device-dependent bitmap, which has a size but no pixel storage to write.
  s.bit_count = 4;
  s.compression = BI_RLE4;
  s.colors.resize(16);
  std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(s));
  ASSERT_EQ(bitmap->HandleType(), bmDDB);
  frame_files::ScratchFolder folder;
  EXPECT_EQ(SaveError(*bitmap, (folder.Path() / "x.bmp").string()), "Bitmap image is not valid");
  // SaveToFile throws before it creates anything, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "x.bmp"));
}

#ifndef _WIN32
TEST(FrameFile, FullDiskGivesWriteError) {
  std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(PaletteFields(40)));
  DrawFrame(*bitmap, 100, 100, std::vector<uint8_t>(10000, 7));
  // A disk of one page: the frame file's 11078 bytes do not fit.
  frame_files::ScratchFolder folder;
  // Mounting usually needs privileges, so without them the test is skipped, not failed.
  if (::mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  // The file can be created, but fewer bytes than expected are written, which WriteBitmapFile
  // turns into the write error. A failed EXPECT doesn't leave the test, so the unmount below is
  // still reached.
  EXPECT_EQ(SaveError(*bitmap, (folder.Path() / "0000.bmp").string()), "Stream write error");
  ::umount2(folder.Path().c_str(), MNT_DETACH);
}

// A device with the frame file's name takes no frame: /dev/full would fail
// every byte, /dev/null would swallow them all.
TEST(FrameFile, DeviceIsNoFrameFile) {
  std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(PaletteFields(40)));
  DrawFrame(*bitmap, 3, 2, {1, 2, 3, 4, 5, 6});
  // The refusal has to come when the file is created. With /dev/null a later check could not
  // notice, because writes to it succeed in full.
  for (const char* device : {"/dev/full", "/dev/null"})
    EXPECT_EQ(SaveError(*bitmap, device),
              "Cannot create file \"" + std::string(device) + "\". " + SysErrorMessage(EOPNOTSUPP));
}

TEST(FrameFile, ShortWriteKeepsWhatWasWritten) {
  std::unique_ptr<TBitmap> bitmap = LoadPalette(BuildBmp(PaletteFields(40)));
  DrawFrame(*bitmap, 100, 100, std::vector<uint8_t>(10000, 7));
  frame_files::ScratchFolder folder;
  const auto path = folder.Path() / "0000.bmp";
  // A file size limit stands in for a full disk: the write stops at 2000
  // bytes, and the next one fails.
  constexpr rlim_t kLimit = 2000;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The soft limit can't exceed the hard one, so with a hard limit under 2000 this setup is
  // impossible.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kLimit) GTEST_SKIP();
  // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
  // an error that the program can report.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit low = saved;
  // Only the soft limit is lowered; with the hard limit untouched, the old value can be restored
  // without privileges.
  low.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  const std::string message = SaveError(*bitmap, path.string());
  // The limit covers every file the process writes, so it is lifted before any check can produce
  // output.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(message, "Stream write error");
  const std::vector<uint8_t> file = FileBytes(path);
  ASSERT_EQ(file.size(), kLimit);
  EXPECT_EQ(GetLe(file, 10, 4), 1078u);
  // Byte 1078 is the first pixel. The 2000 bytes hold the whole head and 922 pixel bytes, that is
  // nine rows of 100 and 22 bytes of the tenth.
  EXPECT_EQ(file[1078], 7);
}
#endif

// Bitmaps of other depths, never written by the program, still make
// readable files of their own depth.
TEST(BitmapWriter, OtherDepthsReadBackUnchanged) {
  struct Case {
    uint16_t bits;
    uint32_t compression;
    std::vector<uint32_t> masks;
    THeaderVariant variant;
    uint32_t off_bits;
  };
  // The offsets add up the parts in front of the pixels: 14 + 40 = 54 without a table, 12 more for
  // masks gives 66, and a core file without a table has 14 + 12 = 26.
  const Case cases[] = {
      {1, BI_RGB, {}, THeaderVariant::Windows, 14 + 40 + 2 * 4},
      {2, BI_RGB, {}, THeaderVariant::Windows, 14 + 40 + 4 * 4},
      {4, BI_RGB, {}, THeaderVariant::Windows, 14 + 40 + 16 * 4},
      {16, BI_RGB, {}, THeaderVariant::Windows, 54},
      {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, THeaderVariant::Windows, 66},
      {24, BI_RGB, {}, THeaderVariant::Windows, 54},
      {32, BI_RGB, {}, THeaderVariant::Windows, 54},
      {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, THeaderVariant::Windows, 66},
      {1, BI_RGB, {}, THeaderVariant::Core, 14 + 12 + 2 * 3},
      {24, BI_RGB, {}, THeaderVariant::Core, 26},
  };
  frame_files::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, compression " << c.compression);
    TBitmapFormat format;
    format.handle_type = bmDIB;
    format.header_variant = c.variant;
    format.bit_count = c.bits;
    format.compression = c.compression;
    for (size_t i = 0; i < c.masks.size(); ++i) format.masks[i] = c.masks[i];
    if (c.bits <= 8) format.colors = DistinctColors(1 << c.bits);
    TBitmap bitmap;
    bitmap.SetFormat(format);
    bitmap.SetSize(7, 3);
    // The block includes row padding: 7 pixels take 4 bytes at 1, 2 or 4 bits, 16 at 16 bits, 24
    // at 24 bits and 28 at 32 bits.
    const size_t block = static_cast<size_t>(bitmap.RowStride() * 3);
    // The padding bytes are filled too, so the final memcmp also requires that they survive the
    // round trip. Values wrap at 256, and neighbouring bytes always differ.
    for (size_t i = 0; i < block; ++i) bitmap.Bits()[i] = static_cast<uint8_t>(i * 7 + 1);

    const auto path = folder.Path() / "depth.bmp";
    bitmap.SaveToFile(path.string());
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_EQ(file.size(), c.off_bits + block);
    EXPECT_EQ(GetLe(file, 10, 4), c.off_bits);

    // The stream lives only for this pass of the loop, so the file is closed before the next case
    // saves over it.
    TFileStream stream(path.string(), fmOpenRead);
    TBitmap back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.PixelFormat(), bitmap.PixelFormat());
    EXPECT_EQ(back.Format().header_variant, c.variant);
    EXPECT_EQ(back.Format().compression, c.compression);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.Format().masks[i], format.masks[i]);
    EXPECT_EQ(back.Format().colors.size(), format.colors.size());
    ASSERT_EQ(back.Width(), 7);
    EXPECT_EQ(0, std::memcmp(back.Bits(), bitmap.Bits(), block));
  }
}
