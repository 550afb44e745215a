// The palette image beside the program, end to end: broken in every way a
// file can be, it gives the loader's error and nothing is written; without
// /proc, it is still found beside the program.
//
// Why the real system: the program looks for the palette beside its own
// executable, found through /proc or the name it was started by, and reads
// it there on the real disk; a palette no one but root may read needs the
// kernel's permissions and a run as another user.
#if defined(__linux__) && defined(QUORVEL_PROGRAM)

#include <gtest/gtest.h>
#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support_boxes.h"
#include "tests/test_support_fault.h"
#include "tests/test_support_frames.h"
#include "til/frame_names.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

TEST_F(FaultTest, BrokenPaletteShowsTheLoaderErrorAndWritesNothing) {
  const Bytes good = PaletteBmp(colours_);
  const std::string palette = (bin_ / "QebPalette.bmp").string();
  struct Case {
    const char* what;
    Bytes bytes;  // the palette file's content, when it is a file
    bool folder;  // the palette's name is held by a folder
    bool locked;  // a file that no one but root may read, its owner included
    std::string message;
  };
  const Case cases[] = {
      {"not a BMP file", "GIF89a" + good.substr(6), false, false, "Bitmap image is not valid"},
      {"only the signature", "BM", false, false, "Stream read error"},
      {"cut inside the file header", good.substr(0, 10), false, false, "Stream read error"},
      {"cut inside the info header", good.substr(0, 30), false, false, "Stream read error"},
      {"cut inside the colour table", good.substr(0, 54 + 500), false, false, "Stream read error"},
      {"cut inside the pixels", good.substr(0, good.size() - 3), false, false, "Stream read error"},
      {"a folder", "", true, false, "Cannot open file \"" + palette + "\". " + Describe(EISDIR)},
      {"not readable", good, false, true,
       "Cannot open file \"" + palette + "\". " + Describe(EACCES)},
  };
  const Bytes til = TilFile(2, 3, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(palette);
    if (c.folder) {
      fs::create_directories(palette);
    } else {
      WriteFile(palette, c.bytes);
      Chmod(palette, c.locked ? 0 : 0644);
    }
    // Root reads any file, so it runs the program as nobody; any other user
    // is denied the file as it is.
    const bool as_nobody = c.locked && CanStartAsNobody();
    if (c.locked && !as_nobody) {
      ASSERT_NE(::access(palette.c_str(), R_OK), 0) << "this user may read the palette";
    }
    const fs::path folder = work_ / "palette-case";
    const fs::path out = work_ / "previews";
    for (const fs::path& p : {folder, out}) {
      fs::remove_all(p);
      fs::create_directories(p);
      Chmod(p, 0777);
    }
    WriteFile(folder / "a.til", til);
    Chmod(folder / "a.til", 0644);

    // Unpack, then preview: neither writes anything.
    ExpectError(Start({(folder / "a.til").string()}, as_nobody), c.message,
                (folder / "a.til").string());
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.til"});
    ExpectError(Start({folder.string(), out.string()}, as_nobody), c.message,
                (folder / "a.til").string());
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.til"});
    EXPECT_TRUE(Entries(out).empty());
  }
}

// Without /proc (a container, a chroot), the program still finds the
// palette beside itself: by the name it was started with, or by its first
// argument looked up in PATH, through a link too.
TEST_F(FaultTest, PaletteIsFoundBesideTheProgramWithoutProc) {
  if (!kHideProcLibrary) GTEST_SKIP() << kNoPreloadedLibrary;
  const Bytes til = TilFile(2, 3, 2);
  WriteFile(work_ / "a.til", til);
  const fs::path links = root_.Path() / "links";
  fs::create_directories(links);
  fs::create_symlink(program_, links / "quorvel");
  const struct {
    const char* what;
    const char* hide_start_name;  // the kernel's note of the name execve was given
    fs::path path;                // PATH
    std::string argv0;
  } cases[] = {
      {"the name it was started by", "QUORVEL_HIDE_EXECFN=", "/nowhere", "quorvel"},
      {"its first argument in PATH", "QUORVEL_HIDE_EXECFN=1", bin_, "quorvel"},
      {"a link in PATH", "QUORVEL_HIDE_EXECFN=1", links, "quorvel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_ / "a.til.cadres");
    RunSetup setup = Preloaded(kHideProcLibrary, {c.hide_start_name, "PATH=" + c.path.string()});
    setup.argv0 = c.argv0;
    ExpectSuccess(Start({"a.til"}, false, setup));
    ExpectFrames(work_ / "a.til.cadres", til, 3, 2, 2);
  }
}

}  // namespace

#endif  // __linux__ && QUORVEL_PROGRAM
