// Names in any script on Windows: the program's manifest gives it the UTF-8
// code page, so that such names reach it as they are; without that code page
// an argument the code page cannot carry is refused before anything is
// written, and never turned into a wildcard or another file's name.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/test_support_boxes.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_process.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// --- The comparison of the wide and the ANSI command lines -----------------

struct LineCase {
  const char* what;
  std::wstring wide;
  std::string ansi;
  unsigned code_page;
  std::string altered;  // UTF-8; empty when every argument arrived as given
};

TEST(FirstAlteredWord, NamesTheFirstArgumentTheCodePageChanged) {
  const LineCase cases[] = {
      {"ASCII and Latin-1 arrive as given", L"\"C:\\q\\Quorvel.exe\" a.til \"caf\u00e9 x.til\"",
       "\"C:\\q\\Quorvel.exe\" a.til \"caf\xe9 x.til\"", 1252, ""},
      {"Japanese becomes wildcards", L"q.exe a.til \u65e5\u672c.til", "q.exe a.til ??.til", 1252,
       "\u65e5\u672c.til"},
      {"Polish becomes look-alike letters", L"q.exe \u0142\u00f3d\u017a.til",
       "q.exe l\xf3"
       "dz.til",
       1252, "\u0142\u00f3d\u017a.til"},
      {"Greek in a folder name", L"q \"\u03a9mega dir\" out", "q \"?mega dir\" out", 1252,
       "\u03a9mega dir"},
      {"the program's own name is not an argument", L"\u65e5.exe a.til", "?.exe a.til", 1252, ""},
      {"the UTF-8 code page carries every script",
       L"q \u65e5\u672c.til \u0142\u00f3d\u017a.til \u03a9mega",
       "q \u65e5\u672c.til \u0142\u00f3d\u017a.til \u03a9mega", CP_UTF8, ""},
      {"a lone surrogate is refused even in UTF-8", L"q a\xd800.til", "q a\xef\xbf\xbd.til",
       CP_UTF8, "a\xef\xbf\xbd.til"},
      {"a double-byte code page carries its own script", L"q \u65e5\u672c.til",
       "q \x93\xfa\x96\x7b.til", 932, ""},
      {"but not another one", L"q \u65e5.til \u0142.til", "q \x93\xfa.til l.til", 932,
       "\u0142.til"},
      {"an ANSI line that lost a word", L"q a.til b.til", "q a.til", 1252, "b.til"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstAlteredWord(c.wide, c.ansi, c.code_page), c.altered);
  }
}

// --- The programs under wine ------------------------------------------------

std::wstring Wide(const std::string& utf8) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

using child_process::Outcome;

// A name in another script, and the neighbour that its lossy ANSI form
// ("?" for a character the code page lacks, or a look-alike letter) would
// take.
struct ScriptName {
  const char* script;
  std::string name, neighbour;  // UTF-8
};

const ScriptName kNames[] = {
    {"Japanese", "\u65e5\u672c.til", "ab.til"},
    {"Polish", "\u0142\u00f3d\u017a.til",
     "l\u00f3"
     "dz.til"},
    {"Greek", "\u03a9mega.til", "omega.til"},
};

class ScriptNamesTest : public ::testing::Test {
 protected:
  ScriptNamesTest() : bin_(root_.Path() / "bin"), work_(root_.Path() / "work") {
    fs::create_directories(bin_);
    fs::create_directories(work_);
    WriteFile(bin_ / "QebPalette.bmp", PaletteBmp(colours_));
    for (const char* built : {QUORVEL_BOX_PROGRAM, QUORVEL_PLAIN_BOX_PROGRAM, QUORVEL_PROGRAM})
      fs::copy_file(fs::absolute(built), bin_ / fs::path(built).filename());
    console_ = bin_ / fs::path(QUORVEL_BOX_PROGRAM).filename();
    plain_ = bin_ / fs::path(QUORVEL_PLAIN_BOX_PROGRAM).filename();
    gui_ = bin_ / fs::path(QUORVEL_PROGRAM).filename();
  }

  Outcome Run(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::wstring> wide;
    for (const std::string& a : arguments) wide.push_back(Wide(a));
    return child_process::RunWide(program.wstring(), wide, work_.wstring());
  }
  fs::path At(const std::string& utf8) const { return work_ / Wide(utf8); }

  ScratchFolder root_;
  fs::path bin_, work_, console_, plain_, gui_;
  const std::vector<Colour> colours_ = TestColours();
  const Bytes til_ = TilFile(2, 3, 2), neighbour_til_ = TilFile(3, 3, 2);
};

TEST_F(ScriptNamesTest, NamesInAnyScriptAreUnpackedIntoTheirOwnFolder) {
  for (const ScriptName& n : kNames) {
    SCOPED_TRACE(n.script);
    WriteFile(At(n.name), til_);
    WriteFile(At(n.neighbour), neighbour_til_);
    for (const fs::path& program : {console_, gui_}) {
      fs::remove_all(At(n.name + ".cadres"));
      const Outcome outcome = Run(program, {n.name});
      EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
      if (program == console_) {
        EXPECT_EQ(outcome.out, "Operation succesful.\n");
      }
      ExpectOnlyFrames(At(n.name + ".cadres"), colours_, til_, 3, 2);
      EXPECT_FALSE(fs::exists(At(n.neighbour + ".cadres")));
      EXPECT_EQ(ReadFile(At(n.neighbour)), neighbour_til_);
    }
  }
}

TEST_F(ScriptNamesTest, FoldersInAnyScriptArePreviewedAndPacked) {
  // Preview of a folder whose name is Greek, with a Japanese TIL file in it.
  const std::string folder = "\u03a9mega dir", file = "\u65e5\u672c.til";
  fs::create_directories(At(folder));
  WriteFile(At(folder) / Wide(file), til_);
  // What "?mega dir" would match.
  fs::create_directories(work_ / "omega dir");
  WriteFile(work_ / "omega dir" / "a.til", til_);
  Outcome outcome = Run(console_, {folder});
  EXPECT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
  EXPECT_EQ(ReadFile(At(folder) / L"Til Preview" / Wide(file + ".bmp")),
            ExpectedFrameBmp(colours_, 3, 2, FrameOf(til_, 0)));
  EXPECT_EQ(Entries(work_ / "omega dir"), std::vector<std::string>{"a.til"});

  // Pack of a Polish ".cadres" folder back into its TIL file.
  const std::string name = "\u0142\u00f3d\u017a.til";
  WriteFile(At(name), til_);
  outcome = Run(console_, {name});
  ASSERT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
  // Packed over another file on purpose: without the record of the TIL
  // file the frames came from.
  fs::remove(At(name + ".cadres") / ".quorvel-origin");
  WriteFile(At(name), "the previous file");
  outcome = Run(console_, {name + ".cadres"});
  EXPECT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
  EXPECT_EQ(ReadFile(At(name)), til_);
}

// The GIF of a name in any script, made by the program and by its console
// build, and that GIF packed back into its TIL file; the neighbour a lossy
// name would take gets no GIF.
TEST_F(ScriptNamesTest, GifsOfNamesInAnyScriptPackBack) {
  for (const ScriptName& n : kNames) {
    SCOPED_TRACE(n.script);
    WriteFile(At(n.name), til_);
    WriteFile(At(n.neighbour), neighbour_til_);
    for (const fs::path& program : {console_, gui_}) {
      fs::remove(At(n.name + ".gif"));
      const Outcome outcome = Run(program, {":gif:50", n.name});
      EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
      EXPECT_EQ(ReadFile(At(n.name + ".gif")).substr(0, 6), "GIF89a");
      EXPECT_FALSE(fs::exists(At(n.neighbour + ".gif")));
    }
    // Packed back over the TIL file it was made of, which is kept as the
    // backup.
    const Outcome outcome = Run(console_, {n.name + ".gif"});
    EXPECT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
    EXPECT_EQ(ReadFile(At(n.name)), til_);
    EXPECT_EQ(ReadFile(At(n.name + ".bak")), til_);
    EXPECT_EQ(ReadFile(At(n.neighbour)), neighbour_til_);
  }
}

// Without the UTF-8 code page (a Windows that ignores the manifest), such a
// name is refused, named as given, before anything is read or written.
TEST_F(ScriptNamesTest, WithoutTheUtf8CodePageSuchANameIsRefused) {
  for (const ScriptName& n : kNames) {
    SCOPED_TRACE(n.script);
    WriteFile(At(n.name), til_);
    WriteFile(At(n.neighbour), neighbour_til_);
    fs::create_directories(At(n.name + ".cadres"));
    WriteFile(At(n.name + ".cadres") / "0000.bmp", "edited by the user");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{n.name}, std::vector<std::string>{"a.til", n.name},
          std::vector<std::string>{n.name + ".cadres"}, std::vector<std::string>{":gif", n.name}}) {
      const Outcome outcome = Run(plain_, arguments);
      EXPECT_EQ(outcome.err, "This system's code page cannot carry every character of the name \"" +
                                 arguments.back() +
                                 "\": it is refused, so that no other file is taken for it.\n");
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(Entries(At(n.name + ".cadres")), std::vector<std::string>{"0000.bmp"});
      EXPECT_EQ(ReadFile(At(n.name + ".cadres") / "0000.bmp"), "edited by the user");
      EXPECT_EQ(ReadFile(At(n.name)), til_);
      EXPECT_FALSE(fs::exists(At(n.neighbour + ".cadres")));
      EXPECT_FALSE(fs::exists(At(n.name + ".gif")));
      EXPECT_FALSE(fs::exists(At(n.neighbour + ".gif")));
      EXPECT_EQ(ReadFile(At(n.neighbour)), neighbour_til_);
    }
  }
  // Names the code page carries still work there.
  WriteFile(work_ / "a.til", til_);
  const Outcome outcome = Run(plain_, {"a.til"});
  EXPECT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
  ExpectOnlyFrames(work_ / "a.til.cadres", colours_, til_, 3, 2);
}

// Without the UTF-8 code page, a mask's match that the code page cannot
// carry is refused before any file is written: the ANSI search would hand
// it back as its look-alike neighbour, which would be unpacked twice.
TEST_F(ScriptNamesTest, WithoutTheUtf8CodePageAMaskMatchItCannotCarryIsRefused) {
  const std::string polish = "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144.til";
  const std::string lookalike = "Zaz\u00f3lc gesla jazn.til";
  WriteFile(work_ / "a.til", til_);
  WriteFile(At(polish), til_);
  WriteFile(At(lookalike), neighbour_til_);
  fs::create_directories(work_ / "sub");
  WriteFile(work_ / "sub" / "b.til", til_);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"*.til"}, std::vector<std::string>{"sub\\b.til", "*.til"},
        std::vector<std::string>{"."}}) {
    SCOPED_TRACE(arguments.back());
    const Outcome outcome = Run(plain_, arguments);
    EXPECT_EQ(outcome.err, "This system's code page cannot carry every character of the name \"" +
                               polish +
                               "\": it is refused, so that no other file is taken for it.\n");
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(Entries(work_), (std::vector<std::string>{lookalike, polish, "a.til", "sub"}));
    EXPECT_EQ(Entries(work_ / "sub"), std::vector<std::string>{"b.til"});
  }
  // With the UTF-8 code page every match is its own file.
  const Outcome outcome = Run(console_, {"*.til"});
  EXPECT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
  ExpectOnlyFrames(At(polish + ".cadres"), colours_, til_, 3, 2);
  ExpectOnlyFrames(At(lookalike + ".cadres"), colours_, neighbour_til_, 3, 2);
}

// Windows drops a name's trailing dots and spaces: "t1.til." would open
// "t1.til", and packing "t1.til..cadres" would replace it. Such names are
// refused before anything is written; "\\?\" names reach the file as
// written and keep working.
TEST_F(ScriptNamesTest, NamesEndingInADotOrASpaceAreRefused) {
  WriteFile(work_ / "t1.til", til_);
  fs::create_directories(work_ / "t1.til.cadres");
  WriteFile(work_ / "t1.til.cadres" / "0000.bmp", "edited by the user");
  // Names that only "\\?\" can make, made with the wide calls: the standard
  // library walks the roots of such paths without end under mingw.
  const std::wstring long_work = L"\\\\?\\" + fs::absolute(work_).wstring();
  ASSERT_TRUE(::CreateDirectoryW((long_work + L"\\t1.til..cadres").c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((long_work + L"\\dir ").c_str(), nullptr));
  WriteFile(work_ / "frame.bmp", ExpectedFrameBmp(colours_, 3, 2, FrameOf(til_, 0)));
  ASSERT_TRUE(::MoveFileW((work_ / "frame.bmp").wstring().c_str(),
                          (long_work + L"\\t1.til..cadres\\0000.bmp").c_str()));
  struct Case {
    std::vector<std::string> arguments;
    const char* refused;
  } cases[] = {
      {{"t1.til."}, "t1.til."},
      {{"t1.til "}, "t1.til "},
      {{"a.til", "t1.til."}, "t1.til."},
      {{"t1.til..cadres"}, "t1.til."},
      {{"t1.til.cadres", "t1.til."}, "t1.til."},
      {{"t1.til.cadres", "out. "}, "out. "},
      {{"dir \\*.til"}, "dir \\*.til"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    for (const fs::path& program : {console_, plain_}) {
      const Outcome outcome = Run(program, c.arguments);
      EXPECT_EQ(outcome.err, std::string("The name \"") + c.refused +
                                 "\" ends in a dot or a space, which Windows drops: it is refused, "
                                 "so that no other file is taken for it.\n");
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(ReadFile(work_ / "t1.til"), til_);
      EXPECT_EQ(Entries(work_ / "t1.til.cadres"), std::vector<std::string>{"0000.bmp"});
      EXPECT_EQ(ReadFile(work_ / "t1.til.cadres" / "0000.bmp"), "edited by the user");
      EXPECT_EQ(Entries(work_),
                (std::vector<std::string>{"dir ", "t1.til", "t1.til..cadres", "t1.til.cadres"}));
    }
  }
  // The same folder named in full with "\\?\" packs into its own "t1.til.".
  const Outcome outcome = Run(console_, {Narrow(long_work) + "\\t1.til..cadres"});
  EXPECT_EQ(outcome.out, "Operation succesful.\n") << outcome.err;
  ASSERT_TRUE(
      ::MoveFileW((long_work + L"\\t1.til.").c_str(), (work_ / "packed").wstring().c_str()));
  EXPECT_EQ(ReadFile(work_ / "packed"), TilFile(1, 3, 2).substr(0, 6) + FrameOf(til_, 0));
  EXPECT_EQ(ReadFile(work_ / "t1.til"), til_);
  // The scratch folder's removal could not reach these names.
  EXPECT_TRUE(::DeleteFileW((long_work + L"\\t1.til..cadres\\0000.bmp").c_str()));
  EXPECT_TRUE(::RemoveDirectoryW((long_work + L"\\t1.til..cadres").c_str()));
  EXPECT_TRUE(::RemoveDirectoryW((long_work + L"\\dir ").c_str()));
}

}  // namespace
