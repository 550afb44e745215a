#include "lib/MzFindFile.h"

#include "lib/MzSysUtils.h"
#include "platform/exceptions.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace {
// Attributes masked with required | excluded must equal required, and the
// folder's own entries "." and ".." never pass.
bool Passes(const OsFindData& entry, uint32_t required, uint32_t excluded) {
  if ((entry.attributes & (required | excluded)) != required) return false;
  return entry.name != "." && entry.name != "..";
}
}  // namespace

// If CheckError raises here, no search is open, so nothing is left to close.
TMzFindFile::TMzFindFile(Disk& disk, const std::string& mask, AlteredNames altered)
    : mask_folder_(FileFolder(mask)), altered_(altered) {
  search_ = disk.FindFirst(mask, find_data_);
  found_ = search_ != nullptr;
  if (!found_) CheckError();
}

bool TMzFindFile::FindAttributes(uint32_t required, uint32_t excluded) {
  if (advance_) FindNext();
  advance_ = true;
  return SkipUnmatched(required, excluded);
}

bool TMzFindFile::FindNext() {
  advance_ = true;
  cached_file_name_.clear();
  // A search that never started has nothing more to give; it stays ended
  // however often it is asked again.
  if (!search_) {
    found_ = false;
    return false;
  }
  found_ = search_->Next(find_data_);
  if (!found_) CheckError();
  return found_;
}

bool TMzFindFile::SkipUnmatched(uint32_t required, uint32_t excluded) {
  for (; found_; FindNext()) {
    if (!Passes(find_data_, required, excluded)) continue;
    // Opened by the name handed out, such an entry would be another file.
    const bool carried = find_data_.altered_name.empty();
    if (carried && !SystemChangesName(FileName())) break;
    if (altered_ == AlteredNames::kSkip) continue;
    if (!carried) throw CodePageCannotCarry(find_data_.altered_name);
    RefuseNameTheSystemChanges(FileName());
  }
  return found_;
}

const std::string& TMzFindFile::FileName() {
  if (found_ && cached_file_name_.empty()) cached_file_name_ = mask_folder_ + find_data_.name;
  return cached_file_name_;
}

void TMzFindFile::CheckError() {
  if (!IsQuietFindError(LastOSError())) RaiseLastOSErrorAt();
}
