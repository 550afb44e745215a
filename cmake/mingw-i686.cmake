# Cross build for 32-bit Windows, the shipped program. Built and linked, not
# run: these machines run no 32-bit Windows code.
set(QUORVEL_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
