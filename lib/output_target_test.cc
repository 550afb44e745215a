/*
 * Asks CheckOutputTarget about each kind of name an output may meet, on the real disk and on
 * MemoryDisk. A table row holds a function that makes the target and the message expected under
 * each TargetLinks value, an empty message standing for a pass. The loop clears the last target,
 * makes the next and asks both questions of the same one, so the answers differ by the link rule
 * alone. A bystander file, which some of the links lead to, must keep its content throughout.
 */
#include "lib/output_target.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "tests/test_support_frames.h"

namespace {
namespace fs = std::filesystem;

// The message CheckOutputTarget raises, "" when the target passes.
std::string TargetRefusal(Disk& disk, const std::string& name, TargetLinks links) {
  try {
    CheckOutputTarget(disk, name, links);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// Each kind of name an output may meet, with what a pack's TIL file
// (links followed) and any other output (links refused) make of it.
TEST(OutputTarget, OneRuleForEveryOutput) {
  frame_files::ScratchFolder folder;
  const fs::path work = folder.Path();
  frame_files::WriteFile(work / "file", "a file");
  // Nothing has this name yet: each row's make puts its own kind of target here.
  const fs::path name = work / "target";
  const std::string shown = name.string();
  const std::string symbolic = "Cannot write \"" + shown +
                               "\": it is a symbolic link, and no file is written through a link";
  const std::string hard = "Cannot write \"" + shown +
                           "\": it has other hard links, and no file is written through a link";
  const std::string irregular = "\"" + shown + "\" is not a regular file";
  const std::string read_only =
      "Cannot create file \"" + shown + "\". " + SysErrorMessage(kOsAccessDenied);
  // The functions hold references to the locals above and run only in the loop, one at a time, so
  // all rows can share one name.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string followed, refused;
  } cases[] = {
      {"no file", [] {}, "", ""},
      {"a regular file", [&] { frame_files::WriteFile(name, "x"); }, "", ""},
      {"an empty regular file", [&] { frame_files::WriteFile(name, ""); }, "", ""},
      {"a file with another hard link", [&] { fs::create_hard_link(work / "file", name); }, "",
       hard},
      {"a read-only file",
       [&] {
         frame_files::WriteFile(name, "x");
         // The content is written first, as the file may refuse to be opened for writing once its
         // write bits are gone.
         fs::permissions(name,
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       read_only, read_only},
      {"a folder", [&] { fs::create_directory(name); }, "\"" + shown + "\" is a folder",
       "\"" + shown + "\" is a folder"},
#ifndef _WIN32
      {"a symbolic link to a file", [&] { fs::create_symlink(work / "file", name); }, "", symbolic},
      {"a symbolic link to nothing", [&] { fs::create_symlink(work / "none", name); }, "",
       symbolic},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }, irregular, irregular},
      {"a symbolic link to a named pipe",
       [&] {
         // The pipe lies beside the target, so the loop has to remove it separately. With links
         // refused, the symbolic link is reported before the kind of what it leads to is looked
         // at.
         ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0644), 0);
         fs::create_symlink(work / "fifo", name);
       },
       irregular, symbolic},
      {"a symbolic link to a device", [&] { fs::create_symlink("/dev/null", name); }, irregular,
       symbolic},
      {"a socket",
       [&] {
         const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // A failed ASSERT leaves only this function; the loop still goes on to its checks.
         ASSERT_GE(socket_fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a fixed array; a longer name would be cut short and the socket would appear
         // under another name. The strict comparison leaves room for the final zero.
         ASSERT_LT(name.string().size(), sizeof address.sun_path);
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
         // Binding is what creates the socket's file, and closing the descriptor does not remove
         // it, so the check still finds it.
         EXPECT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(socket_fd);
       },
       irregular, irregular},
#endif
  };
  RealDisk disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // symlink_status looks at the link itself. Plain exists would follow the link to nothing,
    // report no file and leave it in the way of the next row.
    if (fs::exists(fs::symlink_status(name))) {
      // Gives the read-only file its write bit back before it is removed. A link is passed over
      // because fs::permissions would follow it and change its target, such as /dev/null.
      if (!fs::is_symlink(fs::symlink_status(name)))
        fs::permissions(name, fs::perms::owner_write, fs::perm_options::add);
      fs::remove_all(name);
    }
    fs::remove(work / "fifo");
    c.make();
    EXPECT_EQ(TargetRefusal(disk, name.string(), TargetLinks::kFollowed), c.followed);
    EXPECT_EQ(TargetRefusal(disk, name.string(), TargetLinks::kRefused), c.refused);
    // After the hard link row this is the same file as the target, so a write through either kind
    // of link would show here.
    EXPECT_EQ(frame_files::ReadFile(work / "file"), "a file");
  }
  if (!fs::is_symlink(fs::symlink_status(name)) && fs::exists(name))
    fs::permissions(name, fs::perms::owner_write, fs::perm_options::add);
#ifndef _WIN32
  // A device itself, as the thumbnailer may be given one.
  EXPECT_EQ(TargetRefusal(disk, "/dev/null", TargetLinks::kRefused),
            "\"/dev/null\" is not a regular file");
#endif
}

// The disk in memory knows a file with more than one name.
TEST(OutputTarget, AHardLinkOnTheDiskInMemory) {
  MemoryDisk disk;
  disk.AddFolder("d");
  disk.AddFile("d/a", "x");
  // With one name only, the file passes even where links are refused.
  EXPECT_EQ(TargetRefusal(disk, "d/a", TargetLinks::kRefused), "");
  ASSERT_TRUE(disk.Link("d/a", "d/b"));
  EXPECT_EQ(TargetRefusal(disk, "d/a", TargetLinks::kFollowed), "");
  // The first name is refused as well as the added one, since the link count belongs to the file
  // and not to a name.
  EXPECT_NE(TargetRefusal(disk, "d/a", TargetLinks::kRefused).find("it has other hard links"),
            std::string::npos);
}
}  // namespace
