// AppPath: the folder of the running program, however it was started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/MzSysUtils.h"
#include "platform/executable.h"
#include "platform/paths.h"
#include "tests/test_support_process.h"
#include "tests/test_support_sysutils.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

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
