/*
 * Turns an OriginRecord into text and back, keeps that text in a folder, and computes the digests
 * the record is compared by. Parsing works as a chain: LineReader hands out lines, Value strips
 * the key, Number or Digest converts the rest, and a failure at one step passes down as an empty
 * optional. ReadOriginRecord adds the disk checks around the parser, while WriteOriginRecord puts
 * the formatted text in place by a rename. TilDigest defines how a TIL digest is composed;
 * DigestTilSource feeds it from a source, and TilFileMatches compares the result with a record.
 */
#include "til/origin_record.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/os_error.h"
#include "til/frame_order.h"
#include "til/til_format.h"
#include "til/til_source.h"

namespace {
// Compared whole when parsing, so changing this text makes every record already on disk read as
// damaged.
constexpr const char kFirstLine[] = "Quorvel origin record 1";

// A record holds at most this many bytes: its five lines and one line of
// 65 bytes for each of 65535 frames, with room to spare. A larger file is
// refused before anything is sized for it.
constexpr uint64_t kMaxRecordBytes = uint64_t{5} << 20;

// Files are hashed a piece of this size at a time.
constexpr size_t kHashPiece = 256 * 1024;

// Reads the record's lines in order, refusing anything but what
// FormatOriginRecord writes.
class LineReader {
 public:
  // The lines handed out are views into these bytes, which must outlive them.
  LineReader(const uint8_t* data, size_t size)
      : at_(reinterpret_cast<const char*>(data)), end_(at_ + size) {}
  // The next line without its '\n'; nothing when no whole line is left.
  std::optional<std::string_view> Next() {
    const char* stop = std::find(at_, end_, '\n');
    // A last line without its '\n' counts as missing, which catches a record cut short. The
    // position stays put, so further calls also return nothing and the parser may check several
    // lines at once.
    if (stop == end_) return std::nullopt;
    std::string_view line(at_, static_cast<size_t>(stop - at_));
    at_ = stop + 1;
    return line;
  }
  bool AtEnd() const { return at_ == end_; }

 private:
  const char* at_;
  const char* end_;
};

// "key value": the value, when the line has this key.
std::optional<std::string_view> Value(std::optional<std::string_view> line, std::string_view key) {
  // The size test comes first, so that indexing the character after the key stays in range.
  // "frames " passes with an empty value, which Number then refuses.
  if (!line || line->size() <= key.size() || line->substr(0, key.size()) != key ||
      (*line)[key.size()] != ' ')
    return std::nullopt;
  return line->substr(key.size() + 1);
}

// A decimal number of at most 19 digits, without sign or leading zeros.
std::optional<uint64_t> Number(std::optional<std::string_view> text) {
  // With 19 digits the largest value is 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the sum below cannot overflow.
  if (!text || text->empty() || text->size() > 19 || (text->size() > 1 && (*text)[0] == '0'))
    return std::nullopt;
  uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::optional<Sha256Digest> Digest(std::optional<std::string_view> text) {
  return text ? ParseDigestHex(*text) : std::nullopt;
}

// Hashes `count` bytes of the source from `offset` into `hash`.
void HashRange(const TilSource& source, uint64_t offset, uint64_t count,
               std::vector<uint8_t>& piece, Sha256& hash) {
  // `piece` must not be empty while bytes remain, or `count` would never shrink.
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
    source.ReadAt(piece.data(), n, offset);
    hash.Update(piece.data(), n);
    offset += n;
    count -= n;
  }
}
}  // namespace

std::string FormatOriginRecord(const OriginRecord& record) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "til-size " + std::to_string(record.til_size) + "\n";
  text += "til-sha256 " + DigestHex(record.til) + "\n";
  text += "palette-sha256 " + DigestHex(record.palette) + "\n";
  text += "frames " + std::to_string(record.frames.size()) + "\n";
  for (const Sha256Digest& frame : record.frames) text += DigestHex(frame) + "\n";
  return text;
}

std::optional<OriginRecord> ParseOriginRecord(const uint8_t* data, size_t size) {
  LineReader lines(data, size);
  if (lines.Next() != std::string_view(kFirstLine)) return std::nullopt;
  OriginRecord record;
  // Each call to Next consumes a line, so these statements must keep the order FormatOriginRecord
  // writes.
  const auto til_size = Number(Value(lines.Next(), "til-size"));
  const auto til = Digest(Value(lines.Next(), "til-sha256"));
  const auto palette = Digest(Value(lines.Next(), "palette-sha256"));
  const auto frames = Number(Value(lines.Next(), "frames"));
  // The frame count is bounded here, before the reserve below sizes memory by it.
  if (!til_size || !til || !palette || !frames || *frames > kMaxTilFrames) return std::nullopt;
  record.til_size = *til_size;
  record.til = *til;
  record.palette = *palette;
  record.frames.reserve(static_cast<size_t>(*frames));
  for (uint64_t k = 0; k < *frames; ++k) {
    const auto frame = Digest(lines.Next());
    if (!frame) return std::nullopt;
    record.frames.push_back(*frame);
  }
  // Anything after the last promised digest refuses the record: "frames 1" followed by two digests
  // ends here.
  if (!lines.AtEnd()) return std::nullopt;
  return record;
}

FolderRecord ReadOriginRecord(Disk& disk, const std::string& dir) {
  FolderRecord found;
  const std::string name = dir + kOriginRecordName;
  int64_t size = 0;
  bool regular = false;
  DiskHandle file(disk, disk.OpenToRead(name, kFileFlagOpenReparsePoint, &size, &regular));
  if (!file.Valid()) {
    // The open's error code is saved because Status may replace it, and put back for the caller.
    // Only a name that does not exist counts as no record.
    const uint32_t code = LastOSError();
    if (disk.Status(name) == OsNameKind::kNone) return found;
    SetLastOSError(code);
    found.state = FolderRecord::kDamaged;
    return found;
  }
  // Set ahead of the checks, so each early return below reports a damaged record.
  found.state = FolderRecord::kDamaged;
  if (!regular || size < 0 || static_cast<uint64_t>(size) > kMaxRecordBytes) return found;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    // A read may return fewer bytes than asked, hence the loop. An end of file before `size` bytes
    // means the file shrank, and counts as damage.
    const int64_t n = disk.Read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n <= 0) return found;
    got += static_cast<size_t>(n);
  }
  if (auto record = ParseOriginRecord(bytes.data(), bytes.size())) {
    found.state = FolderRecord::kRead;
    found.record = std::move(*record);
  }
  return found;
}

void WriteOriginRecord(Disk& disk, const std::string& dir, const OriginRecord& record) {
  const std::string name = dir + kOriginRecordName;
  const std::string temporary = dir + kOriginRecordTemporaryName;
  // What a run killed while it wrote the record left.
  disk.Remove(temporary);
  FileHandle file(disk.Create(temporary, OsCreation::kNew));
  if (!file.Valid()) RaiseCreateError(temporary, LastOSError());
  auto give_up = [&](bool disk_full) {
    // Taken first, since closing and removing may overwrite the last error.
    const uint32_t code = LastOSError();
    if (file.Valid()) (void)CloseOutput(disk, file);
    disk.Remove(temporary);
    if (disk_full || IsDiskFullError(code)) throw EWriteError();
    SetLastOSError(code);
    RaiseLastOSErrorAt();
  };
  const std::string text = FormatOriginRecord(record);
  const OsWritePiece piece{text.data(), text.size()};
  const int64_t written = disk.Write(file.Get(), &piece, 1);
  // A short write, say 100 of 300 bytes, is passed on as a full disk because no call failed to set
  // a code; a negative result is judged by its error code.
  if (written != static_cast<int64_t>(text.size())) give_up(written >= 0);
  // Flushed before the rename, so that the record's name does not come to stand for text not yet
  // on the disk.
  if (!disk.Flush(file.Get())) give_up(false);
  if (!CloseOutput(disk, file)) give_up(false);
  if (!disk.Rename(temporary, name)) give_up(false);
  // The temporary name is gone by now, so there is nothing to clean up: the new record stays in
  // place even when this raises.
  if (!disk.FlushFolder(dir)) RaiseLastOSErrorAt();
}

Sha256Digest TilDigest(const uint8_t* header, const std::vector<Sha256Digest>& frames,
                       const Sha256Digest& tail) {
  Sha256 hash;
  // `header` must point to at least kTilHeaderSize bytes.
  hash.Update(header, kTilHeaderSize);
  for (const Sha256Digest& frame : frames) hash.Update(frame.data(), frame.size());
  hash.Update(tail.data(), tail.size());
  return hash.Final();
}

std::optional<Sha256Digest> DigestTilSource(const TilSource& source) {
  try {
    const uint64_t size = source.Size();
    if (size < kTilHeaderSize) return std::nullopt;
    uint8_t header_bytes[kTilHeaderSize];
    source.ReadAt(header_bytes, sizeof header_bytes, 0);
    const TilHeader header = ReadTilHeader(header_bytes, sizeof header_bytes);
    const uint64_t data_size = TilDataSize(header);
    // Also keeps `size - data_size` below from wrapping round. A 14-byte file with 2 frames of 2
    // bytes has a data size of 6 + 4 = 10, leaving a tail of 4.
    if (data_size > size) return std::nullopt;
    const uint64_t frame_size = TilFrameSize(header);
    // As large as the longer of a frame and the tail, up to kHashPiece, so small files take a
    // small buffer; the 1 keeps it from being empty.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(
        kHashPiece, std::max<uint64_t>(std::max(frame_size, size - data_size), 1))));
    std::vector<Sha256Digest> frames;
    frames.reserve(header.FrameCount);
    for (uint32_t k = 0; k < header.FrameCount; ++k) {
      Sha256 frame;
      HashRange(source, TilFrameOffset(header, k), frame_size, piece, frame);
      frames.push_back(frame.Final());
    }
    Sha256 tail;
    // An empty tail still adds a digest, that of no bytes.
    HashRange(source, data_size, size - data_size, piece, tail);
    return TilDigest(header_bytes, frames, tail.Final());
  } catch (const Exception&) {
    return std::nullopt;
  }
}

bool TilFileMatches(Disk& disk, const std::string& name, const OriginRecord& record) {
  try {
    const TilFileSource source(disk, name);
    // The cheap test comes first and spares hashing a file of another size.
    if (source.Size() != record.til_size) return false;
    const std::optional<Sha256Digest> digest = DigestTilSource(source);
    return digest && *digest == record.til;
  } catch (const Exception&) {
    return false;
  }
}

Sha256Digest PaletteDigest(const std::vector<TRGBQuad>& colours) {
  // The 256 colours as the lookup takes them: red, green, blue, missing
  // entries black; the reserved byte plays no part.
  uint8_t bytes[256 * 3] = {};
  // Entries past 256 are ignored, and a short table gives the same digest as one filled up with
  // black.
  for (size_t i = 0; i < std::min<size_t>(colours.size(), 256); ++i) {
    bytes[i * 3] = colours[i].red;
    bytes[i * 3 + 1] = colours[i].green;
    bytes[i * 3 + 2] = colours[i].blue;
  }
  return Sha256Of(bytes, sizeof bytes);
}

std::optional<Sha256Digest> DigestFile(Disk& disk, const std::string& name) {
  int64_t size = 0;
  bool regular = false;
  DiskHandle file(disk, disk.OpenToRead(name, kFileFlagOpenReparsePoint, &size, &regular));
  if (!file.Valid() || !regular) return std::nullopt;
  std::vector<uint8_t> piece(kHashPiece);
  Sha256 hash;
  for (;;) {
    // Reads to the end of the file instead of trusting the size reported at opening. A failed read
    // gives nothing, never the digest of a part.
    const int64_t n = disk.Read(file.Get(), piece.data(), piece.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hash.Update(piece.data(), static_cast<size_t>(n));
  }
  return hash.Final();
}
