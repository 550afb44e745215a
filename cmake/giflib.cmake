# giflib for the Windows programs, built from Debian's source package:
# Debian has no mingw build of it. The pinned version is bookworm's, the
# one whose libgif-dev the native build links; the upstream tarball gets
# Debian's patches in their series order, as dpkg-source applies them, and
# the library's C files become a static library, GIF::GIF.
#
# The download happens once per clone, into QUORVEL_SOURCE_CACHE, and is
# checked against the SHA-256 sums below.

set(QUORVEL_SOURCE_CACHE ${CMAKE_CURRENT_SOURCE_DIR}/build/sources
    CACHE PATH "Where Debian source packages are kept once downloaded")

set(GIFLIB_DEBIAN_VERSION 5.2.1-2.5+deb12u1)
set(GIFLIB_ORIG giflib_5.2.1.orig.tar.gz)
set(GIFLIB_ORIG_SHA256 31da5562f44c5f15d63340a09a4fd62b48c45620cd302f77a6d9acf0077879bd)
set(GIFLIB_DEBIAN giflib_${GIFLIB_DEBIAN_VERSION}.debian.tar.xz)
set(GIFLIB_DEBIAN_SHA256 efa4369de943f7918c2b0b049a125268937ab12039ea6ed01d34ab2125def0df)
set(GIFLIB_SOURCE ${CMAKE_BINARY_DIR}/giflib-${GIFLIB_DEBIAN_VERSION})

find_program(QUORVEL_PYTHON NAMES python3 REQUIRED)
find_program(QUORVEL_PATCH NAMES patch)
if(NOT QUORVEL_PATCH)
  message(FATAL_ERROR "giflib's Debian patches need the program patch (Debian package patch)")
endif()

if(NOT EXISTS ${GIFLIB_SOURCE}/.patched)
  execute_process(
    COMMAND ${QUORVEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tools/fetch_debian_source.py
            ${QUORVEL_SOURCE_CACHE} giflib ${GIFLIB_DEBIAN_VERSION}
            ${GIFLIB_ORIG}=${GIFLIB_ORIG_SHA256} ${GIFLIB_DEBIAN}=${GIFLIB_DEBIAN_SHA256}
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The Windows programs need giflib's source package (see above)")
  endif()
  file(REMOVE_RECURSE ${GIFLIB_SOURCE} ${GIFLIB_SOURCE}.unpack)
  file(MAKE_DIRECTORY ${GIFLIB_SOURCE}.unpack)
  foreach(tarball ${GIFLIB_ORIG} ${GIFLIB_DEBIAN})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${QUORVEL_SOURCE_CACHE}/${tarball}
                    WORKING_DIRECTORY ${GIFLIB_SOURCE}.unpack RESULT_VARIABLE unpacked)
    if(NOT unpacked EQUAL 0)
      message(FATAL_ERROR "Could not unpack ${QUORVEL_SOURCE_CACHE}/${tarball}")
    endif()
  endforeach()
  file(RENAME ${GIFLIB_SOURCE}.unpack/giflib-5.2.1 ${GIFLIB_SOURCE})
  file(RENAME ${GIFLIB_SOURCE}.unpack/debian ${GIFLIB_SOURCE}/debian)
  file(REMOVE_RECURSE ${GIFLIB_SOURCE}.unpack)
  file(STRINGS ${GIFLIB_SOURCE}/debian/patches/series series REGEX "^[^#]")
  foreach(entry ${series})
    string(STRIP "${entry}" entry)
    execute_process(COMMAND ${QUORVEL_PATCH} -p1 -s -f -N --no-backup-if-mismatch
                            -i debian/patches/${entry}
                    WORKING_DIRECTORY ${GIFLIB_SOURCE} RESULT_VARIABLE patched)
    if(NOT patched EQUAL 0)
      message(FATAL_ERROR "Debian's patch ${entry} does not apply to giflib")
    endif()
  endforeach()
  file(TOUCH ${GIFLIB_SOURCE}/.patched)
endif()

# The library's own files, as its Makefile lists them (the utilities left out).
add_library(quorvel_giflib STATIC
  ${GIFLIB_SOURCE}/dgif_lib.c ${GIFLIB_SOURCE}/egif_lib.c ${GIFLIB_SOURCE}/gifalloc.c
  ${GIFLIB_SOURCE}/gif_err.c ${GIFLIB_SOURCE}/gif_font.c ${GIFLIB_SOURCE}/gif_hash.c
  ${GIFLIB_SOURCE}/openbsd-reallocarray.c)
target_include_directories(quorvel_giflib SYSTEM PUBLIC ${GIFLIB_SOURCE})
# Its code is not ours: built as Debian builds it, without our warnings.
set_target_properties(quorvel_giflib PROPERTIES C_STANDARD 99 COMPILE_OPTIONS "-w")
add_library(GIF::GIF ALIAS quorvel_giflib)
