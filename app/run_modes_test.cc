// The entry routine in-process: which box each outcome shows, with its
// caption and icon, and the exit status.
#include "app/run_modes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/MzSysUtils.h"
#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/memory_disk.h"
#include "platform/message_box.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_boxes.h"
#include "tests/test_support_frames.h"
#include "til/frame_extraction.h"
#include "til/gif_codec.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

// Runs the program's modes in a scratch folder, collecting their boxes.
class RunModesTest : public ::testing::Test {
 protected:
  RunModesTest() {
    saved_app_path_ = AppPath;
    AppPath = folder_.Name() + kPathDelimiter;  // no palette there
    CurrentFile.clear();
  }
  ~RunModesTest() override {
    AppPath = saved_app_path_;
    CurrentFile.clear();
    delete PaletteBitmap;
    PaletteBitmap = nullptr;
  }
  void ExpectOneBox(const std::string& text, uint32_t flags) {
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, text);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Quorvel");
    EXPECT_EQ(boxes_.Boxes()[0].flags, flags);
    EXPECT_FALSE(boxes_.Boxes()[0].owned);
  }
  // A run on `disk` that ends in the error box `box` alone, status 1.
  void ExpectRefused(Disk& disk, const std::vector<std::string>& arguments,
                     const std::string& box) {
    boxes_.Clear();
    CurrentFile.clear();
    EXPECT_EQ(RunProgram(boxes_.Run(disk), arguments), 1);
    ExpectOneBox(box, 0x10);
  }
  // The GIF mode's refusal of a folder, or of everything without a codec.
  static std::string GifRefusal(const std::string& folder) {
    return GifCodecAvailable() ? "The folder \"" + folder + "\" " + kGifOfFolderText + "."
                               : std::string(kGifUnavailableText) + ".";
  }

  BoxCapture boxes_;
  ScratchFolder folder_;
  RealDisk disk_;
  std::string saved_app_path_;
};

TEST_F(RunModesTest, UsageIsAnInformationBoxOfFourteenLinesJoinedByCrLf) {
  EXPECT_EQ(RunProgram(boxes_.Run(disk_), {}), 0);
  ExpectOneBox(
      "Quorvel v" QUORVEL_VERSION
      "\r\n"
      "Usage 1:  Quorvel.exe Target.til\r\n"
      "Unpacks into \"Target.til.cadres\" folder.\r\n"
      "File masks are supported. Use \"*.til\" to unpack all TIL files.\r\n"
      "\r\n"
      "Usage 2:  Quorvel.exe InFolder [OutFolder]\r\n"
      "Extracts 1 cadre of each TIL file into OutFolder.\r\n"
      "OutFolder defaults to \"InFolder\\Til Preview\".\r\n"
      "\r\n"
      "You can simply create a desktop shortcut for Quorvel and drag files or folders you want "
      "to unpack onto it.\r\n"
      "\r\n"
      "Quorvel is free software, written from scratch.\r\n"
      "Give it a Target.til.cadres folder to pack the frames back into Target.til.\r\n"
      "Quorvel.exe :gif Target.til makes an animated GIF; --help lists every mode.",
      0x40);
}

TEST_F(RunModesTest, NothingToConvertIsASuccess) {
  EXPECT_EQ(RunProgram(boxes_.Run(disk_), {(folder_.Path() / "missing*.til").string(),
                                           (folder_.Path() / "missing.til").string()}),
            0);
  ExpectOneBox("Operation succesful.", 0x40);
}

TEST_F(RunModesTest, TheGifModeRefusesAFolderAndNoNameBeforeAnything) {
  const std::string folder = folder_.Path().string();
  const std::string unavailable = std::string(kGifUnavailableText) + ".";
  const bool codec = GifCodecAvailable();
  const struct {
    std::vector<std::string> arguments;
    std::string box;
  } cases[] = {
      {{":gif", "a.til", folder}, GifRefusal(folder)},
      {{":gif", ""}, codec ? std::string(kGifWithoutNamesText) + "." : unavailable},
      {{":gif:15", "a.til"},
       "The delay of a GIF frame must be a whole number of milliseconds from 20 to 655350, in "
       "steps of 10, not \"15\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ExpectRefused(disk_, c.arguments, c.box);
  }
  EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{});
}

// Whether an argument is a folder is asked of the run's disk: a folder there
// is packed, a file unpacked, and a folder among files, or made into a GIF,
// is refused before anything is written.
TEST_F(RunModesTest, TheDiskSaysWhichArgumentIsAFolder) {
  // An absolute name on either system, as the run makes names absolute.
  const std::string top =
      ExpandFileName(std::string(1, kPathDelimiter) + "quorvel-run-modes-in-memory") +
      kPathDelimiter;
  const std::string til = top + "a.til";
  const std::string frames = til + ".cadres";
  const Bytes til_bytes = TilFile(3, 2, 2);
  MemoryDisk disk;
  disk.AddFolder(top + "bin");
  AppPath = top + "bin" + kPathDelimiter;
  disk.AddFile(AppPath + "QebPalette.bmp", PaletteBmp(TestColours()));
  disk.AddFile(til, til_bytes);

  // A file: unpacked into its frame folder.
  EXPECT_EQ(RunProgram(boxes_.Run(disk), {til}), 0);
  ExpectOneBox("Operation succesful.", 0x40);
  EXPECT_EQ(disk.Status(frames), OsNameKind::kFolder);
  EXPECT_EQ(disk.Entries(frames).size(), 4u);  // and the record of their origin

  const struct {
    std::vector<std::string> arguments;
    std::string box;
  } refusals[] = {
      {{til, frames}, "The folder \"" + frames + "\" " + kFolderAmongFilesText + "."},
      {{":gif", til, frames}, GifRefusal(frames)},
      {{frames, top + "bin"}, "The folder \"" + top + "bin\" " + kFolderAmongFilesText + "."},
  };
  const std::vector<std::string> before = disk.Names();
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.arguments[0]);
    ExpectRefused(disk, c.arguments, c.box);
    EXPECT_EQ(disk.Names(), before);
  }

  // A folder: packed back into the file it came from, which is gone.
  disk.Remove(til);
  boxes_.Clear();
  EXPECT_EQ(RunProgram(boxes_.Run(disk), {frames}), 0);
  ExpectOneBox("Operation succesful.", 0x40);
  EXPECT_EQ(disk.FileBytes(til), til_bytes);
}

TEST_F(RunModesTest, ErrorBoxNamesTheFileAndTheStatusIsOne) {
  WriteFile(folder_.Path() / "a.til", TilFile(1, 1, 1));
  const std::string name = (folder_.Path() / "a.til").string();
  EXPECT_EQ(RunProgram(boxes_.Run(disk_), {name}), 1);
  ExpectOneBox(
      "Cannot open file \"" + AppPath + "QebPalette.bmp\". " + SysErrorMessage(2) + ".\r\n" + name,
      0x10);
}

TEST_F(RunModesTest, ShowErrorAppendsOneFullStopAndTheCurrentFile) {
  struct Case {
    const char* current_file;
    const char* message;
    const char* text;
  };
  const Case cases[] = {
      {"", "Stream read error", "Stream read error."},
      {"c:\\x\\a.til", "Stream read error", "Stream read error.\r\nc:\\x\\a.til"},
      {"a.til", "Out of system resources.\r\n", "Out of system resources.\r\n.\r\na.til"}};
  for (const Case& c : cases) {
    boxes_.Clear();
    CurrentFile = c.current_file;
    ShowError(boxes_.Run(disk_), c.message);
    ExpectOneBox(c.text, 0x10);
  }
}

// The table is the one place a mode is described: the help and the manual
// page show each mode it describes, the option parser takes each mode's options, and the file
// managers' actions that the installers and the desktop entry offer are the
// table's verbs, each starting the program as its row asks.
TEST(RunModeTable, TheHelpTheOptionsAndTheVerbsComeFromIt) {
  const std::string help = HelpText();
  const auto known = [](const char* name) {
    for (const OptionDefinition& option : ProgramOptions())
      if (std::string(option.long_name) == name) return true;
    return false;
  };
  const std::string packaging = QUORVEL_TEST_DATA "/../../packaging/";
  const std::string wxs = ReadFile(packaging + "quorvel.wxs");
  const std::string nsi = ReadFile(packaging + "quorvel.nsi");
  const std::string desktop = ReadFile(packaging + "quorvel.desktop.in");
  const std::string exec = ReadFile(packaging + "install_desktop_entry.cmake");
  const std::string manual = ReadFile(packaging + "quorvel.1.in");
  std::vector<std::string> verbs;
  for (const RunMode& mode : RunModes()) {
    SCOPED_TRACE(mode.name);
    if (mode.help_heading != nullptr) {
      EXPECT_NE(help.find(std::string("\r\n\r\n") + mode.help_heading + ":\r\n"),
                std::string::npos);
      EXPECT_NE(help.find(mode.help_text), std::string::npos);
      // The manual page names it too: by its option, or by its heading.
      EXPECT_NE(manual.find(mode.option != nullptr ? std::string("\\-\\-") + mode.option
                                                   : std::string(".B ") + mode.help_heading + "\n"),
                std::string::npos);
    }
    if (mode.option != nullptr && !mode.own_command_line) {
      EXPECT_TRUE(known(mode.option));
    }
    if (mode.value_option != nullptr) {
      EXPECT_TRUE(known(mode.value_option));
    }
    if (mode.verb == nullptr) continue;
    verbs.push_back(mode.verb);
    EXPECT_NE(wxs.find(std::string("Value=\"") + mode.verb + "\""), std::string::npos);
    EXPECT_NE(nsi.find(std::string("\"") + mode.verb + "\""), std::string::npos);
    if (mode.command != nullptr) {
      // The Windows verb carries the command; the Linux action the option.
      EXPECT_NE(wxs.find(std::string("Quorvel.exe&quot; ") + mode.command + " "),
                std::string::npos);
      EXPECT_NE(nsi.find(std::string("Quorvel.exe\" ") + mode.command + " "), std::string::npos);
      EXPECT_NE(desktop.find(std::string("\nName=") + mode.verb + "\n"), std::string::npos);
      EXPECT_NE(exec.find(std::string("${program} --") + mode.option + " -- %F"),
                std::string::npos);
    }
  }
  EXPECT_EQ(verbs, (std::vector<std::string>{"Pack into TIL", "Make animated GIF", "Unpack"}));
}

// Which mode a command line asks for: the mode options, the commands, and
// otherwise the first name, which the disk says is a folder or a file.
TEST(RunModeTable, TheFirstNameChoosesAmongTheRest) {
  MemoryDisk disk;
  const std::string top =
      ExpandFileName(std::string(1, kPathDelimiter) + "choice") + kPathDelimiter;
  disk.AddFolder(top + "a.til.cadres");
  disk.AddFolder(top + "art");
  disk.AddFile(top + "a.til.gif", "GIF89a");
  disk.AddFile(top + "b.gif", "GIF89a");
  const struct {
    std::vector<std::string> operands;
    const char* mode;
  } cases[] = {
      {{}, "usage"},
      {{"", top + "a.til"}, "usage"},
      {{":copyexe", "x"}, "copy"},
      {{top + "a.til.cadres"}, "pack"},
      {{top + "a.til.cadres" + kPathDelimiter}, "pack"},
      {{top + "art", top + "out"}, "preview"},
      {{top + "a.til.gif"}, "gif-pack"},
      {{top + "b.gif"}, "unpack"},
      {{top + "missing.til.gif"}, "unpack"},
      {{top + "*.til"}, "unpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.operands));
    const ChosenMode chosen = ChooseMode(disk, {}, c.operands);
    EXPECT_STREQ(chosen.mode->name, c.mode);
  }
  EXPECT_STREQ(ChooseMode(disk, {{"gif", ""}}, {top + "art"}).mode->name, "gif");
}

// The Windows program refuses an unknown option in its error box, with the
// status of a refused command line, as the Linux program does on its
// terminal; nothing is read or written.
TEST_F(RunModesTest, AnUnknownOptionIsRefusedWithStatusTwo) {
  for (const char* option : {"--frames", "-x.til"}) {
    SCOPED_TRACE(option);
    boxes_.Clear();
    EXPECT_EQ(RunProgram(boxes_.Run(disk_), {option, (folder_.Path() / "a.til").string()}), 2);
#ifdef _WIN32
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].flags, 0x10u);
    EXPECT_EQ(boxes_.Boxes()[0].text.find("Quorvel.exe: "), 0u);
#else
    EXPECT_TRUE(boxes_.Boxes().empty());  // on the terminal, not in a box
#endif
  }
  EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{});
}

}  // namespace
