# SHA-256 from nettle (the GnuTLS project's crypto library) for the Linux
# builds, as target Quorvel::Nettle (the Windows programs take the system's
# CNG). Native builds link Debian's nettle-dev. The static 32-bit Linux
# build has no i386 nettle: it compiles the three C files of nettle's
# SHA-256 from Debian's source package, bookworm's version, checked against
# the SHA-256 sums below as cmake/giflib.cmake checks giflib's.

if(NOT CMAKE_CROSSCOMPILING)
  find_path(QUORVEL_NETTLE_INCLUDE nettle/sha2.h)
  find_library(QUORVEL_NETTLE_LIBRARY nettle)
  if(NOT QUORVEL_NETTLE_INCLUDE OR NOT QUORVEL_NETTLE_LIBRARY)
    message(FATAL_ERROR "SHA-256 needs nettle (Debian package nettle-dev)")
  endif()
  add_library(Quorvel::Nettle INTERFACE IMPORTED)
  target_include_directories(Quorvel::Nettle INTERFACE ${QUORVEL_NETTLE_INCLUDE})
  target_link_libraries(Quorvel::Nettle INTERFACE ${QUORVEL_NETTLE_LIBRARY})
  return()
endif()

enable_language(C)
set(QUORVEL_SOURCE_CACHE ${CMAKE_CURRENT_SOURCE_DIR}/build/sources
    CACHE PATH "Where Debian source packages are kept once downloaded")
set(NETTLE_DEBIAN_VERSION 3.8.1-2)
set(NETTLE_ORIG nettle_3.8.1.orig.tar.gz)
set(NETTLE_ORIG_SHA256 364f3e2b77cd7dcde83fd7c45219c834e54b0c75e428b6f894a23d12dd41cbfe)
set(NETTLE_DEBIAN nettle_${NETTLE_DEBIAN_VERSION}.debian.tar.xz)
set(NETTLE_DEBIAN_SHA256 8f1eae9c6afffe545de294140f33d53352261478268dafee5ef72d840e1b3d7b)
set(NETTLE_SOURCE ${CMAKE_BINARY_DIR}/nettle-${NETTLE_DEBIAN_VERSION})

find_program(QUORVEL_PYTHON NAMES python3 REQUIRED)
if(NOT EXISTS ${NETTLE_SOURCE}/.unpacked)
  execute_process(
    COMMAND ${QUORVEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tools/fetch_debian_source.py
            ${QUORVEL_SOURCE_CACHE} nettle ${NETTLE_DEBIAN_VERSION}
            ${NETTLE_ORIG}=${NETTLE_ORIG_SHA256} ${NETTLE_DEBIAN}=${NETTLE_DEBIAN_SHA256}
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The cross builds need nettle's source package (see above)")
  endif()
  file(REMOVE_RECURSE ${NETTLE_SOURCE} ${NETTLE_SOURCE}.unpack)
  file(MAKE_DIRECTORY ${NETTLE_SOURCE}.unpack)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${QUORVEL_SOURCE_CACHE}/${NETTLE_ORIG}
                  WORKING_DIRECTORY ${NETTLE_SOURCE}.unpack RESULT_VARIABLE unpacked)
  if(NOT unpacked EQUAL 0)
    message(FATAL_ERROR "Could not unpack ${QUORVEL_SOURCE_CACHE}/${NETTLE_ORIG}")
  endif()
  # Debian's one patch (fPIC.patch) changes only the build scripts, which
  # are not used here.
  file(RENAME ${NETTLE_SOURCE}.unpack/nettle-3.8.1 ${NETTLE_SOURCE})
  file(REMOVE_RECURSE ${NETTLE_SOURCE}.unpack)
  # The headers as the installed library has them: <nettle/sha2.h>.
  file(MAKE_DIRECTORY ${NETTLE_SOURCE}/include/nettle)
  foreach(header sha2.h nettle-types.h)
    file(COPY ${NETTLE_SOURCE}/${header} DESTINATION ${NETTLE_SOURCE}/include/nettle)
  endforeach()
  file(TOUCH ${NETTLE_SOURCE}/.unpacked)
endif()

# SHA-256 in portable C: the hash, its compression function and the
# big-endian writer of the digest.
add_library(quorvel_nettle STATIC
  ${NETTLE_SOURCE}/sha256.c ${NETTLE_SOURCE}/sha256-compress.c ${NETTLE_SOURCE}/write-be32.c)
target_include_directories(quorvel_nettle PRIVATE ${NETTLE_SOURCE})
target_include_directories(quorvel_nettle SYSTEM INTERFACE ${NETTLE_SOURCE}/include)
# Its code is not ours: built without our warnings.
set_target_properties(quorvel_nettle PROPERTIES C_STANDARD 99 COMPILE_OPTIONS "-w")
add_library(Quorvel::Nettle ALIAS quorvel_nettle)
