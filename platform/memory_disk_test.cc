#include "platform/memory_disk.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace {
using Call = MemoryDisk::Call;
using Names = std::vector<std::string>;

// Writes the bytes as one piece; the count written, or -1.
int64_t WriteText(Disk& disk, NativeHandle handle, const std::string& text) {
  const OsWritePiece piece{text.data(), text.size()};
  return disk.Write(handle, &piece, 1);
}

// The whole file through OpenToRead and Read; "<error N>" when the open or
// a read fails.
std::string ReadText(Disk& disk, const std::string& name, size_t chunk = 3) {
  int64_t size = -1;
  bool regular = false;
  FileHandle file(disk.OpenToRead(name, 0, &size, &regular));
  if (!file.Valid()) return "<error " + std::to_string(LastOSError()) + ">";
  EXPECT_TRUE(regular);
  std::string text;
  for (;;) {
    std::string block(chunk, '\0');
    const int64_t got = disk.Read(file.Get(), block.data(), block.size());
    if (got < 0) return "<error " + std::to_string(LastOSError()) + ">";
    if (got == 0) break;
    text.append(block.data(), static_cast<size_t>(got));
  }
  EXPECT_EQ(static_cast<int64_t>(text.size()), size);
  EXPECT_TRUE(disk.Close(file.Release()));
  return text;
}

// The last OS error of a call that returned `failed`: 0 when it did not fail.
uint32_t ErrorOf(bool failed) { return failed ? LastOSError() : 0; }

TEST(MemoryDisk, WritesReadsAndNamesFilesAsTheRealDiskDoes) {
  MemoryDisk disk;
  disk.AddFolder("out/frames");
  EXPECT_EQ(disk.Status("out"), OsNameKind::kFolder);
  EXPECT_EQ(disk.Status("out/frames/"), OsNameKind::kFolder);
  EXPECT_EQ(disk.Status("out/none"), OsNameKind::kNone);

  // A gathered write, in pieces, read back in other pieces.
  FileHandle file(disk.Create("out/frames/0000.bmp", OsCreation::kFrameFile));
  ASSERT_TRUE(file.Valid());
  const OsWritePiece pieces[] = {{"BM", 2}, {"", 0}, {"pixels", 6}};
  EXPECT_EQ(disk.Write(file.Get(), pieces, 3), 8);
  EXPECT_TRUE(disk.Flush(file.Get()));
  EXPECT_TRUE(disk.Close(file.Release()));
  EXPECT_EQ(disk.Status("out//frames/./0000.bmp"), OsNameKind::kFile);
  EXPECT_EQ(ReadText(disk, "out/frames/0000.bmp"), "BMpixels");
  EXPECT_EQ(disk.OpenHandles(), 0u);

  // A frame file is cut to 0 bytes when written again; a new file is not
  // made over an existing one.
  file = FileHandle(disk.Create("out/frames/0000.bmp", OsCreation::kFrameFile));
  EXPECT_EQ(WriteText(disk, file.Get(), "BM"), 2);
  EXPECT_TRUE(disk.Close(file.Release()));
  EXPECT_EQ(disk.FileBytes("out/frames/0000.bmp"), "BM");
  EXPECT_EQ(disk.Create("out/frames/0000.bmp", OsCreation::kNew), kInvalidHandle);
  EXPECT_EQ(LastOSError(), kOsFileExists);

  // Rename replaces a file; a link is a second name of the same bytes, and
  // a frame file is never written through one.
  disk.AddFile("out/a.til", "old");
  disk.AddFile("out/a.til.tmp", "new");
  EXPECT_TRUE(disk.Link("out/a.til", "out/a.til.bak"));
  EXPECT_TRUE(disk.Rename("out/a.til.tmp", "out/a.til"));
  EXPECT_EQ(disk.FileBytes("out/a.til"), "new");
  EXPECT_EQ(disk.FileBytes("out/a.til.bak"), "old");
  EXPECT_TRUE(disk.Link("out/a.til", "out/b.til"));
  EXPECT_EQ(disk.Create("out/b.til", OsCreation::kFrameFile), kInvalidHandle);
  EXPECT_EQ(LastOSError(), kOsTooManyLinks);
  EXPECT_EQ(disk.OpenToRead("out/b.til", kFileFlagOpenReparsePoint, nullptr), kInvalidHandle);
  EXPECT_EQ(LastOSError(), kOsTooManyLinks);
  EXPECT_TRUE(disk.Remove("out/b.til"));
  EXPECT_EQ(disk.FileBytes("out/a.til"), "new");
  EXPECT_TRUE(disk.FlushFolder("out"));
  EXPECT_EQ(disk.Names(),
            (Names{"out", "out/a.til", "out/a.til.bak", "out/frames", "out/frames/0000.bmp"}));
}

// A folder's entries are the names right in it, files and folders, not
// those further down nor the folder itself; the same folder however named.
TEST(MemoryDisk, ListsTheEntriesOfOneFolder) {
  MemoryDisk disk;
  disk.AddFolder("/work/a.til.cadres");
  disk.AddFile("/work/a.til", "til");
  disk.AddFile("/work/a.til.cadres/0000.bmp", "frame");
  disk.AddFolder("out");
  disk.AddFile("out/b.til.bmp", "frame");
  const struct {
    const char* folder;
    Names entries;
  } cases[] = {
      {"/", {"work"}},
      {"/work", {"a.til", "a.til.cadres"}},
      {"/work//./", {"a.til", "a.til.cadres"}},
      {"/work/a.til.cadres", {"0000.bmp"}},
      {"", {"out"}},
      {"out", {"b.til.bmp"}},
      {"none", {}},
      {"/work/a.til", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(disk.Entries(c.folder), c.entries);
  }
}

// Each call refused as the system refuses it, with its error, changing
// nothing.
TEST(MemoryDisk, RefusesWhatTheSystemRefuses) {
  MemoryDisk disk;
  disk.AddFolder("d");
  disk.AddFile("d/f", "x");
  const struct {
    const char* what;
    std::function<bool()> fails;
    uint32_t code;
  } cases[] = {
      {"create in a missing folder",
       [&] { return disk.Create("none/f", OsCreation::kNew) == kInvalidHandle; }, kOsNoSuchFolder},
      {"new file over a folder",
       [&] { return disk.Create("d", OsCreation::kNew) == kInvalidHandle; }, kOsFileExists},
      {"frame file over a folder",
       [&] { return disk.Create("d", OsCreation::kFrameFile) == kInvalidHandle; }, kOsIsFolder},
      {"read a folder", [&] { return disk.OpenToRead("d", 0, nullptr) == kInvalidHandle; },
       kOsIsFolder},
      {"read a missing file",
       [&] { return disk.OpenToRead("d/none", 0, nullptr) == kInvalidHandle; }, kOsNoSuchFile},
      {"read in a missing folder",
       [&] { return disk.OpenToRead("none/f", 0, nullptr) == kInvalidHandle; }, kOsNoSuchFolder},
      {"rename a missing file", [&] { return !disk.Rename("d/none", "d/g"); }, kOsNoSuchFile},
      {"rename over a folder", [&] { return !disk.Rename("d/f", "d"); }, kOsIsFolder},
      {"link over a file", [&] { return !disk.Link("d/f", "d/f"); }, kOsFileExists},
      {"remove a folder", [&] { return !disk.Remove("d"); }, kOsIsFolder},
      {"remove a missing file", [&] { return !disk.Remove("d/none"); }, kOsNoSuchFile},
      {"flush a missing folder", [&] { return !disk.FlushFolder("none"); }, kOsNoSuchFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastOSError(0);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(LastOSError(), c.code);
  }
  EXPECT_EQ(disk.Names(), (Names{"d", "d/f"}));
  EXPECT_EQ(disk.FileBytes("d/f"), "x");
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

// A full disk: the write that reaches the end is short, the next one fails
// with the disk-full error and writes nothing; a removed file frees its
// bytes.
TEST(MemoryDisk, AFullDiskShortensTheWriteThatFillsItThenRefuses) {
  MemoryDisk disk;
  disk.AddFile("old", "1234");
  disk.SetCapacity(10);
  FileHandle file(disk.Create("new", OsCreation::kNew));
  EXPECT_EQ(WriteText(disk, file.Get(), "abcd"), 4);
  EXPECT_EQ(WriteText(disk, file.Get(), "efghij"), 2);
  EXPECT_EQ(WriteText(disk, file.Get(), "k"), -1);
  EXPECT_TRUE(IsDiskFullError(LastOSError()));
  EXPECT_TRUE(disk.Close(file.Release()));
  EXPECT_EQ(disk.FileBytes("new"), "abcdef");
  EXPECT_TRUE(disk.Remove("old"));
  file = FileHandle(disk.Create("more", OsCreation::kNew));
  EXPECT_EQ(WriteText(disk, file.Get(), "0123456789"), 4);
}

// A failure is put on the n-th call of a kind, counted among the calls on
// names that end as given, or on every such call; a handle's calls go by
// the name it was opened with, a rename's and a link's by the name given.
TEST(MemoryDisk, FailsTheCallsATestPicksWithTheirError) {
  MemoryDisk disk;
  disk.AddFolder("f");
  disk.Fail(Call::kCreate, 2, kOsAccessDenied, ".bmp");
  disk.Fail(Call::kWrite, 0, kOsDiskFull, "0002.bmp");
  disk.Fail(Call::kClose, 1, kOsDeviceError, "0003.bmp");
  disk.Fail(Call::kRename, 1, kOsAccessDenied, "b");
  disk.Fail(Call::kRead, 1, kOsDeviceError);
  disk.Fail(Call::kStatus, 1, kOsAccessDenied, "x");

  // Creates: f/0000.bmp made, f/0001.bmp refused (the second on ".bmp"),
  // the mark (no ".bmp") uncounted and made.
  FileHandle a(disk.Create("f/0000.bmp", OsCreation::kFrameFile));
  EXPECT_TRUE(a.Valid());
  FileHandle mark(disk.Create("f/mark", OsCreation::kNew));
  EXPECT_TRUE(mark.Valid());
  EXPECT_EQ(ErrorOf(disk.Create("f/0001.bmp", OsCreation::kFrameFile) == kInvalidHandle),
            kOsAccessDenied);
  EXPECT_EQ(disk.Status("f/0001.bmp"), OsNameKind::kNone);
  FileHandle c(disk.Create("f/0002.bmp", OsCreation::kFrameFile));
  ASSERT_TRUE(c.Valid());

  // Writes to 0002.bmp fail every time and write nothing; 0000.bmp's go.
  EXPECT_EQ(WriteText(disk, c.Get(), "x"), -1);
  EXPECT_EQ(LastOSError(), kOsDiskFull);
  EXPECT_EQ(WriteText(disk, c.Get(), "x"), -1);
  EXPECT_EQ(WriteText(disk, a.Get(), "frame"), 5);
  EXPECT_EQ(disk.FileBytes("f/0002.bmp"), "");

  // A failing close still closes the handle.
  FileHandle d(disk.Create("f/0003.bmp", OsCreation::kFrameFile));
  EXPECT_EQ(ErrorOf(!disk.Close(d.Release())), kOsDeviceError);
  EXPECT_TRUE(disk.Close(a.Release()));
  EXPECT_TRUE(disk.Close(c.Release()));
  EXPECT_EQ(disk.OpenHandles(), 1u);  // f/mark
  EXPECT_TRUE(disk.Close(mark.Release()));

  // The first read of any file fails, the next ones read.
  EXPECT_EQ(ReadText(disk, "f/0000.bmp"), "<error " + std::to_string(kOsDeviceError) + ">");
  EXPECT_EQ(ReadText(disk, "f/0000.bmp"), "frame");

  // A rename is matched by the name it gives: to "f/b", refused and
  // nothing moves; to "f/c", done.
  EXPECT_EQ(ErrorOf(!disk.Rename("f/0000.bmp", "f/b")), kOsAccessDenied);
  EXPECT_TRUE(disk.Rename("f/0000.bmp", "f/c"));
  // A status that fails answers none.
  disk.AddFile("f/x", "");
  EXPECT_EQ(disk.Status("f/x"), OsNameKind::kNone);
  EXPECT_EQ(disk.Status("f/x"), OsNameKind::kFile);

  EXPECT_EQ(disk.Calls(Call::kCreate), 5);
  EXPECT_EQ(disk.Calls(Call::kWrite), 3);
  EXPECT_EQ(disk.Calls(Call::kRename), 2);
  EXPECT_EQ(disk.Names(), (Names{"f", "f/0002.bmp", "f/0003.bmp", "f/c", "f/mark", "f/x"}));
}

// A read at an offset delivers the bytes from there, short at the end and
// nothing beyond it, and leaves the handle's position where its reads left
// it; a failure is put on it as on any call, and a read is not one.
TEST(MemoryDisk, ReadsAtAnOffsetLeavingThePosition) {
  MemoryDisk disk;
  disk.AddFile("a.til", "0123456789");
  FileHandle file(disk.OpenToRead("a.til", 0, nullptr));
  ASSERT_TRUE(file.Valid());
  char two[2] = {};
  ASSERT_EQ(disk.Read(file.Get(), two, 2), 2);
  const struct {
    uint64_t offset;
    size_t count;
    std::string bytes;
  } cases[] = {
      {0, 4, "0123"}, {7, 3, "789"}, {8, 4, "89"}, {10, 1, ""}, {1000, 1, ""}, {3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + ", count " + std::to_string(c.count));
    // Bytes past those delivered stay as they were.
    std::string got(c.count + 4, '-');
    EXPECT_EQ(disk.ReadAt(file.Get(), got.data(), c.count, c.offset),
              static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(got, c.bytes + std::string(got.size() - c.bytes.size(), '-'));
  }
  EXPECT_EQ(disk.Read(file.Get(), two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "23");

  // The second read at an offset of a ".til" file fails, the next goes.
  disk.Fail(Call::kReadAt, 2, kOsDeviceError, ".til");
  char one = '-';
  EXPECT_EQ(disk.ReadAt(file.Get(), &one, 1, 5), 1);
  EXPECT_EQ(one, '5');
  one = '-';
  SetLastOSError(0);
  EXPECT_EQ(disk.ReadAt(file.Get(), &one, 1, 6), -1);
  EXPECT_EQ(LastOSError(), kOsDeviceError);
  EXPECT_EQ(one, '-');
  EXPECT_EQ(disk.Read(file.Get(), &one, 1), 1);
  EXPECT_EQ(one, '4');
  EXPECT_EQ(disk.ReadAt(file.Get(), &one, 1, 9), 1);
  EXPECT_EQ(one, '9');
  EXPECT_EQ(disk.Calls(Call::kReadAt), 9);
  EXPECT_EQ(disk.Calls(Call::kRead), 3);
  EXPECT_TRUE(disk.Close(file.Release()));
  // A handle it did not give.
  EXPECT_EQ(disk.ReadAt(kInvalidHandle, &one, 1, 0), -1);
  EXPECT_EQ(LastOSError(), kOsBadHandle);
}

// Holds keep two writers of one file apart, as locks on the real disk do: a
// hold is on the file, whatever name it is taken by, is shared by the
// handle KeepHold gives and ends when the last handle that has it is
// closed. A held file is not removed as a leftover.
TEST(MemoryDisk, HoldsKeepWritersOfOneFileApart) {
  MemoryDisk disk;
  disk.AddFolder("d");
  disk.AddFile("d/a", "a");
  ASSERT_TRUE(disk.Link("d/a", "d/second"));
  NativeHandle held = kInvalidHandle, again = kInvalidHandle;
  ASSERT_EQ(disk.Hold("d/a", &held), OsHoldResult::kHeld);
  EXPECT_TRUE(disk.NameIsOpenFile("d/second", held));
  EXPECT_EQ(disk.Hold("d/a", &again), OsHoldResult::kHeldByAnother);
  EXPECT_EQ(disk.Hold("d/second", &again), OsHoldResult::kHeldByAnother);
  EXPECT_EQ(again, kInvalidHandle);
  EXPECT_FALSE(disk.RemoveUnheld("d/second"));
  const NativeHandle kept = disk.KeepHold(held);
  ASSERT_NE(kept, kInvalidHandle);
  EXPECT_TRUE(disk.Close(held));
  EXPECT_EQ(disk.Hold("d/a", &again), OsHoldResult::kHeldByAnother);
  EXPECT_TRUE(disk.Close(kept));
  EXPECT_TRUE(disk.RemoveUnheld("d/second"));
  ASSERT_EQ(disk.Hold("d/a", &again), OsHoldResult::kHeld);
  EXPECT_TRUE(disk.Close(again));
  // Nothing to hold: no such file, or a folder.
  for (const char* name : {"d/none", "d"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(disk.Hold(name, &again), OsHoldResult::kNoLocks);
    EXPECT_EQ(again, kInvalidHandle);
  }
  EXPECT_EQ(disk.Names(), (Names{"d", "d/a"}));
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

// A writer's new file has no name until it is complete and is held by its
// writer: given up unnamed, it is gone; named, it is a file like any other
// once its writer has closed it.
TEST(MemoryDisk, AWritersNewFileIsUnnamedAndHeldUntilItIsNamed) {
  MemoryDisk disk;
  disk.AddFolder("d");
  disk.AddFile("d/a", "a");
  FileHandle lost(disk.Create("d/a.tmp0", OsCreation::kTemporary));
  ASSERT_TRUE(lost.Valid());
  EXPECT_FALSE(disk.HasName(lost.Get()));
  EXPECT_EQ(WriteText(disk, lost.Get(), "lost"), 4);
  EXPECT_EQ(disk.Status("d/a.tmp0"), OsNameKind::kNone);
  EXPECT_TRUE(disk.Close(lost.Release()));
  EXPECT_EQ(disk.Names(), (Names{"d", "d/a"}));

  FileHandle file(disk.Create("d/a.tmp0", OsCreation::kTemporary));
  EXPECT_EQ(WriteText(disk, file.Get(), "new"), 3);
  EXPECT_EQ(ErrorOf(!disk.LinkOpen(file.Get(), "d/a")), kOsFileExists);
  EXPECT_EQ(ErrorOf(!disk.LinkOpen(file.Get(), "none/a")), kOsNoSuchFolder);
  EXPECT_FALSE(disk.HasName(file.Get()));
  ASSERT_TRUE(disk.LinkOpen(file.Get(), "d/a.tmp1"));
  EXPECT_TRUE(disk.HasName(file.Get()));
  EXPECT_TRUE(disk.NameIsOpenFile("d/a.tmp1", file.Get()));
  EXPECT_FALSE(disk.NameIsOpenFile("d/a", file.Get()));
  EXPECT_EQ(disk.FileBytes("d/a.tmp1"), "new");
  NativeHandle other = kInvalidHandle;
  EXPECT_EQ(disk.Hold("d/a.tmp1", &other), OsHoldResult::kHeldByAnother);
  EXPECT_FALSE(disk.RemoveUnheld("d/a.tmp1"));
  EXPECT_TRUE(disk.Close(file.Release()));
  EXPECT_TRUE(disk.RemoveUnheld("d/a.tmp1"));
  EXPECT_EQ(disk.Names(), (Names{"d", "d/a"}));
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

// What a writer may replace, the attributes it gives the new file and
// whether another program keeps a file from being replaced.
TEST(MemoryDisk, SaysWhatAWriterMayReplaceAndCopiesAttributes) {
  MemoryDisk disk;
  disk.AddFolder("d");
  disk.AddFile("d/a", "a");
  disk.AddFile("d/locked", "b");
  disk.SetReadOnly("d/locked");
  const struct {
    const char* name;
    TargetKind kind;
  } kinds[] = {
      {"d/a", TargetKind::kFile},    {"d/locked", TargetKind::kReadOnlyFile},
      {"d", TargetKind::kFolder},    {"", TargetKind::kFolder},
      {"d/none", TargetKind::kNone}, {"none/a", TargetKind::kNone},
  };
  for (const auto& c : kinds) {
    SCOPED_TRACE(c.name);
    SetLastOSError(0);
    EXPECT_EQ(disk.KindOfTarget(c.name), c.kind);
    if (c.kind == TargetKind::kReadOnlyFile) {
      EXPECT_EQ(LastOSError(), kOsAccessDenied);
    }
  }
  EXPECT_EQ(disk.FinalName("d/./a"), "d/./a");

  // Attributes belong to the file, under each of its names; a copy takes
  // them, read-only included, and a copy that fails leaves the file's own
  // and the last OS error as they were.
  disk.SetAttributes("d/a", "0640 alice");
  ASSERT_TRUE(disk.Link("d/a", "d/b"));
  ASSERT_TRUE(disk.Rename("d/b", "d/c"));
  EXPECT_EQ(disk.Attributes("d/c"), "0640 alice");
  EXPECT_EQ(disk.Attributes("d/none"), std::nullopt);
  disk.Fail(Call::kCopyAttributes, 1, kOsAccessDenied, "new1");
  for (const char* name : {"d/new1", "d/new2"}) {
    FileHandle file(disk.Create(name, OsCreation::kNew));
    SetLastOSError(kOsDeviceError);
    disk.CopyAttributes("d/a", file.Get());
    EXPECT_EQ(LastOSError(), kOsDeviceError);
    disk.CopyAttributes("d/locked", file.Get());
    EXPECT_TRUE(disk.Close(file.Release()));
  }
  EXPECT_EQ(disk.Attributes("d/new1"), "");
  EXPECT_EQ(disk.KindOfTarget("d/new1"), TargetKind::kReadOnlyFile);
  EXPECT_EQ(disk.Attributes("d/new2"), "");
  FileHandle file(disk.Create("d/new3", OsCreation::kNew));
  disk.CopyAttributes("d/a", file.Get());
  EXPECT_TRUE(disk.Close(file.Release()));
  EXPECT_EQ(disk.Attributes("d/new3"), "0640 alice");
  EXPECT_EQ(disk.KindOfTarget("d/new3"), TargetKind::kFile);

  EXPECT_FALSE(disk.InUse("d/a", 0));
  disk.SetInUse("d/a");
  EXPECT_TRUE(disk.InUse("d/c", 0));
  EXPECT_FALSE(disk.InUse("d/locked", kOsAccessDenied));
}

// Each of a writer's calls that fails as the system's would: what it then
// answers, with the error put on it, changing nothing.
TEST(MemoryDisk, FailsAWritersCallsAsTheSystemDoes) {
  const struct {
    const char* what;
    Call call;
    std::function<bool(MemoryDisk&)> fails;
  } cases[] = {
      {"what a name is", Call::kKindOfTarget,
       [](MemoryDisk& d) { return d.KindOfTarget("d/a") == TargetKind::kNone; }},
      {"a hold, as where there are no locks", Call::kHold,
       [](MemoryDisk& d) {
         NativeHandle held = kInvalidHandle;
         return d.Hold("d/a", &held) == OsHoldResult::kNoLocks && held == kInvalidHandle;
       }},
      {"a hold kept", Call::kKeepHold,
       [](MemoryDisk& d) {
         NativeHandle held = kInvalidHandle;
         if (d.Hold("d/a", &held) != OsHoldResult::kHeld) return false;
         const bool failed = d.KeepHold(held) == kInvalidHandle;
         const uint32_t code = LastOSError();
         (void)d.Close(held);
         SetLastOSError(code);
         return failed;
       }},
      {"a leftover's removal", Call::kRemoveUnheld,
       [](MemoryDisk& d) { return !d.RemoveUnheld("d/a"); }},
      {"a name for a new file", Call::kLinkOpen,
       [](MemoryDisk& d) {
         FileHandle file(d.Create("d/a.tmp", OsCreation::kTemporary));
         const bool failed = !d.LinkOpen(file.Get(), "d/b");
         const uint32_t code = LastOSError();
         (void)d.Close(file.Release());
         SetLastOSError(code);
         return failed;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("d");
    disk.AddFile("d/a", "a");
    disk.Fail(c.call, 1, kOsDeviceError);
    SetLastOSError(0);
    EXPECT_TRUE(c.fails(disk));
    EXPECT_EQ(LastOSError(), kOsDeviceError);
    EXPECT_EQ(disk.Calls(c.call), 1);
    EXPECT_EQ(disk.Names(), (Names{"d", "d/a"}));
    EXPECT_EQ(disk.OpenHandles(), 0u);
    EXPECT_FALSE(c.fails(disk));  // only the first fails
  }
}

// The directory search, the making of folders and the kind of a name.

// The entries a search over the mask hands out, each "name" or "name/" for
// a folder, in order; "<error N>" when FindFirst fails. No search is left
// open either way.
std::string SearchText(MemoryDisk& disk, const std::string& mask) {
  std::string text;
  {
    OsFindData data;
    const std::unique_ptr<DiskSearch> search = disk.FindFirst(mask, data);
    if (!search) return "<error " + std::to_string(LastOSError()) + ">";
    EXPECT_EQ(disk.OpenSearches(), 1u);
    do {
      text += (text.empty() ? "" : " ") + data.name;
      if (data.attributes == kFileAttributeDirectory) {
        text += "/";
      } else {
        EXPECT_EQ(data.attributes, kFileAttributeNormal) << data.name;
      }
    } while (search->Next(data));
    EXPECT_EQ(LastOSError(), kOsSearchEnded);
  }
  EXPECT_EQ(disk.OpenSearches(), 0u);
  return text;
}

// A search matches the last component of its mask as the platform's search
// does: wildcards, case beyond ASCII, a plain name as one file, its exact
// spelling first.
TEST(MemoryDisk, SearchesListTheEntriesThatMatchTheMask) {
  MemoryDisk disk;
  disk.AddFolder("d/sub.til");
  for (const char* name : {"d/a.til", "d/B.TIL", "d/c.txt", "d/\xC3\xA9.til", "d/X.bmp", "d/x.bmp",
                           "d/sub.til/inner.til", "top.til"})
    disk.AddFile(name, "x");
  const std::string no_file = "<error " + std::to_string(kOsNoSuchFile) + ">";
  const struct {
    const char* mask;
    std::string entries;
  } cases[] = {
      {"d/*", "./ ../ sub.til/ B.TIL X.bmp a.til c.txt x.bmp \xC3\xA9.til"},
      {"d/*.til", "sub.til/ B.TIL a.til \xC3\xA9.til"},
      {"d/?.TIL", "B.TIL a.til \xC3\xA9.til"},
      {"d/\xC3\x89.TIL", "\xC3\xA9.til"},
      {"d/b.til", "B.TIL"},
      {"d/x.bmp", "x.bmp"},
      {"d/X.bmp", "X.bmp"},
      {"d/X.BMP", "X.bmp"},
      {"d/sub.til", "sub.til/"},
      {"d//./sub.til/*.til", "inner.til"},
      {"*.til", "top.til"},
      {"d/*.gif", no_file},
      {"d/", no_file},
      {"none/*", "<error " + std::to_string(kOsNoSuchFolder) + ">"},
      {"d/a.til/*", "<error " + std::to_string(kOsNoSuchFolder) + ">"},
      {"d/*/inner.til", "<error " + std::to_string(kOsBadMask) + ">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(SearchText(disk, c.mask), c.entries);
  }
}

// A failing FindFirst opens no search; a failing Next leaves the search
// where it was, to go on or be closed; an ended search stays ended. The
// entries are those of when the search began.
TEST(MemoryDisk, SearchesFailWhereATestPicks) {
  MemoryDisk disk;
  disk.AddFolder("d");
  for (const char* name : {"d/a.til", "d/b.til", "d/c.til"}) disk.AddFile(name, "x");
  disk.Fail(Call::kFindFirst, 1, kOsDeviceError, ".til");
  disk.Fail(Call::kFindNext, 2, kOsAccessDenied, "*.til");

  OsFindData data;
  EXPECT_EQ(disk.FindFirst("d/*.til", data), nullptr);
  EXPECT_EQ(LastOSError(), kOsDeviceError);
  EXPECT_EQ(disk.OpenSearches(), 0u);
  {
    const std::unique_ptr<DiskSearch> search = disk.FindFirst("d/*.til", data);
    ASSERT_NE(search, nullptr);
    disk.AddFile("d/new.til", "x");
    EXPECT_EQ(data.name, "a.til");
    ASSERT_TRUE(search->Next(data));
    EXPECT_EQ(data.name, "b.til");
    EXPECT_EQ(ErrorOf(!search->Next(data)), kOsAccessDenied);
    EXPECT_EQ(data.name, "b.til");
    ASSERT_TRUE(search->Next(data));
    EXPECT_EQ(data.name, "c.til");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ErrorOf(!search->Next(data)), kOsSearchEnded);
    EXPECT_EQ(disk.OpenSearches(), 1u);
  }
  EXPECT_EQ(disk.OpenSearches(), 0u);
  EXPECT_EQ(disk.Calls(Call::kFindFirst), 2);
  EXPECT_EQ(disk.Calls(Call::kFindNext), 5);
}

// A folder is made as mkdir makes one: in an existing folder, never over a
// name that is taken; a failure put on it makes nothing. A folder, and only
// a folder, is a name of an irregular file.
TEST(MemoryDisk, MakesFoldersAndTellsTheKindOfAName) {
  MemoryDisk disk;
  disk.AddFolder("d");
  disk.AddFile("d/f", "x");
  disk.Fail(Call::kMakeFolder, 1, kOsAccessDenied, "denied");
  disk.Fail(Call::kNamesIrregularFile, 1, kOsDeviceError, "unseen");
  const struct {
    const char* name;
    uint32_t code;  // 0 when made
  } cases[] = {
      {"d/new", 0},
      {"d/new/", kOsFileExists},
      {"d/new/deeper", 0},
      {"d/f", kOsFileExists},
      {"d", kOsFileExists},
      {"", kOsFileExists},
      {"none/x", kOsNoSuchFolder},
      {"d/denied", kOsAccessDenied},
      {"d/denied", 0},
      {"d/unseen", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(!disk.MakeFolder(c.name)), c.code);
  }
  EXPECT_EQ(disk.Names(), (Names{"d", "d/denied", "d/f", "d/new", "d/new/deeper", "d/unseen"}));
  EXPECT_EQ(disk.Calls(Call::kMakeFolder), 10);
  EXPECT_TRUE(disk.NamesIrregularFile("d/new"));
  EXPECT_TRUE(disk.NamesIrregularFile(""));
  EXPECT_FALSE(disk.NamesIrregularFile("d/f"));
  EXPECT_FALSE(disk.NamesIrregularFile("d/none"));
  EXPECT_FALSE(disk.NamesIrregularFile("d/unseen"));
  EXPECT_TRUE(disk.NamesIrregularFile("d/unseen"));
}

// Runs' folder locks, kept per folder: writers alone, readers shared, each
// ending with its handle's Close, and nothing held by a run refused.
TEST(MemoryDisk, LocksFoldersAsRunsMeetThem) {
  using LockOutcome = FolderLock::Outcome;
  const struct {
    const char* what;
    bool first_exclusive, second_exclusive;
    LockOutcome second;
  } cases[] = {
      {"writer meets a writer", true, true, LockOutcome::kHeldByWriter},
      {"reader meets a writer", true, false, LockOutcome::kHeldByWriter},
      {"writer meets a reader", false, true, LockOutcome::kHeldByReader},
      {"reader meets a reader", false, false, LockOutcome::kLocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk;
    disk.AddFolder("out/a.cadres");
    disk.AddFolder("out/b.cadres");
    NativeHandle first = kInvalidHandle, second = kInvalidHandle, other = kInvalidHandle;
    ASSERT_EQ(disk.LockFolder("out/a.cadres", c.first_exclusive, &first), LockOutcome::kLocked);
    // The same folder by another spelling.
    EXPECT_EQ(disk.LockFolder("out//a.cadres/", c.second_exclusive, &second), c.second);
    EXPECT_EQ(second != kInvalidHandle, c.second == LockOutcome::kLocked);
    // Another folder is not held by it.
    ASSERT_EQ(disk.LockFolder("out/b.cadres", true, &other), LockOutcome::kLocked);
    EXPECT_TRUE(disk.Close(other));
    // Its holder's close frees the folder, unless a reader let in holds it.
    EXPECT_TRUE(disk.Close(first));
    NativeHandle third = kInvalidHandle;
    EXPECT_EQ(disk.LockFolder("out/a.cadres", true, &third),
              c.second == LockOutcome::kLocked ? LockOutcome::kHeldByReader : LockOutcome::kLocked);
    if (second != kInvalidHandle) {
      EXPECT_TRUE(disk.Close(second));
    }
    if (third != kInvalidHandle) {
      EXPECT_TRUE(disk.Close(third));
    }
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }

  // A folder that is not there, and a failing call, take no lock.
  MemoryDisk disk;
  disk.AddFile("file", "x");
  disk.AddFolder("locked");
  NativeHandle held = kInvalidHandle;
  EXPECT_EQ(disk.LockFolder("missing", true, &held), LockOutcome::kNotLocked);
  EXPECT_EQ(disk.LockFolder("file", true, &held), LockOutcome::kNotLocked);
  disk.Fail(Call::kLockFolder, 1, kOsDeviceError, "locked");
  EXPECT_EQ(disk.LockFolder("locked", true, &held), LockOutcome::kNotLocked);
  EXPECT_EQ(held, kInvalidHandle);
  EXPECT_EQ(disk.OpenHandles(), 0u);
  EXPECT_EQ(disk.Calls(Call::kLockFolder), 3);
  // The current folder is one too.
  EXPECT_EQ(disk.LockFolder("", false, &held), LockOutcome::kLocked);
  EXPECT_TRUE(disk.Close(held));
}

}  // namespace
