// A pack whose target or backup another program holds open without sharing
// it (an editor or a game that locks the file) says so, names that file,
// leaves both as they were and no temporary file beside them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/exceptions.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/frame_extraction.h"
#include "til/pack.h"

namespace {
namespace fs = std::filesystem;

class PackInUseTest : public ProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  PackInUseTest() { WritePalette(frame_files::PaletteBmp(colours_)); }
};

TEST_P(PackInUseTest, SaysTheHeldFileIsInUseAndLeavesNoTemporaryFile) {
  const fs::path target = work_ / "hero.til";
  frame_files::WriteFile(target, frame_files::TilFile(2, 3, 2));
  NewRun();
  ProcessTilFiles(disk_, target.string(), "");
  // Packed over other files on purpose: without the record of the TIL file
  // the frames came from, and over one of their shape.
  fs::remove(work_ / "hero.til.cadres" / ".quorvel-origin");
  frame_files::Bytes old_til = frame_files::TilFile(2, 3, 2);
  old_til.back() = static_cast<char>(old_til.back() ^ 1);
  const frame_files::Bytes old_backup = frame_files::TilFile(1, 2, 2);
  frame_files::WriteFile(target, old_til);
  frame_files::WriteFile(work_ / "hero.til.bak", old_backup);

  const fs::path held = work_ / GetParam();
  std::string message;
  {
    // Opened as a program that locks its file opens it: no sharing at all.
    const frame_files::HeldFile holder(::CreateFileA(held.string().c_str(), GENERIC_READ, 0,
                                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr));
    ASSERT_TRUE(holder.Valid());
    NewRun();
    try {
      PackFrames(disk_, (work_ / "hero.til.cadres").string(), target.string());
    } catch (const Exception& e) {
      message = e.Message();
    }
  }
  EXPECT_EQ(message, "The file \"" + held.string() +
                         "\" is in use by another program; close it and pack again");
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_EQ(entry.path().filename().string().find(".quorvel-tmp-"), std::string::npos)
        << entry.path();
  EXPECT_EQ(frame_files::ReadFile(target), old_til);
  EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), old_backup);
}

std::string HeldName(const ::testing::TestParamInfo<const char*>& held) {
  return std::string(held.param) == "hero.til" ? "Target" : "Backup";
}
INSTANTIATE_TEST_SUITE_P(HeldFiles, PackInUseTest, ::testing::Values("hero.til", "hero.til.bak"),
                         HeldName);

}  // namespace
