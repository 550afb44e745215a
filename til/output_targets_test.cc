// The files the program writes in the place of others, in-process on the
// real disk: a pack, a GIF and a GIF packed back leave every file of the
// user's that is only named like one of their own files as it was, a GIF
// is never written through a link nor over a file with other names, and a
// pack over a backup that is a hard link of its target leaves no other file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/MzBackupWriter.h"
#include "platform/exceptions.h"
#include "platform/os_error.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/gif_codec.h"
#include "til/gif_make.h"
#include "til/gif_pack.h"
#include "til/pack.h"

namespace {
namespace fs = std::filesystem;
using frame_files::Bytes;

class OutputTargetsTest : public ProgramTest {
 protected:
  OutputTargetsTest() { WritePalette(frame_files::PaletteBmp(colours_)); }

  // Every file in work_ writable again, so that it can be removed.
  void AllowWrites() {
    for (const auto& entry : fs::directory_iterator(work_))
      if (!fs::is_symlink(entry.symlink_status()))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  // The frames of `til` (of width x height) as unpack writes them, in `folder`.
  void WriteFrames(const fs::path& folder, const Bytes& til, int count, int width, int height) {
    fs::create_directories(folder);
    for (int k = 0; k < count; ++k)
      frame_files::WriteFile(
          folder / frame_files::FrameName(k),
          frame_files::ExpectedFrameBmp(colours_, width, height, frame_files::FrameOf(til, k)));
  }
};

// Files of the user's beside a pack's target, a GIF and a GIF packed back,
// named as the writer's temporary files and the old file's second names
// were named once, or nearly as they are now: none is removed, renamed,
// made the backup or written, and the backup is the file replaced.
TEST_F(OutputTargetsTest, FilesOfTheUsersNamedLikeTheWritersOwnAreLeftAlone) {
  // The file replaced has the frames' shape, as a pack keeps it.
  const Bytes til = frame_files::TilFile(3, 4, 2);
  Bytes older = til;
  older.back() = static_cast<char>(older.back() ^ 1);
  const fs::path target = work_ / "hero.til", gif = work_ / "hero.til.gif";
  WriteFrames(work_ / "hero.til.cadres", til, 3, 4, 2);
  std::vector<std::string> users;
  for (const char* base : {"hero.til", "hero.til.gif"})
    for (const char* suffix :
         {".tmp0", ".tmp1", ".tmp3", ".old0", ".old1", ".old", ".quorvel-tmp-0123456789abcdef",
          ".quorvel-old-0123456789abcdef", ".quorvel-old-0123456789abcdef0"})
      users.push_back(std::string(base) + suffix);
  for (const std::string& name : users) frame_files::WriteFile(work_ / name, "the user's " + name);
  frame_files::WriteFile(target, older);
  const auto check_users = [&](const std::vector<std::string>& outputs) {
    std::vector<std::string> expected = users;
    expected.insert(expected.end(), outputs.begin(), outputs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(frame_files::Entries(work_), expected);
    for (const std::string& name : users)
      EXPECT_EQ(frame_files::ReadFile(work_ / name), "the user's " + name) << name;
  };

  {
    SCOPED_TRACE("a pack");
    EXPECT_EQ(
        Refusal([&] { PackFrames(disk_, (work_ / "hero.til.cadres").string(), target.string()); }),
        "");
    EXPECT_EQ(frame_files::ReadFile(target), til);
    EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), older);
    check_users({"hero.til", "hero.til.bak", "hero.til.cadres"});
  }
  if (!GifCodecAvailable()) return;
  {
    SCOPED_TRACE("a GIF, twice");
    for (int run = 0; run < 2; ++run)
      EXPECT_EQ(Refusal([&] { MakeGif(disk_, target.string(), kDefaultGifDelay); }), "");
    EXPECT_EQ(frame_files::ReadFile(gif).substr(0, 6), "GIF89a");
    EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.gif.bak"), frame_files::ReadFile(gif));
    check_users(
        {"hero.til", "hero.til.bak", "hero.til.cadres", "hero.til.gif", "hero.til.gif.bak"});
  }
  {
    SCOPED_TRACE("a GIF packed back");
    EXPECT_EQ(Refusal([&] { PackGif(disk_, gif.string(), target.string()); }), "");
    EXPECT_EQ(frame_files::ReadFile(target), til);
    EXPECT_EQ(frame_files::ReadFile(work_ / "hero.til.bak"), til);
    check_users(
        {"hero.til", "hero.til.bak", "hero.til.cadres", "hero.til.gif", "hero.til.gif.bak"});
  }
}

// A pack whose backup is a hard link of its target: the backup already
// holds the old file, and the pack leaves no second name of it behind.
TEST_F(OutputTargetsTest, APackOverAHardLinkedBackupLeavesNoOtherFile) {
  const Bytes til = frame_files::TilFile(2, 3, 2);
  Bytes older = til;
  older.back() = static_cast<char>(older.back() ^ 1);
  const fs::path target = work_ / "hero.til", backup = work_ / "hero.til.bak";
  WriteFrames(work_ / "hero.til.cadres", til, 2, 3, 2);
  frame_files::WriteFile(target, older);
  fs::create_hard_link(target, backup);
  EXPECT_EQ(
      Refusal([&] { PackFrames(disk_, (work_ / "hero.til.cadres").string(), target.string()); }),
      "");
  EXPECT_EQ(frame_files::ReadFile(target), til);
  EXPECT_EQ(frame_files::ReadFile(backup), older);
  EXPECT_EQ(frame_files::Entries(work_),
            (std::vector<std::string>{"hero.til", "hero.til.bak", "hero.til.cadres"}));
}

// A GIF's name held by anything but a regular file of one name: a symbolic
// link (to the TIL file itself, to another file, to nothing), a file with
// other hard links, a read-only file, a folder, a named pipe. Each is
// refused before anything is written, with the file it leads to unchanged.
TEST_F(OutputTargetsTest, AGifIsWrittenOnlyInThePlaceOfARegularFileOfOneName) {
  if (!GifCodecAvailable()) GTEST_SKIP() << "this build has no GIF codec";
  const fs::path til = work_ / "t.til", gif = work_ / "t.til.gif", other = work_ / "other";
  const std::string shown = gif.string();
  const std::string link_refused =
      "Cannot write \"" + shown +
      "\": it is a symbolic link, and no file is written through a link";
  const struct {
    const char* what;
    void (*make)(const fs::path& gif, const fs::path& til, const fs::path& other);
    std::string message;
    bool symbolic = false;  // symbolic links need a privilege on Windows
  } cases[] = {
      {"a link to the TIL file",
       [](const fs::path& g, const fs::path& t, const fs::path&) { fs::create_symlink(t, g); },
       link_refused, true},
      {"a link to another file",
       [](const fs::path& g, const fs::path&, const fs::path& o) { fs::create_symlink(o, g); },
       link_refused, true},
      {"a link to nothing",
       [](const fs::path& g, const fs::path& t, const fs::path&) {
         fs::create_symlink(t.string() + ".none", g);
       },
       link_refused, true},
      {"a hard link of another file",
       [](const fs::path& g, const fs::path&, const fs::path& o) { fs::create_hard_link(o, g); },
       "Cannot write \"" + shown +
           "\": it has other hard links, and no file is written through a link"},
      {"a read-only file",
       [](const fs::path& g, const fs::path&, const fs::path&) {
         frame_files::WriteFile(g, "a read-only GIF");
         fs::permissions(g,
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       "Cannot create file \"" + shown + "\". " + SysErrorMessage(kOsAccessDenied)},
      {"a folder",
       [](const fs::path& g, const fs::path&, const fs::path&) { fs::create_directory(g); },
       "\"" + shown + "\" is a folder"},
#ifndef _WIN32
      {"a named pipe",
       [](const fs::path& g, const fs::path&, const fs::path&) {
         ASSERT_EQ(::mkfifo(g.c_str(), 0644), 0);
       },
       "\"" + shown + "\" is not a regular file"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AllowWrites();
    for (const auto& entry : fs::directory_iterator(work_)) fs::remove_all(entry.path());
    frame_files::WriteFile(til, frame_files::TilFile(2, 3, 2));
    frame_files::WriteFile(other, "another file");
#ifdef _WIN32
    if (c.symbolic) continue;
#endif
    c.make(gif, til, other);
    const std::vector<std::string> before = frame_files::Entries(work_);
    EXPECT_EQ(Refusal([&] { MakeGif(disk_, til.string(), kDefaultGifDelay); }), c.message);
    EXPECT_EQ(frame_files::Entries(work_), before);
    EXPECT_EQ(frame_files::ReadFile(til), frame_files::TilFile(2, 3, 2));
    EXPECT_EQ(frame_files::ReadFile(other), "another file");
    if (c.symbolic) {
      EXPECT_TRUE(fs::is_symlink(gif));
    }
  }
  AllowWrites();
}
}  // namespace
