#include "app/run_modes.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>

#include "app/command_line.h"
#include "app/gif_options.h"
#include "app/gnu_options.h"
#include "app/self_copy.h"
#include "app/thumbnail_mode.h"
#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/disk.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/message_box.h"
#include "platform/file_replace.h"
#include "platform/paths.h"
#include "til/frame_extraction.h"
#include "til/gif_codec.h"
#include "til/gif_make.h"
#include "til/gif_pack.h"
#include "til/pack.h"

const char* const kBoxCaption = "Quorvel";
const char* const kSuccessText = "Operation succesful.";
const char* const kCopyCommand = ":copyexe";

const char* const kFolderAmongFilesText =
    "cannot be dropped together with other items: several TIL files or masks are "
    "unpacked together, a folder is previewed or packed on its own";

const char* const kGifOfFolderText =
    "cannot be made into a GIF: name its TIL files, or a mask such as \"*.til\"";
const char* const kGifWithoutNamesText = "Name the TIL files to make animated GIFs of";

namespace {
constexpr const char* kLineBreak = "\r\n";
constexpr const char* kPreviewMask = "*.til";
constexpr const char* kDefaultPreviewFolder = "Til Preview";

// The usage text's first line, with the version of the build.
constexpr const char* kVersionLine = "Quorvel v" QUORVEL_VERSION;
// One line of the text, a constant of its own so that its two halves are
// not read as two lines missing a comma.
constexpr const char* kShortcutLine =
    "You can simply create a desktop shortcut for Quorvel and drag files or folders you want to "
    "unpack onto it.";

// The usage text, line by line; the last three lines are the credit and the
// hint for packing.
constexpr const char* kUsageLines[] = {
    kVersionLine,
    "Usage 1:  Quorvel.exe Target.til",
    "Unpacks into \"Target.til.cadres\" folder.",
    "File masks are supported. Use \"*.til\" to unpack all TIL files.",
    "",
    "Usage 2:  Quorvel.exe InFolder [OutFolder]",
    "Extracts 1 cadre of each TIL file into OutFolder.",
    "OutFolder defaults to \"InFolder\\Til Preview\".",
    "",
    kShortcutLine,
    "",
    "Quorvel is free software, written from scratch.",
    "Give it a Target.til.cadres folder to pack the frames back into Target.til.",
    "Bug reports and ideas are welcome on the project's issue tracker.",
};

// A box that could not be shown (on Linux: its text could not be written,
// standard output being closed or full) leaves the user without the outcome,
// which ends the run with the failure status, as GNU tools do.
int ShowInformation(const ProgramRun& run, const std::string& text) {
  const int shown = run.show_box(nullptr, text, kBoxCaption, kMbOk | kMbIconInformation);
  return shown != 0 ? kExitSuccess : kExitFailure;
}

// Before anything is written, every name the run will take is one that
// reaches the system as written: the arguments, a pack's target, and (on
// Windows, where a search can hand back a name the code page cannot carry)
// every file that the masks and the preview folder match.
void RefuseAlteredNames(Disk& disk, const std::vector<std::string>& names,
                        const std::string& mask) {
  for (const std::string& name : names) RefuseNameTheSystemChanges(name);
  if (!kSearchesCanAlterNames) return;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    TMzFindFile search(disk, name);
    while (search.FindAttributes(0, kFileAttributeDirectory)) {
    }
  }
  if (!mask.empty()) {
    TMzFindFile search(disk, mask);
    while (search.FindAttributes(0, kFileAttributeDirectory)) {
    }
  }
}

// True for a name that is a folder on the disk, a symbolic link to one
// too: the argument a run packs or previews.
bool IsFolder(Disk& disk, const std::string& name) {
  return disk.Status(name) == OsNameKind::kFolder;
}

// The GIF mode: a GIF of every TIL file the names and masks match, in the
// order given. A folder is refused before anything is written.
void MakeGifs(Disk& disk, const GifCommand& command) {
  if (!GifCodecAvailable()) throw Exception(kGifUnavailableText);
  bool named = false;
  for (const std::string& name : command.names) {
    if (!name.empty() && IsFolder(disk, name))
      throw Exception("The folder \"" + name + "\" " + kGifOfFolderText);
    named = named || !name.empty();
  }
  if (!named) throw Exception(kGifWithoutNamesText);
  RefuseAlteredNames(disk, command.names, std::string());
  for (const std::string& name : command.names)
    if (!name.empty()) MakeGifFiles(disk, name, command.delay);
}

// True for a GIF that packs back into a TIL file: an existing file (no
// mask) named "<name>.til.gif".
bool IsGifToPack(Disk& disk, const std::string& name) {
  return IsGifPackName(name) && disk.Status(name) == OsNameKind::kFile;
}

// The run modes; any error leaves as an exception.
int Dispatch(const ProgramRun& run, const std::vector<GivenOption>& options,
             const std::vector<std::string>& arguments) {
  Disk& disk = run.disk;
  if (const std::optional<GifCommand> gif = ParseGifCommand(options, arguments)) {
    MakeGifs(disk, *gif);
    return ShowInformation(run, kSuccessText);
  }
  // Linux: a pack may change the frame count or size of the TIL file it
  // replaces.
  const bool reshape = std::any_of(options.begin(), options.end(),
                                   [](const GivenOption& o) { return o.name == "reshape"; });
  const std::string first = ParamStr(arguments, 1);
  if (first.empty()) return ShowInformation(run, UsageText());
  if (first == kCopyCommand) {
    CopySelfToCurrentFolder();
    return kExitSuccess;
  }
  if (IsFolder(disk, first)) {
    const std::string second = ParamStr(arguments, 2);
    if (IsPackFolderName(first)) {
      // Pack: the frames of a ".cadres" folder back into a TIL file, beside
      // the folder or under the name given (relative to the current folder).
      const std::string target = second.empty() ? PackTargetName(first) : second;
      for (const std::string& name : {first, target}) RefuseNameTheSystemChanges(name);
      PackFrames(disk, first, target, reshape);
    } else {
      // Preview: the first frame of every TIL file in the folder.
      const std::string in_folder = WithTrailingDelimiter(first);
      const std::string out_folder = second.empty()
                                         ? WithTrailingDelimiter(in_folder + kDefaultPreviewFolder)
                                         : WithTrailingDelimiter(second);
      RefuseAlteredNames(disk, {first, second}, in_folder + kPreviewMask);
      ProcessTilFiles(disk, in_folder + kPreviewMask, out_folder);
    }
  } else {
    // Unpack: the argument is a file name or mask, exactly as given, and so
    // is each further one, as when several files are dropped at once. A
    // folder among them is refused before anything is written: it would
    // have to be previewed or packed, which takes a run of its own.
    // An empty argument reads as an absent one.
    for (size_t i = 1; i < arguments.size(); ++i)
      if (!arguments[i].empty() && IsFolder(disk, arguments[i]))
        throw Exception("The folder \"" + arguments[i] + "\" " + kFolderAmongFilesText);
    RefuseAlteredNames(disk, arguments, std::string());
    // A GIF made of a TIL file packs back into it; anything else unpacks.
    for (const std::string& name : arguments) {
      if (name.empty()) continue;
      if (IsGifToPack(disk, name)) {
        RefuseNameTheSystemChanges(GifPackTargetName(name));
        PackGif(disk, name, GifPackTargetName(name), reshape);
      } else {
        ProcessTilFiles(disk, name, std::string());
      }
    }
  }
  return ShowInformation(run, kSuccessText);
}
}  // namespace

std::string UsageText() {
  std::string text = kUsageLines[0];
  for (size_t i = 1; i < std::size(kUsageLines); ++i)
    text += kLineBreak + std::string(kUsageLines[i]);
  return text;
}

void ShowError(const ProgramRun& run, const std::string& message, uint32_t text_flags) {
  std::string text = message + ".";
  if (!CurrentFile.empty()) text += kLineBreak + CurrentFile;
  run.show_box(nullptr, text, kBoxCaption, kMbOk | kMbIconError | text_flags);
}

int RunProgram(const ProgramRun& run, const std::vector<std::string>& arguments,
               const std::string& altered_argument) {
  if (!altered_argument.empty()) {
    ShowError(run, CodePageCannotCarry(altered_argument).Message(), kMbUtf8Text);
    return kExitFailure;
  }
  // The thumbnailer's command line is its own: SIZE INPUT OUTPUT.
  if (const std::optional<int> status = RunThumbnailMode(run.disk, arguments)) return *status;
  const OptionOutcome options = ApplyCommandLineOptions(run, arguments);
  if (options.exit_status) return *options.exit_status;
  try {
    return Dispatch(run, options.options, options.operands);
  } catch (const EAlteredName& e) {
    ShowError(run, e.Message(), kMbUtf8Text);
  } catch (const Exception& e) {
    ShowError(run, e.Message());
  } catch (const std::bad_alloc&) {
    ShowError(run, "Out of memory");
  }
  return kExitFailure;
}
