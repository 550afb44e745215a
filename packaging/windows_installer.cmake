# --- The Windows installers (packaging/quorvel.wxs, packaging/quorvel.nsi) --------
# Beside the zip: Quorvel-<version>-win32-setup.exe (or -win64-setup.exe),
# the setup program users double-click, built by makensis (Debian nsis),
# and Quorvel-<version>-win32.msi (or -win64.msi) for silent and managed
# installs, built by wixl (Debian wixl) and finished by msibuild (Debian
# msitools). Both take the files the zip has: the program stripped as
# cpack strips it, its palette and README.txt; both also carry Explorer's
# thumbnail handler, as QuorvelThumbnail-<version>.dll.
# Targets quorvel_msi and quorvel_setup; each skipped when its tool is missing.
find_program(QUORVEL_WIXL wixl)
find_program(QUORVEL_MSIBUILD msibuild)
find_program(QUORVEL_MAKENSIS makensis)

# The zip's files, installed as cpack installs them (stripped) into a
# folder of their own.
set(installer_files ${CMAKE_BINARY_DIR}/installer-files)
add_custom_command(OUTPUT ${installer_files}/Quorvel.exe
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${installer_files}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${installer_files} --strip
  DEPENDS quorvel ${QUORVEL_PALETTE} ${CMAKE_BINARY_DIR}/README.txt
  COMMENT "Installing the stripped program for the installers")
# One target makes them, which every installer waits for: their commands
# depend on the program and the palette, not on the copies, so that two
# installers built side by side never make the copies twice at once.
add_custom_target(quorvel_installer_files DEPENDS ${installer_files}/Quorvel.exe)
set(installer_depends quorvel_installer_files quorvel ${QUORVEL_PALETTE}
    ${CMAKE_BINARY_DIR}/README.txt quorvel_icon)
file(RELATIVE_PATH installer_icon ${CMAKE_BINARY_DIR} ${QUORVEL_ICON})

# Each architecture is a product of its own: its own UpgradeCode and
# component GUIDs, which stay the same from one version to the next, and
# the other's UpgradeCode, which it refuses to be installed beside.
set(msi_identity_win32
  UpgradeCode=902c12ca-def8-4307-aaa6-ceaaad7c38ac
  OtherUpgradeCode=7c6ee349-7c02-4fd0-82ad-84e7344baf56
  OtherArchitecture=64-bit
  ProgramGuid=43851c10-c967-4ac0-87b8-7a13c1f90c04
  TilDefaultGuid=21f590c6-7f3e-4b87-91c1-fda09c14853b
  PaletteGuid=0373e71c-70d9-4f0d-aab5-19b533acfb63
  ReadmeGuid=db571bae-1e43-4bea-89bb-155e0cc5a7d8
  StartMenuGuid=3a2603a8-8f25-4042-805d-2e75467f20a1
  SendToGuid=fdbb7239-8dee-48e0-a62c-4fa8a9235667
  ThumbnailGuid=5c0f3f4e-8a53-4f1e-9d7b-2f4b1b6a7c11)
set(msi_identity_win64
  UpgradeCode=7c6ee349-7c02-4fd0-82ad-84e7344baf56
  OtherUpgradeCode=902c12ca-def8-4307-aaa6-ceaaad7c38ac
  OtherArchitecture=32-bit
  ProgramGuid=8ec06a38-d384-4ad0-9b42-19796b9b8172
  TilDefaultGuid=16391c57-90f2-417d-9e35-96e5116c3384
  PaletteGuid=3929ddb1-2d43-46ed-95ac-5ccfc88d43e5
  ReadmeGuid=0f6d802c-1ba2-4955-832c-631e538e90e2
  StartMenuGuid=43bd40dd-7a7f-4233-bd2f-590db2fbd4d8
  SendToGuid=34cf62e9-59b3-4b1e-85ce-1208d4bb0ded
  ThumbnailGuid=b3d6a0e1-4f2c-4c7a-9e58-61d2f0a4c9b7)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(installer_suffix win32)
  set(msi_arch x86)
  set(msi_win64 no)
  # The Component table's attributes of the palette: NeverOverwrite (128)
  # and Permanent (16).
  set(msi_palette_attributes 144)
  set(nsis_target x86-unicode)
else()
  set(installer_suffix win64)
  set(msi_arch x64)
  set(msi_win64 yes)
  # NeverOverwrite (128), Permanent (16) and 64-bit (256).
  set(msi_palette_attributes 400)
  set(nsis_target amd64-unicode)
endif()

if(QUORVEL_WIXL AND QUORVEL_MSIBUILD)
  # What wixl has no attribute or element for, set in its tables: the
  # palette is never overwritten nor removed, and the .til default is taken only where
  # no other program holds it.
  set(msi_palette_query
    "UPDATE Component SET Attributes = ${msi_palette_attributes} WHERE Component = 'Palette'")
  set(msi_default_query
    "UPDATE Component SET Condition = '(NOT USERTILTYPE OR USERTILTYPE = \"Quorvel.TilFile\") AND (NOT MACHINETILTYPE OR MACHINETILTYPE = \"Quorvel.TilFile\")' WHERE Component = 'TilDefault'")
  # The thumbnail handler's DLLs, never removed with their version (they
  # may be in use then), go with the handler's keys when the last version
  # is uninstalled: those of every version (QuorvelThumbnail.dll up to
  # 1.3.2), and by their names that of 1.3.2 and the last version's, as
  # wine takes no wildcard.
  # The DLL's component is Permanent (16) as the palette's.
  set(msi_handlers_query
    "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('ThumbnailHandlers', 'ThumbnailHandler', 'QuorvelThumbnail*.dll', 'INSTALLDIR', 2)")
  set(msi_old_handler_query
    "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('OldThumbnailHandler', 'ThumbnailHandler', 'QuorvelThumbnail.dll', 'INSTALLDIR', 2)")
  math(EXPR msi_dll_attributes "${msi_palette_attributes} - 128")
  set(msi_dll_query
    "UPDATE Component SET Attributes = ${msi_dll_attributes} WHERE Component = 'ThumbnailDll'")
  # The installer of the given version into the given file, with the
  # identity (win32 or win64) of that architecture's product. wixl takes
  # the files by names relative to the folder it runs in, the build folder.
  function(quorvel_add_msi output version identity)
    set(msi_defines)
    foreach(define ${msi_identity_${identity}})
      list(APPEND msi_defines -D ${define})
    endforeach()
    # The thumbnail handler's DLL, whose name carries the version, is a
    # component of its own per version and architecture: its GUID made
    # from both.
    string(UUID dll_guid NAMESPACE 5f2b9c7e-1d43-4a6b-8e0f-3c7d9a2b4e61
           NAME "QuorvelThumbnail-${version}-${identity}" TYPE SHA1)
    list(APPEND msi_defines -D ThumbnailDllGuid=${dll_guid})
    # The version with each part in five digits, which compare as strings.
    set(sortable)
    string(REPLACE "." ";" parts ${version})
    foreach(part ${parts})
      string(LENGTH "${part}" length)
      while(length LESS 5)
        string(PREPEND part 0)
        math(EXPR length "${length} + 1")
      endwhile()
      list(APPEND sortable ${part})
    endforeach()
    string(REPLACE ";" "." sortable "${sortable}")
    list(APPEND msi_defines -D SortableVersion=${sortable})
    set(msi_handler_query
      "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('ThumbnailHandlerDll', 'ThumbnailHandler', 'QuorvelThumbnail-${version}.dll', 'INSTALLDIR', 2)")
    add_custom_command(OUTPUT ${output}
      COMMAND ${QUORVEL_WIXL} -a ${msi_arch}
              -D Version=${version}
              -D Program=installer-files/Quorvel.exe
              -D ThumbnailHandler=$<TARGET_FILE_NAME:quorvel_thumbnail>
              -D Palette=installer-files/QebPalette.bmp
              -D Readme=installer-files/README.txt
              -D Icon=${installer_icon}
              -D Win64=${msi_win64}
              ${msi_defines}
              -o ${output} ${QUORVEL_PACKAGING}/quorvel.wxs
      COMMAND ${QUORVEL_MSIBUILD} ${output} -q ${msi_palette_query} -q ${msi_default_query}
              -q ${msi_handlers_query} -q ${msi_old_handler_query} -q ${msi_handler_query}
              -q ${msi_dll_query}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DEPENDS ${QUORVEL_PACKAGING}/quorvel.wxs ${installer_depends} quorvel_thumbnail
      COMMENT "Making the installer ${output}"
      VERBATIM)
  endfunction()
  set(QUORVEL_MSI ${CMAKE_BINARY_DIR}/Quorvel-${PROJECT_VERSION}-${installer_suffix}.msi)
  quorvel_add_msi(${QUORVEL_MSI} ${PROJECT_VERSION} ${installer_suffix})
  add_custom_target(quorvel_msi DEPENDS ${QUORVEL_MSI})

  # The installer's test under wine: install, file type, verbs, refusal
  # beside the other architecture's product (the same program under the
  # 32-bit product's identity), upgrade by a newer version (the same files
  # under a higher version) while the thumbnail handler is held loaded,
  # keeping the user's palette, refusal of the older version over it,
  # another program's .til default, uninstall. Only the 64-bit installer's program runs here.
  if(QUORVEL_TESTS AND msi_win64)
    set(next_msi ${CMAKE_BINARY_DIR}/tests/Quorvel-next-${installer_suffix}.msi)
    quorvel_add_msi(${next_msi} 99.0.0 ${installer_suffix})
    set(other_msi ${CMAKE_BINARY_DIR}/tests/Quorvel-other-${installer_suffix}.msi)
    quorvel_add_msi(${other_msi} ${PROJECT_VERSION} win32)
    add_custom_target(quorvel_msi_test_files ALL DEPENDS ${QUORVEL_MSI} ${next_msi} ${other_msi})
    add_test(NAME msi_install
      COMMAND ${QUORVEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_msi.py
              ${QUORVEL_MSI} ${PROJECT_VERSION} ${next_msi} ${other_msi}
              ${CMAKE_BINARY_DIR}/tests/msi_install $<TARGET_FILE:quorvel_thumbnail_check>)
  endif()
endif()

if(QUORVEL_MAKENSIS)
  # The setup program of the given version into the given file.
  function(quorvel_add_setup output version)
    add_custom_command(OUTPUT ${output}
      COMMAND ${QUORVEL_MAKENSIS} -V2 -NOCD
              -DVERSION=${version}
              -DTARGET=${nsis_target}
              -DFILES=${installer_files}
              -DHANDLER=$<TARGET_FILE:quorvel_thumbnail>
              -DICON=${QUORVEL_ICON}
              -DOUTFILE=${output}
              ${QUORVEL_PACKAGING}/quorvel.nsi
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      DEPENDS ${QUORVEL_PACKAGING}/quorvel.nsi ${installer_depends} quorvel_thumbnail
      COMMENT "Making the setup program ${output}"
      VERBATIM)
  endfunction()
  set(QUORVEL_SETUP ${CMAKE_BINARY_DIR}/Quorvel-${PROJECT_VERSION}-${installer_suffix}-setup.exe)
  quorvel_add_setup(${QUORVEL_SETUP} ${PROJECT_VERSION})
  add_custom_target(quorvel_setup DEPENDS ${QUORVEL_SETUP})

  # Its test under wine, as the installer's (check_setup.py), with an
  # upgrade that a file held open stops, with nothing changed.
  if(QUORVEL_TESTS AND msi_win64)
    set(next_setup ${CMAKE_BINARY_DIR}/tests/Quorvel-next-${installer_suffix}-setup.exe)
    quorvel_add_setup(${next_setup} 99.0.0)
    add_custom_target(quorvel_setup_test_files ALL DEPENDS ${QUORVEL_SETUP} ${next_setup})
    add_test(NAME setup_install
      COMMAND ${QUORVEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_setup.py
              ${QUORVEL_SETUP} ${PROJECT_VERSION} ${next_setup} ${CMAKE_BINARY_DIR}/tests/setup_install
              $<TARGET_FILE:quorvel_thumbnail_check>)
  endif()
endif()
# --- end of the Windows installers -------------------------------------------------
