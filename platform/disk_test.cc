// Faults of the disk, through the program's disk seam: a full disk, a close
// that fails, a file that cannot be created, for unpacking, the preview and
// packing, and each step of a replace failing in turn, on every system the
// suite runs on. A real small file system, with the kernel's short writes,
// is in tests/fault_disk_full_test.cc.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/run_modes.h"
#include "lib/MzBackupWriter.h"
#include "platform/exceptions.h"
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

#ifdef _WIN32
constexpr uint32_t kDiskFull = 112;    // ERROR_DISK_FULL
constexpr uint32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED
constexpr uint32_t kWriteFault = 29;   // ERROR_WRITE_FAULT
#else
constexpr uint32_t kDiskFull = 28;      // ENOSPC
constexpr uint32_t kAccessDenied = 13;  // EACCES
constexpr uint32_t kWriteFault = 5;     // EIO
#endif

// A disk that does what the real one does, except for the calls its rules
// pick: the n-th call of one kind on a name that ends as given (every such
// call when n is 0) fails with the rule's OS error. A rename or a link is
// matched by the name it gives, a write, flush or close by the name its file
// was created with. A failing write writes nothing and returns -1 with the
// error set, as the system does when no byte fits (ENOSPC, ERROR_DISK_FULL);
// a failing close still closes the file.
class FailingDisk : public RealDisk {
 public:
  enum Kind { kCreate, kWrite, kFlush, kClose, kOpen, kStatus, kRename, kLink, kRemove };
  struct Rule {
    Kind kind;
    int nth;
    const char* name_end;
    uint32_t code;
  };
  explicit FailingDisk(std::vector<Rule> rules)
      : rules_(std::move(rules)), counts_(rules_.size()) {}

  NativeHandle Create(const std::string& name, OsCreation how) override {
    if (Fails(kCreate, name)) return kInvalidHandle;
    const NativeHandle handle = RealDisk::Create(name, how);
    if (handle != kInvalidHandle) {
      std::lock_guard<std::mutex> lock(mutex_);
      names_[handle] = name;
    }
    return handle;
  }
  int64_t Write(NativeHandle handle, const OsWritePiece* pieces, size_t count) override {
    if (Fails(kWrite, NameOf(handle))) return -1;
    return RealDisk::Write(handle, pieces, count);
  }
  bool Flush(NativeHandle handle) override {
    if (Fails(kFlush, NameOf(handle))) return false;
    return RealDisk::Flush(handle);
  }
  bool Close(NativeHandle handle) override {
    const std::string name = NameOf(handle);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.erase(handle);
    }
    const bool closed = RealDisk::Close(handle);
    if (Fails(kClose, name)) return false;
    return closed;
  }
  NativeHandle OpenToRead(const std::string& name, uint32_t flags, int64_t* size,
                          bool* regular) override {
    if (Fails(kOpen, name)) return kInvalidHandle;
    return RealDisk::OpenToRead(name, flags, size, regular);
  }
  OsNameKind Status(const std::string& name) override {
    // The system's answer for a name it cannot look at: none.
    if (Fails(kStatus, name)) return OsNameKind::kNone;
    return RealDisk::Status(name);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    if (Fails(kRename, to)) return false;
    return RealDisk::Rename(from, to);
  }
  bool Link(const std::string& existing, const std::string& link) override {
    if (Fails(kLink, link)) return false;
    return RealDisk::Link(existing, link);
  }
  bool Remove(const std::string& name) override {
    if (Fails(kRemove, name)) return false;
    return RealDisk::Remove(name);
  }

 private:
  std::string NameOf(NativeHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = names_.find(handle);
    return it == names_.end() ? std::string() : it->second;
  }
  // Counts the call against every rule it matches; true, with the rule's
  // error set, when one of them picks it.
  bool Fails(Kind kind, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < rules_.size(); ++i) {
      const Rule& r = rules_[i];
      const size_t end = std::strlen(r.name_end);
      const bool matches = r.kind == kind && name.size() >= end &&
                           name.compare(name.size() - end, end, r.name_end) == 0;
      if (!matches) continue;
      const int n = ++counts_[i];
      if (r.nth == 0 || n == r.nth) {
        SetLastOSError(r.code);
        return true;
      }
    }
    return false;
  }

  std::vector<Rule> rules_;
  std::vector<int> counts_;
  std::mutex mutex_;
  std::map<NativeHandle, std::string> names_;
};

// The failing disk, watched at each step that puts a packed file in place of
// its target (each link and rename, the undoing ones included): before and
// after the step, the target must hold the old file or the new one, and the
// backup the backup before or the old file (either may be absent only where
// it was before).
class ReplaceWatchingDisk : public FailingDisk {
 public:
  struct Files {
    Bytes old_file, old_backup, new_file;  // empty: none
  };
  ReplaceWatchingDisk(fs::path target, Files files, std::vector<Rule> rules)
      : FailingDisk(std::move(rules)), target_(std::move(target)), files_(std::move(files)) {}

  bool Link(const std::string& existing, const std::string& link) override {
    return Step([&] { return FailingDisk::Link(existing, link); });
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return Step([&] { return FailingDisk::Rename(from, to); });
  }

  int steps = 0;
  std::vector<std::string> faults;

 private:
  template <typename Call>
  bool Step(Call call) {
    ++steps;
    Check("before step " + std::to_string(steps));
    const bool done = call();
    // The check reads files, which on Windows sets the thread's last error:
    // a failed step's error is kept for the caller.
    const uint32_t code = LastOSError();
    Check("after step " + std::to_string(steps));
    SetLastOSError(code);
    return done;
  }
  void Check(const std::string& when) {
    const fs::path backup = target_.string() + ".bak";
    CheckName(when, target_, {files_.old_file, files_.new_file}, files_.old_file.empty());
    CheckName(when, backup, {files_.old_backup, files_.old_file}, files_.old_backup.empty());
  }
  void CheckName(const std::string& when, const fs::path& name, std::vector<Bytes> allowed,
                 bool may_be_absent) {
    if (!fs::exists(name)) {
      if (!may_be_absent) faults.push_back(when + ": " + name.filename().string() + " is missing");
      return;
    }
    const Bytes now = ReadFile(name);
    if (std::find(allowed.begin(), allowed.end(), now) == allowed.end())
      faults.push_back(when + ": " + name.filename().string() + " holds \"" + now + "\"");
  }

  fs::path target_;
  Files files_;
};

// One fault of the disk, and the start of the message it must end in.
struct DiskCase {
  const char* what;
  FailingDisk::Rule rule;
  std::string text;
};

// Runs the program in-process in a scratch folder with a palette beside it,
// its boxes captured, on a disk the test chooses.
class DiskTest : public ProgramTest {
 protected:
  DiskTest() { WritePalette(PaletteBmp(colours_)); }
  // Runs the program on `disk` and expects one error box with `text`.
  void ExpectErrorBox(Disk& disk, const std::vector<std::string>& arguments,
                      const std::string& text) {
    NewRun();
    boxes_.Clear();
    EXPECT_EQ(RunProgram(disk, arguments), 1);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, text);
  }
  BoxCapture boxes_;
  std::string Name(const fs::path& relative) { return (work_ / relative).string(); }
  // The `count` frame files of `til`, as unpack writes them, in
  // work_/`folder`.
  fs::path WriteFrames(const char* folder, const Bytes& til, int count, int width, int height) {
    ::WriteFrames(work_ / folder, colours_, til, width, height, count);
    return work_ / folder;
  }
  static std::string CreateError(const std::string& name, uint32_t code) {
    return "Cannot create file \"" + name + "\". " + SysErrorMessage(code);
  }
  // The three faults of one frame file: a full disk, a failed close, a
  // failed create. `name_end` picks the file, `path` is its full name.
  static std::vector<DiskCase> FrameFileFaults(const char* name_end, const std::string& path) {
    return {
        {"full disk", {FailingDisk::kWrite, 1, name_end, kDiskFull}, "Stream write error"},
        {"failed close", {FailingDisk::kClose, 1, name_end, kWriteFault}, "Stream write error"},
        {"failed create",
         {FailingDisk::kCreate, 1, name_end, kAccessDenied},
         CreateError(path, kAccessDenied)},
    };
  }
};

TEST_F(DiskTest, UnpackStopsAtTheFrameTheDiskRefusesAndKeepsTheFramesBefore) {
  const Bytes til = TilFile(4, 5, 3);
  WriteFile(work_ / "a.til", til);
  const std::string source = Name("a.til");
  const fs::path out = work_ / "a.til.cadres";
  const std::string frame2 = (out / FrameName(2)).string();
  for (const DiskCase& c : FrameFileFaults("0002.bmp", frame2)) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    FailingDisk disk({c.rule});
    ExpectErrorBox(disk, {source}, c.text + ".\r\n" + source);
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(ReadFile(out / FrameName(k)), ExpectedFrameBmp(colours_, 5, 3, FrameOf(til, k)));
  }
  // The same run on the real disk writes every frame.
  NewRun();
  fs::remove_all(out);
  EXPECT_EQ(RunProgram(disk_, {source}), 0);
  EXPECT_EQ(Entries(out).size(), 4u);
}

TEST_F(DiskTest, PreviewReportsTheDiskErrorOfItsFrame) {
  fs::create_directories(work_ / "sprites");
  const Bytes til = TilFile(2, 4, 4);
  WriteFile(work_ / "sprites" / "b.til", til);
  const std::string source = (work_ / "sprites" / "b.til").string();
  const std::string frame = (work_ / "preview" / "b.til.bmp").string();
  for (const DiskCase& c : FrameFileFaults("b.til.bmp", frame)) {
    SCOPED_TRACE(c.what);
    FailingDisk disk({c.rule});
    ExpectErrorBox(disk, {Name("sprites"), Name("preview")}, c.text + ".\r\n" + source);
  }
  NewRun();
  EXPECT_EQ(RunProgram(disk_, {Name("sprites"), Name("preview")}), 0);
  EXPECT_EQ(ReadFile(frame), ExpectedFrameBmp(colours_, 4, 4, FrameOf(til, 0)));
}

TEST_F(DiskTest, PackThatTheDiskFailsLeavesTheFileItsBackupAndNoTemporary) {
  const Bytes til = TilFile(3, 6, 2);
  const fs::path frames = WriteFrames("c.til.cadres", til, 3, 6, 2);
  const fs::path target = work_ / "c.til", backup = work_ / "c.til.bak";
  const std::string temporary = target.string() + ".tmp0";
  const DiskCase cases[] = {
      {"full disk", {FailingDisk::kWrite, 1, ".tmp0", kDiskFull}, "Stream write error"},
      {"failed close", {FailingDisk::kClose, 1, ".tmp0", kWriteFault}, "Stream write error"},
      {"failed flush",
       {FailingDisk::kFlush, 1, ".tmp0", kWriteFault},
       "System Error.  Code: " + std::to_string(kWriteFault) + ".\r\n" +
           SysErrorMessage(kWriteFault)},
      {"failed create",
       {FailingDisk::kCreate, 1, ".tmp0", kAccessDenied},
       CreateError(temporary, kAccessDenied)},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(target, "the previous file");
    WriteFile(backup, "its backup");
    FailingDisk disk({c.rule});
    ExpectErrorBox(disk, {frames.string()}, c.text + ".\r\n" + target.string());
    EXPECT_EQ(Entries(work_), (std::vector<std::string>{"c.til", "c.til.bak", "c.til.cadres"}));
    EXPECT_EQ(ReadFile(target), "the previous file");
    EXPECT_EQ(ReadFile(backup), "its backup");
  }
  NewRun();
  EXPECT_EQ(RunProgram(disk_, {frames.string()}), 0);
  EXPECT_EQ(ReadFile(target), til);
  EXPECT_EQ(ReadFile(backup), "the previous file");
}

// The three steps of a pack's replace (a second name for the old file, the
// new file to the target, the second name to the backup) keep the target
// and its backup whole at every moment, with hard links or a copy, and a
// step that fails leaves both as they were and no other file.
TEST_F(DiskTest, PackKeepsTheTargetAndItsBackupAtEveryStepAndUndoesAFailedOne) {
  const Bytes til = TilFile(3, 6, 2);
  const fs::path frames = WriteFrames("c.til.cadres", til, 3, 6, 2);
  const fs::path target = work_ / "c.til", backup = work_ / "c.til.bak";
  using R = FailingDisk::Rule;
  const R no_links{FailingDisk::kLink, 0, "", kAccessDenied};
  const R to_target{FailingDisk::kRename, 1, "c.til", kAccessDenied};
  const R to_backup{FailingDisk::kRename, 1, ".bak", kAccessDenied};
  const struct {
    const char* what;
    std::vector<R> rules;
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
  const std::string refused = "System Error.  Code: " + std::to_string(kAccessDenied) + ".\r\n" +
                              SysErrorMessage(kAccessDenied);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(target, "the previous file");
    WriteFile(backup, "its backup");
    ReplaceWatchingDisk disk(target, {"the previous file", "its backup", til}, c.rules);
    if (c.fails) {
      ExpectErrorBox(disk, {frames.string()}, refused + ".\r\n" + target.string());
      EXPECT_EQ(ReadFile(target), "the previous file");
      EXPECT_EQ(ReadFile(backup), "its backup");
    } else {
      NewRun();
      EXPECT_EQ(RunProgram(disk, {frames.string()}), 0);
      EXPECT_EQ(ReadFile(target), til);
      EXPECT_EQ(ReadFile(backup), "the previous file");
    }
    EXPECT_EQ(disk.steps, c.steps);
    EXPECT_EQ(disk.faults, std::vector<std::string>{});
    EXPECT_EQ(Entries(work_), (std::vector<std::string>{"c.til", "c.til.bak", "c.til.cadres"}));
  }
}

// The writer alone, on a disk that fails each step of a replace in turn:
// the second name of the old file (a hard link, or a copy opened, created,
// written, flushed and closed), the move of the new file to the target, the
// move of the second name to the backup. Each failure raises the system's
// error and undoes what was done: the target and its backup keep their old
// bytes and no other file is left.
TEST(ReplaceRollback, EachFailingStepLeavesTheTargetAndItsBackupAsTheyWere) {
  ScratchFolder folder;
  const fs::path target = folder.Path() / "c.til", backup = folder.Path() / "c.til.bak";
  using F = FailingDisk;
  const F::Rule no_links{F::kLink, 0, "", kAccessDenied};
  const struct {
    const char* what;
    std::vector<F::Rule> rules;
    bool disk_full = false;  // "Stream write error", as for any write that finds it
  } cases[] = {
      {"no link, the target cannot be opened to copy",
       {no_links, {F::kOpen, 1, "c.til", kAccessDenied}}},
      {"no link, the copy cannot be created", {no_links, {F::kCreate, 1, ".tmp1", kAccessDenied}}},
      {"no link, the copy finds the disk full",
       {no_links, {F::kWrite, 1, ".tmp1", kDiskFull}},
       true},
      {"no link, the copy cannot take its name",
       {no_links, {F::kRename, 1, ".old0", kAccessDenied}}},
      {"no link, the copy's flush fails", {no_links, {F::kFlush, 1, ".tmp1", kWriteFault}}},
      {"no link, the copy's close fails", {no_links, {F::kClose, 1, ".tmp1", kWriteFault}}},
      {"the move to the target fails", {{F::kRename, 1, "c.til", kAccessDenied}}},
      {"the move to the backup fails", {{F::kRename, 1, ".bak", kAccessDenied}}},
      {"no link, the move to the target fails",
       {no_links, {F::kRename, 1, "c.til", kAccessDenied}}},
      {"no link, the move to the backup fails", {no_links, {F::kRename, 1, ".bak", kWriteFault}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t code = c.rules.back().code;
    WriteFile(target, "the previous file");
    WriteFile(backup, "its backup");
    FailingDisk disk(c.rules);
    try {
      TMzBackupWriter writer(disk, target.string());
      writer.Write("the new file", 12);
      writer.Commit();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.disk_full ? "Stream write error"
                                         : "System Error.  Code: " + std::to_string(code) +
                                               ".\r\n" + SysErrorMessage(code));
    }
    EXPECT_EQ(ReadFile(target), "the previous file");
    EXPECT_EQ(ReadFile(backup), "its backup");
    EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"c.til", "c.til.bak"}));
  }
  // The same disk without a rule replaces the file and keeps the old one.
  FailingDisk disk({});
  TMzBackupWriter writer(disk, target.string());
  writer.Write("the new file", 12);
  writer.Commit();
  EXPECT_EQ(ReadFile(target), "the new file");
  EXPECT_EQ(ReadFile(backup), "the previous file");
  EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"c.til", "c.til.bak"}));
}

// Among several workers the error shown is the one of the first failing frame
// in frame order, whichever worker meets its own first.
TEST_F(DiskTest, AmongWorkersTheFirstFailingFrameWins) {
  const Bytes til = TilFile(8, 3, 3);
  TByteDynArray data(til.size());
  std::memcpy(data.data(), til.data(), til.size());
  const std::string out = (work_ / "out").string() + kPathDelimiter;
  fs::create_directories(work_ / "out");
  const std::string frame2 = out + FrameName(2);
  struct Case {
    const char* what;
    std::vector<FailingDisk::Rule> rules;
    std::string message;
  };
  const Case cases[] = {
      {"create of frame 2 before a full disk at frame 5",
       {{FailingDisk::kCreate, 1, "0002.bmp", kAccessDenied},
        {FailingDisk::kWrite, 1, "0005.bmp", kDiskFull}},
       CreateError(frame2, kAccessDenied)},
      {"full disk at frame 2 before a create of frame 5",
       {{FailingDisk::kWrite, 1, "0002.bmp", kDiskFull},
        {FailingDisk::kCreate, 1, "0005.bmp", kAccessDenied}},
       "Stream write error"},
  };
  for (int workers : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
      NewRun();
      FailingDisk disk(c.rules);
      try {
        ExtractAllFrames(disk, data, out, workers);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
      for (int k = 0; k < 2; ++k)
        EXPECT_EQ(ReadFile(fs::path(out) / FrameName(k)),
                  ExpectedFrameBmp(colours_, 3, 3, FrameOf(til, k)));
    }
  }
}

}  // namespace
