// Where a pack may write its TIL file, asked of a disk in memory: names
// inside the frames' folder by their spelling, and a target that is another
// file unless it is the folder's own TIL file under a second name.
#include "til/pack_target.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/memory_disk.h"
#include "platform/paths.h"

namespace {

std::string Join(std::initializer_list<const char*> parts) {
  std::string name;
  for (const char* part : parts) {
    if (!name.empty()) name += kPathDelimiter;
    name += part;
  }
  return name;
}

TEST(PackTarget, ANameInsideTheFramesFolderIsFoundByItsSpelling) {
  const std::string top = ExpandFileName(Join({"", "quorvel-pack-target"}));
  const std::string frames = Join({top.c_str(), "a.til.cadres"}) + kPathDelimiter;
  MemoryDisk disk;
  disk.AddFolder(frames);
  const struct {
    std::string name;
    bool inside;
  } cases[] = {
      {Join({frames.c_str(), "a.til"}), true},
      {Join({frames.c_str(), "sub", "a.til"}), true},
      {Join({frames.c_str(), "sub", "..", "a.til"}), true},
      {Join({top.c_str(), "a.til"}), false},
      {Join({frames.c_str(), "..", "a.til"}), false},
      {Join({top.c_str(), "a.til.cadres2", "a.til"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInsideFolder(disk, c.name, frames), c.inside) << c.name;
  }
}

TEST(PackTarget, AnotherFileIsOneThatIsNotTheFoldersOwnUnderAnyName) {
  const std::string top = ExpandFileName(Join({"", "quorvel-pack-target"}));
  const std::string own = Join({top.c_str(), "a.til"});
  const std::string other = Join({top.c_str(), "b.til"});
  const std::string linked = Join({top.c_str(), "same.til"});
  const std::string missing = Join({top.c_str(), "new.til"});
  MemoryDisk disk;
  disk.AddFolder(top);
  disk.AddFile(own, "own");
  disk.AddFile(other, "other");
  ASSERT_TRUE(disk.Link(own, linked));
  const struct {
    std::string target;
    bool another;
  } cases[] = {
      {own, false},     {linked, false},
      {missing, false}, {top, false},  // a folder is left to the writer
      {other, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAnotherFile(disk, c.target, own), c.another) << c.target;
  }
}

}  // namespace
