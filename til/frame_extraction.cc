#include "til/frame_extraction.h"

#include <vector>

#include "lib/MzFindFile.h"
#include "lib/MzSysUtils.h"
#include "platform/folder_lock.h"
#include "til/run_lock.h"
#include "til/worker_buffers.h"
#include "til/worker_count.h"

void ProcessTilFiles(Disk& disk, const std::string& mask, const std::string& out_folder) {
  const int workers = WorkerCount();  // a bad setting stops the run before anything is made
  const bool preview = !out_folder.empty();
  // Made before the search: the preview folder exists even when nothing
  // matches.
  // The preview folder is this run's for the whole run.
  FolderLock folder_lock;
  if (preview) {
    ForceFoldersOrRaise(disk, out_folder);
    LockFolderForRun(disk, folder_lock, out_folder, true);
  }
  TMzFindFile search(disk, mask);
  TRunContext run(disk);
  std::vector<WorkerBuffers> buffers(static_cast<size_t>(workers));
  if (preview) return PreviewFiles(run, search, out_folder, workers, buffers);
  UnpackFiles(run, search, workers, buffers);
}
