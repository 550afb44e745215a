// Path splitting and trailing delimiters under the rules of each system and
// code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/MzSysUtils.h"
#include "lib/path_rules.h"
#include "platform/byte_type.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// Stands for a code page without double-byte characters: every byte that matches a delimiter is
// one.
TMbcsByteType AllSingle(const std::string&, int) { return TMbcsByteType::mbSingleByte; }

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC. "\x95\x5C" is one character
// whose trail byte has the value of "\".
bool IsShiftJisLead(unsigned char c) {
  // The parameter must be unsigned: as a negative char, 0x95 would fall in neither range. 0x5C is
  // in neither range, so it can be a trail byte but never a lead.
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
// TPathRules holds a plain function of two arguments, so the lead-byte test is bound here.
TMbcsByteType ShiftJis(const std::string& s, int index) {
  return ByteTypeWith(s, index, IsShiftJisLead);
}

// The values follow the field order of TPathRules: split set, trailing set, appended byte, byte
// classifier.
const TPathRules kLinuxRules{"/", "/", '/', AllSingle};
// The colon is in the first set only: "C:" ends a folder part but does not count as having a
// trailing delimiter.
const TPathRules kWindowsRules{"\\/:", "\\/", '\\', AllSingle};
// Differs from kWindowsRules in the classifier alone, so any difference in results comes from the
// double-byte characters.
const TPathRules kWindowsShiftJisRules{"\\/:", "\\/", '\\', ShiftJis};

// Must stay above kPathCases, which copies it while being built; objects in one file are
// initialised in the order they are written.
const std::string kDbcsBackslash = "\x95\x5C";  // one character, trail byte 0x5C

// Every string tool on one path under one set of rules.
struct PathCase {
  const char* label;
  const TPathRules* rules;
  // A std::string and not a char pointer, so that a row can hold a zero byte within the path.
  std::string path;
  // The expected results, in the order the test calls the four functions.
  std::string folder, name, with_delimiter, without_delimiter;
};

// Traced for "d:\x81:": the search meets the colon at 4, finds it is the trail byte of 0x81 and
// jumps to 2, where the colon stands alone. The folder is "d:" and the name "\x81:". In the rows
// without double-byte characters, a delimiter at the end leaves the name empty, and only one is
// taken off.
const PathCase kPathCases[] = {
    {"win empty", &kWindowsRules, "", "", "", "\\", ""},
    {"win bare name", &kWindowsRules, "b.til", "", "b.til", "b.til\\", "b.til"},
    {"win full", &kWindowsRules, "C:\\a\\b.til", "C:\\a\\", "b.til", "C:\\a\\b.til\\",
     "C:\\a\\b.til"},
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
    {"dbcs only", &kWindowsShiftJisRules, kDbcsBackslash, "", kDbcsBackslash, kDbcsBackslash + "\\",
     kDbcsBackslash},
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
    // The folder keeps its delimiter, so in each row folder and name together make up the path.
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
    // 1-based. The rows include 0, negative values and one past the end, which must give false
    // without the path being read. INT_MIN also needs the range test to come before the
    // subtraction of 1, which would overflow.
    int index;
    bool expected;
  } cases[] = {
      {&kWindowsRules, "a\\", 2, true},
      {&kWindowsRules, "a/", 2, true},
      {&kWindowsRules, "a\\", 0, false},
      {&kWindowsRules, "a\\", -1, false},
      {&kWindowsRules, "a\\", 3, false},
      {&kWindowsRules, "a\\", INT_MIN, false},
      {&kWindowsRules, "", 0, false},
      {&kWindowsRules, "C:", 2, false},
      {&kWindowsRules, "\\a", 1, true},
      {&kLinuxRules, "a\\", 2, false},
      {&kLinuxRules, "a/", 2, true},
      {&kWindowsShiftJisRules, kDbcsBackslash, 2, false},
      {&kWindowsShiftJisRules, kDbcsBackslash + "\\", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.index));
    EXPECT_EQ(IsPathDelimiterAtBy(*c.rules, c.path, c.index), c.expected);
  }
}

TEST(SysUtilsByteType, WalksDoubleByteCharactersFromTheStart) {
  // The literal is in two pieces because "b" is a hex digit and would otherwise be read as part of
  // the \x95 escape. The seven bytes are "a", two double-byte characters, "b" and a lone lead
  // byte.
  const std::string s =
      "a\x95\x5C\x95\x95"
      "b\x95";
  // Positions 4 and 5 hold the same byte, 0x95, yet one is a lead and the other a trail. The value
  // alone cannot tell them apart; only the characters before them can.
  const TMbcsByteType expected[] = {
      TMbcsByteType::mbSingleByte, TMbcsByteType::mbLeadByte,  TMbcsByteType::mbTrailByte,
      TMbcsByteType::mbLeadByte,   TMbcsByteType::mbTrailByte, TMbcsByteType::mbSingleByte,
      TMbcsByteType::mbSingleByte,  // a lead byte with nothing after it
  };
  for (int i = 1; i <= static_cast<int>(s.size()); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ByteTypeWith(s, i, IsShiftJisLead), expected[i - 1]);
  }
  // Positions outside the string, 0 and 8 for seven bytes, also come back as single bytes. A
  // caller such as IsPathDelimiterAtBy therefore has to check the range itself.
  EXPECT_EQ(ByteTypeWith(s, 0, IsShiftJisLead), TMbcsByteType::mbSingleByte);
  EXPECT_EQ(ByteTypeWith(s, 8, IsShiftJisLead), TMbcsByteType::mbSingleByte);
}

// The public tools use this platform's delimiters.
TEST(SysUtilsPaths, PlatformDelimiters) {
#ifdef _WIN32
  EXPECT_EQ(FileFolder("C:b.til"), "C:");
  EXPECT_EQ(FileNameOnly("x/y\\z"), "z");
  EXPECT_EQ(WithTrailingDelimiter("a"), "a\\");
  // A slash already counts as a trailing delimiter, so no backslash is added and the slash is not
  // converted.
  EXPECT_EQ(WithTrailingDelimiter("a/"), "a/");
  EXPECT_EQ(WithoutTrailingDelimiter("C:\\"), "C:");
  EXPECT_FALSE(IsPathDelimiterAt("C:", 2));
#else
  // Only the slash splits here; the colon and the backslash remain part of the name.
  EXPECT_EQ(FileFolder("d/C:b\\c.til"), "d/");
  EXPECT_EQ(FileNameOnly("d/C:b\\c.til"), "C:b\\c.til");
  // A backslash at the end is a name byte, so the slash is still added after it.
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
  // Ends in the bytes 0x95 0x5C: one character under code page 932, but a character and a real
  // delimiter under a single-byte page.
  const std::string path = "C:\\a\\" + kDbcsBackslash;
  if (::GetACP() == 932) {
    // The last byte is a trail byte, so the search goes on to the backslash after "a".
    EXPECT_EQ(FileFolder(path), "C:\\a\\");
    EXPECT_EQ(WithTrailingDelimiter(path), path + "\\");
  } else if (!::IsDBCSLeadByte(0x95)) {
    // Single-byte code page: 0x5C is a delimiter like any other.
    EXPECT_EQ(FileFolder(path), path);
    // The final 0x5C already serves as the trailing delimiter, so nothing is added.
    EXPECT_EQ(WithTrailingDelimiter(path), path);
  } else {
    // Another double-byte page where 0x95 is a lead byte has no expected results here, so the test
    // fails instead of passing with nothing checked.
    ADD_FAILURE() << "unexpected code page " << ::GetACP();
  }
}
#endif

}  // namespace
