# 32-bit Linux build (i386), static, with 64-bit file offsets and time: the
# library and the test suite at the word size of the shipped program, where
# size_t and long have 32 bits. Needs Debian g++-multilib. The kernels these
# tests run on may refuse 32-bit code, so the tests, and the program that the
# end-to-end tests start, run under user-mode emulation (Debian qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
find_program(QUORVEL_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU_I386})
