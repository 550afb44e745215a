# --- Desktop files, manual page and packages (packaging/) --------------------
# Linux: the desktop entry, the TIL file type, the icon, the manual page and
# the Debian package's documents go under the prefix beside the program.
# Windows: the program, its palette and a README.txt with CR LF line ends go
# into one folder, the zip of the Windows program.
set(QUORVEL_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The README and the manual page name the version of project(); the
# changelog, a history, must begin with an entry for it.
file(STRINGS ${QUORVEL_PACKAGING}/changelog QUORVEL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUORVEL_CHANGELOG_TOP MATCHES "^quorvel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${QUORVEL_CHANGELOG_TOP}\": "
                      "add the entry of version ${PROJECT_VERSION} on top")
endif()

if(WIN32)
  file(READ ${QUORVEL_PACKAGING}/README-windows.txt.in readme)
  # The README of each architecture names that architecture's downloads.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(QUORVEL_WINDOWS_SUFFIX win32)
    set(QUORVEL_WINDOWS_BITS 32-bit)
  else()
    set(QUORVEL_WINDOWS_SUFFIX win64)
    set(QUORVEL_WINDOWS_BITS 64-bit)
  endif()
  string(CONFIGURE "${readme}" readme @ONLY)
  string(REPLACE "\r\n" "\n" readme "${readme}")
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${QUORVEL_PACKAGING}/README-windows.txt.in)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  include(${QUORVEL_PACKAGING}/windows_installer.cmake)
else()
  # Compressed as Debian wants them: gzip -9 without name or time stamp.
  configure_file(${QUORVEL_PACKAGING}/quorvel.1.in ${CMAKE_BINARY_DIR}/packaging/configured/quorvel.1
                 @ONLY)
  set(gzipped)
  foreach(source ${CMAKE_BINARY_DIR}/packaging/configured/quorvel.1 ${QUORVEL_PACKAGING}/changelog)
    get_filename_component(document ${source} NAME)
    set(copy ${CMAKE_BINARY_DIR}/packaging/${document})
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND gzip -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing ${document}")
    list(APPEND gzipped ${copy}.gz)
  endforeach()
  add_custom_target(quorvel_documents ALL DEPENDS ${gzipped})

  install(FILES ${QUORVEL_PACKAGING}/quorvel-til.xml DESTINATION share/mime/packages
          RENAME quorvel.xml)
  install(FILES ${QUORVEL_PACKAGING}/quorvel.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvel.1.gz DESTINATION share/man/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${QUORVEL_PACKAGING}/copyright
          DESTINATION share/doc/quorvel)
  install(CODE "set(QUORVEL_DESKTOP_TEMPLATE \"${QUORVEL_PACKAGING}/quorvel.desktop.in\")")
  install(CODE "set(QUORVEL_THUMBNAILER_TEMPLATE \"${QUORVEL_PACKAGING}/quorvel.thumbnailer.in\")")
  install(SCRIPT ${QUORVEL_PACKAGING}/install_desktop_entry.cmake)
endif()

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of TIL sprite containers into BMP images")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME Quorvel-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME Quorvel-${PROJECT_VERSION}-win64)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # Installed with DESTDIR, so that the prefix the install scripts see (the
  # desktop entry's Exec line) is the final one, /usr.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel developers <quorvel@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog | x11-apps")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGE_DESCRIPTION
    "A TIL file holds equally sized frames of 8-bit palette indices and no\n"
    "colours. Quorvel gives every frame the colours of a palette image and\n"
    "writes it as an ordinary BMP file: every frame of a file, or the first\n"
    "frame of every file in a folder. Files and folders dropped onto its\n"
    "desktop launcher are converted, and the outcome is shown in a dialog.")
  string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
endif()
include(CPack)
# --- end of desktop files, manual page and packages ---------------------------
