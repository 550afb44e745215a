#include "platform/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/exceptions.h"
#include "platform/temporary_file_linux.h"

#ifdef QUORVEL_HAVE_PNG
#include <png.h>

namespace {
// The encoded file, gathered in memory: libpng reports its own errors by a
// long jump, which must not cross our destructors, so nothing below it owns
// anything but this vector, reached through a plain pointer.
void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// Encodes the image; false when libpng fails (it has no other way out).
bool Encode(uint32_t width, uint32_t height, std::vector<uint8_t>& out,
            std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes all of `bytes`; false with errno set when the system fails.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The output is an empty regular file that the caller made for it: tumbler
// creates its temporary output file and reads the thumbnail back through
// its own descriptor, so the PNG must go into that very file. Returns the
// open file, or -1 when the name holds anything else (or nothing, or an
// empty file with other hard links).
int OpenEmptyFileInPlace(const std::string& file_name) {
  const int fd = ::open(file_name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // A file with other names would show the PNG under each of them.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_nlink != 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void SavePngFile(const std::string& file_name, uint32_t width, uint32_t height,
                 const uint8_t* rgb) {
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(rgb + size_t{y} * width * 3);
  std::vector<uint8_t> encoded;
  if (!Encode(width, height, encoded, rows)) throw EOutOfMemory();

  const int in_place = OpenEmptyFileInPlace(file_name);
  if (in_place >= 0) {
    // Nothing to lose: a failure leaves the file as it was, empty.
    if (!WriteAll(in_place, encoded)) {
      if (::ftruncate(in_place, 0) != 0) {
        // Then a part of the PNG stays, which no reader takes for an image.
      }
      ::close(in_place);
      throw EWriteError();
    }
    if (::close(in_place) != 0) throw EWriteError();
    return;
  }

  // Anything else is replaced whole: the PNG is written under a name beside
  // it (so that the rename stays on one file system) and renamed onto it.
  std::string temporary = file_name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) RaiseCreateError(file_name, static_cast<uint32_t>(errno));
  TemporaryFile unfinished(temporary);
  if (!WriteAll(fd, encoded)) {
    ::close(fd);
    throw EWriteError();
  }
  // mkstemp makes the file 0600; it gets the mode of any new file, 0666
  // under the umask (the thumbnail service narrows its cache's itself).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) throw EWriteError();
  if (::rename(temporary.c_str(), file_name.c_str()) != 0)
    RaiseCreateError(file_name, static_cast<uint32_t>(errno));
  unfinished.Keep();
}

bool PngFilesSupported() { return true; }

#else

void SavePngFile(const std::string&, uint32_t, uint32_t, const uint8_t*) {
  throw Exception("This build of Quorvel writes no PNG files");
}

bool PngFilesSupported() { return false; }

#endif
