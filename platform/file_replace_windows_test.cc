// The name a pack's target is reached by on Windows: the system's final
// name of a file in the ordinary form the ANSI calls take, and names that
// lead to no link kept as the user gave them. Targets that are links are
// packed into by tests/tools/check_windows_links.py, which makes them on the
// Linux side.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "tests/test_support_frames.h"

namespace {
namespace fs = std::filesystem;

TEST(FinalNameTest, TheSystemsFinalNameInItsOrdinaryForm) {
  const struct {
    const wchar_t* final_name;
    const wchar_t* ordinary;
  } cases[] = {
      {L"\\\\?\\C:\\games\\hero.til", L"C:\\games\\hero.til"},
      {L"\\\\?\\z:\\hero.til", L"z:\\hero.til"},
      {L"\\\\?\\C:\\", L"C:\\"},
      {L"\\\\?\\UNC\\server\\share\\hero.til", L"\\\\server\\share\\hero.til"},
      {L"\\\\?\\unc\\server\\share\\hero.til", L"\\\\server\\share\\hero.til"},
      // No ordinary name reaches a volume without a drive letter.
      {L"\\\\?\\Volume{0b1f6c2e-1111-2222-3333-444455556666}\\hero.til", L""},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume2\\hero.til", L""},
      {L"\\\\?\\UNC", L""},
      {L"\\\\?\\C:", L""},
      // Not a final name: left as it is.
      {L"C:\\games\\hero.til", L"C:\\games\\hero.til"},
      {L"\\\\server\\share\\hero.til", L"\\\\server\\share\\hero.til"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.final_name)));
    EXPECT_EQ(OsOrdinaryName(c.final_name), c.ordinary);
  }
}

// A name that leads to no link is kept as given, with its case, delimiters,
// `..` and short names, since the messages show it; a name the system
// cannot open is, too.
TEST(FinalNameTest, ANameWithoutALinkIsKeptAsGiven) {
  const frame_files::ScratchFolder temp;
  const fs::path folder = temp.Path() / "Games of the year";
  fs::create_directories(folder / "sub");
  frame_files::WriteFile(folder / "hero.til", "a file");
  frame_files::WriteFile(folder / "Hero of the year.til", "a file");
  const std::string base = folder.string();
  std::vector<std::string> names = {base + "\\hero.til",    base + "\\HERO.TIL",
                                    base + "/hero.til",     base + "\\sub\\..\\hero.til",
                                    base + "\\missing.til", base + "\\missing\\hero.til",
                                    "nowhere\\hero.til"};
  // Short names differ from the names the system gives, where the file
  // system has them: the folder's, and the file's own.
  char short_name[MAX_PATH];
  DWORD length = ::GetShortPathNameA(base.c_str(), short_name, MAX_PATH);
  if (length > 0 && length < MAX_PATH && std::string(short_name) != base)
    names.push_back(std::string(short_name) + "\\hero.til");
  const std::string long_file = base + "\\Hero of the year.til";
  length = ::GetShortPathNameA(long_file.c_str(), short_name, MAX_PATH);
  if (length > 0 && length < MAX_PATH && std::string(short_name) != long_file)
    names.push_back(short_name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OsFinalName(name), name);
  }
}

}  // namespace
