// Directory search: matching, the attribute test, quiet and raised failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/file.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "tests/test_support_sysutils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
constexpr uint32_t kDir = kFileAttributeDirectory;

// Every FileName that FindAttributes hands out, sorted (the platform's
// order is no order).
std::vector<std::string> Collect(const std::string& mask, uint32_t required, uint32_t excluded) {
  RealDisk disk;
  TMzFindFile search(disk, mask);
  std::vector<std::string> names;
  while (search.FindAttributes(required, excluded)) names.push_back(search.FileName());
  EXPECT_TRUE(search.FileName().empty());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder with files, dot files and subfolders.
class SysUtilsFindFile : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.til", "B.TIL", "c.txt", ".x", "..x", ".hidden.til"})
      WriteBytes(temp_ / name, "x");
    MakeFolders(temp_ / "sub");
    MakeFolders(temp_ / "sub.til");
    WriteBytes(temp_ / "sub/inner.til", "x");
  }
  // The mask folder followed by each name, sorted.
  std::vector<std::string> In(std::vector<std::string> names) const {
    for (auto& n : names) n = temp_ / n;
    std::sort(names.begin(), names.end());
    return names;
  }
  SysTempFolder temp_;
  RealDisk disk_;
};

TEST_F(SysUtilsFindFile, AttributeTestAndDotEntries) {
  const std::string all = temp_ / "*";
  const std::vector<std::string> files =
      In({"a.til", "B.TIL", "c.txt", ".x", "..x", ".hidden.til"});
  const std::vector<std::string> folders = In({"sub", "sub.til"});
  std::vector<std::string> everything = files;
  everything.insert(everything.end(), folders.begin(), folders.end());
  std::sort(everything.begin(), everything.end());

  EXPECT_EQ(Collect(all, 0, kDir), files);
  EXPECT_EQ(Collect(all, kDir, 0), folders);
  EXPECT_EQ(Collect(all, kDir, kDir), folders);  // a shared bit counts as required
  EXPECT_EQ(Collect(all, 0, 0), everything);     // never "." or ".."
}

TEST_F(SysUtilsFindFile, WildcardsIgnoreCase) {
  struct Case {
    const char* mask;
    std::vector<std::string> found;
  } cases[] = {
      {"*.til", {"a.til", "B.TIL", ".hidden.til"}},
      {"*.TiL", {"a.til", "B.TIL", ".hidden.til"}},
      {"?.til", {"a.til", "B.TIL"}},
      {"A.TIL", {"a.til"}},
      {"*x*", {"c.txt", ".x", "..x"}},
      {"*.t?l", {"a.til", "B.TIL", ".hidden.til"}},
      {"b*L", {"B.TIL"}},
      {"*i*l", {"a.til", "B.TIL", ".hidden.til"}},
      {"..*", {"..x"}},
      {"*.bmp", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(Collect(temp_ / c.mask, 0, kDir), In(c.found));
  }
}

TEST_F(SysUtilsFindFile, NoMatchAndMissingFolderEndQuietly) {
  for (const char* mask : {"*.bmp", "missing/*.til", "missing/deeper/*"}) {
    SCOPED_TRACE(mask);
    TMzFindFile search(disk_, temp_ / mask);
    EXPECT_TRUE(search.FileName().empty());
    EXPECT_FALSE(search.FindAttributes(0, kDir));
    EXPECT_TRUE(search.FileName().empty());
    EXPECT_FALSE(search.FindAttributes(0, kDir));  // asked again: still ended
    EXPECT_FALSE(search.FindNext());
  }
}

TEST_F(SysUtilsFindFile, MaskWithoutFolderGivesBareNames) {
  CurrentFolderScope cwd(temp_.Path());
  EXPECT_EQ(Collect("*.txt", 0, kDir), std::vector<std::string>{"c.txt"});
}

TEST_F(SysUtilsFindFile, FileNameIsCachedPerEntry) {
  TMzFindFile search(disk_, temp_ / "*.til");
  ASSERT_TRUE(search.FindAttributes(0, kDir));
  const std::string first = search.FileName();
  EXPECT_EQ(search.FileName(), first);
  ASSERT_TRUE(search.FindAttributes(0, kDir));
  EXPECT_NE(search.FileName(), first);
  EXPECT_EQ(FileFolder(search.FileName()), temp_.Path() + kSep);
}

// After the end has been reached, further calls stay at the end.
TEST_F(SysUtilsFindFile, EndedSearchStaysEnded) {
  TMzFindFile search(disk_, temp_ / "c.txt");
  ASSERT_TRUE(search.FindAttributes(0, kDir));
  EXPECT_EQ(search.FileName(), temp_ / "c.txt");
  EXPECT_FALSE(search.FindAttributes(0, kDir));
  EXPECT_FALSE(search.FindAttributes(0, kDir));
  EXPECT_FALSE(search.FindNext());
  EXPECT_TRUE(search.FileName().empty());
}

// Wildcards belong in the last component: one in a folder part is an
// invalid name, raised, not a search that quietly finds nothing.
TEST_F(SysUtilsFindFile, WildcardInAFolderPartRaises) {
#ifdef _WIN32
  constexpr uint32_t kInvalidName = ERROR_INVALID_NAME;
#else
  constexpr uint32_t kInvalidName = EINVAL;
#endif
  const std::string code = std::to_string(kInvalidName);
  std::string expected = "EOSError ";
  expected += code;
  expected += ": System Error.  Code: ";
  expected += code;
  expected += ".\r\n";
  expected += SysErrorMessage(kInvalidName);
  for (const char* mask : {"su*/*.til", "s?b/inner.til", "*/x", "nothere*/*.til"}) {
    SCOPED_TRACE(mask);
    EXPECT_EQ(DescribeOSError([&] { TMzFindFile search(disk_, temp_ / mask); }), expected);
  }
}

#ifdef _WIN32
TEST_F(SysUtilsFindFile, WindowsDelimitersInTheMask) {
  const std::string forward = temp_.Path() + "/sub/*.til";
  EXPECT_EQ(Collect(forward, 0, kDir), std::vector<std::string>{temp_.Path() + "/sub/inner.til"});
}

// A file used as a folder is no "not found" on Windows: the system calls
// the name invalid, and that is raised.
TEST_F(SysUtilsFindFile, FileUsedAsFolderRaises) {
  const std::string result = DescribeOSError([&] { TMzFindFile search(disk_, temp_ / "a.til/*"); });
  EXPECT_EQ(result.rfind("EOSError ", 0), 0u) << result;
  EXPECT_EQ(result.find("EOSError 2:"), std::string::npos);
  EXPECT_EQ(result.find("EOSError 3:"), std::string::npos);
}
#else
TEST_F(SysUtilsFindFile, FileUsedAsFolderEndsQuietly) {
  TMzFindFile search(disk_, temp_ / "a.til/*");
  EXPECT_FALSE(search.FindAttributes(0, kDir));
}

// "\" and ":" are name bytes; "?" is one UTF-8 character; links count as
// what they point to, a dangling link as a file.
TEST_F(SysUtilsFindFile, LinuxNamesAndLinks) {
  SysTempFolder temp;
  WriteBytes(temp / "a\\b:c.til", "x");
  WriteBytes(temp / "\xC3\xA9.til", "x");  // é
  MakeFolders(temp / "real");
  ASSERT_EQ(::symlink("real", (temp / "folder_link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (temp / "dangling").c_str()), 0);
  EXPECT_EQ(Collect(temp / "a\\b*", 0, kDir), std::vector<std::string>{temp / "a\\b:c.til"});
  EXPECT_EQ(Collect(temp / "?.til", 0, kDir), std::vector<std::string>{temp / "\xC3\xA9.til"});
  EXPECT_EQ(Collect(temp / "*", kDir, 0),
            (std::vector<std::string>{temp / "folder_link", temp / "real"}));
  EXPECT_EQ(Collect(temp / "d*", 0, kDir), std::vector<std::string>{temp / "dangling"});
}

// A name without wildcards takes the file of exactly that name only; case
// is ignored only when there is none, and then one file is taken. Letters
// beyond ASCII fold too, for names and masks alike.
TEST_F(SysUtilsFindFile, ExactNamesAndCaseBeyondAscii) {
  SysTempFolder temp;
  for (const char* name : {"a.til", "A.TIL", "Only.Til", "\xC3\xA9t\xC3\xA9.til", "\xCE\xB1.til"})
    WriteBytes(temp / name, "x");  // été, α
  struct Case {
    const char* mask;
    std::vector<std::string> found;
  } cases[] = {
      {"a.til", {"a.til"}},
      {"A.TIL", {"A.TIL"}},
      {"only.til", {"Only.Til"}},
      {"\xC3\x89T\xC3\x89.TIL", {"\xC3\xA9t\xC3\xA9.til"}},  // ÉTÉ.TIL
      {"\xC3\x89*", {"\xC3\xA9t\xC3\xA9.til"}},
      {"?t?.til", {"\xC3\xA9t\xC3\xA9.til"}},
      {"\xCE\x91.til", {"\xCE\xB1.til"}},  // Α.til
      {"*.til", {"a.til", "A.TIL", "Only.Til", "\xC3\xA9t\xC3\xA9.til", "\xCE\xB1.til"}},
      {"b.til", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::vector<std::string> expected;
    for (const std::string& name : c.found) expected.push_back(temp / name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Collect(temp / c.mask, 0, kDir), expected);
  }
}

// A folder that may not be listed is no "nothing found".
TEST_F(SysUtilsFindFile, UnreadableFolderRaises) {
  MakeFolders(temp_ / "closed");
  WriteBytes(temp_ / "closed/x.til", "x");
  // No one but root may list it, the owner included.
  const std::string closed = temp_ / "closed";
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  const std::string mask = temp_ / "closed/*.til";
  const std::string result = RunInChildAsNobody([&] {
    if (::access(closed.c_str(), R_OK) == 0) return std::string("this user may list the folder");
    return DescribeOSError([&] { TMzFindFile search(disk_, mask); });
  });
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);  // so that the scratch folder can go
  EXPECT_EQ(result, "EOSError 13: System Error.  Code: 13.\r\nPermission denied");
}
#endif
// The search through a disk in memory: a failure to start or to go on
// raises the system's error for its code, a "nothing (more) found" code
// ends the search quietly, and the disk's search is closed on every way
// out.
TEST(FindFileOnDisk, FailuresRaiseOrEndQuietly) {
  using Call = MemoryDisk::Call;
  const struct {
    const char* what;
    Call call;
    int nth;  // 0: nothing fails
    uint32_t code;
    std::vector<std::string> found;
    std::string error;  // "no exception" when the search ends quietly
  } cases[] = {
      {"nothing fails", Call::kFindFirst, 0, 0, {"d/a.til", "d/b.til", "d/c.til"}, "no exception"},
      {"the start fails",
       Call::kFindFirst,
       1,
       kOsDeviceError,
       {},
       "EOSError " + std::to_string(kOsDeviceError) + ": System Error.  Code: " +
           std::to_string(kOsDeviceError) + ".\r\n" + SysErrorMessage(kOsDeviceError)},
      {"the start finds nothing", Call::kFindFirst, 1, kOsNoSuchFile, {}, "no exception"},
      {"the folder is gone", Call::kFindFirst, 1, kOsNoSuchFolder, {}, "no exception"},
      {"the entry after the first file fails",
       Call::kFindNext,
       2,
       kOsAccessDenied,
       {"d/a.til"},
       "EOSError " + std::to_string(kOsAccessDenied) + ": System Error.  Code: " +
           std::to_string(kOsAccessDenied) + ".\r\n" + SysErrorMessage(kOsAccessDenied)},
      {"the search ends early",
       Call::kFindNext,
       3,
       kOsSearchEnded,
       {"d/a.til", "d/b.til"},
       "no exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    // The folder, which the search hands out first, is passed over.
    disk.AddFolder("d/sub.til");
    for (const char* name : {"d/a.til", "d/b.til", "d/c.til", "d/c.txt"}) disk.AddFile(name, "x");
    if (c.nth) disk.Fail(c.call, c.nth, c.code);
    std::vector<std::string> found;
    const std::string error = DescribeOSError([&] {
      TMzFindFile search(disk, "d/*.til");
      while (search.FindAttributes(0, kDir)) found.push_back(search.FileName());
      EXPECT_TRUE(search.FileName().empty());
    });
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(disk.OpenSearches(), 0u);
  }
}

}  // namespace
