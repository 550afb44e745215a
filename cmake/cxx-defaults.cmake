# The language and the default build type of every build of the project:
# the program, its tests and benchmarks, and the fuzz targets.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
# 64-bit file offsets in every source, on 32-bit builds too: TIL files pass
# 4 GiB, and no part of the program may fail to stat or seek in a file that
# another part reads.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
