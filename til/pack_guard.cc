/*
 * Guards the replacement of an existing TIL file by reading the old file, raising an Exception
 * where the pack must not go on, and carrying old bytes over. The ReplacedShape read from the
 * target feeds both the shape check and the tail copy, so it has to be read while the old file is
 * still under its name. The two checks write nothing; only the tail copy touches the writer, and
 * it appends, so the frames must already have gone to it.
 */
#include "til/pack_guard.h"

#include <algorithm>

#include "lib/MzBackupWriter.h"
#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "til/frame_order.h"

namespace {
// A shape as the boxes name it: "11 frames of 32 x 32".
std::string ShapeText(uint32_t frames, int width, int height) {
  return std::to_string(frames) + (frames == 1 ? " frame of " : " frames of ") +
         FrameSizeText(width, height);
}

// How to change a TIL file's shape on purpose, on this system.
#ifdef _WIN32
constexpr const char* kReshapeWay = "pack into a new file name to change it";
#else
constexpr const char* kReshapeWay = "pack into a new file name, or give --reshape to change it";
#endif
}  // namespace

ReplacedShape ReadReplacedShape(Disk& disk, const std::string& target) {
  ReplacedShape shape;
  shape.exists = disk.Status(target) == OsNameKind::kFile;
  if (!shape.exists) return shape;
  try {
    const TMzFileReader reader(disk, target);
    shape.size = reader.Size();
    // Too short for a header: exists stays true and valid false, so the shape check lets the pack
    // through and the tail counts as empty.
    if (shape.size < kTilHeaderSize) return shape;
    uint8_t head[kTilHeaderSize];
    reader.ReadAt(head, sizeof head, 0);
    shape.header = ReadTilHeader(head, sizeof head);
    // Smaller than or equal, not equal: extra bytes after the last frame are allowed and become
    // the tail, while a file cut short in its frames is not valid.
    shape.valid = TilDataSize(shape.header) <= shape.size;
  } catch (const Exception&) {
    shape.valid = false;
  }
  return shape;
}

void CheckOrigin(Disk& disk, const FolderRecord& found, const std::string& record_name,
                 const std::string& target, bool target_exists,
                 const std::vector<TRGBQuad>& palette) {
  // Built a piece at a time: GCC 12 sees a false overlap in the one-line
  // form at -O3.
  std::string record = "\"";
  record += ExpandFileName(record_name);
  record += '"';
  if (found.state == FolderRecord::kNone) return;
  if (found.state == FolderRecord::kDamaged) {
    // With no target there is nothing to overwrite, and a damaged record gives no palette digest
    // to compare, so the palette goes unchecked here.
    if (!target_exists) return;
    throw Exception("The record of where the frames came from, " + record +
                    ", cannot be read: pack into a new file name, or remove the record to pack "
                    "over \"" +
                    ExpandFileName(target) + "\"");
  }
  if (target_exists && !TilFileMatches(disk, target, found.record))
    throw Exception("The TIL file \"" + ExpandFileName(target) +
                    "\" changed since the folder was unpacked: pack into a new file name, or "
                    "remove the record " +
                    record + " to pack over it");
  // Reached for a new target too, since the frames' colours are turned into indices of this
  // palette whatever file they go to.
  if (PaletteDigest(palette) != found.record.palette)
    throw Exception(
        "The palette image is not the one the frames were unpacked with: put that "
        "palette back, or remove the record " +
        record + " to pack with this one");
}

void CheckShape(const ReplacedShape& shape, const std::string& target, uint32_t frames, int width,
                int height, bool reshape) {
  if (reshape || !shape.valid) return;
  const TilHeader& old = shape.header;
  if (old.FrameCount == frames && old.FrameWidth == width && old.FrameHeight == height) return;
  throw Exception("The pack would change the TIL file \"" + ExpandFileName(target) + "\" from " +
                  ShapeText(old.FrameCount, old.FrameWidth, old.FrameHeight) + " to " +
                  ShapeText(frames, width, height) + ": " + kReshapeWay);
}

Sha256Digest CopyTail(Disk& disk, const std::string& target, const ReplacedShape& shape,
                      TMzBackupWriter& writer) {
  Sha256 hash;
  const uint64_t tail = shape.TailSize();
  if (tail > 0) {
    const TMzFileReader reader(disk, target);
    // The tail's offset comes from the size read earlier; at another size it could point into the
    // frames or past the end.
    if (reader.Size() != shape.size)
      throw Exception("The TIL file \"" + ExpandFileName(target) +
                      "\" changed while it was packed");
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(tail, 256 * 1024)));
    // A tail of 600 KiB goes over as pieces of 256, 256 and 88 KiB, so memory stays bounded
    // however long the tail is.
    for (uint64_t at = shape.size - tail; at < shape.size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), shape.size - at));
      reader.ReadAt(piece.data(), n, at);
      writer.Write(piece.data(), n);
      hash.Update(piece.data(), n);
      at += n;
    }
  }
  return hash.Final();
}
