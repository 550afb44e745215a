// Faults of the disk, through the program's disk seam, on a disk in memory
// that fails the call each case picks: a full disk, a close that fails, a
// file that cannot be created, for unpacking, the preview and packing, and
// each step of a replace failing in turn, on every system the suite runs
// on. A real small file system, with the kernel's short writes, is in
// tests/fault_disk_full_test.cc.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run_modes.h"
#include "lib/MzBackupWriter.h"
#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/message_box.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "tests/test_support_boxes.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/frame_extraction.h"

namespace {
namespace fs = std::filesystem;
using namespace frame_files;

using Call = MemoryDisk::Call;

// A failure put on a disk in memory: the `nth` call of a kind on a name
// that ends as given (every such call when nth is 0) fails with `code`
// (see MemoryDisk::Fail).
struct Failure {
  Call call;
  int nth;
  const char* name_end;
  uint32_t code;
};

void FailOn(MemoryDisk& disk, const std::vector<Failure>& failures) {
  for (const Failure& f : failures) disk.Fail(f.call, f.nth, f.code, f.name_end);
}

// Puts the folder, and every folder and file in it, on the disk in memory:
// the frames a pack lists on the real disk and reads through its own.
void CopyIntoMemory(MemoryDisk& disk, const fs::path& folder) {
  disk.AddFolder(folder.string());
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory())
      disk.AddFolder(entry.path().string());
    else
      disk.AddFile(entry.path().string(), ReadFile(entry.path()));
  }
}

// A disk in memory, watched at each step that puts a packed file in place
// of its target (each link and rename, the undoing ones included): before
// and after the step, the target must hold the old file or the new one, and
// the backup the backup before or the old file (either may be absent only
// where it was before).
class ReplaceWatchingDisk : public MemoryDisk {
 public:
  struct Files {
    Bytes old_file, old_backup, new_file;  // empty: none
  };
  ReplaceWatchingDisk(std::string target, Files files)
      : target_(std::move(target)), files_(std::move(files)) {}

  bool Link(const std::string& existing, const std::string& link) override {
    return Step([&] { return MemoryDisk::Link(existing, link); });
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return Step([&] { return MemoryDisk::Rename(from, to); });
  }

  int steps = 0;
  std::vector<std::string> faults;

 private:
  template <typename Action>
  bool Step(Action call) {
    ++steps;
    Check("before step " + std::to_string(steps));
    const bool done = call();
    Check("after step " + std::to_string(steps));
    return done;
  }
  void Check(const std::string& when) {
    CheckName(when, target_, {files_.old_file, files_.new_file}, files_.old_file.empty());
    CheckName(when, target_ + ".bak", {files_.old_backup, files_.old_file},
              files_.old_backup.empty());
  }
  void CheckName(const std::string& when, const std::string& name, std::vector<Bytes> allowed,
                 bool may_be_absent) {
    const std::string shown = fs::path(name).filename().string();
    const std::optional<Bytes> now = FileBytes(name);
    if (!now) {
      if (!may_be_absent) faults.push_back(when + ": " + shown + " is missing");
      return;
    }
    if (std::find(allowed.begin(), allowed.end(), *now) == allowed.end())
      faults.push_back(when + ": " + shown + " holds \"" + *now + "\"");
  }

  std::string target_;
  Files files_;
};

// One fault of the disk, as it is put on a disk in memory, and the start of
// the message it must end in.
struct DiskCase {
  const char* what;
  std::function<void(MemoryDisk&)> set_up;
  std::string text;
};

// The set-up of a disk with this one failure.
std::function<void(MemoryDisk&)> Failing(const Failure& failure) {
  return [failure](MemoryDisk& disk) { FailOn(disk, {failure}); };
}

// Runs the program in-process in a scratch folder with a palette beside it,
// its boxes captured, on a disk in memory: the palette, the folders a pack
// or a preview is given, the folders it makes and searches, the files it
// writes, the TIL files it reads and the frames a pack reads are all in
// memory. The frames a pack is given are written on the real disk first
// and copied in.
class DiskTest : public ProgramTest {
 protected:
  DiskTest() { WritePalette(PaletteBmp(colours_)); }
  // Runs the program on `disk` and expects one error box with `text`.
  void ExpectErrorBox(Disk& disk, const std::vector<std::string>& arguments,
                      const std::string& text) {
    NewRun();
    boxes_.Clear();
    EXPECT_EQ(RunProgram(boxes_.Run(disk), arguments), 1);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    // A writer's own files have random digits in their names.
    EXPECT_EQ(OwnNamesMasked(boxes_.Boxes()[0].text), text);
  }
  BoxCapture boxes_;
  std::string Name(const fs::path& relative) { return (work_ / relative).string(); }
  // The `count` frame files of `til`, as unpack writes them, in
  // work_/`folder` on the real disk.
  fs::path WriteFrames(const char* folder, const Bytes& til, int count, int width, int height) {
    ::WriteFrames(work_ / folder, colours_, til, width, height, count);
    return work_ / folder;
  }
  // The frame files of `til` that a run wrote into `folder` on the disk in
  // memory, from the first: each must be the frame's bitmap.
  void ExpectFrames(const MemoryDisk& disk, const fs::path& folder, const Bytes& til, int width,
                    int height, int count) {
    for (int k = 0; k < count; ++k)
      EXPECT_EQ(disk.FileBytes((folder / FrameName(k)).string()),
                ExpectedFrameBmp(colours_, width, height, FrameOf(til, k)))
          << FrameName(k);
  }
  static std::string CreateError(const std::string& name, uint32_t code) {
    return "Cannot create file \"" + name + "\". " + SysErrorMessage(code);
  }
  // The three faults of one frame file: a full disk, a failed close, a
  // failed create. `name_end` picks the file, `path` is its full name.
  static std::vector<DiskCase> FrameFileFaults(const char* name_end, const std::string& path) {
    return {
        {"full disk", Failing({Call::kWrite, 1, name_end, kOsDiskFull}), "Stream write error"},
        {"failed close", Failing({Call::kClose, 1, name_end, kOsDeviceError}),
         "Stream write error"},
        {"failed create", Failing({Call::kCreate, 1, name_end, kOsAccessDenied}),
         CreateError(path, kOsAccessDenied)},
    };
  }
};

// The frames of one block are written in order: none after the refused one
// is started.
TEST_F(DiskTest, UnpackStopsAtTheFrameTheDiskRefusesAndKeepsTheFramesBefore) {
  const Bytes til = TilFile(4, 5, 3);
  WriteFile(work_ / "a.til", til);
  const std::string source = Name("a.til");
  const fs::path out = work_ / "a.til.cadres";
  const std::string frame2 = (out / FrameName(2)).string();
  std::vector<DiskCase> cases = FrameFileFaults("0002.bmp", frame2);
  cases.push_back({"a folder holds its name", [&](MemoryDisk& d) { d.AddFolder(frame2); },
                   CreateError(frame2, kOsIsFolder)});
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    disk.AddFolder(out.string());
    disk.AddFile(source, til);
    c.set_up(disk);
    ExpectErrorBox(disk, {source}, c.text + ".\r\n" + source);
    ExpectFrames(disk, out, til, 5, 3, 2);
    EXPECT_EQ(disk.FileBytes((out / FrameName(3)).string()), std::nullopt);
  }
  // The same run on a disk that does not fail writes every frame.
  NewRun();
  MemoryDisk disk;
  WritePalette(disk, PaletteBmp(colours_));
  disk.AddFolder(out.string());
  disk.AddFile(source, til);
  EXPECT_EQ(RunProgram(boxes_.Run(disk), {source}), 0);
  EXPECT_EQ(disk.Entries(out.string()).size(), 5u);  // and the record of their origin
  ExpectFrames(disk, out, til, 5, 3, 4);
}

TEST_F(DiskTest, PreviewReportsTheDiskErrorOfItsFrame) {
  fs::create_directories(work_ / "sprites");
  const Bytes til = TilFile(2, 4, 4);
  WriteFile(work_ / "sprites" / "b.til", til);
  const std::string source = (work_ / "sprites" / "b.til").string();
  const std::string frame = (work_ / "preview" / "b.til.bmp").string();
  for (const DiskCase& c : FrameFileFaults("b.til.bmp", frame)) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    disk.AddFolder(Name("preview"));
    disk.AddFolder(Name("sprites"));
    disk.AddFile(source, til);
    c.set_up(disk);
    ExpectErrorBox(disk, {Name("sprites"), Name("preview")}, c.text + ".\r\n" + source);
  }
  NewRun();
  MemoryDisk disk;
  WritePalette(disk, PaletteBmp(colours_));
  disk.AddFolder(Name("preview"));
  disk.AddFolder(Name("sprites"));
  disk.AddFile(source, til);
  EXPECT_EQ(RunProgram(boxes_.Run(disk), {Name("sprites"), Name("preview")}), 0);
  EXPECT_EQ(disk.FileBytes(frame), ExpectedFrameBmp(colours_, 4, 4, FrameOf(til, 0)));
}

// The folder an unpack or a preview writes into, which the disk refuses to
// make, is named in the box with the system's reason; nothing is written.
TEST_F(DiskTest, AnOutputFolderTheDiskCannotMakeIsNamedWithItsReason) {
  const Bytes til = TilFile(2, 4, 4);
  fs::create_directories(work_ / "sprites");
  const std::string source = Name("sprites/b.til");
  // The folder as the failing call names it, which ends in a delimiter on
  // Windows, where the walk makes it by the name given; the box names it by
  // its absolute name.
  const auto folder = [](const std::string& name) {
    return kPathDelimiter == '\\' ? name + kPathDelimiter : name;
  };
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string refused;  // the end of its name
    uint32_t code;
    std::string text;
  } cases[] = {
      {"the frames' folder",
       {source},
       "b.til.cadres",
       kOsAccessDenied,
       CreateError(folder(Name(fs::path("sprites") / "b.til.cadres")), kOsAccessDenied) + ".\r\n" +
           source},
      {"the preview folder",
       {Name("sprites"), Name("preview")},
       "preview",
       kOsDiskFull,
       CreateError(folder(Name("preview")), kOsDiskFull) + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    disk.AddFolder(Name("sprites"));
    disk.AddFile(source, til);
    disk.Fail(Call::kMakeFolder, 0, c.code, folder(c.refused));
    ExpectErrorBox(disk, c.arguments, c.text);
    EXPECT_EQ(disk.Entries(work_.string()), std::vector<std::string>{"sprites"});
    EXPECT_EQ(disk.Entries(Name("sprites")), std::vector<std::string>{"b.til"});
    EXPECT_EQ(disk.Calls(Call::kMakeFolder), 1);
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

// The target and its backup of the pack tests are on the disk in memory,
// where the writer's search for what dead runs left finds nothing.
TEST_F(DiskTest, PackThatTheDiskFailsLeavesTheFileItsBackupAndNoTemporary) {
  const Bytes til = TilFile(3, 6, 2);
  const fs::path frames = WriteFrames("c.til.cadres", til, 3, 6, 2);
  const std::string target = Name("c.til"), backup = Name("c.til.bak");
  // The new file is the first of the writer's temporary files.
  const char* const own = ".quorvel-tmp-*";
  const std::string temporary = target + own;
  const DiskCase cases[] = {
      {"full disk", Failing({Call::kWrite, 1, own, kOsDiskFull}), "Stream write error"},
      {"failed close", Failing({Call::kClose, 1, own, kOsDeviceError}), "Stream write error"},
      {"failed flush", Failing({Call::kFlush, 1, own, kOsDeviceError}),
       "System Error.  Code: " + std::to_string(kOsDeviceError) + ".\r\n" +
           SysErrorMessage(kOsDeviceError)},
      {"failed create", Failing({Call::kCreate, 1, own, kOsAccessDenied}),
       CreateError(temporary, kOsAccessDenied)},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    CopyIntoMemory(disk, frames);
    disk.AddFile(target, "the previous file");
    disk.AddFile(backup, "its backup");
    c.set_up(disk);
    ExpectErrorBox(disk, {frames.string()}, c.text + ".\r\n" + target);
    EXPECT_EQ(disk.Entries(work_.string()),
              (std::vector<std::string>{"c.til", "c.til.bak", "c.til.cadres"}));
    EXPECT_EQ(disk.FileBytes(target), "the previous file");
    EXPECT_EQ(disk.FileBytes(backup), "its backup");
  }
  NewRun();
  MemoryDisk disk;
  WritePalette(disk, PaletteBmp(colours_));
  CopyIntoMemory(disk, frames);
  disk.AddFile(target, "the previous file");
  disk.AddFile(backup, "its backup");
  EXPECT_EQ(RunProgram(boxes_.Run(disk), {frames.string()}), 0);
  EXPECT_EQ(disk.FileBytes(target), til);
  EXPECT_EQ(disk.FileBytes(backup), "the previous file");
}

// Two runs on one disk: an unpack or a preview holds the folder it writes
// alone and a pack shares the folder it reads, through the disk they run
// on, so that a run meeting another is refused before it writes anything.
TEST_F(DiskTest, ARunMeetingAnotherOnTheSameDiskIsRefused) {
  const Bytes til = TilFile(2, 4, 4);
  const std::string source = Name("a.til");
  const std::string out = Name("a.til.cadres");
  const std::string preview = Name("preview");
  const auto refusal = [](const char* other, const std::string& folder, const std::string& file) {
    return "Another run of Quorvel is " + std::string(other) + " the folder \"" + folder + "\"." +
           (file.empty() ? "" : "\r\n" + file);
  };
  const struct {
    const char* what;
    std::string held;  // the folder the other run holds
    bool other_writes;
    std::vector<std::string> arguments;
    std::string box;  // empty: the run goes on
  } cases[] = {
      {"an unpack meets a writer", out, true, {source}, refusal("writing", out, source)},
      {"an unpack meets a pack", out, false, {source}, refusal("reading", out, source)},
      {"a preview meets a writer",
       preview,
       true,
       {Name(""), preview},
       refusal("writing", preview, "")},
      {"a pack meets a writer", out, true, {out}, refusal("writing", out, out)},
      {"a pack meets a pack", out, false, {out}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    WritePalette(disk, PaletteBmp(colours_));
    disk.AddFolder(out);
    disk.AddFolder(preview);
    disk.AddFile(source, til);
    // The frames a pack reads, which no other run holds yet.
    NewRun();
    ASSERT_EQ(RunProgram(boxes_.Run(disk), {source}), 0);
    FolderLock other;
    ASSERT_EQ(other.Take(disk, c.held, c.other_writes), FolderLock::Outcome::kLocked);
    const std::vector<std::string> before = disk.Names();
    if (c.box.empty()) {
      NewRun();
      boxes_.Clear();
      EXPECT_EQ(RunProgram(boxes_.Run(disk), c.arguments), 0);
      EXPECT_EQ(disk.FileBytes(source), til);
    } else {
      ExpectErrorBox(disk, c.arguments, c.box);
      EXPECT_EQ(disk.Names(), before);
    }
  }
}

// The three steps of a pack's replace (a second name for the old file, the
// new file to the target, the second name to the backup) keep the target
// and its backup whole at every moment, with hard links or a copy, and a
// step that fails leaves both as they were and no other file.
TEST_F(DiskTest, PackKeepsTheTargetAndItsBackupAtEveryStepAndUndoesAFailedOne) {
  const Bytes til = TilFile(3, 6, 2);
  const fs::path frames = WriteFrames("c.til.cadres", til, 3, 6, 2);
  const std::string target = Name("c.til"), backup = Name("c.til.bak");
  const Failure no_links{Call::kLink, 0, "", kOsAccessDenied};
  const Failure to_target{Call::kRename, 1, "c.til", kOsAccessDenied};
  const Failure to_backup{Call::kRename, 1, ".bak", kOsAccessDenied};
  const struct {
    const char* what;
    std::vector<Failure> failures;
    bool fails;
    int steps;  // links and renames, the undoing rename included
  } cases[] = {
      {"with hard links", {}, false, 3},
      // The copy takes the second name in a move of its own once complete.
      {"without hard links", {no_links}, false, 4},
      {"the move to the target fails", {to_target}, true, 2},
      {"the move to the backup fails", {to_backup}, true, 4},
      {"without hard links, the move to the target fails", {no_links, to_target}, true, 3},
      {"without hard links, the move to the backup fails", {no_links, to_backup}, true, 5},
  };
  const std::string refused = "System Error.  Code: " + std::to_string(kOsAccessDenied) + ".\r\n" +
                              SysErrorMessage(kOsAccessDenied);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceWatchingDisk disk(target, {"the previous file", "its backup", til});
    WritePalette(disk, PaletteBmp(colours_));
    CopyIntoMemory(disk, frames);
    disk.AddFile(target, "the previous file");
    disk.AddFile(backup, "its backup");
    FailOn(disk, c.failures);
    if (c.fails) {
      ExpectErrorBox(disk, {frames.string()}, refused + ".\r\n" + target);
      EXPECT_EQ(disk.FileBytes(target), "the previous file");
      EXPECT_EQ(disk.FileBytes(backup), "its backup");
    } else {
      NewRun();
      EXPECT_EQ(RunProgram(boxes_.Run(disk), {frames.string()}), 0);
      EXPECT_EQ(disk.FileBytes(target), til);
      EXPECT_EQ(disk.FileBytes(backup), "the previous file");
    }
    EXPECT_EQ(disk.steps, c.steps);
    EXPECT_EQ(disk.faults, std::vector<std::string>{});
    EXPECT_EQ(disk.Entries(work_.string()),
              (std::vector<std::string>{"c.til", "c.til.bak", "c.til.cadres"}));
  }
}

// The writer alone, on a disk that fails each step of a replace in turn:
// the second name of the old file (a hard link, or a copy opened, created,
// written, flushed and closed), the move of the new file to the target, the
// move of the second name to the backup. Each failure raises the system's
// error and undoes what was done: the target and its backup keep their old
// bytes and no other file is left. The files are in memory only, named in
// an empty scratch folder; the writer's search for leftovers goes through
// the disk in memory too.
TEST(ReplaceRollback, EachFailingStepLeavesTheTargetAndItsBackupAsTheyWere) {
  ScratchFolder folder;
  const std::string target = (folder.Path() / "c.til").string();
  const std::string backup = target + ".bak";
  const Failure no_links{Call::kLink, 0, "", kOsAccessDenied};
  // The writer's temporary files, the new file first and then the copy,
  // and the old file's second name.
  const char* const temporary = ".quorvel-tmp-*";
  const char* const old_file = ".quorvel-old-*";
  const struct {
    const char* what;
    std::vector<Failure> failures;
    bool disk_full = false;  // "Stream write error", as for any write that finds it
  } cases[] = {
      {"no link, the target cannot be opened to copy",
       {no_links, {Call::kOpenToRead, 1, "c.til", kOsAccessDenied}}},
      {"no link, the copy cannot be created",
       {no_links, {Call::kCreate, 2, temporary, kOsAccessDenied}}},
      {"no link, the copy finds the disk full",
       {no_links, {Call::kWrite, 2, temporary, kOsDiskFull}},
       true},
      {"no link, the copy cannot take its name",
       {no_links, {Call::kRename, 1, old_file, kOsAccessDenied}}},
      {"no link, the copy's flush fails", {no_links, {Call::kFlush, 2, temporary, kOsDeviceError}}},
      {"no link, the copy's close fails", {no_links, {Call::kClose, 2, temporary, kOsDeviceError}}},
      {"the move to the target fails", {{Call::kRename, 1, "c.til", kOsAccessDenied}}},
      {"the move to the backup fails", {{Call::kRename, 1, ".bak", kOsAccessDenied}}},
      {"no link, the move to the target fails",
       {no_links, {Call::kRename, 1, "c.til", kOsAccessDenied}}},
      {"no link, the move to the backup fails",
       {no_links, {Call::kRename, 1, ".bak", kOsDeviceError}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t code = c.failures.back().code;
    MemoryDisk disk;
    disk.AddFolder(folder.Name());
    disk.AddFile(target, "the previous file");
    disk.AddFile(backup, "its backup");
    FailOn(disk, c.failures);
    try {
      TMzBackupWriter writer(disk, target);
      writer.Write("the new file", 12);
      writer.Commit();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.disk_full ? "Stream write error"
                                         : "System Error.  Code: " + std::to_string(code) +
                                               ".\r\n" + SysErrorMessage(code));
    }
    EXPECT_EQ(disk.FileBytes(target), "the previous file");
    EXPECT_EQ(disk.FileBytes(backup), "its backup");
    EXPECT_EQ(disk.Entries(folder.Name()), (std::vector<std::string>{"c.til", "c.til.bak"}));
  }
  // The same disk without a failure replaces the file and keeps the old one.
  MemoryDisk disk;
  disk.AddFolder(folder.Name());
  disk.AddFile(target, "the previous file");
  disk.AddFile(backup, "its backup");
  {
    TMzBackupWriter writer(disk, target);
    writer.Write("the new file", 12);
    writer.Commit();
  }
  EXPECT_EQ(disk.FileBytes(target), "the new file");
  EXPECT_EQ(disk.FileBytes(backup), "the previous file");
  EXPECT_EQ(disk.Entries(folder.Name()), (std::vector<std::string>{"c.til", "c.til.bak"}));
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{});
}

// The writer alone on a disk in memory, in a scratch folder that stays
// empty on the real disk unless a test puts names there: writes "the new
// file" to `target` and commits it. The message of the error it raises,
// empty when none.
std::string CommitNewFile(Disk& disk, const std::string& target) {
  try {
    TMzBackupWriter writer(disk, target);
    writer.Write("the new file", 12);
    writer.Commit();
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::string();
}

// A disk in memory with the scratch folder, "c.til" and its backup in it.
void AddTargetAndBackup(MemoryDisk& disk, const ScratchFolder& folder) {
  disk.AddFolder(folder.Name());
  disk.AddFile((folder.Path() / "c.til").string(), "the previous file");
  disk.AddFile((folder.Path() / "c.til.bak").string(), "its backup");
}

// The message of an OS error the writer raises as it is.
std::string SystemErrorText(uint32_t code) {
  return "System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorMessage(code);
}

// The new file takes the old one's attributes, and so does a backup made
// as a copy where the file system has no hard links; an attribute that
// cannot be set is gone without, and the file is written all the same.
TEST(BackupWriterAttributes, TheNewFileAndACopiedBackupTakeTheOldFilesAttributes) {
  ScratchFolder folder;
  const std::string target = (folder.Path() / "c.til").string();
  const std::string backup = target + ".bak";
  const Failure no_links{Call::kLink, 0, "", kOsAccessDenied};
  // The new file is the writer's first temporary file, the copy of the old
  // one its second.
  const Failure new_file_refused{Call::kCopyAttributes, 1, ".quorvel-tmp-*", kOsAccessDenied};
  const Failure copy_refused{Call::kCopyAttributes, 2, ".quorvel-tmp-*", kOsAccessDenied};
  const struct {
    const char* what;
    std::vector<Failure> failures;
    const char* target_attributes;
    const char* backup_attributes;
  } cases[] = {
      {"with hard links", {}, "0640 alice", "0640 alice"},
      {"with hard links, refused on the new file", {new_file_refused}, "", "0640 alice"},
      {"without hard links", {no_links}, "0640 alice", "0640 alice"},
      {"without hard links, refused on the new file",
       {no_links, new_file_refused},
       "",
       "0640 alice"},
      {"without hard links, refused on the copy", {no_links, copy_refused}, "0640 alice", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    AddTargetAndBackup(disk, folder);
    disk.SetAttributes(target, "0640 alice");
    disk.SetAttributes(backup, "0600 bob");
    FailOn(disk, c.failures);
    EXPECT_EQ(CommitNewFile(disk, target), "");
    EXPECT_EQ(disk.FileBytes(target), "the new file");
    EXPECT_EQ(disk.FileBytes(backup), "the previous file");
    EXPECT_EQ(disk.Attributes(target), c.target_attributes);
    EXPECT_EQ(disk.Attributes(backup), c.backup_attributes);
    EXPECT_EQ(disk.Entries(folder.Name()), (std::vector<std::string>{"c.til", "c.til.bak"}));
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{});
}

// What the writer refuses to replace, in the order it looks (the target
// before its backup, each a folder, then a read-only file), and a file another
// program holds: each is refused with its message before the target or its
// backup changes, and every handle taken is given back.
TEST(BackupWriterRefusals, ATargetOrBackupThatMayNotBeReplacedIsLeftAsItWas) {
  ScratchFolder folder;
  const std::string target = (folder.Path() / "c.til").string();
  const std::string backup = target + ".bak";
  const std::string folder_backup = target + ".old.bak";
  const auto read_only = [](const std::string& name) {
    return [name](MemoryDisk& d) { d.SetReadOnly(name); };
  };
  const auto in_use = [](const std::string& name) {
    return [name](MemoryDisk& d) { d.SetInUse(name); };
  };
  const auto cannot_create = [](const std::string& name) {
    return "Cannot create file \"" + name + "\". " + SysErrorMessage(kOsAccessDenied);
  };
  const auto used = [](const std::string& name) {
    return "The file \"" + name + "\" is in use by another program; close it and pack again";
  };
  const DiskCase cases[] = {
      {"read-only target", read_only(target), cannot_create(target)},
      {"read-only backup", read_only(backup), cannot_create(backup)},
      {"both read-only",
       [&](MemoryDisk& d) {
         d.SetReadOnly(backup);
         d.SetReadOnly(target);
       },
       cannot_create(target)},
      {"read-only target, a folder for a backup",
       [&](MemoryDisk& d) {
         d.SetReadOnly(target);
         ASSERT_TRUE(d.Rename(backup, folder_backup));
         d.AddFolder(backup);
       },
       cannot_create(target)},
      {"a folder for a backup",
       [&](MemoryDisk& d) {
         ASSERT_TRUE(d.Rename(backup, folder_backup));
         d.AddFolder(backup);
       },
       "\"" + backup + "\" is a folder"},
      {"target in use", in_use(target), used(target)},
      {"backup in use", in_use(backup), used(backup)},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    AddTargetAndBackup(disk, folder);
    c.set_up(disk);
    const std::vector<std::string> entries = disk.Entries(folder.Name());
    const std::optional<std::string> backup_bytes = disk.FileBytes(backup);
    EXPECT_EQ(CommitNewFile(disk, target), c.text);
    EXPECT_EQ(disk.FileBytes(target), "the previous file");
    EXPECT_EQ(disk.FileBytes(backup), backup_bytes);
    EXPECT_EQ(disk.Entries(folder.Name()), entries);
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{});
}

// A writer holds its target from the start to its end: a second writer of
// the same file is refused meanwhile, even once the first has committed,
// and goes once the first is gone. Where the file system takes no locks
// nothing can tell, and both go.
TEST(BackupWriterRefusals, AWriterHoldsItsTargetFromItsStartToItsEnd) {
  ScratchFolder folder;
  const std::string target = (folder.Path() / "c.til").string();
  const std::string held = "Another run of Quorvel is writing the file \"" + target + "\"";
  for (const bool locks : {true, false}) {
    SCOPED_TRACE(locks ? "locks" : "no locks");
    MemoryDisk disk;
    AddTargetAndBackup(disk, folder);
    if (!locks) disk.Fail(Call::kHold, 0, kOsAccessDenied);
    {
      TMzBackupWriter first(disk, target);
      first.Write("the first", 9);
      EXPECT_EQ(CommitNewFile(disk, target), locks ? held : "");
      first.Commit();
      if (locks) {
        EXPECT_EQ(CommitNewFile(disk, target), held);
      }
    }
    EXPECT_EQ(disk.FileBytes(target), "the first");
    EXPECT_EQ(CommitNewFile(disk, target), "");
    EXPECT_EQ(disk.FileBytes(target), "the new file");
    EXPECT_EQ(disk.FileBytes(target + ".bak"), "the first");
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

// The new file takes its name only once complete; a name it cannot take
// raises the system's error and leaves the target, its backup and the
// folder as they were, whether there is a file to replace or not.
TEST(BackupWriterRefusals, ANewFileThatCannotTakeItsNameLeavesEverythingAsItWas) {
  ScratchFolder folder;
  const std::string target = (folder.Path() / "c.til").string();
  for (const bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "replacing" : "a new target");
    MemoryDisk disk;
    disk.AddFolder(folder.Name());
    if (replacing) AddTargetAndBackup(disk, folder);
    const std::vector<std::string> entries = disk.Entries(folder.Name());
    disk.Fail(Call::kLinkOpen, 1, kOsDeviceError);
    EXPECT_EQ(CommitNewFile(disk, target), SystemErrorText(kOsDeviceError));
    EXPECT_EQ(disk.Entries(folder.Name()), entries);
    if (replacing) {
      EXPECT_EQ(disk.FileBytes(target), "the previous file");
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

// What dead runs left beside the target is settled by the next writer, by
// the names of its own making only: a temporary file is removed; an old
// file's second name is removed where it is the target or its backup or has
// the target's bytes, and otherwise becomes the backup, unless there are
// several of them. What a running writer holds is left, and so is
// everything where no locks tell a dead run, and every file of the user's
// that only looks like one of the writer's.
TEST(BackupWriterLeftovers, WhatADeadRunLeftIsSettled) {
  ScratchFolder folder;
  const std::string target = (folder.Path() / "c.til").string();
  const std::string backup = target + ".bak";
  constexpr OwnFileKind kTemporary = OwnFileKind::kTemporary, kOld = OwnFileKind::kOldFile;
  // A dead run's file: its kind and bytes (none: the set-up makes it).
  struct Leftover {
    OwnFileKind kind;
    const char* bytes;
  };
  // Files of the user's named as the writer's files once were, or nearly
  // as they are now (a check that fails, a digit more, another kind's mark).
  const std::vector<std::string> users = {"c.til.old0",
                                          "c.til.old1",
                                          "c.til.tmp0",
                                          "c.til.tmp12",
                                          "c.til.old",
                                          "c.til.tmpx",
                                          "c.til.old2.bak",
                                          "c.til.quorvel-tmp-0123456789abcdef",
                                          "c.til.quorvel-old-ffffffffffffffff",
                                          "c.til.quorvel-tmp-",
                                          "c.til.quorvel-old-0123456789abcdef0"};
  const struct {
    const char* what;
    std::vector<Leftover> leftovers;
    std::function<void(MemoryDisk&, const std::vector<std::string>&)> set_up;
    std::vector<size_t> kept;  // the leftovers left, uncommitted
    const char* backup_bytes;
    bool running = false;  // the leftovers are a running writer's, held
  } cases[] = {
      {"an old file with other bytes becomes the backup",
       {{kOld, "the file before"}},
       nullptr,
       {},
       "the file before"},
      {"an old file with the target's bytes is removed",
       {{kOld, "the previous file"}},
       nullptr,
       {},
       "its backup"},
      {"an old file that is the target is removed",
       {{kOld, nullptr}},
       [&](MemoryDisk& d, const std::vector<std::string>& n) { ASSERT_TRUE(d.Link(target, n[0])); },
       {},
       "its backup"},
      {"an old file that is the backup is removed",
       {{kOld, nullptr}},
       [&](MemoryDisk& d, const std::vector<std::string>& n) { ASSERT_TRUE(d.Link(backup, n[0])); },
       {},
       "its backup"},
      {"two old files with other bytes are kept",
       {{kOld, "one"}, {kOld, "another"}},
       nullptr,
       {0, 1},
       "its backup"},
      {"temporary files are removed",
       {{kTemporary, "cut off"}, {kTemporary, "cut off too"}},
       nullptr,
       {},
       "its backup"},
      {"what a running writer holds is left",
       {{kTemporary, "being written"}, {kOld, "being replaced"}},
       nullptr,
       {0, 1},
       "its backup",
       true},
      {"no locks, nothing is settled",
       {{kOld, "the file before"}, {kTemporary, "cut off"}},
       [](MemoryDisk& d, const std::vector<std::string>&) {
         d.Fail(Call::kHold, 0, kOsAccessDenied);
         d.Fail(Call::kRemoveUnheld, 0, kOsAccessDenied);
       },
       {0, 1},
       "its backup"},
  };
  for (const auto& c : cases) {
    for (const bool with_users : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (with_users ? ", among the user's files" : ""));
      MemoryDisk disk;
      AddTargetAndBackup(disk, folder);
      std::vector<std::string> names;
      for (const Leftover& leftover : c.leftovers) {
        names.push_back(OwnFileName(target, leftover.kind));
        if (leftover.bytes) disk.AddFile(names.back(), leftover.bytes);
      }
      std::vector<std::string> entries{"c.til", "c.til.bak"};
      if (with_users) {
        for (const std::string& name : users) {
          disk.AddFile((folder.Path() / name).string(), "the user's " + name);
          entries.push_back(name);
        }
      }
      for (const size_t k : c.kept) entries.push_back(fs::path(names[k]).filename().string());
      std::sort(entries.begin(), entries.end());
      if (c.set_up) c.set_up(disk, names);
      // A running writer's files, held by the test.
      std::vector<NativeHandle> holds;
      if (c.running) {
        for (const std::string& name : names) {
          NativeHandle hold = kInvalidHandle;
          ASSERT_EQ(disk.Hold(name, &hold), OsHoldResult::kHeld);
          holds.push_back(hold);
        }
      }
      { TMzBackupWriter writer(disk, target); }
      for (const NativeHandle hold : holds) EXPECT_TRUE(disk.Close(hold));
      EXPECT_EQ(disk.Entries(folder.Name()), entries);
      EXPECT_EQ(disk.FileBytes(target), "the previous file");
      EXPECT_EQ(disk.FileBytes(backup), c.backup_bytes);
      if (with_users) {
        for (const std::string& name : users)
          EXPECT_EQ(disk.FileBytes((folder.Path() / name).string()), "the user's " + name);
      }
      EXPECT_EQ(disk.OpenHandles(), 0u);
      EXPECT_EQ(disk.OpenSearches(), 0u);
    }
  }
  EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{});
}

// A name of the writer's own making is known by its mark and its check, for
// its own target only; a name that looks like one is not.
TEST(BackupWriterLeftovers, OwnNamesAreKnownByTheirCheck) {
  for (const OwnFileKind kind : {OwnFileKind::kTemporary, OwnFileKind::kOldFile}) {
    const OwnFileKind other =
        kind == OwnFileKind::kTemporary ? OwnFileKind::kOldFile : OwnFileKind::kTemporary;
    const std::string name = fs::path(OwnFileName("d/hero.til", kind)).filename().string();
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsOwnFileName(name, "hero.til", kind));
    EXPECT_FALSE(IsOwnFileName(name, "hero.til", other));
    EXPECT_FALSE(IsOwnFileName(name, "ero.til", kind));
    EXPECT_FALSE(IsOwnFileName(name, "hero.til.gif", kind));
    EXPECT_FALSE(IsOwnFileName(name + "0", "hero.til", kind));
    EXPECT_FALSE(IsOwnFileName(name.substr(0, name.size() - 1), "hero.til", kind));
    // Any one digit changed fails the check.
    for (size_t at = name.size() - 16; at < name.size(); ++at) {
      std::string changed = name;
      changed[at] = changed[at] == '0' ? '1' : '0';
      EXPECT_FALSE(IsOwnFileName(changed, "hero.til", kind)) << changed;
    }
  }
  // Two names are two random draws.
  EXPECT_NE(OwnFileName("hero.til", OwnFileKind::kTemporary),
            OwnFileName("hero.til", OwnFileKind::kTemporary));
  for (const char* name :
       {"hero.til.tmp0", "hero.til.old1", "hero.til.tmp", "hero.til.quorvel-tmp-"})
    EXPECT_FALSE(IsOwnFileName(name, "hero.til", OwnFileKind::kTemporary) ||
                 IsOwnFileName(name, "hero.til", OwnFileKind::kOldFile))
        << name;
}

// Among several workers the error shown is the one of the first failing frame
// in frame order, whichever worker meets its own first.
TEST_F(DiskTest, AmongWorkersTheFirstFailingFrameWins) {
  const Bytes til = TilFile(8, 3, 3);
  TByteDynArray data(til.size());
  std::memcpy(data.data(), til.data(), til.size());
  const std::string out = Name("out") + kPathDelimiter;
  const std::string frame2 = out + FrameName(2);
  struct Case {
    const char* what;
    std::vector<Failure> failures;
    std::string message;
  };
  const Case cases[] = {
      {"create of frame 2 before a full disk at frame 5",
       {{Call::kCreate, 1, "0002.bmp", kOsAccessDenied},
        {Call::kWrite, 1, "0005.bmp", kOsDiskFull}},
       CreateError(frame2, kOsAccessDenied)},
      {"full disk at frame 2 before a create of frame 5",
       {{Call::kWrite, 1, "0002.bmp", kOsDiskFull},
        {Call::kCreate, 1, "0005.bmp", kOsAccessDenied}},
       "Stream write error"},
  };
  for (int workers : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
      NewRun();
      MemoryDisk disk;
      WritePalette(disk, PaletteBmp(colours_));
      disk.AddFolder(out);
      FailOn(disk, c.failures);
      try {
        ExtractAllFrames(disk, data, out, workers);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
      ExpectFrames(disk, out, til, 3, 3, 2);
    }
  }
}

}  // namespace
