// The lock a run holds on the folder it writes (unpack, preview) or reads
// (pack), so that two runs never mix one folder's files.
#pragma once

#include <string>

#include "platform/folder_lock.h"

class Disk;

// Takes `lock` on `folder` of `disk` (exclusive to write it, shared to read it).
// Raises Exception, before anything in the folder changes, when another run
// holds it: "Another run of Quorvel is writing the folder "<folder>"" or
// "... is reading the folder ...". A folder the file system cannot lock is
// used without a lock.
void LockFolderForRun(Disk& disk, FolderLock& lock, const std::string& folder, bool exclusive);
