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
#include "platform/file_replace.h"
#include "platform/find.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "til/frame_extraction.h"
#include "til/gif_codec.h"
#include "til/gif_make.h"
#include "til/gif_pack.h"
#include "til/pack.h"
#include "til/pack_folder_names.h"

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
// hints for packing and the other modes.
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
    "Quorvel.exe :gif Target.til makes an animated GIF; --help lists every mode.",
};

// The options of every mode, after the modes' own in ProgramOptions().
constexpr OptionDefinition kGeneralOptions[] = {
    {"reshape", '\0', false},
    {"help", 'h', false},
    {"version", '\0', false},
};

// What --help says of the general options.
constexpr const char* kOptionsHelp =
    "Options, before or after the names:\r\n"
    "  --reshape   lets a pack change the frame count or size of the TIL file\r\n"
    "              it replaces\r\n"
    "  -h, --help  shows this text\r\n"
    "  --version   shows the version\r\n"
    "  --          ends the options: every argument after it is a name";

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

// True for a GIF that packs back into a TIL file: an existing file (no
// mask) named "<name>.til.gif".
bool IsGifToPack(Disk& disk, const std::string& name) {
  return IsGifPackName(name) && disk.Status(name) == OsNameKind::kFile;
}

std::string NameAt(const ModeRequest& request, size_t index) {
  return index < request.names.size() ? request.names[index] : std::string();
}

// Whether a pack may change the frame count or size of the TIL file it
// replaces.
bool Reshapes(const ModeRequest& request) { return request.Value("reshape") != nullptr; }

// --- The modes, one function each ---

int ShowUsage(const ProgramRun& run, const ModeRequest&) {
  return ShowInformation(run, UsageText());
}

int CopySelf(const ProgramRun&, const ModeRequest&) {
  CopySelfToCurrentFolder();
  return kExitSuccess;
}

// The frames of a ".cadres" folder back into a TIL file, beside the folder
// or under the name given (relative to the current folder).
int Pack(const ProgramRun& run, const ModeRequest& request) {
  const std::string folder = NameAt(request, 0);
  const std::string second = NameAt(request, 1);
  // A second folder is not a TIL file to pack into: two folders dropped
  // together, where one is packed at a time.
  if (!second.empty() && IsFolder(run.disk, second))
    throw Exception("The folder \"" + second + "\" " + kFolderAmongFilesText);
  const std::string target = second.empty() ? PackTargetName(folder) : second;
  for (const std::string& name : {folder, target}) RefuseNameTheSystemChanges(name);
  PackFrames(run.disk, folder, target, Reshapes(request));
  return kExitSuccess;
}

// The first frame of every TIL file in the folder, into the output folder.
int Preview(const ProgramRun& run, const ModeRequest& request) {
  const std::string first = NameAt(request, 0);
  const std::string second = NameAt(request, 1);
  const std::string in_folder = WithTrailingDelimiter(first);
  const std::string out_folder = second.empty()
                                     ? WithTrailingDelimiter(in_folder + kDefaultPreviewFolder)
                                     : WithTrailingDelimiter(second);
  RefuseAlteredNames(run.disk, {first, second}, in_folder + kPreviewMask);
  ProcessTilFiles(run.disk, in_folder + kPreviewMask, out_folder);
  return kExitSuccess;
}

// Each name or mask exactly as given, as when several files are dropped at
// once: a GIF made of a TIL file packs back into it, anything else unpacks.
// A folder among them is refused before anything is written: it would have
// to be previewed or packed, which takes a run of its own. An empty name
// reads as an absent one.
int ConvertNames(const ProgramRun& run, const ModeRequest& request) {
  Disk& disk = run.disk;
  for (size_t i = 1; i < request.names.size(); ++i)
    if (!request.names[i].empty() && IsFolder(disk, request.names[i]))
      throw Exception("The folder \"" + request.names[i] + "\" " + kFolderAmongFilesText);
  RefuseAlteredNames(disk, request.names, std::string());
  for (const std::string& name : request.names) {
    if (name.empty()) continue;
    if (IsGifToPack(disk, name)) {
      RefuseNameTheSystemChanges(GifPackTargetName(name));
      PackGif(disk, name, GifPackTargetName(name), Reshapes(request));
    } else {
      ProcessTilFiles(disk, name, std::string());
    }
  }
  return kExitSuccess;
}

// A GIF of every TIL file the names and masks match, in the order given. A
// folder is refused before anything is written.
int MakeGifs(const ProgramRun& run, const ModeRequest& request) {
  Disk& disk = run.disk;
  const std::string* delay_text = request.Value("delay");
  const int delay = delay_text ? ParseGifDelay(*delay_text) : kDefaultGifDelay;
  if (!GifCodecAvailable()) throw Exception(kGifUnavailableText);
  bool named = false;
  for (const std::string& name : request.names) {
    if (!name.empty() && IsFolder(disk, name))
      throw Exception("The folder \"" + name + "\" " + kGifOfFolderText);
    named = named || !name.empty();
  }
  if (!named) throw Exception(kGifWithoutNamesText);
  RefuseAlteredNames(disk, request.names, std::string());
  for (const std::string& name : request.names)
    if (!name.empty()) MakeGifFiles(disk, name, delay);
  return kExitSuccess;
}

// The thumbnailer keeps its own command line and its own reports.
int MakeThumbnail(const ProgramRun& run, const ModeRequest& request) {
  std::vector<std::string> arguments{kThumbnailOption};
  arguments.insert(arguments.end(), request.names.begin(), request.names.end());
  return RunThumbnailMode(run.disk, arguments).value_or(kExitUsageError);
}

bool TakesEmpty(Disk&, const std::string& first) { return first.empty(); }
bool TakesPackFolder(Disk& disk, const std::string& first) {
  return IsFolder(disk, first) && IsPackFolderName(first);
}
bool TakesFolder(Disk& disk, const std::string& first) { return IsFolder(disk, first); }
bool TakesAnyName(Disk&, const std::string&) { return true; }

// Every mode, in the order the help lists them. Those without option or
// command are chosen by the first name, in this order; the last takes any.
const RunMode kModes[] = {
    {.name = "usage", .takes = TakesEmpty, .run = ShowUsage},
    {.name = "copy", .command = kCopyCommand, .run = CopySelf},
    {.name = "pack",
     .takes = TakesPackFolder,
     .verb = "Pack into TIL",
     .help_heading = "Pack",
     .help_synopsis = "NAME.til.cadres [TARGET]",
     .help_text = "packs the frame files of the folder back into NAME.til (or TARGET),\r\n"
                  "keeping the file it replaces as NAME.til.bak.",
     .shows_success = true,
     .run = Pack},
    {.name = "preview", .takes = TakesFolder, .shows_success = true, .run = Preview},
    {.name = "gif",
     .option = "gif",
     .value_option = "delay",
     .command = ":gif",
     .verb = "Make animated GIF",
     .help_heading = "Animated GIF",
     .help_synopsis = "--gif [--delay MS] NAME...\r\n:gif[:MS] NAME...",
     .help_text = "writes an animated GIF, X.til.gif, beside each TIL file X.til that the\r\n"
                  "names and masks match, each frame shown MS milliseconds (100 when not given).",
     .shows_success = true,
     .run = MakeGifs},
    {.name = "gif-pack",
     .takes = IsGifToPack,
     .help_heading = "Animated GIF back into TIL",
     .help_synopsis = "NAME.til.gif",
     .help_text = "packs the frames of an animated GIF made from NAME.til back into NAME.til.",
     .shows_success = true,
     .run = ConvertNames},
    {.name = "thumbnail",
     .option = "thumbnail",
     .own_command_line = true,
     .linux_only = true,
     .help_heading = "Thumbnails (for the desktop's file manager)",
     .help_synopsis = "--thumbnail SIZE INPUT OUTPUT",
     .help_text = "writes the first frame of the TIL file INPUT, fitted into SIZE x SIZE\r\n"
                  "pixels, as the PNG file OUTPUT.",
     .run = MakeThumbnail},
    {.name = "unpack",
     .takes = TakesAnyName,
     .verb = "Unpack",
     .shows_success = true,
     .run = ConvertNames},
};

#ifdef _WIN32
constexpr bool kOnLinux = false;
#else
constexpr bool kOnLinux = true;
#endif

// The modes of this system's program.
std::vector<RunMode> ModesOfThisSystem() {
  std::vector<RunMode> modes;
  for (const RunMode& mode : kModes)
    if (kOnLinux || !mode.linux_only) modes.push_back(mode);
  return modes;
}

std::string OptionName(const char* name) { return std::string("--") + name; }

// Lines of a text, each with the indent.
std::string Indented(const std::string& text, const std::string& indent) {
  std::string result = indent;
  for (char c : text) {
    result += c;
    if (c == '\n') result += indent;
  }
  return result;
}

// The mode that a mode option asks for; null when none does. Two mode
// options together are refused.
const RunMode* ModeOfOptions(const std::vector<GivenOption>& options) {
  const RunMode* chosen = nullptr;
  for (const GivenOption& option : options) {
    for (const RunMode& mode : RunModes()) {
      if (mode.option == nullptr || mode.own_command_line || option.name != mode.option) continue;
      if (chosen != nullptr && chosen != &mode)
        throw Exception("The options " + OptionName(chosen->option) + " and " +
                        OptionName(mode.option) + " cannot be given together");
      chosen = &mode;
    }
  }
  return chosen;
}

// The mode whose command is the first argument, with the names after it.
std::optional<ChosenMode> ModeOfCommand(const std::vector<GivenOption>& options,
                                        const std::vector<std::string>& operands) {
  if (operands.empty()) return std::nullopt;
  const std::string& first = operands[0];
  for (const RunMode& mode : RunModes()) {
    if (mode.command == nullptr) continue;
    const std::string command = mode.command;
    ChosenMode chosen{&mode, {options, {operands.begin() + 1, operands.end()}}};
    if (first == command) return chosen;
    if (mode.value_option != nullptr && first.compare(0, command.size() + 1, command + ":") == 0) {
      chosen.request.options.push_back({mode.value_option, first.substr(command.size() + 1)});
      return chosen;
    }
  }
  return std::nullopt;
}
}  // namespace

const std::string* ModeRequest::Value(const std::string& option) const {
  const std::string* value = nullptr;
  for (const GivenOption& given : options)
    if (given.name == option) value = &given.value;
  return value;
}

std::span<const RunMode> RunModes() {
  static const std::vector<RunMode> modes = ModesOfThisSystem();
  return modes;
}

std::span<const OptionDefinition> ProgramOptions() {
  static const std::vector<OptionDefinition> options = [] {
    std::vector<OptionDefinition> list;
    for (const RunMode& mode : RunModes()) {
      if (mode.option != nullptr && !mode.own_command_line)
        list.push_back({mode.option, '\0', false});
      if (mode.value_option != nullptr) list.push_back({mode.value_option, '\0', true});
    }
    list.insert(list.end(), std::begin(kGeneralOptions), std::end(kGeneralOptions));
    return list;
  }();
  return options;
}

ChosenMode ChooseMode(Disk& disk, const std::vector<GivenOption>& options,
                      const std::vector<std::string>& operands) {
  const RunMode* by_option = ModeOfOptions(options);
  // An option of one mode belongs to that mode, whichever way it is asked for.
  std::optional<ChosenMode> by_command =
      by_option ? std::nullopt : ModeOfCommand(options, operands);
  const RunMode* asked = by_option ? by_option : by_command ? by_command->mode : nullptr;
  for (const GivenOption& option : options)
    for (const RunMode& mode : RunModes())
      if (mode.value_option != nullptr && option.name == mode.value_option && &mode != asked)
        throw Exception("The option " + OptionName(mode.value_option) + " is only used with " +
                        OptionName(mode.option));
  if (by_option) return {by_option, {options, operands}};
  if (by_command) return *by_command;
  const std::string first = operands.empty() ? std::string() : operands[0];
  for (const RunMode& mode : RunModes())
    if (mode.takes != nullptr && mode.takes(disk, first)) return {&mode, {options, operands}};
  throw Exception("No mode takes \"" + first + "\"");  // the last row takes any name
}

std::string UsageText() {
  std::string text = kUsageLines[0];
  for (size_t i = 1; i < std::size(kUsageLines); ++i)
    text += kLineBreak + std::string(kUsageLines[i]);
  return text;
}

std::string HelpText() {
  std::string text = UsageText();
  for (const RunMode& mode : RunModes()) {
    if (mode.help_heading == nullptr) continue;
    text += std::string(kLineBreak) + kLineBreak + mode.help_heading + ":" + kLineBreak;
    text += Indented(mode.help_synopsis, std::string("  ") + kProgramCommandName + " ");
    text += kLineBreak + std::string(mode.help_text);
  }
  return text + kLineBreak + kLineBreak + kOptionsHelp;
}

std::string VersionText() { return kVersionLine; }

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
  // A mode with a command line of its own (the thumbnailer's SIZE INPUT
  // OUTPUT) takes everything after its option.
  for (const RunMode& mode : RunModes())
    if (mode.own_command_line && !arguments.empty() && arguments[0] == OptionName(mode.option))
      return mode.run(run, {{}, {arguments.begin() + 1, arguments.end()}});
  const OptionOutcome options = ApplyCommandLineOptions(run, arguments);
  if (options.exit_status) return *options.exit_status;
  try {
    const ChosenMode chosen = ChooseMode(run.disk, options.options, options.operands);
    const int status = chosen.mode->run(run, chosen.request);
    return chosen.mode->shows_success ? ShowInformation(run, kSuccessText) : status;
  } catch (const EAlteredName& e) {
    ShowError(run, e.Message(), kMbUtf8Text);
  } catch (const Exception& e) {
    ShowError(run, e.Message());
  } catch (const std::bad_alloc&) {
    ShowError(run, "Out of memory");
  }
  return kExitFailure;
}
