# Writes the desktop entry and the thumbnailer entry at install time, when
# the prefix is known: their Exec lines start the installed program by its
# full name, the launcher's with dialogs asked for. Expects
# QUORVEL_DESKTOP_TEMPLATE and QUORVEL_THUMBNAILER_TEMPLATE to name the
# templates.

# One argument of an Exec line: quoted when it holds a character that the
# desktop entry format reserves, with ", `, $ and \ escaped inside the
# quotes; then every \ doubled again, as the file's string values escape it,
# and % doubled, since the Exec line gives % a meaning of its own.
function(quorvel_exec_argument out value)
  if(value MATCHES "[\n\r]")
    message(FATAL_ERROR "The install prefix holds a line break: ${value}")
  endif()
  set(quoted "${value}")
  if(value MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    set(quoted "\"${quoted}\"")
  endif()
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
quorvel_exec_argument(program "${prefix}/bin/quorvel")
set(QUORVEL_DESKTOP_EXEC "env QUORVEL_DIALOGS=1 ${program} %F")
# The action makes a GIF of each TIL file; "--" keeps a name that starts
# with "--" a name.
set(QUORVEL_DESKTOP_GIF_EXEC "env QUORVEL_DIALOGS=1 ${program} --gif -- %F")
set(entry "$ENV{DESTDIR}${prefix}/share/applications/quorvel.desktop")
configure_file("${QUORVEL_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")

# The thumbnailer, found by the desktops' thumbnail services in
# share/thumbnailers: the size, the input file and the output PNG.
string(REPLACE "\\" "\\\\" QUORVEL_THUMBNAILER_TRY_EXEC "${prefix}/bin/quorvel")
set(QUORVEL_THUMBNAILER_EXEC "${program} --thumbnail %s %i %o")
set(thumbnailer "$ENV{DESTDIR}${prefix}/share/thumbnailers/quorvel.thumbnailer")
configure_file("${QUORVEL_THUMBNAILER_TEMPLATE}" "${thumbnailer}" @ONLY)
message(STATUS "Installing: ${thumbnailer}")
