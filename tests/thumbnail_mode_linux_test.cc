// The thumbnailer mode of the Linux program, run as a thumbnail service runs
// it: `quorvel --thumbnail SIZE INPUT OUTPUT`. The pixels are checked by
// the desktop tests (desktop/check_thumbnailer.py) and the routine's own
// tests; here the command line, the file written and what a failure leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/png_file.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

constexpr const char* kTryHelp = "Try 'quorvel --help' for more information.\n";

// Big-endian 32-bit field of a PNG header.
uint32_t GetBe32(const Bytes& bytes, size_t at) {
  return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 |
         uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

class ThumbnailModeTest : public ::testing::Test {
 protected:
  ThumbnailModeTest() : bin_(root_.Path() / "bin"), work_(root_.Path() / "work") {
    fs::create_directories(bin_);
    fs::create_directories(work_);
    program_ = (bin_ / "quorvel").string();
    fs::copy_file(fs::absolute(QUORVEL_PROGRAM), program_);
    WriteFile(bin_ / "QebPalette.bmp", PaletteBmp(TestColours()));
    WriteFile(work_ / "hero.til", TilFile(2, 3, 2));
  }
  child_process::Outcome Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--thumbnail"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return child_process::Run(program_, all, work_.string());
  }

  ScratchFolder root_;
  fs::path bin_, work_;
  std::string program_;
};

TEST_F(ThumbnailModeTest, WritesThePngAndNothingElse) {
  if (!PngFilesSupported()) GTEST_SKIP() << "this build has no libpng (the static i386 build)";
  WriteFile(work_ / "old.png", "an older thumbnail");
  // tumbler makes an empty file for the output and reads the thumbnail
  // back through its own descriptor: that file must be the one written.
  WriteFile(work_ / "made.png", "");
  struct stat made;
  ASSERT_EQ(::stat((work_ / "made.png").c_str(), &made), 0);
  for (const char* output : {"hero.png", "old.png", "made.png"}) {
    SCOPED_TRACE(output);
    const auto outcome = Run({"8", "hero.til", output});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    const Bytes png = ReadFile(work_ / output);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), Bytes("\x89PNG\r\n\x1a\n", 8));
    // IHDR: 3 x 2 enlarged 2 times (8 / 3), 8-bit RGB.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(GetBe32(png, 16), 6u);
    EXPECT_EQ(GetBe32(png, 20), 4u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
  }
  EXPECT_EQ(Entries(work_),
            (std::vector<std::string>{"hero.png", "hero.til", "made.png", "old.png"}));
  struct stat written;
  ASSERT_EQ(::stat((work_ / "made.png").c_str(), &written), 0);
  EXPECT_EQ(written.st_ino, made.st_ino);
}

TEST_F(ThumbnailModeTest, FailuresLeaveNoOutputFile) {
  WriteFile(work_ / "empty.til", TilHeaderBytes(0, 3, 2));
  WriteFile(work_ / "short.til", TilFile(2, 3, 2).substr(0, 15));
  WriteFile(work_ / "old.png", "an older thumbnail");
  const std::string missing = (work_ / "missing").string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"8", "hero.til"},
       2,
       std::string("quorvel: --thumbnail takes three arguments: SIZE INPUT OUTPUT\n") + kTryHelp},
      {{"8", "hero.til", "out.png", "more"},
       2,
       std::string("quorvel: --thumbnail takes three arguments: SIZE INPUT OUTPUT\n") + kTryHelp},
      {{"0", "hero.til", "out.png"},
       2,
       std::string("quorvel: invalid thumbnail size '0': a whole number from 1 to 4096\n") +
           kTryHelp},
      {{"4097", "hero.til", "out.png"},
       2,
       std::string("quorvel: invalid thumbnail size '4097': a whole number from 1 to 4096\n") +
           kTryHelp},
      {{"12x", "hero.til", "out.png"},
       2,
       std::string("quorvel: invalid thumbnail size '12x': a whole number from 1 to 4096\n") +
           kTryHelp},
      {{"-8", "hero.til", "out.png"},
       2,
       std::string("quorvel: invalid thumbnail size '-8': a whole number from 1 to 4096\n") +
           kTryHelp},
      {{"128", "short.til", "out.png"},
       1,
       "quorvel: TIL data is truncated: 2 frames of 3 x 2 need 18 bytes, the file has 15.\n"
       "short.til\n"},
      {{"128", "empty.til", "out.png"},
       1,
       "quorvel: The TIL file holds no frames to show.\nempty.til\n"},
      // A broken file does not replace the thumbnail it had.
      {{"128", "short.til", "old.png"},
       1,
       "quorvel: TIL data is truncated: 2 frames of 3 x 2 need 18 bytes, the file has 15.\n"
       "short.til\n"},
      {{"128", "hero.til", missing + "/out.png"},
       1,
       "quorvel: Cannot create file \"" + missing +
           "/out.png\". No such file or directory.\n"
           "hero.til\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    if (c.arguments.size() == 3 && c.arguments[2].find("missing") != std::string::npos &&
        !PngFilesSupported())
      continue;  // the build without libpng fails later, at the PNG
    const auto outcome = Run(c.arguments);
    EXPECT_EQ(outcome.exit_status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_EQ(Entries(work_),
            (std::vector<std::string>{"empty.til", "hero.til", "old.png", "short.til"}));
  EXPECT_EQ(ReadFile(work_ / "old.png"), "an older thumbnail");
}

// An OUTPUT that is no regular file of one name, or is read-only, is
// refused before the TIL file is read, and left as it was: no PNG is
// written through a link, into a device or a pipe, into each name of a file
// with other hard links (an empty one too), or over a read-only file.
TEST_F(ThumbnailModeTest, OutputsThatAreNoPlainFileOfOneNameAreRefused) {
  WriteFile(work_ / "old.png", "an older thumbnail");
  WriteFile(work_ / "linked.png", "");
  fs::create_hard_link(work_ / "linked.png", work_ / "other.png");
  WriteFile(work_ / "ro.png", "a read-only thumbnail");
  fs::permissions(work_ / "ro.png", fs::perms::owner_read | fs::perms::group_read);
  fs::create_symlink("old.png", work_ / "link.png");
  fs::create_symlink("hero.til", work_ / "self.png");
  fs::create_symlink("none.png", work_ / "dangling.png");
  ASSERT_EQ(::mkfifo((work_ / "fifo.png").c_str(), 0644), 0);
  fs::create_directory(work_ / "dir.png");
  const bool root = ::geteuid() == 0;
  // A device of the null device's numbers, where a test may make one.
  if (root) {
    ASSERT_EQ(::mknod((work_ / "null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const std::vector<std::string> before = Entries(work_);
  const std::string at = work_.string() + "/";
  const auto link = [&](const char* name, const char* what) {
    return "quorvel: Cannot write \"" + at + name + "\": it " + what +
           ", and no file is written through a link.\nhero.til\n";
  };
  const struct {
    const char* output;
    std::string err;
  } cases[] = {
      {"link.png", link("link.png", "is a symbolic link")},
      {"self.png", link("self.png", "is a symbolic link")},
      {"dangling.png", link("dangling.png", "is a symbolic link")},
      {"linked.png", link("linked.png", "has other hard links")},
      {"ro.png",
       "quorvel: Cannot create file \"" + at + "ro.png\". Permission denied.\nhero.til\n"},
      {"fifo.png", "quorvel: \"" + at + "fifo.png\" is not a regular file.\nhero.til\n"},
      {"dir.png", "quorvel: \"" + at + "dir.png\" is a folder.\nhero.til\n"},
      {"null.png", "quorvel: \"" + at + "null.png\" is not a regular file.\nhero.til\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    if (!root && std::string(c.output) == "null.png") continue;  // mknod takes root
    const auto outcome = Run({"8", "hero.til", c.output});
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_EQ(Entries(work_), before);
  EXPECT_EQ(ReadFile(work_ / "old.png"), "an older thumbnail");
  EXPECT_EQ(ReadFile(work_ / "linked.png"), "");
  EXPECT_EQ(ReadFile(work_ / "ro.png"), "a read-only thumbnail");
  EXPECT_EQ(ReadFile(work_ / "hero.til"), TilFile(2, 3, 2));
  EXPECT_TRUE(fs::is_symlink(work_ / "link.png"));
  EXPECT_TRUE(fs::is_fifo(work_ / "fifo.png"));
  if (root) {
    EXPECT_TRUE(fs::is_character_file(work_ / "null.png"));
  }
}

TEST_F(ThumbnailModeTest, HelpNamesTheMode) {
  const auto outcome = child_process::Run(program_, {"--help"}, work_.string());
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_NE(outcome.out.find("\nThumbnails (for the desktop's file manager):\n"
                             "  quorvel --thumbnail SIZE INPUT OUTPUT\n"),
            std::string::npos)
      << outcome.out;
}
}  // namespace
