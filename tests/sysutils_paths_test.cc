// Path splitting, trailing delimiters, folder chains and AppPath.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/MzSysUtils.h"
#include "lib/path_rules.h"
#include "platform/byte_type.h"
#include "platform/executable.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_process.h"
#include "tests/test_support_sysutils.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
TMbcsByteType AllSingle(const std::string&, int) { return TMbcsByteType::mbSingleByte; }

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC. "\x95\x5C" is one character
// whose trail byte has the value of "\".
bool IsShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
TMbcsByteType ShiftJis(const std::string& s, int index) {
  return ByteTypeWith(s, index, IsShiftJisLead);
}

const TPathRules kLinuxRules{"/", "/", '/', AllSingle};
const TPathRules kWindowsRules{"\\/:", "\\/", '\\', AllSingle};
const TPathRules kWindowsShiftJisRules{"\\/:", "\\/", '\\', ShiftJis};

const std::string kDbcsBackslash = "\x95\x5C";  // one character, trail byte 0x5C

// Every string tool on one path under one set of rules.
struct PathCase {
  const char* label;
  const TPathRules* rules;
  std::string path;
  std::string folder, name, with_delimiter, without_delimiter;
};

const PathCase kPathCases[] = {
    {"win empty", &kWindowsRules, "", "", "", "\\", ""},
    {"win bare name", &kWindowsRules, "b.til", "", "b.til", "b.til\\", "b.til"},
    {"win full", &kWindowsRules, "C:\\a\\b.til", "C:\\a\\", "b.til", "C:\\a\\b.til\\", "C:\\a\\b.til"},
    {"win drive relative", &kWindowsRules, "C:b.til", "C:", "b.til", "C:b.til\\", "C:b.til"},
    {"win bare drive", &kWindowsRules, "C:", "C:", "", "C:\\", "C:"},
    {"win drive root", &kWindowsRules, "C:\\", "C:\\", "", "C:\\", "C:"},
    {"win folder", &kWindowsRules, "C:\\a\\", "C:\\a\\", "", "C:\\a\\", "C:\\a"},
    {"win slash kept", &kWindowsRules, "a/", "a/", "", "a/", "a"},
    {"win mixed", &kWindowsRules, "a/b\\c", "a/b\\", "c", "a/b\\c\\", "a/b\\c"},
    {"win lone slash", &kWindowsRules, "/", "/", "", "/", ""},
    {"win two delimiters", &kWindowsRules, "a\\\\", "a\\\\", "", "a\\\\", "a\\"},
    {"win zero byte", &kWindowsRules, std::string("a\0b", 3), "", std::string("a\0b", 3),
     std::string("a\0b\\", 4), std::string("a\0b", 3)},
    {"linux empty", &kLinuxRules, "", "", "", "/", ""},
    {"linux absolute", &kLinuxRules, "/a/b.til", "/a/", "b.til", "/a/b.til/", "/a/b.til"},
    {"linux root", &kLinuxRules, "/", "/", "", "/", ""},
    {"linux two delimiters", &kLinuxRules, "a//", "a//", "", "a//", "a/"},
    {"linux backslash and colon are name bytes", &kLinuxRules, "C:\\a\\b", "", "C:\\a\\b",
     "C:\\a\\b/", "C:\\a\\b"},
    {"linux backslash at end", &kLinuxRules, "x/a\\", "x/", "a\\", "x/a\\/", "x/a\\"},
    {"dbcs trail byte is no delimiter", &kWindowsShiftJisRules, "C:\\a\\" + kDbcsBackslash,
     "C:\\a\\", kDbcsBackslash, "C:\\a\\" + kDbcsBackslash + "\\", "C:\\a\\" + kDbcsBackslash},
    {"dbcs only", &kWindowsShiftJisRules, kDbcsBackslash, "", kDbcsBackslash,
     kDbcsBackslash + "\\", kDbcsBackslash},
    {"dbcs then real delimiter", &kWindowsShiftJisRules, kDbcsBackslash + "\\",
     kDbcsBackslash + "\\", "", kDbcsBackslash + "\\", kDbcsBackslash},
    {"dbcs colon trail", &kWindowsShiftJisRules, "d:\x81:", "d:", "\x81:", "d:\x81:\\", "d:\x81:"},
    {"dbcs lead byte ends string", &kWindowsShiftJisRules, "a\\\x95", "a\\", "\x95", "a\\\x95\\",
     "a\\\x95"},
    // Two lead bytes in a row: the second is the trail of the first, so the
    // 0x5C after them is a character of its own.
    {"dbcs lead as trail", &kWindowsShiftJisRules, "\x95\x95\x5C", "\x95\x95\x5C", "",
     "\x95\x95\x5C", "\x95\x95"},
};

TEST(SysUtilsPathRules, SplitAndTrailingDelimiterTools) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileFolderBy(*c.rules, c.path), c.folder);
    EXPECT_EQ(FileNameOnlyBy(*c.rules, c.path), c.name);
    EXPECT_EQ(WithTrailingDelimiterBy(*c.rules, c.path), c.with_delimiter);
    EXPECT_EQ(WithoutTrailingDelimiterBy(*c.rules, c.path), c.without_delimiter);
  }
}

TEST(SysUtilsPathRules, DelimiterAtIndex) {
  struct Case {
    const TPathRules* rules;
    std::string path;
    int index;
    bool expected;
  } cases[] = {
      {&kWindowsRules, "a\\", 2, true},   {&kWindowsRules, "a/", 2, true},
      {&kWindowsRules, "a\\", 0, false},  {&kWindowsRules, "a\\", -1, false},
      {&kWindowsRules, "a\\", 3, false},  {&kWindowsRules, "a\\", INT_MIN, false},
      {&kWindowsRules, "", 0, false},     {&kWindowsRules, "C:", 2, false},
      {&kWindowsRules, "\\a", 1, true},   {&kLinuxRules, "a\\", 2, false},
      {&kLinuxRules, "a/", 2, true},      {&kWindowsShiftJisRules, kDbcsBackslash, 2, false},
      {&kWindowsShiftJisRules, kDbcsBackslash + "\\", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.index));
    EXPECT_EQ(IsPathDelimiterAtBy(*c.rules, c.path, c.index), c.expected);
  }
}

TEST(SysUtilsByteType, WalksDoubleByteCharactersFromTheStart) {
  const std::string s = "a\x95\x5C\x95\x95" "b\x95";
  const TMbcsByteType expected[] = {
      TMbcsByteType::mbSingleByte, TMbcsByteType::mbLeadByte, TMbcsByteType::mbTrailByte,
      TMbcsByteType::mbLeadByte,   TMbcsByteType::mbTrailByte, TMbcsByteType::mbSingleByte,
      TMbcsByteType::mbSingleByte,  // a lead byte with nothing after it
  };
  for (int i = 1; i <= static_cast<int>(s.size()); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ByteTypeWith(s, i, IsShiftJisLead), expected[i - 1]);
  }
  EXPECT_EQ(ByteTypeWith(s, 0, IsShiftJisLead), TMbcsByteType::mbSingleByte);
  EXPECT_EQ(ByteTypeWith(s, 8, IsShiftJisLead), TMbcsByteType::mbSingleByte);
}

// The public tools use this platform's delimiters.
TEST(SysUtilsPaths, PlatformDelimiters) {
#ifdef _WIN32
  EXPECT_EQ(FileFolder("C:b.til"), "C:");
  EXPECT_EQ(FileNameOnly("x/y\\z"), "z");
  EXPECT_EQ(WithTrailingDelimiter("a"), "a\\");
  EXPECT_EQ(WithTrailingDelimiter("a/"), "a/");
  EXPECT_EQ(WithoutTrailingDelimiter("C:\\"), "C:");
  EXPECT_FALSE(IsPathDelimiterAt("C:", 2));
#else
  EXPECT_EQ(FileFolder("d/C:b\\c.til"), "d/");
  EXPECT_EQ(FileNameOnly("d/C:b\\c.til"), "C:b\\c.til");
  EXPECT_EQ(WithTrailingDelimiter("a\\"), "a\\/");
  EXPECT_EQ(WithoutTrailingDelimiter("a//"), "a/");
  EXPECT_TRUE(IsPathDelimiterAt("a/", 2));
  EXPECT_FALSE(IsPathDelimiterAt("a\\", 2));
#endif
}

#ifdef _WIN32
// The real lead-byte test of the ANSI code page the process runs under
// (wine picks it from LC_ALL, e.g. ja_JP.SJIS gives 932).
TEST(SysUtilsPaths, AnsiCodePageDecidesTrailBytes) {
  const std::string path = "C:\\a\\" + kDbcsBackslash;
  if (::GetACP() == 932) {
    EXPECT_EQ(FileFolder(path), "C:\\a\\");
    EXPECT_EQ(WithTrailingDelimiter(path), path + "\\");
  } else if (!::IsDBCSLeadByte(0x95)) {
    // Single-byte code page: 0x5C is a delimiter like any other.
    EXPECT_EQ(FileFolder(path), path);
    EXPECT_EQ(WithTrailingDelimiter(path), path);
  } else {
    ADD_FAILURE() << "unexpected code page " << ::GetACP();
  }
}
#endif

// Folder chains created in a scratch folder.
class SysUtilsForceFolders : public ::testing::Test {
 protected:
  SysTempFolder temp_;
};

TEST_F(SysUtilsForceFolders, EmptyAndExistingNamesCreateNothing) {
  CurrentFolderScope cwd(temp_.Path());
  EXPECT_TRUE(ForceFolders(""));
  EXPECT_TRUE(ForceFolders(temp_.Path()));
  EXPECT_TRUE(ForceFolders(temp_.Path() + kSep));
  EXPECT_TRUE(FolderEntries(temp_.Path()).empty());
#ifndef _WIN32
  EXPECT_TRUE(ForceFolders("/"));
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
    EXPECT_TRUE(ForceFolders(name));
    EXPECT_TRUE(DirectoryExists(temp_.Path() + kSep + name));
  }
  EXPECT_TRUE(DirectoryExists(temp_ / "out/a"));
  EXPECT_TRUE(DirectoryExists(temp_ / "dot/y"));
  // Windows resolves ".." by the name alone; Linux through the folders on
  // disk, which are made on the way, as mkdir -p makes them.
#ifdef _WIN32
  EXPECT_TRUE(ForceFolders("new\\missing\\..\\y"));
  EXPECT_TRUE(DirectoryExists(temp_ / "new/y"));
  EXPECT_FALSE(DirectoryExists(temp_ / "new/missing"));
#else
  EXPECT_TRUE(ForceFolders("new/missing/../y"));
  EXPECT_TRUE(DirectoryExists(temp_ / "new/y"));
  EXPECT_TRUE(DirectoryExists(temp_ / "new/missing"));
#endif
  const std::string absolute = temp_ / "abs/one/two";
  EXPECT_TRUE(ForceFolders(absolute));
  EXPECT_TRUE(DirectoryExists(absolute));
}

TEST_F(SysUtilsForceFolders, FileInTheChainFailsAndCreatesNothingBelowIt) {
  WriteBytes(temp_ / "file", "x");
  EXPECT_FALSE(ForceFolders(temp_ / "file/sub/deeper"));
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
  EXPECT_FALSE(ForceFolders(drive + "\\x\\y"));
  EXPECT_FALSE(DirectoryExists(drive + "\\x"));
  EXPECT_FALSE(ForceFolders(drive + "\\"));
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
    const bool ok = ForceFolders(target);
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
    EXPECT_TRUE(ForceFolders(c.name));
    EXPECT_TRUE(DirectoryExists(c.name));
    EXPECT_TRUE(DirectoryExists(temp_ / c.made));
  }
  EXPECT_FALSE(FileExists(temp_ / "new")) << "a stray folder beside the link";
}

// A name longer than the system takes is refused at once with its own
// error, nothing made; a name just within the limit makes every level.
TEST_F(SysUtilsForceFolders, DeepNames) {
  CurrentFolderScope cwd(temp_.Path());
  std::string too_long;
  for (int i = 0; i < 65535; ++i) too_long += "d/";
  std::string failed;
  EXPECT_FALSE(ForceFolders(too_long, &failed));
  EXPECT_EQ(LastOSError(), static_cast<uint32_t>(ENAMETOOLONG));
  EXPECT_EQ(failed, too_long);
  EXPECT_TRUE(FolderEntries(temp_.Path()).empty());

  std::string deepest;
  while (deepest.size() + 2 < PATH_MAX) deepest += "e/";
  EXPECT_TRUE(ForceFolders(deepest));
  EXPECT_TRUE(DirectoryExists(deepest));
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
      const bool ok = ForceFolders(name, &failed);
      return std::to_string(ok) + " " + std::to_string(LastOSError()) + " " + failed;
    });
    EXPECT_EQ(result, "0 " + std::to_string(c.code) + " " + (temp_ / c.tried));
  }
  ::umount2((temp_ / "ro").c_str(), MNT_DETACH);
  ::umount2((temp_ / "full").c_str(), MNT_DETACH);
}
#endif

TEST(SysUtilsAppPath, IsTheFolderHoldingThisProgram) {
  ASSERT_FALSE(AppPath.empty());
  EXPECT_TRUE(IsPathDelimiterAt(AppPath, static_cast<int>(AppPath.size())));
#ifdef _WIN32
  EXPECT_TRUE(FileExists(AppPath + "quorvel_tests.exe"));
#else
  EXPECT_TRUE(FileExists(AppPath + "quorvel_tests"));
#endif
}

#ifndef _WIN32
// Started through a symbolic link in another folder, from a third folder as
// the current one, the program still finds its real folder.
TEST(SysUtilsAppPath, FollowsASymbolicLinkToTheRealFile) {
  if (const char* out = std::getenv("QUORVEL_APP_PATH_OUT")) {
    // The started copy: report and stop.
    std::ofstream(out, std::ios::binary) << AppPath;
    return;
  }
  SysTempFolder temp;
  MakeFolders(temp / "links");
  MakeFolders(temp / "elsewhere");
  const std::string link = temp / "links/started";
  ASSERT_EQ(::symlink(ExecutableFileName().c_str(), link.c_str()), 0);
  const std::string out = temp / "app_path.txt";
  child_process::Setup setup;
  // The whole of the one test named, not the shard of it that ctest gave
  // this process.
  setup.environment = {"QUORVEL_APP_PATH_OUT=" + out, "GTEST_TOTAL_SHARDS=1",
                       "GTEST_SHARD_INDEX=0"};
#ifndef QUORVEL_PROGRAM_EMULATOR
  setup.argv0 = "started";  // an argv[0] that leads nowhere
#endif
  const child_process::Outcome run = child_process::RunWith(
      link, {"--gtest_filter=SysUtilsAppPath.FollowsASymbolicLinkToTheRealFile"},
      temp / "elsewhere", setup);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::ifstream in(out, std::ios::binary);
  const std::string reported{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(reported, AppPath);
  EXPECT_EQ(reported, FileFolder(ExecutableFileName()));
}
#endif
}  // namespace
