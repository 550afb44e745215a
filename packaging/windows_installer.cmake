# --- The Windows installer (packaging/quorvel.wxs) ------------------------------
# Quorvel-<version>-win32.msi (or -win64.msi) beside the zip, built by wixl
# (Debian wixl) from the program, its thumbnail handler, its palette,
# README.txt and the icon.
# Target quorvel_msi; skipped when wixl is missing.
find_program(QUORVEL_WIXL wixl)
if(QUORVEL_WIXL)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(msi_arch x86)
    set(msi_program_files ProgramFilesFolder)
    set(msi_win64 no)
    set(msi_suffix win32)
  else()
    set(msi_arch x64)
    set(msi_program_files ProgramFiles64Folder)
    set(msi_win64 yes)
    set(msi_suffix win64)
  endif()
  # The installer of the given version into the given file. wixl takes the
  # files by names relative to the folder it runs in, the build folder,
  # where the program, the palette and README.txt are.
  file(RELATIVE_PATH msi_icon ${CMAKE_BINARY_DIR} ${QUORVEL_ICON})
  function(quorvel_add_msi output version)
    add_custom_command(OUTPUT ${output}
      COMMAND ${QUORVEL_WIXL} -a ${msi_arch}
              -D Version=${version}
              -D Program=$<TARGET_FILE_NAME:quorvel>
              -D ThumbnailHandler=$<TARGET_FILE_NAME:quorvel_thumbnail>
              -D Palette=QebPalette.bmp
              -D Readme=README.txt
              -D Icon=${msi_icon}
              -D ProgramFiles=${msi_program_files}
              -D Win64=${msi_win64}
              -o ${output} ${QUORVEL_PACKAGING}/quorvel.wxs
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DEPENDS ${QUORVEL_PACKAGING}/quorvel.wxs quorvel quorvel_thumbnail ${QUORVEL_PALETTE}
              ${CMAKE_BINARY_DIR}/README.txt quorvel_icon
      COMMENT "Making the installer ${output}")
  endfunction()
  set(QUORVEL_MSI ${CMAKE_BINARY_DIR}/Quorvel-${PROJECT_VERSION}-${msi_suffix}.msi)
  quorvel_add_msi(${QUORVEL_MSI} ${PROJECT_VERSION})
  add_custom_target(quorvel_msi DEPENDS ${QUORVEL_MSI})

  # The installer's test under wine: install, file type, verbs, upgrade by a
  # newer version (the same files under a higher version), uninstall. Only
  # the 64-bit installer's program runs here.
  if(QUORVEL_TESTS AND msi_win64)
    set(next_msi ${CMAKE_BINARY_DIR}/tests/Quorvel-next-${msi_suffix}.msi)
    quorvel_add_msi(${next_msi} 99.0.0)
    add_custom_target(quorvel_msi_test_files ALL DEPENDS ${QUORVEL_MSI} ${next_msi})
    add_test(NAME msi_install
      COMMAND ${QUORVEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_msi.py
              ${QUORVEL_MSI} ${PROJECT_VERSION} ${next_msi} ${CMAKE_BINARY_DIR}/tests/msi_install
              $<TARGET_FILE:quorvel_thumbnail_check>)
  endif()
endif()
# --- end of the Windows installer ------------------------------------------------
