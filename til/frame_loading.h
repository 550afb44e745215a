// One frame file of a ".cadres" folder read into a bitmap: only a regular
// file is a frame, small ones read whole with one read.
#pragma once

#include <string>

#include "platform/sha256.h"

class Disk;
class TBitmap;
class TMemoryStream;

// Loads the frame file `name` (`file_name` is its name alone, which errors
// give) with the bitmap loader, reading the file once. It is opened as a
// file stream opens it, shared with other readers, with the same errors,
// except that only a regular file is a frame: a folder, a named pipe, a
// device or a socket with a frame's name is refused, naming it. The open
// never waits on a pipe. `memory` is the reader's buffer, kept from frame
// to frame. The file is read on `disk`. With `digest` given, the SHA-256 of
// the file's bytes goes there.
void LoadFrame(Disk& disk, const std::string& name, const std::string& file_name,
               TMemoryStream& memory, TBitmap& frame, Sha256Digest* digest = nullptr);
