# Install-time part of data/install.cmake: writes the menu entry for the
# executable under CMAKE_INSTALL_PREFIX and installs it with the icon into
# $XDG_DATA_HOME (by default ~/.local/share). DESTDIR applies as usual.

# The XDG rule: an unset, empty or relative XDG_DATA_HOME means the default.
set(data_home "$ENV{XDG_DATA_HOME}")
if(NOT IS_ABSOLUTE "${data_home}")
  if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "HOME is not set: no folder for the menu entry")
  endif()
  set(data_home "$ENV{HOME}/.local/share")
endif()

get_filename_component(executable "${CMAKE_INSTALL_PREFIX}/quillbrook" ABSOLUTE)
if(executable MATCHES "[\n\r]")
  message(FATAL_ERROR "a menu entry cannot name a path with a line break: ${executable}")
endif()

# Exec is a command line: an argument with a reserved character is quoted,
# and inside quotes ", `, $ and \ are escaped; % starts a field code anywhere.
string(REPLACE "%" "%%" command "${executable}")
if(command MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "\"" "\\\"" command "${command}")
  string(REPLACE "`" "\\`" command "${command}")
  string(REPLACE "$" "\\$" command "${command}")
  set(command "\"${command}\"")
endif()
# Both keys are strings, whose own escape doubles every backslash.
string(REPLACE "\\" "\\\\" QB_EXEC "${command}")
string(REPLACE "\\" "\\\\" QB_TRYEXEC "${executable}")

configure_file("${QB_DATA_SOURCE}/quillbrook.desktop.in" "${QB_DATA_STAGING}/quillbrook.desktop" @ONLY)
# file(INSTALL) skips a file whose time matches, and two installs to different
# prefixes can write the staged entry within one tick.
file(REMOVE "$ENV{DESTDIR}${data_home}/applications/quillbrook.desktop")
file(INSTALL "${QB_DATA_STAGING}/quillbrook.desktop" DESTINATION "${data_home}/applications")
file(INSTALL "${QB_DATA_SOURCE}/quillbrook.svg" DESTINATION "${data_home}/icons/hicolor/scalable/apps")
