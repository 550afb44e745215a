// Folder chains made with ForceFolders: what exists already, whole chains,
// what is in the way, names the system resolves or refuses, and the error
// each failure keeps.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_sysutils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

// Folder chains created in a scratch folder.
class SysUtilsForceFolders : public ::testing::Test {
 protected:
  SysTempFolder temp_;
  RealDisk disk_;
};
// The slow tests of this file, which run in the native stage only.
class SlowSysUtilsForceFolders : public SysUtilsForceFolders {};

TEST_F(SysUtilsForceFolders, EmptyAndExistingNamesCreateNothing) {
  CurrentFolderScope cwd(temp_.Path());
  EXPECT_TRUE(ForceFolders(disk_, ""));
  EXPECT_TRUE(ForceFolders(disk_, temp_.Path()));
  EXPECT_TRUE(ForceFolders(disk_, temp_.Path() + kSep));
  EXPECT_TRUE(FolderEntries(temp_.Path()).empty());
#ifndef _WIN32
  EXPECT_TRUE(ForceFolders(disk_, "/"));
#endif
}

TEST_F(SysUtilsForceFolders, CreatesTheWholeChain) {
  const std::string names[] = {"out/a/b", "out2/a/b/", "dot/./z/../y"};
  MakeFolders(temp_ / "dot/z");
  CurrentFolderScope cwd(temp_.Path());
  for (std::string name : names) {
    for (char& c : name)
      if (c == '/') c = kSep[0];
    SCOPED_TRACE(name);
    EXPECT_TRUE(ForceFolders(disk_, name));
    EXPECT_TRUE(DirectoryExists(temp_.Path() + kSep + name));
  }
  EXPECT_TRUE(DirectoryExists(temp_ / "out/a"));
  EXPECT_TRUE(DirectoryExists(temp_ / "dot/y"));
  // Windows resolves ".." by the name alone; Linux through the folders on
  // disk, which are made on the way, as mkdir -p makes them.
#ifdef _WIN32
  EXPECT_TRUE(ForceFolders(disk_, "new\\missing\\..\\y"));
  EXPECT_TRUE(DirectoryExists(temp_ / "new/y"));
  EXPECT_FALSE(DirectoryExists(temp_ / "new/missing"));
#else
  EXPECT_TRUE(ForceFolders(disk_, "new/missing/../y"));
  EXPECT_TRUE(DirectoryExists(temp_ / "new/y"));
  EXPECT_TRUE(DirectoryExists(temp_ / "new/missing"));
#endif
  const std::string absolute = temp_ / "abs/one/two";
  EXPECT_TRUE(ForceFolders(disk_, absolute));
  EXPECT_TRUE(DirectoryExists(absolute));
}

TEST_F(SysUtilsForceFolders, FileInTheChainFailsAndCreatesNothingBelowIt) {
  WriteBytes(temp_ / "file", "x");
  EXPECT_FALSE(ForceFolders(disk_, temp_ / "file/sub/deeper"));
#ifdef _WIN32
  EXPECT_EQ(LastOSError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
#else
  EXPECT_EQ(LastOSError(), static_cast<uint32_t>(EEXIST));
#endif
  EXPECT_EQ(FolderEntries(temp_.Path()), std::vector<std::string>{"file"});
}

#ifdef _WIN32
// The walk ends at a drive that is its own parent; a drive that is not
// there cannot be created, so nothing is.
TEST_F(SysUtilsForceFolders, MissingDriveFails) {
  const DWORD drives = ::GetLogicalDrives();
  char letter = 0;
  for (char c = 'Q'; c <= 'Y' && !letter; ++c)
    if (!(drives & (1u << (c - 'A')))) letter = c;
  ASSERT_NE(letter, 0) << "no free drive letter";
  const std::string drive = std::string(1, letter) + ":";
  EXPECT_FALSE(ForceFolders(disk_, drive + "\\x\\y"));
  EXPECT_FALSE(DirectoryExists(drive + "\\x"));
  EXPECT_FALSE(ForceFolders(disk_, drive + "\\"));
}
#else
TEST_F(SysUtilsForceFolders, UnwritableParentFailsWithItsError) {
  // No one but root may write the parent, its owner included.
  const std::string parent = temp_ / "closed";
  MakeFolders(parent);
  ASSERT_EQ(::chmod(parent.c_str(), 0555), 0);
  const std::string target = temp_ / "closed/a/b";
  const std::string result = RunInChildAsNobody([&] {
    if (::access(parent.c_str(), W_OK) == 0) return std::string("this user may write the parent");
    const bool ok = ForceFolders(disk_, target);
    return std::to_string(ok) + " " + std::to_string(LastOSError());
  });
  EXPECT_EQ(result, "0 " + std::to_string(EACCES));
  EXPECT_TRUE(FolderEntries(parent).empty());
}
#endif

#ifndef _WIN32
// The folders along a name are those the kernel walks through: "." and ".."
// resolve on disk, and ".." after a link leaves the folder it leads to, as
// for every other program (mkdir -p).
TEST_F(SysUtilsForceFolders, FoldersAreMadeAsTheSystemResolvesTheName) {
  MakeFolders(temp_ / "real/inner");
  ASSERT_EQ(::symlink("real/inner", (temp_ / "link").c_str()), 0);
  CurrentFolderScope cwd(temp_.Path());
  struct Case {
    const char* name;
    const char* made;  // the folder that must exist afterwards
  } cases[] = {
      {"out/.", "out"},
      {"out2/sub/..", "out2/sub"},
      {"nox/../y", "y"},
      {"link/../new", "real/new"},
      {"link/deeper/./more/", "real/inner/deeper/more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ForceFolders(disk_, c.name));
    EXPECT_TRUE(DirectoryExists(c.name));
    EXPECT_TRUE(DirectoryExists(temp_ / c.made));
  }
  EXPECT_FALSE(FileExists(temp_ / "new")) << "a stray folder beside the link";
}

// Removes a chain of folders each holding the next one, all named `name`,
// from the top, one level at a time: the chain moves up into a folder of
// its own, and the emptied top goes. A recursive removal holds a descriptor
// for each level and runs out of them in a deep chain under an open-file
// limit of 1,024.
void RemoveChain(const std::string& name) {
  const std::string lower = name + "/" + name, moved = name + ".up";
  while (::rename(lower.c_str(), moved.c_str()) == 0) {
    ASSERT_EQ(::rmdir(name.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::rename(moved.c_str(), name.c_str()), 0) << std::strerror(errno);
  }
  ASSERT_EQ(errno, ENOENT) << std::strerror(errno);
  ASSERT_EQ(::rmdir(name.c_str()), 0) << std::strerror(errno);
}

// A name longer than the system takes is refused at once with its own
// error, nothing made; a name just within the limit makes every level.
TEST_F(SlowSysUtilsForceFolders, DeepNames) {
  CurrentFolderScope cwd(temp_.Path());
  std::string too_long;
  for (int i = 0; i < 65535; ++i) too_long += "d/";
  std::string failed;
  EXPECT_FALSE(ForceFolders(disk_, too_long, &failed));
  EXPECT_EQ(LastOSError(), static_cast<uint32_t>(ENAMETOOLONG));
  EXPECT_EQ(failed, too_long);
  EXPECT_TRUE(FolderEntries(temp_.Path()).empty());

  std::string deepest;
  while (deepest.size() + 2 < PATH_MAX) deepest += "e/";
  EXPECT_TRUE(ForceFolders(disk_, deepest));
  EXPECT_TRUE(DirectoryExists(deepest));
  RemoveChain("e");
  EXPECT_TRUE(FolderEntries(temp_.Path()).empty());
}

// Every failure names the folder that was tried and keeps the system's
// reason: a read-only file system, a full one, a folder that may not be
// written, a file in the way.
TEST_F(SysUtilsForceFolders, FailuresNameTheFolderTriedAndTheirCause) {
  MakeFolders(temp_ / "ro");
  MakeFolders(temp_ / "full");
  MakeFolders(temp_ / "closed");
  WriteBytes(temp_ / "file", "x");
  const bool mounted =
      ::mount("tmpfs", (temp_ / "ro").c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0 &&
      ::mount("tmpfs", (temp_ / "full").c_str(), "tmpfs", 0, "size=16k,nr_inodes=2") == 0;
  if (!mounted) {
    ::umount2((temp_ / "ro").c_str(), MNT_DETACH);
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  ASSERT_EQ(::chmod((temp_ / "closed").c_str(), 0755), 0);
  struct Case {
    const char* name;
    const char* tried;
    int code;
  } cases[] = {
      {"ro/a/b", "ro/a", EROFS},
      {"full/a/b/c", "full/a/b", ENOSPC},  // the root and "a" take the inodes
      {"closed/a", "closed/a", EACCES},
      {"file/sub/deeper", "file", EEXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = temp_ / c.name;
    const std::string result = RunInChildAsNobody([&] {
      std::string failed;
      const bool ok = ForceFolders(disk_, name, &failed);
      return std::to_string(ok) + " " + std::to_string(LastOSError()) + " " + failed;
    });
    EXPECT_EQ(result, "0 " + std::to_string(c.code) + " " + (temp_ / c.tried));
  }
  ::umount2((temp_ / "ro").c_str(), MNT_DETACH);
  ::umount2((temp_ / "full").c_str(), MNT_DETACH);
}
#endif

// Folders made through a disk in memory: the chain is made one folder at a
// time from the outermost, and a folder the disk refuses is named with its
// error, nothing made inside it; ForceFoldersOrRaise says so in the words
// of a file that could not be created.
TEST(ForceFoldersOnDisk, MakesTheChainThroughTheDiskAndNamesTheFolderRefused) {
#ifdef _WIN32
  const std::string root = "C:\\q";
#else
  const std::string root = "/q";
#endif
  const std::string sep(1, kPathDelimiter);
  const std::string out = root + sep + "out", a = out + sep + "a", b = a + sep + "b";
  // A folder inside the chain as the walk names it: Windows makes the
  // parents by their absolute names, which end in a delimiter.
  const auto inner = [&](const std::string& name) {
    return kPathDelimiter == '\\' ? name + sep : name;
  };
  const struct {
    const char* what;
    bool file_in_the_way;
    uint32_t code;       // put on the making of `failed`; 0 for none
    std::string failed;  // "" when the chain is made
    int made;            // of out, a and b, from the outermost
  } cases[] = {
      {"nothing fails", false, 0, "", 3},
      {"a folder inside is refused", false, kOsAccessDenied, inner(a), 1},
      {"the last folder finds the disk full", false, kOsDiskFull, b, 2},
      {"a file holds a name of the chain", true, 0, inner(out), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder(root);
    if (c.file_in_the_way) disk.AddFile(out, "x");
    if (c.code) disk.Fail(MemoryDisk::Call::kMakeFolder, 0, c.code, c.failed);
    std::string failed;
    EXPECT_EQ(ForceFolders(disk, b, &failed), c.failed.empty());
    EXPECT_EQ(failed, c.failed);
    const uint32_t code = c.file_in_the_way ? kOsFileExists : c.code;
    if (!c.failed.empty()) {
      EXPECT_EQ(LastOSError(), code);
    }
    const std::string chain[] = {out, a, b};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(disk.Status(chain[i]) == OsNameKind::kFolder, i < c.made) << chain[i];
    }
    if (c.failed.empty()) continue;
    std::string message;
    try {
      ForceFoldersOrRaise(disk, b);
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message,
              "Cannot create file \"" + ExpandFileName(c.failed) + "\". " + SysErrorMessage(code));
  }
}

#ifdef _WIN32
// A walk up that meets no folder ends at the root, on the current drive
// (whose name without its delimiter names the current folder) and on a
// share: the outermost folder is tried and named with the disk's answer.
TEST(ForceFoldersOnDisk, AWalkUpEndsAtARootTheDiskDoesNotHave) {
  const std::string drive = ExpandFileName("").substr(0, 2);
  const struct {
    std::string root;    // added to the disk first, "" for none
    std::string folder;  // asked for
    std::string failed;  // "" when the chain is made
  } cases[] = {
      {"", drive + "\\x\\y", drive + "\\x\\"},
      {"", "\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\server\\share", "\\\\server\\share\\x\\y", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    MemoryDisk disk;
    if (!c.root.empty()) disk.AddFolder(c.root);
    std::string failed;
    EXPECT_EQ(ForceFolders(disk, c.folder, &failed), c.failed.empty());
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(disk.Status(c.folder) == OsNameKind::kFolder, c.failed.empty());
    if (!c.failed.empty()) {
      EXPECT_EQ(LastOSError(), kOsNoSuchFolder);
    }
  }
}
#endif

}  // namespace
