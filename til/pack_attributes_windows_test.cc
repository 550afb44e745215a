// Pack on Windows keeps the attributes a user set on the TIL file it
// replaces. Apart from the other pack tests, which include the bitmap
// layout that <windows.h> would clash with.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/frame_extraction.h"
#include "til/pack.h"

namespace {
namespace fs = std::filesystem;

class PackAttributesTest : public ProgramTest {
 protected:
  PackAttributesTest() { WritePalette(frame_files::PaletteBmp(colours_)); }
};

TEST_F(PackAttributesTest, TheNewFileKeepsTheHiddenAndArchiveAttributes) {
  const frame_files::Bytes til = frame_files::TilFile(2, 3, 2);
  const fs::path target = work_ / "hero.til";
  frame_files::WriteFile(target, til);
  NewRun();
  ProcessTilFiles(disk_, target.string(), "");
  const fs::path folder = work_ / "hero.til.cadres";
  // Packed over another file on purpose: without the record of the TIL file
  // the frames came from.
  fs::remove(folder / ".quorvel-origin");
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  // Wine reports every file as archived: the sets without the archive
  // attribute are tried where the file system keeps them.
  bool hidden_kept = false;
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE}, DWORD{FILE_ATTRIBUTE_HIDDEN},
        DWORD{FILE_ATTRIBUTE_ARCHIVE}, DWORD{FILE_ATTRIBUTE_NORMAL}}) {
    SCOPED_TRACE(attributes);
    frame_files::WriteFile(target, "the previous file");
    ASSERT_TRUE(::SetFileAttributesA(target.string().c_str(), attributes));
    if ((::GetFileAttributesA(target.string().c_str()) & kKept) != (attributes & kKept)) {
      ASSERT_TRUE(::SetFileAttributesA(target.string().c_str(), FILE_ATTRIBUTE_NORMAL));
      continue;
    }
    hidden_kept = hidden_kept || (attributes & FILE_ATTRIBUTE_HIDDEN);
    NewRun();
    PackFrames(disk_, folder.string(), target.string());
    EXPECT_EQ(frame_files::ReadFile(target), til);
    EXPECT_EQ(::GetFileAttributesA(target.string().c_str()) & kKept, attributes & kKept);
    ASSERT_TRUE(::SetFileAttributesA(target.string().c_str(), FILE_ATTRIBUTE_NORMAL));
  }
  if (!hidden_kept) GTEST_SKIP() << "this file system keeps no hidden attribute";
}

}  // namespace
