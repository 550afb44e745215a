// The files the program reads (the palette, TIL files, frame files) are
// opened shared with other readers: an image viewer holding one does not
// stop a run, while a writer is still refused as long as the program reads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "lib/MzGraphics.h"
#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/streams.h"
#include "tests/test_support_frames.h"

// After the program's headers, whose BMP constants windows.h has as macros.
#include <windows.h>

namespace {
using namespace frame_files;

// The file opened by an editor saving it, which lets others read and write.
HANDLE OpenAsWriter(const std::string& name) {
  return ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One of the program's readers, kept open while it lives.
struct Reader {
  const char* name;  // the test's name
  std::function<std::shared_ptr<void>(const std::string&)> open;
};

void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

const Reader kReaders[] = {
    // The palette image.
    {"FileStream",
     [](const std::string& name) { return std::make_shared<TFileStream>(name, fmOpenRead); }},
    // TIL files, GIF files, the TIL file a pack replaces and frame files,
    // all opened to read through the disk.
    {"FileReader",
     [](const std::string& name) {
       static RealDisk disk;  // holds nothing; it outlives every reader
       return std::make_shared<TMzFileReader>(disk, name);
     }},
};

class ReadSharingTest : public ::testing::TestWithParam<Reader> {
 protected:
  ReadSharingTest() : name_((folder_.Path() / "QebPalette.bmp").string()) {
    WriteFile(folder_.Path() / "QebPalette.bmp", PaletteBmp(TestColours()));
  }
  ScratchFolder folder_;
  std::string name_;
};

TEST_P(ReadSharingTest, ReadsAFileAViewerHolds) {
  const HeldFile viewer(OpenAsViewer(name_));
  ASSERT_TRUE(viewer.Valid());
  EXPECT_NO_THROW(GetParam().open(name_));
}

TEST_P(ReadSharingTest, RefusesAWriterWhileItReads) {
  const std::shared_ptr<void> reader = GetParam().open(name_);
  const HeldFile writer(OpenAsWriter(name_));
  EXPECT_FALSE(writer.Valid());
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Another reader is let in.
  const HeldFile viewer(OpenAsViewer(name_));
  EXPECT_TRUE(viewer.Valid());
}

std::string ReaderName(const ::testing::TestParamInfo<Reader>& reader) { return reader.param.name; }
INSTANTIATE_TEST_SUITE_P(Readers, ReadSharingTest, ::testing::ValuesIn(kReaders), ReaderName);

TEST(ReadSharing, PaletteLoadsWhileAViewerShowsIt) {
  ScratchFolder folder;
  const std::string name = (folder.Path() / "QebPalette.bmp").string();
  WriteFile(name, PaletteBmp(TestColours()));
  const HeldFile viewer(OpenAsViewer(name));
  ASSERT_TRUE(viewer.Valid());
  TBitmap bitmap;
  EXPECT_NO_THROW(LoadBitmapFromFile(name, &bitmap));
  EXPECT_EQ(bitmap.Width(), 2);
}

}  // namespace
