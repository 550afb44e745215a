// The record of where a ".cadres" folder's frames came from, which unpack
// writes beside them: the TIL file's size and digest, the digest of the
// palette's colours and the digest of each frame file as it was written.
// Pack reads it to refuse replacing a TIL file that changed since, or
// mapping colours through another palette; unpack reads it to tell frame
// files that hold no work of the user's from edits.
//
// The record is a short text file of lines, versioned by its first line; it
// is written whole under a temporary name, flushed, and then moved in, so a
// run killed while writing it leaves the old record or the new one. A
// record that is not whole and of this version reads as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/disk.h"
#include "platform/sha256.h"

class TilSource;

// The record's name in the folder, and the name it is written under first.
inline constexpr const char* kOriginRecordName = ".quorvel-origin";
inline constexpr const char* kOriginRecordTemporaryName = ".quorvel-origin.tmp";

// What the frames of a folder came from.
struct OriginRecord {
  uint64_t til_size = 0;
  Sha256Digest til{};                // see TilDigest
  Sha256Digest palette{};            // see PaletteDigest
  std::vector<Sha256Digest> frames;  // frame file k's bytes, for k from 0
  bool operator==(const OriginRecord&) const = default;
};

// The record's text, and the record of such a text: nothing for any other
// bytes (another version, a line cut short, a digit too many).
std::string FormatOriginRecord(const OriginRecord& record);
std::optional<OriginRecord> ParseOriginRecord(const uint8_t* data, size_t size);

// A folder's record as found: none, one that cannot be read as a record
// (damaged, or written by a later version), or the record.
struct FolderRecord {
  enum State { kNone, kDamaged, kRead } state = kNone;
  OriginRecord record;
};

// Reads the record of `dir` (ending in a delimiter). A record that cannot
// be opened or read for another reason than its absence is kDamaged.
FolderRecord ReadOriginRecord(Disk& disk, const std::string& dir);

// Writes the record into `dir`: the temporary name, written, flushed and
// closed, then renamed over the record and the folder flushed. Raises as a
// writer does (EFCreateError, EWriteError, EOSError); the temporary file is
// removed on failure.
void WriteOriginRecord(Disk& disk, const std::string& dir, const OriginRecord& record);

// The digest of a TIL file: SHA-256 over its 6-byte header, the SHA-256 of
// each frame's bytes in order and the SHA-256 of the bytes after the last
// frame, so that workers hash the frames they read each on its own.
Sha256Digest TilDigest(const uint8_t* header, const std::vector<Sha256Digest>& frames,
                       const Sha256Digest& tail);
// The same digest of a whole TIL source, read a piece at a time; nothing
// when the source is no TIL file (too short for its header) or cannot be
// read.
std::optional<Sha256Digest> DigestTilSource(const TilSource& source);
// Whether the TIL file `name` is the one of the record, by size, then by
// digest; a file that cannot be read is not.
bool TilFileMatches(Disk& disk, const std::string& name, const OriginRecord& record);

// The digest of a palette's colour table, the colours frames are drawn in.
Sha256Digest PaletteDigest(const std::vector<TRGBQuad>& colours);

// The digest of the bytes of the file `name`, opened without following a
// link; nothing when it cannot be opened or read.
std::optional<Sha256Digest> DigestFile(Disk& disk, const std::string& name);
