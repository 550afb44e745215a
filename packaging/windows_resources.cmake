# --- Resources of the Windows programs (packaging/) ---------------------------
# The application manifest (UTF-8 code page, supported systems, asInvoker,
# long paths, DPI awareness) in one resource script, the version information
# and the icon in another. The icon is made from the SVG icon by
# tools/make_icon.sh (Debian librsvg2-bin and icoutils).
enable_language(RC)
set(QUORVEL_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(QUORVEL_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(QUORVEL_MANIFEST ${QUORVEL_RESOURCE_DIR}/quorvel.manifest)
set(QUORVEL_ICON ${QUORVEL_RESOURCE_DIR}/quorvel.ico)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel.manifest ${QUORVEL_MANIFEST} @ONLY)
# The resource scripts name their files by absolute paths.
set(QUORVEL_MANIFEST_RC ${QUORVEL_RESOURCE_DIR}/manifest.rc)
set(QUORVEL_RESOURCES_RC ${QUORVEL_RESOURCE_DIR}/resources.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/manifest.rc.in ${QUORVEL_MANIFEST_RC} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/resources.rc.in ${QUORVEL_RESOURCES_RC} @ONLY)
set_source_files_properties(${QUORVEL_MANIFEST_RC} PROPERTIES OBJECT_DEPENDS ${QUORVEL_MANIFEST})
add_custom_command(OUTPUT ${QUORVEL_ICON}
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../tools/make_icon.sh
          ${CMAKE_CURRENT_LIST_DIR}/quorvel.svg ${QUORVEL_ICON}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/quorvel.svg ${CMAKE_CURRENT_LIST_DIR}/../tools/make_icon.sh
  COMMENT "Making the program's icon quorvel.ico")
add_custom_target(quorvel_icon DEPENDS ${QUORVEL_ICON})
set_source_files_properties(${QUORVEL_RESOURCES_RC} PROPERTIES OBJECT_DEPENDS ${QUORVEL_ICON})
# --- end of resources of the Windows programs ----------------------------------
