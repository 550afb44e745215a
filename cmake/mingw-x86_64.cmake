# Cross build for 64-bit Windows with mingw-w64. The tests run under wine.
set(QUORVEL_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
