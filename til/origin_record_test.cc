// The origin record: its text read back exactly, every damaged or hostile
// text refused, a write that fails at any step leaving the record as it
// was, and the digest of a TIL file telling it from any other.
#include "til/origin_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/memory_disk.h"
#include "platform/os_error.h"
#include "tests/test_support_bmp.h"
#include "tests/test_support_frames.h"
#include "tests/test_support_program.h"
#include "til/frame_extraction.h"
#include "til/gif_codec.h"
#include "til/gif_make.h"
#include "til/gif_pack.h"
#include "til/pack.h"
#include "til/til_source.h"

namespace {
OriginRecord Sample(size_t frames) {
  OriginRecord record;
  record.til_size = 1234567890123ull;
  record.til = Sha256Of("til", 3);
  record.palette = Sha256Of("palette", 7);
  for (size_t k = 0; k < frames; ++k) record.frames.push_back(Sha256Of(&k, sizeof k));
  return record;
}

std::optional<OriginRecord> Parse(const std::string& text) {
  return ParseOriginRecord(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(OriginRecord, TextReadsBackAsTheRecord) {
  for (size_t frames : {size_t{0}, size_t{1}, size_t{5}}) {
    const OriginRecord record = Sample(frames);
    const std::optional<OriginRecord> read = Parse(FormatOriginRecord(record));
    ASSERT_TRUE(read) << frames;
    EXPECT_EQ(*read, record);
  }
}

TEST(OriginRecord, EveryOtherTextIsRefused) {
  const std::string good = FormatOriginRecord(Sample(2));
  // Every record cut short, at any byte.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(Parse(good.substr(0, n))) << n;
  const std::string digest(64, 'a');
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"another version", with("record 1", "record 2")},
      {"a line too many", good + digest + "\n"},
      {"bytes after the last line", good + "x"},
      {"fewer frame lines than said", with("frames 2", "frames 3")},
      {"more frame lines than said", with("frames 2", "frames 1")},
      {"more frames than a TIL file holds", with("frames 2", "frames 65536")},
      {"a count of 20 digits", with("frames 2", "frames 18446744073709551617")},
      {"a leading zero", with("frames 2", "frames 02")},
      {"a sign", with("frames 2", "frames +2")},
      {"an empty number", with("frames 2", "frames ")},
      {"a size of 20 digits", with("til-size 1234567890123", "til-size 99999999999999999999")},
      {"capital hex digits", with(DigestHex(Sample(0).til), std::string(64, 'A'))},
      {"a digest a digit short", with(DigestHex(Sample(0).palette), std::string(63, 'a'))},
      {"a digest a digit long", with(DigestHex(Sample(0).palette), std::string(65, 'a'))},
      {"a key misspelt", with("til-sha256", "til-sha255")},
      {"a key without its value", with("til-size 1234567890123", "til-size")},
      {"lines out of order", with("til-size 1234567890123\n", "") + "til-size 1\n"},
      {"a carriage return", with("frames 2\n", "frames 2\r\n")},
      {"a NUL in a digest",
       with(std::string(DigestHex(Sample(0).til)).substr(0, 8), std::string("\0bcdef01", 8))},
  };
  for (const auto& c : cases) EXPECT_FALSE(Parse(c.text)) << c.what;
}

constexpr const char* kDir = "f.cadres/";

TEST(OriginRecord, WrittenWholeReadBackAndFoundDamagedOrMissing) {
  MemoryDisk disk;
  disk.AddFolder("f.cadres");
  EXPECT_EQ(ReadOriginRecord(disk, kDir).state, FolderRecord::kNone);
  // A temporary file a killed write left is written over.
  disk.AddFile(std::string(kDir) + kOriginRecordTemporaryName, "half a rec");
  WriteOriginRecord(disk, kDir, Sample(3));
  const FolderRecord found = ReadOriginRecord(disk, kDir);
  ASSERT_EQ(found.state, FolderRecord::kRead);
  EXPECT_EQ(found.record, Sample(3));
  EXPECT_EQ(disk.Entries("f.cadres"), std::vector<std::string>{kOriginRecordName});

  disk.AddFile(std::string(kDir) + kOriginRecordName, "Quorvel origin record 1\ntil-size 5\n");
  EXPECT_EQ(ReadOriginRecord(disk, kDir).state, FolderRecord::kDamaged);
  // Larger than any record: refused before it is read.
  disk.AddFile(std::string(kDir) + kOriginRecordName, std::string((5 << 20) + 1, '\n'));
  EXPECT_EQ(ReadOriginRecord(disk, kDir).state, FolderRecord::kDamaged);
  disk.Remove(std::string(kDir) + kOriginRecordName);
  disk.AddFolder(std::string(kDir) + kOriginRecordName);
  EXPECT_EQ(ReadOriginRecord(disk, kDir).state, FolderRecord::kDamaged);
}

TEST(OriginRecord, AWriteThatFailsAtAnyStepLeavesTheRecordAsItWas) {
  const struct {
    MemoryDisk::Call call;
    uint32_t code;
    bool moved;  // the new record is in place, only its folder's flush failed
  } steps[] = {
      {MemoryDisk::Call::kCreate, kOsAccessDenied, false},
      {MemoryDisk::Call::kWrite, kOsDiskFull, false},
      {MemoryDisk::Call::kFlush, kOsDeviceError, false},
      {MemoryDisk::Call::kClose, kOsDeviceError, false},
      {MemoryDisk::Call::kRename, kOsAccessDenied, false},
      {MemoryDisk::Call::kFlushFolder, kOsDeviceError, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.call));
    MemoryDisk disk;
    disk.AddFolder("f.cadres");
    WriteOriginRecord(disk, kDir, Sample(1));
    disk.Fail(step.call, 0, step.code);
    EXPECT_THROW(WriteOriginRecord(disk, kDir, Sample(2)), Exception);
    const FolderRecord found = ReadOriginRecord(disk, kDir);
    ASSERT_EQ(found.state, FolderRecord::kRead);
    EXPECT_EQ(found.record, step.moved ? Sample(2) : Sample(1));
    EXPECT_EQ(disk.Entries("f.cadres"), std::vector<std::string>{kOriginRecordName});
    EXPECT_EQ(disk.OpenHandles(), 0u);
  }
}

TEST(OriginRecord, TheDigestOfATilFileTellsItFromAnyOther) {
  const std::string til = std::string("\x02\x00\x02\x00\x01\x00", 6) + "abcd" + "tail";
  TByteDynArray bytes(til.size());
  std::copy(til.begin(), til.end(), bytes.data());
  const std::optional<Sha256Digest> digest = DigestTilSource(TilBytesSource(bytes));
  ASSERT_TRUE(digest);
  // The same digest from its parts, as an unpack's workers take them.
  EXPECT_EQ(*digest,
            TilDigest(bytes.data(), {Sha256Of("ab", 2), Sha256Of("cd", 2)}, Sha256Of("tail", 4)));

  MemoryDisk disk;
  disk.AddFile("a.til", til);
  OriginRecord record;
  record.til_size = til.size();
  record.til = *digest;
  EXPECT_TRUE(TilFileMatches(disk, "a.til", record));
  // Any byte changed, a byte more, bytes moved between frames and tail, a
  // header promising more than the file holds, no file.
  std::vector<std::string> others;
  for (size_t i = 0; i < til.size(); ++i) {
    std::string other = til;
    other[i] ^= 1;
    others.push_back(other);
  }
  others.push_back(til + "x");
  others.push_back(std::string("\x01\x00\x02\x00\x01\x00", 6) + "abcdtail");
  others.push_back(std::string("\x09\x00\x02\x00\x01\x00", 6) + "abcdtail");
  for (const std::string& other : others) {
    disk.AddFile("a.til", other);
    record.til_size = other.size();  // the size alone would tell most of them
    EXPECT_FALSE(TilFileMatches(disk, "a.til", record)) << other;
  }
  disk.Remove("a.til");
  EXPECT_FALSE(TilFileMatches(disk, "a.til", record));
}
}  // namespace

// --- Round trips ----------------------------------------------------------------
// The trials of a modder's round trip, in-process on the real disk: a game
// update, frames re-saved without an edit, another palette, a pack of
// another shape, a damaged record.

namespace {
namespace fs = std::filesystem;
using frame_files::Bytes;
using frame_files::ReadFile;
using frame_files::WriteFile;

// The same shape as TilFile's, with other art.
Bytes NewArt(uint16_t count, uint16_t width, uint16_t height) {
  Bytes til = frame_files::TilFile(count, width, height);
  for (size_t i = 6; i < til.size(); ++i) til[i] = static_cast<char>(til[i] ^ 0x5A);
  return til;
}

// A frame of 3 x 3 pixels at 24 bits, in the palette's first colour.
std::vector<uint8_t> Cropped() {
  const frame_files::Colour c = frame_files::TestColours()[0];
  BmpFields fields;
  fields.width = 3;
  fields.height = 3;
  fields.bit_count = 24;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) fields.pixels.insert(fields.pixels.end(), {c.blue, c.green, c.red});
    fields.pixels.resize(fields.pixels.size() + 3, 0);
  }
  return BuildBmp(fields);
}

// The way a refusal of another shape offers to change it, on this system.
#ifdef _WIN32
constexpr const char* kReshapeWay = "pack into a new file name to change it";
#else
constexpr const char* kReshapeWay = "pack into a new file name, or give --reshape to change it";
#endif

class OriginRoundTrip : public ProgramTest {
 protected:
  OriginRoundTrip() { WritePalette(frame_files::PaletteBmp(colours_)); }

  fs::path Til() const { return work_ / "hero.til"; }
  fs::path Folder() const { return work_ / "hero.til.cadres"; }

  // The message of an unpack of hero.til, or "" when it succeeded.
  std::string Unpack() {
    NewRun();
    try {
      ProcessTilFiles(disk_, Til().string(), "");
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  std::string Pack(const fs::path& target, bool reshape = false) {
    NewRun();
    try {
      PackFrames(disk_, Folder().string(), target.string(), reshape);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  // Changes the last pixel byte of a frame file: an edit.
  void Edit(int k) {
    Bytes bmp = ReadFile(Folder() / frame_files::FrameName(k));
    bmp.back() = static_cast<char>(bmp.back() ^ 1);
    WriteFile(Folder() / frame_files::FrameName(k), bmp);
  }
  // Re-saves a frame file at 24 bits, as an editor would: other bytes, the
  // same colours.
  void ResaveAt24Bits(int k, int width, int height) {
    const fs::path name = Folder() / frame_files::FrameName(k);
    const Bytes bmp = ReadFile(name);
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = 24;
    const size_t stride24 = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto& c = colours_[static_cast<uint8_t>(bmp[1078 + y * stride + x])];
        fields.pixels.insert(fields.pixels.end(), {c.blue, c.green, c.red});
      }
      fields.pixels.resize(static_cast<size_t>(y + 1) * stride24, 0);
    }
    WriteFileBytes(name, BuildBmp(fields));
  }
  // Built a piece at a time, as GCC 12 warns of a false overflow in the
  // one-line form.
  std::string Quoted(const fs::path& path) const {
    std::string quoted = "\"";
    quoted += path.string();
    quoted += '"';
    return quoted;
  }
  std::string ChangedTil() const {
    return "The TIL file " + Quoted(Til()) +
           " changed since the folder was unpacked: pack into a new file name, or remove the "
           "record " +
           Quoted(Folder() / kOriginRecordName) + " to pack over it";
  }
};

TEST_F(OriginRoundTrip, AGameUpdateIsNeverPackedOver) {
  WriteFile(Til(), frame_files::TilFile(5, 4, 3));
  ASSERT_EQ(Unpack(), "");
  const Bytes unedited = ReadFile(Folder() / "0001.bmp");
  Edit(1);
  const Bytes update = NewArt(3, 4, 3);
  WriteFile(Til(), update);
  // The edit is named, and the box no longer advises packing over the update.
  EXPECT_EQ(Unpack(), "The frame file " + Quoted(Folder() / "0001.bmp") +
                          " differs from the TIL file, which changed since the folder was "
                          "unpacked: pack the folder into a new file name, or move the edited "
                          "frames aside to unpack afresh");
  EXPECT_EQ(Pack(Til()), ChangedTil());
  EXPECT_EQ(ReadFile(Til()), update);
  EXPECT_FALSE(fs::exists(work_ / "hero.til.bak"));
  // A new name stays allowed, and holds the old frames with the edit.
  EXPECT_EQ(Pack(work_ / "mine.til"), "");
  EXPECT_EQ(ReadFile(work_ / "mine.til").size(), 6u + 5 * 12);
  // A frame beyond the update's count that holds an edit is named the same way.
  WriteFile(Folder() / "0001.bmp", unedited);
  Edit(4);
  EXPECT_EQ(Unpack(), "The frame file " + Quoted(Folder() / "0004.bmp") +
                          " is beyond the TIL file's 3 frames, and the TIL file changed since the "
                          "folder was unpacked: pack the folder into a new file name, or move the "
                          "edited frames aside to unpack afresh");
}

TEST_F(OriginRoundTrip, FramesWithoutAnEditGiveWayToTheUpdate) {
  for (const uint16_t count : {uint16_t{5}, uint16_t{3}}) {
    SCOPED_TRACE(count);
    fs::remove_all(Folder());
    WriteFile(Til(), frame_files::TilFile(5, 4, 3));
    ASSERT_EQ(Unpack(), "");
    const Bytes update = NewArt(count, 4, 3);
    WriteFile(Til(), update);
    EXPECT_EQ(Unpack(), "");
    // The folder is the update's, frame files beyond it gone.
    std::vector<std::string> entries{kOriginRecordName};
    for (int k = 0; k < count; ++k) {
      entries.push_back(frame_files::FrameName(k));
      EXPECT_EQ(ReadFile(Folder() / frame_files::FrameName(k)),
                frame_files::ExpectedFrameBmp(colours_, 4, 3, frame_files::FrameOf(update, k)));
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(frame_files::Entries(Folder()), entries);
    EXPECT_EQ(Pack(Til()), "");
    EXPECT_EQ(ReadFile(Til()), update);
  }
}

TEST_F(OriginRoundTrip, AFrameResavedWithTheSameIndicesIsLeftAsItIs) {
  const Bytes til = frame_files::TilFile(3, 5, 2);
  WriteFile(Til(), til);
  ASSERT_EQ(Unpack(), "");
  Edit(0);
  ASSERT_EQ(Pack(Til()), "");
  ResaveAt24Bits(0, 5, 2);
  ResaveAt24Bits(2, 5, 2);
  const Bytes resaved = ReadFile(Folder() / "0002.bmp");
  EXPECT_EQ(Unpack(), "");
  EXPECT_EQ(ReadFile(Folder() / "0002.bmp"), resaved);
  // A pack goes on from the TIL file that holds them, and changes nothing.
  const Bytes packed = ReadFile(Til());
  EXPECT_EQ(Pack(Til()), "");
  EXPECT_EQ(ReadFile(Til()), packed);
  // A re-saved frame is no edit: an update replaces it.
  WriteFile(Til(), NewArt(3, 5, 2));
  EXPECT_EQ(Unpack(), "");
  EXPECT_NE(ReadFile(Folder() / "0002.bmp"), resaved);
}

TEST_F(OriginRoundTrip, AnotherPaletteIsRefusedUntilItIsPutBack) {
  std::vector<frame_files::Colour> swapped = colours_;
  std::swap(swapped[10], swapped[20]);
  WritePalette(frame_files::PaletteBmp(swapped));
  const Bytes til = frame_files::TilFile(4, 8, 8);
  WriteFile(Til(), til);
  ASSERT_EQ(Unpack(), "");
  WritePalette(frame_files::PaletteBmp(colours_));
  const std::string refusal =
      "The palette image is not the one the frames were unpacked with: put that palette back, "
      "or remove the record " +
      Quoted(Folder() / kOriginRecordName) + " to pack with this one";
  EXPECT_EQ(Pack(Til()), refusal);
  EXPECT_EQ(Pack(work_ / "other.til"), refusal);
  EXPECT_EQ(ReadFile(Til()), til);
  EXPECT_FALSE(fs::exists(work_ / "other.til"));
  WritePalette(frame_files::PaletteBmp(swapped));
  EXPECT_EQ(Pack(Til()), "");
  EXPECT_EQ(ReadFile(Til()), til);
}

TEST_F(OriginRoundTrip, APackKeepsTheShapeOfTheFileItReplacesUnlessAsked) {
  const Bytes til = frame_files::TilFile(3, 4, 3) + std::string(100, 'T');
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    const char* shape;
  } cases[] = {
      {"the last frame deleted", [](const fs::path& f) { fs::remove(f / "0002.bmp"); },
       "2 frames of 4 x 3"},
      {"a frame added", [](const fs::path& f) { fs::copy_file(f / "0000.bmp", f / "0003.bmp"); },
       "4 frames of 4 x 3"},
      {"frames cropped",
       [](const fs::path& f) {
         for (int k = 0; k < 3; ++k) WriteFileBytes(f / frame_files::FrameName(k), Cropped());
       },
       "3 frames of 3 x 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Folder());
    fs::remove(work_ / "hero.til.bak");
    WriteFile(Til(), til);
    ASSERT_EQ(Unpack(), "");
    c.change(Folder());
    EXPECT_EQ(Pack(Til()), "The pack would change the TIL file " + Quoted(Til()) +
                               " from 3 frames of 4 x 3 to " + c.shape + ": " + kReshapeWay);
    EXPECT_EQ(ReadFile(Til()), til);
    EXPECT_EQ(Pack(work_ / "new.til"), "");
    // Asked for, the change is made, and the bytes after the frames stay.
    EXPECT_EQ(Pack(Til(), true), "");
    EXPECT_EQ(ReadFile(Til()), ReadFile(work_ / "new.til") + std::string(100, 'T'));
    fs::remove(work_ / "new.til");
  }
}

TEST_F(OriginRoundTrip, EveryPackIntoItsOwnFileGoesOnFromTheLast) {
  WriteFile(Til(), frame_files::TilFile(2, 4, 4) + "tail");
  ASSERT_EQ(Unpack(), "");
  for (int round = 0; round < 3; ++round) {
    Edit(round % 2);
    EXPECT_EQ(Pack(Til()), "") << round;
  }
  EXPECT_EQ(ReadFile(Til()).substr(6 + 32), "tail");
  EXPECT_EQ(Unpack(), "");  // the frames are those of the packed file
}

TEST_F(OriginRoundTrip, ADamagedRecordRefusesAPackOverTheFileOnly) {
  const Bytes til = frame_files::TilFile(2, 4, 4);
  WriteFile(Til(), til);
  ASSERT_EQ(Unpack(), "");
  const fs::path record = Folder() / kOriginRecordName;
  Bytes text = ReadFile(record);
  text.resize(text.size() / 2);
  WriteFile(record, text);
  EXPECT_EQ(Pack(Til()), "The record of where the frames came from, " + Quoted(record) +
                             ", cannot be read: pack into a new file name, or remove the record "
                             "to pack over " +
                             Quoted(Til()));
  EXPECT_EQ(Pack(work_ / "new.til"), "");
  // Unpack reads such a folder as one without a record, and writes it anew.
  EXPECT_EQ(Unpack(), "");
  EXPECT_EQ(Pack(Til()), "");
  EXPECT_EQ(ReadFile(Til()), til);
  // Without a record, a pack works as it did.
  fs::remove(record);
  WriteFile(Til(), NewArt(2, 4, 4));
  EXPECT_EQ(Pack(Til()), "");
  EXPECT_EQ(ReadFile(Til()), til);
}

TEST_F(OriginRoundTrip, AOneFrameGifIsNotPackedOverALongerFile) {
  if (!GifCodecAvailable()) GTEST_SKIP() << "this build has no GIF codec";
  WriteFile(work_ / "one.til", frame_files::TilFile(1, 4, 3));
  NewRun();
  MakeGifFiles(disk_, (work_ / "one.til").string(), 10);
  // Saved again by an editor that keeps the first frame alone and drops
  // the comment that says where the GIF came from.
  Bytes gif_bytes = ReadFile(work_ / "one.til.gif");
  const size_t text = gif_bytes.find("Quorvel origin: ");
  ASSERT_NE(text, Bytes::npos);
  gif_bytes.erase(text - 3, 3 + static_cast<uint8_t>(gif_bytes[text - 1]) + 1u);
  WriteFile(work_ / "hero.til.gif", gif_bytes);
  const Bytes til = frame_files::TilFile(11, 4, 3) + "tail";
  WriteFile(Til(), til);
  NewRun();
  const std::string gif = (work_ / "hero.til.gif").string();
  try {
    PackGif(disk_, gif, Til().string());
    ADD_FAILURE() << "packed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The pack would change the TIL file " + Quoted(Til()) +
                               " from 11 frames of 4 x 3 to 1 frame of 4 x 3: " + kReshapeWay);
  }
  EXPECT_EQ(ReadFile(Til()), til);
  NewRun();
  PackGif(disk_, gif, Til().string(), true);
  EXPECT_EQ(ReadFile(Til()), frame_files::TilFile(1, 4, 3) + "tail");
}
}  // namespace
