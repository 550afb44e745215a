# Checks that a Windows program is linked large-address-aware: the flag
# IMAGE_FILE_LARGE_ADDRESS_AWARE (0x0020) in the Characteristics of its COFF
# file header. Run as: cmake -DPROGRAM=<file.exe> -P check_large_address_aware.cmake
#
#   0x3C      u32 e_lfanew: offset of the "PE\0\0" signature
#   e_lfanew  "PE\0\0", then the COFF header; Characteristics is its u16 at
#             offset 18, so at e_lfanew + 22
if(NOT DEFINED PROGRAM OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program to check: '${PROGRAM}'")
endif()

# Reads a little-endian unsigned number of `size` bytes at `offset`.
function(read_le out offset size)
  file(READ "${PROGRAM}" hex OFFSET ${offset} LIMIT ${size} HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR wanted "${size} * 2")
  if(NOT digits EQUAL wanted)
    message(FATAL_ERROR "${PROGRAM}: too short for a PE header")
  endif()
  set(value 0)
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "(${value} << 8) | 0x${byte}")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${PROGRAM}" mz LIMIT 2 HEX)
if(NOT mz STREQUAL "4d5a")
  message(FATAL_ERROR "${PROGRAM}: no MZ header")
endif()
read_le(pe_offset 60 4)
file(READ "${PROGRAM}" signature OFFSET ${pe_offset} LIMIT 4 HEX)
if(NOT signature STREQUAL "50450000")
  message(FATAL_ERROR "${PROGRAM}: no PE signature at ${pe_offset}")
endif()
math(EXPR characteristics_offset "${pe_offset} + 22")
read_le(characteristics ${characteristics_offset} 2)
math(EXPR aware "${characteristics} & 0x20")
if(NOT aware)
  message(FATAL_ERROR "${PROGRAM} is not large-address-aware (Characteristics ${characteristics})")
endif()
message(STATUS "${PROGRAM}: large-address-aware (Characteristics ${characteristics})")
