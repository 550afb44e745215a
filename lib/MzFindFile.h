// Walks the directory entries that match a file mask, handing out those whose
// attributes pass a test, never "." or "..".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/disk.h"
#include "platform/find.h"

// What a search does with an entry whose name would not reach the system as
// itself (a name the code page cannot carry, or one ending in a dot or a
// space on Windows): refuse the run (EAlteredName or Exception, naming it),
// or pass over it as if it were not there.
enum class AlteredNames { kRefuse, kSkip };

// One directory search on a disk: owns the disk's search and the current
// match.
class TMzFindFile {
 public:
  // Starts the search; positioned on the first match, if any. Raises EOSError
  // for a failure other than "nothing found".
  TMzFindFile(Disk& disk, const std::string& mask, AlteredNames altered = AlteredNames::kRefuse);
  TMzFindFile(const TMzFindFile&) = delete;
  TMzFindFile& operator=(const TMzFindFile&) = delete;

  // Moves past the entry handed out last (if any) and on to the next entry
  // whose attributes, masked with required | excluded, equal required.
  bool FindAttributes(uint32_t required, uint32_t excluded);
  // Moves to the next entry without a test.
  bool FindNext();
  // Moves on until the current entry passes the test; returns Found.
  bool SkipUnmatched(uint32_t required, uint32_t excluded);
  // The mask's folder part followed by the current entry's name; empty when
  // no entry is current.
  const std::string& FileName();
  // Raises EOSError unless the last failure only meant "nothing (more)".
  void CheckError();

 private:
  std::unique_ptr<DiskSearch> search_;
  std::string cached_file_name_;
  bool found_ = false;
  bool advance_ = false;
  std::string mask_folder_;
  AlteredNames altered_;
  OsFindData find_data_;
};
